// Helpers of the sales export's tests: a store with its parameter record and the
// stock movements, sales and items of test_records.h, the job run as the monitor runs
// it, and the outbox read back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/places.h"
#include "common/testing.h"
#include "layouts/testing.h"
#include "sales/sales_job.h"
#include "sales/sales_window.h"
#include "sales/test_records.h"

namespace qir::sales::testing {

using layouts::testing::all_records;
using layouts::testing::make_store_file;
using layouts::testing::read_record;

// Makes the store under `paths`: the parameter record of company `codiemp` and the
// given records (each store file emptied first).
inline void make_sales_store(const platform::Paths& paths, std::string_view codiemp,
                             const std::vector<std::string>& products, const std::vector<Movement>& movements,
                             const std::vector<Sale>& sales = {}, const std::vector<Item>& items = {}) {
  make_store_file(paths, layouts::paramet::layout(), {parameter(codiemp)});
  make_store_file(paths, layouts::produto::layout(), products);
  make_store_file(paths, layouts::histmov::layout(), records_of(movements));
  make_store_file(paths, layouts::autocom::layout(), records_of(sales));
  make_store_file(paths, layouts::autoite::layout(), records_of(items));
}

// A program whose store holds the parameter record of company "265" and the given
// records, with the sales export window registered.
class SalesTest : public qir::testing::ProgramTest {
 protected:
  explicit SalesTest(Edition edition = Edition::kValmera) : ProgramTest(edition) { register_sales_window(program); }

  void make_store(const std::vector<std::string>& products, const std::vector<Movement>& movements,
                  const std::vector<Sale>& sales = {}, const std::vector<Item>& items = {}) {
    make_sales_store(paths, codiemp, products, movements, sales, items);
  }

  // Opens 02-VENDAS as the monitor does, with W-CHAMADA `chamada`, on the clock's date.
  void run_window(std::string_view chamada) {
    common.w_chamada = chamada;
    ASSERT_EQ(runtime.call_form(kSalesModule), 0);
  }

  // The outbox files, by name, and their contents in name order.
  std::vector<std::string> outbox_names() const {
    const auto folder = paths.host(places::kOutboxFolder);
    return std::filesystem::exists(*folder) ? qir::testing::file_names(*folder) : std::vector<std::string>{};
  }
  std::vector<std::string> outbox_contents() const {
    std::vector<std::string> out;
    for (const std::string& name : outbox_names())
      out.push_back(qir::testing::read_file(*paths.host(places::kOutboxFolder) / name));
    return out;
  }
  // Removes every outbox file (as an upload would).
  void empty_outbox() {
    for (const std::string& name : outbox_names()) std::filesystem::remove(*paths.host(places::kOutboxFolder) / name);
  }

  std::string movement(const Movement& m) { return read_record(paths, layouts::histmov::layout(), m.key()); }
  std::string sale(std::string_view number) {
    return read_record(paths, layouts::autocom::layout(), std::string(number));
  }
  std::string store(std::string_view layout_name) const {
    return paths.host(std::string(places::kStoreFolder) + std::string(layout_name) + ".VNL")->string();
  }

  std::string codiemp = "265";
};

}  // namespace qir::sales::testing
