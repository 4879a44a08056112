// Transfers job throughput: 1,000 runs of 05-TRANSFERENCIAS, each booking a reply of 50
// transfer lines for 5 customers (5 invoices of 10 items), into a generated store of
// 100,000 products, 200,000 invoice headers and 1,000,000 stock-history records, as the
// job does them: number search, header, items, stock, history, journal, return file.
// The commands are stubbed: a download writes the reply, a post-back ends with 0.
//
//   bench_transfers [--runs N] [--products N] [--headers N] [--history N]
//
// The store lies in a scratch folder under $TMPDIR (TMPDIR=/dev/shm shows the cost
// without the disk's syncs). Prints the lines booked per second.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/places.h"
#include "common/testing.h"
#include "layouts/cliente.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "transfers/testing.h"
#include "transfers/transfers_window.h"

namespace {

using namespace qir;
using Clock = std::chrono::steady_clock;
using records::IndexedFile;
using records::OpenMode;
namespace pro = layouts::produto;

// Each reply has 50 lines shared by 5 customers. Line i goes to customer i/10+1, so customers 1 to
// 5 get 10 lines each, and every run must book all 50.
constexpr int kLines = 50, kCustomers = 5;

// Makes the store file of `layout` with `count` generated records, or stops the bench.
template <typename Make>
void fill(const platform::Paths& paths, const layouts::Layout& layout, long count, Make make) {
  const records::Status st = layouts::testing::fill_store_file(paths, layout, count, make);
  // Only a status whose first character is '0' lets the bench go on; any other status prints the
  // layout's name and ends the process with exit code 1.
  if (st.str()[0] == '0') return;
  fmt::print(stderr, "bench_transfers: {}: status {}\n", layout.name, st.str());
  std::exit(1);
}


void make_store(const platform::Paths& paths, long products, long headers, long history) {
  // The parameter keyed "036" holds the header count in nine digits, the same width as the invoice
  // numbers given at 75. The check in main keeps headers plus five per run within nine digits.
  layouts::testing::make_store_file(paths, layouts::paramet::layout(),
                                    {transfers::testing::parameter("036", fmt::format("{:09}", headers))});
  layouts::testing::make_store_file(paths, layouts::usuario::layout());
  // The one NCM key is "1234567801", which is every product's NCM "12345678" followed by its NCM
  // extension "01".
  std::string ncm = layouts::tabencm::layout().initial;
  layouts::tabencm::kNcmChave.put(ncm, "1234567801");
  layouts::testing::make_store_file(paths, layouts::tabencm::layout(), {ncm});
  layouts::testing::make_store_file(paths, layouts::cliente::layout());
  layouts::testing::make_store_file(paths, layouts::notaite::layout());
  // Product i gets code i+1 in six digits, CST "60" when i is a multiple of 4 and rate "1200" when
  // i is a multiple of 3. For example, i=0 gives 000001/60/1200 and i=1 gives 000002/00/1800.
  fill(paths, pro::layout(), products, [](long i) {
    std::string p = pro::layout().initial;
    pro::kProCodigo.put(p, fmt::format("{:06}", i + 1));
    pro::kProDescr1.put(p, fmt::format("PRODUTO {}", i + 1));
    pro::kProOrigem.put(p, "0");
    pro::kProCst.put(p, i % 4 == 0 ? "60" : "00");
    pro::kProAliquota.put(p, i % 3 == 0 ? "1200" : "1800");
    pro::kProNcm.put(p, "12345678");
    pro::kProNcmEx.put(p, "01");
    pro::kProPreco.put(p, "00000123456");
    pro::kProEstoque.put(p, "9000000000@");
    return p;
  });
  // Header i gets number i+1 in nine digits, and its third field cycles through 000001 to 000997.
  // For example, i=997 comes back to 000001.
  fill(paths, layouts::notafis::layout(), headers, [](long i) {
    return transfers::transfer_header(fmt::format("{:09}", i + 1), "1", fmt::format("{:06}", i % 997 + 1),
                                      "01032024", "0800");
  });
  // Record i names product i%products+1 and hour field i/products%10000. With 100,000 products,
  // i=250,000 gives product 050001 and hour 0002.
  fill(paths, layouts::histmov::layout(), history, [products](long i) {
    std::string h = layouts::histmov::layout().initial;
    layouts::histmov::kHisProduto.put(h, fmt::format("{:06}", i % products + 1));
    layouts::histmov::kHisData.put(h, "20240301");
    layouts::histmov::kHisHora.put(h, fmt::format("{:04}", i / products % 10000));
    layouts::histmov::kHisSeq.put(h, "000");
    layouts::histmov::kHisTipo.put(h, "201");
    return h;
  });
}

// The reply of run `run`: 50 lines, ids run*50+1 on, customers in runs of 10.
std::string reply(long run, long products) {
  std::string r = "xx";
  for (int i = 0; i < kLines; ++i) {
    const long id = run * kLines + i + 1;
    // Multiplying by 7919 spreads the lines over the store. With 100,000 products, id 1 gives
    // product 007920 and id 2 gives 015839.
    const long product = (id * 7919) % products + 1;
    // Each line is 8 blanks, the id in 10 digits, the product in 6, a fixed "0000001,000" and the
    // customer in 6.
    r += fmt::format("\n        {:010}{:06}0000001,000{:06}", id, product, i / (kLines / kCustomers) + 1);
  }
  return r + "\nFIM_FIM|";
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1'000, products = 100'000, headers = 200'000, history = 1'000'000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An unknown option, or an option with no value after it, gets the usage line and exit code 2.
    long* n = a == "--runs"       ? &runs
              : a == "--products" ? &products
              : a == "--headers"  ? &headers
              : a == "--history"  ? &history
                                  : nullptr;
    if (!n || i + 1 == argc) {
      fmt::print(stderr, "usage: bench_transfers [--runs N] [--products N] [--headers N] [--history N]\n");
      return 2;
    }
    *n = std::atol(argv[++i]);
  }
  // Products stay within the six-digit codes given at 63. Headers plus up to five new invoices per
  // run stay within the nine-digit numbers.
  if (runs < 1 || products < 1 || products > 999'999 || headers < 0 || history < 0 ||
      headers + runs * kCustomers > 999'999'999) {
    fmt::print(stderr, "bench_transfers: runs and products at least 1, products at most 999999\n");
    return 2;
  }
  qir::testing::TestProgram b(Edition::kTornavi);
  b.common.w_datref = "15032024";
  b.common.w_ambiente = "OFICIAL";
  const auto made = Clock::now();
  make_store(b.paths, products, headers, history);
  fmt::print("store: {} products, {} headers, {} history records (made in {:.1f} s)\n", products, headers, history,
             std::chrono::duration<double>(Clock::now() - made).count());

