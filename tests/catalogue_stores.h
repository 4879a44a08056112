// The shared start of the catalogue's end-to-end tests: a scratch root whose store
// files `vnl` creates, with the parameter record of a company, and a folder of replies
// that the site simulator serves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "layouts/paramet.h"
#include "common/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {

class CatalogueStores : public testing::ProgramTest {
 protected:
  // Creates the store files the import fills, and PARAMET holding company `codiemp`.
  explicit CatalogueStores(std::string_view codiemp) {
    std::filesystem::create_directories(arquivos());
    std::filesystem::create_directories(root / "C" / "VornelInformatica" / "Temp");
    std::filesystem::create_directories(scratch.path() / "replies");
    std::filesystem::create_directories(scratch.path() / "posts");
    for (const char* name : {"PARAMET", "PRODUTO", "CLIENTE", "FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU",
                             "TABERAM", "TABEZON", "TABECFO", "TABENCM"})
      EXPECT_EQ(vnl({"create", store(name), "--layout", name}).exit_code, 0);
    std::string parameter = layouts::paramet::layout().initial;
    parameter[0] = '1';
    layouts::paramet::kParCodiemp.copy(parameter, codiemp);
    EXPECT_EQ(vnl({"put", store("PARAMET")}, parameter + "\n").exit_code, 0);
  }

  // The simulator's options: the replies and posts folders, any free port of 127.0.0.1.
  SiteSimOptions site_options(std::vector<std::string> flags = {}) const {
    return local_site_options(scratch.path() / "replies", scratch.path() / "posts", std::move(flags));
  }
  // Makes `bytes` the reply the simulator serves as `file`.
  void serve(const std::string& file, const std::string& bytes) {
    testing::write_file(scratch.path() / "replies" / file, bytes);
  }

  std::filesystem::path arquivos() const { return root / "C" / "VornelInformatica" / "QIR" / "Arquivos"; }
  std::string store(const std::string& name) const { return (arquivos() / (name + ".VNL")).string(); }
  static RunResult vnl(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), bin("vnl").string());
    return run(args, input);
  }
  // The record of that key as `vnl get` prints it, without its line feed.
  std::string get(const std::string& file, const std::string& key) {
    std::string out = vnl({"get", store(file), key}).out;
    if (!out.empty()) out.pop_back();
    return out;
  }
};

}  // namespace qir::e2e
