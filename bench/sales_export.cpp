// Sales export throughput: the history pass over a generated store of 20,000 products
// and 1,000,000 stock movements (edition A, and edition B with its sent marks), and the
// point-of-sale pass over 50,000 sales of 5 items each, with the outbox files written
// and published and the export marks set, as the job does them.
//
//   bench_sales_export [--products N] [--movements N] [--sales N] [--backlog N]
//
// With --backlog N, N files wait in the outbox before each pass (bench/backlog.h).
//
// The store lies in a scratch folder under $TMPDIR (TMPDIR=/dev/shm shows the cost
// without the disk's syncs).//
// The movements are spread over ten days from the start date on, five types of which
// four are summed; the sales over the same days, each with two payments and items at
// three rates. Prints, for each pass, the records read per second; then the check of
// HISTMOV.VNL, the largest store file (platform/records/write_check.h), beside each
// edition's whole export, and a new program's first open of it, with the check skipped
// and walking.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/backlog.h"
#include "bench/write_check_timing.h"
#include "common/places.h"
#include "common/testing.h"
#include "layouts/testing.h"
#include "sales/history_pass.h"
#include "sales/sales_pass.h"
#include "sales/sent_marks.h"
#include "sales/test_records.h"

namespace {

using namespace qir;
using namespace qir::sales;
using Clock = std::chrono::steady_clock;
using records::IndexedFile;
using records::OpenMode;
using qir::testing::TestProgram;

constexpr const char* kBaseDate = "20240310";  // edition A starts on 7 March
const char* const kDays[] = {"20240307", "20240308", "20240309", "20240310", "20240311",
                             "20240312", "20240313", "20240314", "20240315", "20240316"};
const char* const kTypes[] = {"201", "205", "208", "209", "103"};

void check(const char* what, records::Status st) {
  if (st.ok()) return;
  fmt::print(stderr, "bench_sales_export: {}: status {}\n", what, st.str());
  std::exit(1);
}

// Writes `count` records made by `make(i)` into the store file of `layout`.
template <typename Make>
void fill(const platform::Paths& paths, const layouts::Layout& layout, long count, Make make) {
  check(std::string(layout.name).c_str(), layouts::testing::fill_store_file(paths, layout, count, make));
}

void make_store(const platform::Paths& paths, long products, long movements, long sales) {
  fill(paths, layouts::produto::layout(), products,
       [](long i) { return sales::testing::product(fmt::format("{:06}", i + 1)); });
  const long per_product = movements / products;
  fill(paths, layouts::histmov::layout(), per_product * products, [&](long i) {
    sales::testing::Movement m;
    const long within = i % per_product;
    m.product = fmt::format("{:06}", i / per_product + 1);
    m.date = kDays[within * 10 / per_product];
    m.time = fmt::format("{:04}", within);
    m.type = kTypes[i % 5];
    m.quantity = i % 7 == 0 ? "-1" : "2.5";
    return m.record();
  });
  fill(paths, layouts::autocom::layout(), sales, [&](long i) {
    sales::testing::Sale s;
    s.number = fmt::format("{:08}", i + 1);
    s.date = kDays[i * 10 / sales];
    s.payments = {{"01", "100.00"}, {"06", "50.00"}};
    return s.record();
  });
  fill(paths, layouts::autoite::layout(), sales * 5, [](long i) {
    sales::testing::Item item;
    item.sale = fmt::format("{:08}", i / 5 + 1);
    item.item = fmt::format("{:03}", i % 5 + 1);
    item.amount = "30.00";
    item.rate = i % 5 == 0 ? "0" : i % 2 == 0 ? "18.00" : "12.00";
    item.sittrib = i % 5 == 0 ? 'F' : ' ';
    return item.record();
  });
  layouts::testing::make_store_file(paths, layouts::paramet::layout(), {sales::testing::parameter("265")});
}

std::unique_ptr<IndexedFile> opened(const platform::Paths& paths, const layouts::Layout& layout, OpenMode mode) {
  auto f = std::make_unique<IndexedFile>(*paths.host(layout.path), layout.attributes);
  check(std::string(layout.name).c_str(), f->open(mode));
  return f;
}

long g_backlog = 0;  // --backlog

// The outbox as each pass finds it: the backlog files only.
void empty_outbox(const platform::Paths& paths) {
  const std::filesystem::path folder = *paths.host(places::kOutboxFolder);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (g_backlog > 0) bench::fill_backlog(folder, g_backlog);
}

void print(const char* pass, std::uint64_t records, const std::string& detail, Clock::duration took) {
  const double s = std::chrono::duration<double>(took).count();
  fmt::print("{:<34} {:>9} records {:8.2f} s {:>10.0f} records/s   {}\n", pass, records, s,
             static_cast<double>(records) / s, detail);
}

// The pass's seconds.
double history(TestProgram& b, Edition edition, const char* name) {
  const platform::Paths& paths = b.paths;
  b.program.edition = edition;
  const auto produto = opened(paths, layouts::produto::layout(), OpenMode::kInput);
  const auto histmov = opened(paths, layouts::histmov::layout(), OpenMode::kUpdate);
  Field<8> datini('\0');
  HistoryPass pass(b.program);
  const auto start = Clock::now();
  MarksJournal journal(paths);
  HistoryReport r;
  if (open_marks_journal(b.program, journal)) r = pass.run(kBaseDate, "265", *produto, *histmov, datini, journal);
  histmov->close();
  const auto took = Clock::now() - start;
  if (!r.done || !b.front.console_lines.empty()) {
    fmt::print(stderr, "bench_sales_export: the history pass gave up\n");
    std::exit(1);
  }
  print(name, r.products + r.movements,
        fmt::format("{} products, {} movements, {} summed, {} lines, {} marked", r.products, r.movements, r.summed,
                    r.lines, r.marked),
        took);
  empty_outbox(paths);
  return std::chrono::duration<double>(took).count();
}

// The pass's seconds.
double point_of_sale(TestProgram& b) {
  const platform::Paths& paths = b.paths;
  b.program.edition = Edition::kValmera;
  const auto autocom = opened(paths, layouts::autocom::layout(), OpenMode::kUpdate);
  const auto autoite = opened(paths, layouts::autoite::layout(), OpenMode::kInput);
  SalesPass pass(b.program);
  const auto start = Clock::now();
  MarksJournal journal(paths);
  SalesReport r;
  if (open_marks_journal(b.program, journal))
    r = pass.run(Field<10>("VENDAS"), Field<8>("20240307"), "265", *autocom, *autoite, journal);
  autocom->close();
  const auto took = Clock::now() - start;
  if (!r.done || r.marked != r.exported || !b.front.console_lines.empty()) {
    fmt::print(stderr, "bench_sales_export: the point-of-sale pass did not export and mark every sale\n");
    std::exit(1);
  }
  print("point-of-sale pass (edition A)", r.sales + r.items,
        fmt::format("{} sales, {} items, {} lines, {} marked", r.sales, r.items, r.lines, r.marked), took);
  empty_outbox(paths);
  return std::chrono::duration<double>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
  long products = 20'000, movements = 1'000'000, sales = 50'000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long* n = a == "--products"    ? &products
              : a == "--movements" ? &movements
              : a == "--sales"     ? &sales
              : a == "--backlog"   ? &g_backlog
                                   : nullptr;
    if (!n || i + 1 == argc) {
      fmt::print(stderr, "usage: bench_sales_export [--products N] [--movements N] [--sales N] [--backlog N]\n");
      return 2;
    }
    *n = std::atol(argv[++i]);
  }
  if (products < 1 || products > 999'999 || movements < products || sales < 1 || sales > 99'999'999 || g_backlog < 0 ||
      g_backlog > 8'640'000) {
    fmt::print(stderr,
               "bench_sales_export: products 1..999999, movements at least one a product, sales 1..99999999, "
               "backlog 0..8640000\n");
    return 2;
  }
  TestProgram program;  // a scratch root under $TMPDIR
  program.clock.set(2024, 3, 10, 8, 10, 0);
  const auto made = Clock::now();
  make_store(program.paths, products, movements, sales);
  fmt::print("store: {} products, {} movements, {} sales of 5 items (made in {:.1f} s); {} files waiting in the outbox\n",
             products, movements / products * products, sales,
             std::chrono::duration<double>(Clock::now() - made).count(), g_backlog);
  empty_outbox(program.paths);
  const double history_a = history(program, Edition::kValmera, "history pass (edition A)");
  const double marking = history(program, Edition::kTornavi, "history pass (edition B, marks)");
  const double selling = point_of_sale(program);
  // The largest store file of the benchmarks, which the marking pass changes and every
  // pass reads: a program's first open of it checks the whole file (pages and records,
  // platform/records/write_check.h) unless it is as its last writer left it, and so does
  // the first change of each program's opens.
  std::string fault;
  const auto histmov = *program.paths.host(layouts::histmov::layout().path);
  const double checked = qir::bench::write_check_seconds(histmov, fault);
  if (!fault.empty()) {
    fmt::print(stderr, "bench_sales_export: the check of HISTMOV.VNL: {}\n", fault);
    return 1;
  }
  // A whole export of each edition: edition A's "VENDASG" run, its history pass and its
  // point-of-sale pass; edition B's, its history pass with marks.
  const double export_a = history_a + selling, export_b = marking;
  fmt::print("check of HISTMOV.VNL ({:.1f} MiB, pages and records): {:.3f} s, {:.1f}% of edition A's export, "
             "{:.1f}% of edition B's (the pass with marks, whose first change makes it)\n",
             static_cast<double>(std::filesystem::file_size(histmov)) / (1 << 20), checked, 100 * checked / export_a,
             100 * checked / export_b);
  const double noted = qir::bench::first_open_seconds(histmov, layouts::histmov::layout().attributes, true);
  const double walked = qir::bench::first_open_seconds(histmov, layouts::histmov::layout().attributes, false);
  if (noted < 0 || walked < 0) {
    fmt::print(stderr, "bench_sales_export: HISTMOV.VNL did not open in a new program\n");
    return 1;
  }
  fmt::print("a new program's first open of HISTMOV.VNL: {:.2f} ms as its last writer left it (no walk), {:.3f} s "
             "walked ({:.1f}% of edition A's export, {:.1f}% of edition B's)\n",
             1000 * noted, walked, 100 * walked / export_a, 100 * walked / export_b);
  return 0;
}
