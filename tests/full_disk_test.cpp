// A full disk under the catalogue import, end to end: the monitor imports a catalogue
// downloaded with real wget from the site simulator into real store files that lie on
// a small memory disk of their own. The import must say, in the system's style, that
// the catalogue was not stored, leave every store file whole, and the next run, with
// room again, must download the catalogue again and store all of it.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/import_job.h"
#include "catalogue/test_support.h"
#include "layouts/produto.h"
#include "platform/records/indexed_file.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/small_disk.h"
#include "tests/trials/trials_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using namespace catalogue::testing;

constexpr int kProducts = 4000;
constexpr std::uintmax_t kRoom = 1 << 20;  // free bytes left for the import: about a quarter of its records

std::string code(int i) { return fmt::format("{:06}", 100000 + i); }

// The products that the product file holds, by code, with their first text line.
std::map<std::string, std::string> stored_descriptions(const fs::path& file) {
  std::map<std::string, std::string> out;
  records::IndexedFile f(file, layouts::produto::layout().attributes);
  EXPECT_EQ(f.open(records::OpenMode::kInput), records::kOk);
  std::string area = layouts::produto::layout().initial;
  while (f.read_next(area).ok())
    out[std::string(layouts::produto::kProCodigo.in(std::string_view(area)))] =
        std::string(layouts::produto::kProDescr1.in(std::string_view(area)));
  EXPECT_EQ(f.status(), records::kEnd);
  f.close();
  return out;
}

TEST(FullDisk, TheImportSaysSoLeavesEveryFileWholeAndTheNextRunStoresTheWholeCatalogue) {
  ScratchFolder scratch;
  const fs::path root = scratch / "root", store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
  SmallStore disk(store);
  trials::make_store_file(store, "PRODUTO");
  trials::make_catalogue_files(store, {"CLIENTE", "FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON",
                                       "TABECFO", "TABENCM"}, "A01");
  std::vector<std::string> catalogue;
  for (int i = 0; i < kProducts; ++i)
    catalogue.push_back(reply_record("PRODUTO", product_body(code(i), fmt::format("PRODUTO NUMERO {}", i))));
  platform::testing::write_file(scratch / "replies" / "GET_SITE_GERAL_A01.txt", reply(catalogue));
  fs::create_directories(scratch / "posts");
  SiteSim site(local_site_options(scratch / "replies", scratch / "posts"));
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{}\"\nvalmera-host = \"{}\"\ncommand-timeout = 120\n",
                                                      root.string(), site.address()));
  const std::vector<std::string> import = {bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job",
                                           "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"};

  // 1. The disk fills during the import.
  disk.leave_room(kRoom);
  const RunResult full = disk.run_on_it(import);
  EXPECT_EQ(full.exit_code, 0) << full.err;
  EXPECT_NE(full.out.find(catalogue::kCommitFailure), std::string::npos) << full.out;
  // The diagnostic says the full disk in our words, the engine's own after them; the
  // console holds the system's lines alone.
  EXPECT_NE(full.err.find(" changes not written: disco cheio (the engine: "), std::string::npos) << full.err;
  EXPECT_EQ(full.out.find("MDB_"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("the engine"), std::string::npos) << full.out;
  disk.grow();
  EXPECT_EQ(first_torn_file(store), "");
  const auto after_full = stored_descriptions(store / "PRODUTO.VNL");
  EXPECT_LT(after_full.size(), static_cast<std::size_t>(kProducts)) << "the disk never filled";
  for (const auto& [key, description] : after_full)
    EXPECT_EQ(description.substr(0, 15), "PRODUTO NUMERO ") << key;

  // 2. With room again, the next run downloads the catalogue again and stores it all.
  const RunResult next = run(import);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out.find("*****"), std::string::npos) << next.out;
  EXPECT_EQ(site.requests().size(), 2u);
  EXPECT_EQ(first_torn_file(store), "");
  const auto after_next = stored_descriptions(store / "PRODUTO.VNL");
  ASSERT_EQ(after_next.size(), static_cast<std::size_t>(kProducts));
  for (int i = 0; i < kProducts; ++i)
    EXPECT_EQ(after_next.at(code(i)), fmt::format("{:<40}", fmt::format("PRODUTO NUMERO {}", i)));
}