  // This is declared before the hook, which captures it by reference, so each download writes the
  // reply of the run in progress.
  long run = 0;
  b.runtime.set_command_hook([&](std::string_view line) {
    // The stub answers a delete of the reply by removing the file itself, ignoring a missing file.
    if (line.starts_with("CMD.EXE /C DEL ")) {
      std::error_code ec;
      std::filesystem::remove(b.host(places::kExchangeReply), ec);
      return 0;
    }
    // A batch holding "--post-file" is a post-back and gets "OK"; any other batch is a download
    // and gets this run's reply.
    const std::string batch = qir::testing::read_file(b.host(places::kExchangeBatch));
    qir::testing::write_file(b.host(places::kExchangeReply),
                        batch.find("--post-file") == std::string::npos ? reply(run, products) : "OK");
    return 0;
  });
  transfers::register_transfers_window(b.program);
  std::size_t booked = 0, invoices = 0;
  const auto start = Clock::now();
  for (run = 0; run < runs; ++run) {
    // Each run gets its own minute: run 75 is 09:15. The clock repeats after 720 runs, since the
    // hour runs 8 to 19.
    b.clock.set(2024, 3, 15, 8 + static_cast<int>(run / 60 % 12), static_cast<int>(run % 60), 0);
    b.runtime.call_form(transfers::kTransfersModule);
    const auto* w = static_cast<transfers::TransfersWindow*>(b.runtime.window(transfers::kTransfersModule));
    // The summary is read right after call_form returns. A run that books other than 50 lines, or
    // that does not post back, prints the console and ends the bench with code 1.
    if (w->summary().booked != kLines || !w->summary().posted) {
      fmt::print(stderr, "bench_transfers: run {} booked {} of {} lines\n", run + 1, w->summary().booked, kLines);
      for (const std::string& l : b.front.console_lines) fmt::print(stderr, "  {}\n", l);
      return 1;
    }
    booked += w->summary().booked;
    invoices += w->summary().invoices;
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  // The rate is booked lines over the timed loop only; the making of the store is timed apart.
  fmt::print("{} runs of {} lines: {} lines booked in {} invoices in {:.2f} s, {:.0f} lines/s, {:.1f} ms a run\n", runs,
             kLines, booked, invoices, s, static_cast<double>(booked) / s, 1000.0 * s / static_cast<double>(runs));
  return 0;
}
