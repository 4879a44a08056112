// Goods-entries throughput: the job 04-ENTRADAS books N runs of 50 entries (10
// documents of 5 items each, products drawn from the whole file) into a store of
// 100,000 products and 1,000,000 stock-history records, as the job does them (reply
// read, each entry's booking in the run journal, header, product with its lock, item,
// stock with its note, history, the run's durable point, the acknowledgement file);
// then the same replies again, every entry now booked before. The exchange with the
// site is played in process (no wget).
//
//   bench_entries [--runs N] [--products N] [--movements N]
//
// The store lies in a scratch folder under $TMPDIR (TMPDIR=/dev/shm shows the cost
// without the disk's syncs). Prints entries per second for both passes.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/places.h"
#include "common/testing.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "transfers/entries_job.h"

namespace {

using namespace qir;
using Clock = std::chrono::steady_clock;
using records::IndexedFile;
using records::OpenMode;

void check(const char* what, records::Status st) {
  if (st.ok()) return;
  fmt::print(stderr, "bench_entries: {}: status {}\n", what, st.str());
  std::exit(1);
}

template <typename Make>
void fill(const platform::Paths& paths, const layouts::Layout& layout, long count, Make make) {
  check(std::string(layout.name).c_str(), layouts::testing::fill_store_file(paths, layout, count, make));
}

std::string product(long i) {
  std::string p = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.put(p, fmt::format("{:06}", i + 1));
  layouts::produto::kProDescr1.put(p, fmt::format("PRODUTO {}", i + 1));
  layouts::produto::kProUnidade.put(p, "UN");
  layouts::produto::kProEstoque.put(p, "0000010000@");
  return p;
}

std::string movement(long i, long per_product) {
  std::string h = layouts::histmov::layout().initial;
  layouts::histmov::kHisChave.put(h, fmt::format("{:06}2024031{}{:04}000", i / per_product + 1, i % per_product % 10,
                                                 i % per_product));
  layouts::histmov::kHisTipo.put(h, "201");
  layouts::histmov::kHisQtd.put(h, "0000010000A");
  return h;
}

// The reply of run `run`: 50 entries, 10 documents of 5 items.
std::string reply(long run, long products, std::mt19937& random) {
  std::string r = "\r\n";
  std::uniform_int_distribution<long> pick(1, products);
  for (int e = 0; e < 50; ++e)
    r += fmt::format("\nENTRADA:{:010}0{:08}{:03}{:06}{:07},{:03}", run * 50 + e + 1, run * 10 + e / 5 + 1,
                     e % 5 + 1, pick(random), e % 9, e * 7 % 1000);
  return r + "\nFIM_FIM|";
}

long flag(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = flag(argc, argv, "--runs", 1000);
  const long products = flag(argc, argv, "--products", 100000);
  const long movements = flag(argc, argv, "--movements", 1000000);

  qir::testing::TestProgram p(Edition::kTornavi);
  std::string parameter = layouts::paramet::layout().initial;
  layouts::paramet::kParChave.put(parameter, "1");
  layouts::paramet::kParCodiemp.put(parameter, "012");
  layouts::testing::make_store_file(p.paths, layouts::paramet::layout(), {parameter});
  layouts::testing::make_store_file(p.paths, layouts::usuario::layout());
  layouts::testing::make_store_file(p.paths, layouts::movimen::layout());
  layouts::testing::make_store_file(p.paths, layouts::movitem::layout());
  const auto t0 = Clock::now();
  fill(p.paths, layouts::produto::layout(), products, product);
  const long per_product = std::max(1L, movements / products);
  fill(p.paths, layouts::histmov::layout(), per_product * products, [&](long i) { return movement(i, per_product); });
  fmt::print("store: {} products, {} history records ({:.1f} s)\n", products, per_product * products,
             std::chrono::duration<double>(Clock::now() - t0).count());

  std::mt19937 random(15);
  std::vector<std::string> replies;
  for (long r = 0; r < runs; ++r) replies.push_back(reply(r, products, random));
  std::size_t next = 0;
  p.runtime.set_command_hook([&](std::string_view line) {
    if (line.find("DEL ") != std::string_view::npos) {
      std::filesystem::remove(*p.paths.host(places::kExchangeReply));
    } else if (next < replies.size() + 1) {
      const std::string batch = qir::testing::read_file(*p.paths.host(places::kExchangeBatch));
      if (batch.find("GET_ENTRADA") != std::string::npos) qir::testing::write_file(*p.paths.host(places::kExchangeReply), replies[next++]);
    }
    return 0;
  });
  transfers::register_entries_window(p.program);
  put_padded(p.common.lk(CommonArea::kLkUsuario), "MONITOR");
  p.common.w_datref = "02032026";

  for (const char* pass : {"new entries", "booked before"}) {
    next = 0;
    const auto start = Clock::now();
    for (long r = 0; r < runs; ++r) p.runtime.call_form(transfers::kEntriesModule);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string ack = qir::testing::read_file(*p.paths.host(places::kEntriesReturn));
    if (ack.size() != 50 * 17) {
      fmt::print(stderr, "bench_entries: the last run acknowledged {} bytes, not {}\n", ack.size(), 50 * 17);
      return 1;
    }
    fmt::print("{}: {} entries in {:.1f} s, {:.0f} entries/s\n", pass, runs * 50, s, runs * 50 / s);
  }
  return 0;
}