// Store files that no program has opened on this disk yet (made or copied by the store
// system: no lock files beside them) meet a full disk. A job that must change them says
// that the disk is full ("disco cheio"), not that they are missing; a program that only
// reads them reads them.
TEST(FullDisk, AStoreFileFirstOpenedOnAFullDiskSaysDiscoCheioAndStillReads) {
  ScratchFolder scratch;
  const fs::path root = scratch / "root", store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
  SmallStore disk(store);
  trials::make_catalogue_files(store, {"PRODUTO", "CLIENTE", "FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU",
                                       "TABERAM", "TABEZON", "TABECFO", "TABENCM"}, "A01");
  for (const auto& e : fs::directory_iterator(store))
    if (e.path().extension() == ".lck") fs::remove(e.path());  // the record locks' files: not made yet
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{}\"\nvalmera-host = \"127.0.0.1:9\"\ncommand-timeout = 5\n",
                                                      root.string()));
  disk.leave_room(0);
  const RunResult import = disk.run_on_it({bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job",
                                           "01-IMPORTAR", "--set", "W-CHAMADA=GERAL"});
  EXPECT_EQ(import.exit_code, 0) << import.err;
  EXPECT_NE(import.out.find("***** ERRO NA ABERTURA DOS ARQUIVOS *****"), std::string::npos) << import.out;
  // Which file, and why, on standard error.
  EXPECT_NE(import.err.find(
                "Arquivo \\VornelInformatica\\QIR\\Arquivos\\PRODUTO.VNL n\u00e3o aberto: disco cheio (status 30) !!!"),
            std::string::npos)
      << import.err;
  EXPECT_EQ(import.err.find("inexistente"), std::string::npos) << import.err;
  // The other program reads the file that the job could not change.
  const RunResult dump = disk.run_on_it({bin("vnl").string(), "get", (store / "PARAMET.VNL").string(), "1"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out.substr(0, 1), "1") << dump.out;
  disk.grow();
}

// The store system's tool fills the disk with records (vnl put, its changes committed in
// groups): whether the engine's write found no room at all or wrote a part of a group's
// pages first (it then says "Input/output error"), the line that names the lost changes
// says "disco cheio", and the engine's own words come after ours.
TEST(FullDisk, ACommitThatFindsNoRoomSaysDiscoCheio) {
  for (const std::uintmax_t room : {std::uintmax_t{100} << 10, std::uintmax_t{300} << 10, std::uintmax_t{700} << 10}) {
    SCOPED_TRACE(fmt::format("{} bytes of room", room));
    ScratchFolder scratch;
    const fs::path store = scratch / "store";
    SmallStore disk(store);
    const std::string file = (store / "P.VNL").string();
    ASSERT_EQ(run({bin("vnl").string(), "create", file, "--length", "200", "--key", "1:8", "--alt", "9:20:dup"}).exit_code,
              0);
    ASSERT_EQ(run({bin("vnl").string(), "dump", file}).exit_code, 0);  // its lock files made
    std::string records;
    for (int i = 0; i < 20000; ++i)
      records += fmt::format("{:08}N{:019}{}\n", i, i * 7919 % 20000, std::string(172, 'x'));
    disk.leave_room(room);
    const RunResult put = disk.run_on_it({bin("vnl").string(), "put", file}, records);
    disk.grow();
    EXPECT_EQ(put.exit_code, 1);
    const std::size_t said = put.err.find(" changes not written: disco cheio (the engine: ");
    EXPECT_NE(said, std::string::npos) << put.err.substr(0, 2000);
    const std::size_t engine = std::min(put.err.find("Input/output error"), put.err.find("No space left"));
    EXPECT_TRUE(engine == std::string::npos || engine > said) << put.err.substr(0, 2000);
    EXPECT_EQ(first_torn_file(store), "");
  }
}

}  // namespace
}  // namespace qir::e2e
