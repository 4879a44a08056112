// Lock stress: the store system's stand-in (`vnl bump`: a read with lock, one added to
// the stock, a pause, the rewrite, a rest while the change waits in its group) bumps the stock of random products from several
// processes while the products import runs again and again over the same file. The
// import owns every field but the stock, so at the end every product's stock must be
// exactly the number of bumps it got, no bump may have been refused, and every product
// that an import stored keeps the catalogue's description (an import passes over, with
// a console line, a product that the store system holds at that moment). The stocks
// are checked after every import, with the stand-ins held back while they are read.
//
//   lock_stress [--rounds N] [--seed S] [--products N] [--imports N] [--minutes M]
//
// --products sets the catalogue's size (20 by default; 100000 makes each import a full
// one), --imports the imports of a round (20 by default). With --minutes, no round
// starts after M minutes; the summary counts the rounds made.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "catalogue/test_support.h"
#include "common/decimal.h"
#include "common/zoned.h"
#include "layouts/produto.h"
#include "platform/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/trials_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using namespace catalogue::testing;
using layouts::produto::kProEstoque;

int g_products = 20;               // the products in the store and in the catalogue
constexpr int kBumpers = 4;        // store-system processes at once
int g_imports = 20;                // imports in a row, each over every product
constexpr int kBumpsPerRun = 100;  // bumps of one product by one `vnl bump`
const ZonedField kStock{kProEstoque, 4, true};

std::string code(int i) { return fmt::format("{:06}", 300000 + i); }

// The products that an import's console names as held by the store system.
std::vector<int> held_products(std::string_view out) {
  static constexpr std::string_view kHeld = " NAO GRAVADO (STATUS 99)", kTag = "PRODUTO ";
  std::vector<int> held;
  for (auto at = out.find(kHeld); at != std::string_view::npos; at = out.find(kHeld, at + 1)) {
    if (at < 6 + kTag.size() || out.substr(at - 6 - kTag.size(), kTag.size()) != kTag) continue;
    held.push_back(std::stoi(std::string(out.substr(at - 6, 6))) - 300000);
  }
  return held;
}

// What is wrong with the products after `imports` imports: a stock that is not the
// number of bumps the product got, a product gone, or a description lost although
// some import stored the product.
std::vector<std::string> stock_faults(const fs::path& store, const std::map<int, long>& bumps,
                                      const std::map<int, int>& held_every_time, int imports) {
  std::vector<std::string> faults;
  records::IndexedFile file(store / "PRODUTO.VNL", layouts::produto::layout().attributes);
  if (const auto st = file.open(records::OpenMode::kInput); !st.ok()) return {fmt::format("PRODUTO.VNL: open {}", st.str())};
  std::string record = layouts::produto::layout().initial;
  for (int i = 0; i < g_products; ++i) {
    layouts::produto::kProCodigo.copy(record, code(i));
    if (const auto st = file.read(record); !st.ok()) {
      faults.push_back(fmt::format("product {}: read {}", code(i), st.str()));
      continue;
    }
    const auto b = bumps.find(i);
    const long n = b == bumps.end() ? 0 : b->second;
    std::string expected = record;
    kStock.put(expected, Decimal::of(n));
    if (kProEstoque.in(std::string_view(expected)) != kProEstoque.in(std::string_view(record)))
      faults.push_back(fmt::format("product {}: stock {} after {} bumps", code(i), kProEstoque.in(std::string_view(record)), n));
    // A product that some import stored keeps the catalogue's description, unless a
    // change of the store system was made on an image older than the import's.
    const auto h = held_every_time.find(i);
    const bool never_stored = h != held_every_time.end() && h->second == imports;
    if (!never_stored && layouts::produto::kProDescr1.in(std::string_view(record)).substr(0, 8) != "PRODUTO ")
      faults.push_back("product " + code(i) + " lost the catalogue's description");
  }
  file.close();
  return faults;
}

// One round; the faults found (empty when every stock is exact).
std::vector<std::string> round(std::mt19937& random) {
  ScratchFolder scratch;
  const fs::path root = scratch / "root", store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  fs::create_directories(store);
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
  std::vector<std::string> stored, catalogue;
  for (int i = 0; i < g_products; ++i) {
    std::string p = layouts::produto::layout().initial;
    layouts::produto::kProCodigo.copy(p, code(i));
    stored.push_back(p);
    catalogue.push_back(reply_record("PRODUTO", product_body(code(i), fmt::format("PRODUTO {}", i))));
  }
  trials::make_store_file(store, "PRODUTO", stored);
  trials::make_catalogue_files(store, {"CLIENTE", "FORNECE", "TABEMAR", "TABEGRU", "TABECLA", "TABECCU", "TABERAM", "TABEZON",
                                       "TABECFO", "TABENCM"}, "A01");
  platform::testing::write_file(scratch / "replies" / "GET_SITE_PRODUTOS_A01.txt", reply(catalogue));
  fs::create_directories(scratch / "posts");
  SiteSim site(local_site_options(scratch / "replies", scratch / "posts"));
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{}\"\nvalmera-host = \"{}\"\ncommand-timeout = 120\n",
                                                      root.string(), site.address()));

  std::vector<std::string> faults;
  std::mutex mu;
  std::map<int, long> bumps;
  std::atomic<bool> importing{true};
  // The stand-ins are held back while the stocks are read between two imports.
  std::condition_variable gate;
  bool holding = false;
  int bumping = 0;
  std::vector<std::thread> bumpers;
  for (int b = 0; b < kBumpers; ++b) {
    const unsigned seed = random();
    bumpers.emplace_back([&, seed] {
      std::mt19937 r(seed);
      while (importing) {
        {
          std::unique_lock lock(mu);
          gate.wait(lock, [&] { return !holding; });
          ++bumping;
        }
        const int i = static_cast<int>(r() % g_products);
        const std::string pause = std::to_string(r() % 2 ? 0 : r() % 1000);  // a person looks at the record
        const std::string rest = std::to_string(r() % 2000);  // other work while the change waits in its group
        const int rc = trials::run_program({bin("vnl").string(), "bump", (store / "PRODUTO.VNL").string(), code(i), "--at", "539:11",
                                  "--decimals", "4", "--signed", "--times", std::to_string(kBumpsPerRun), "--pause-us", pause, "--rest-us", rest});
        std::lock_guard lock(mu);
        if (rc == 0)
          bumps[i] += kBumpsPerRun;
        else
          faults.push_back(fmt::format("vnl bump of {} ended with {}", code(i), rc));
        --bumping;
        gate.notify_all();
      }
    });
  }
  // The products that each import did not store because the store system held them.
  std::map<int, int> held_every_time;
  long held = 0;
  for (int n = 0; n < g_imports; ++n) {
    const RunResult r = run({bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job", "01-IMPORTAR",
                             "--set", "W-CHAMADA=PRODUTOS"});
    std::unique_lock lock(mu);
    if (r.exit_code != 0) faults.push_back(fmt::format("import {} ended with {}", n + 1, r.exit_code));
    for (int i : held_products(r.out)) ++held_every_time[i], ++held;
    // Every stock exact after this import, the stand-ins held back meanwhile.
    holding = true;
    gate.wait(lock, [&] { return bumping == 0; });
    for (std::string& f : stock_faults(store, bumps, held_every_time, n + 1))
      faults.push_back(fmt::format("after import {}: {}", n + 1, f));
    holding = false;
    gate.notify_all();
  }
  importing = false;
  for (auto& t : bumpers) t.join();

  long total = 0;
  for (const auto& [i, n] : bumps) total += n;
  fmt::print("  round: {} bumps of {} products during {} imports of {} products; {} passed over as held\n", total,
             bumps.size(), g_imports, g_products, held);
  if (std::string torn = first_torn_file(store); !torn.empty()) faults.push_back("not whole: " + torn);
  for (std::string& f : stock_faults(store, bumps, held_every_time, g_imports)) faults.push_back(std::move(f));
  return faults;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  namespace trials = qir::e2e::trials;
  trials::Options options;
  options.count = 1;
  std::vector<trials::Option> known = trials::common_options(options, "rounds");
  known.push_back(trials::number_option("--products", "N", qir::e2e::g_products, 1));
  known.push_back(trials::number_option("--imports", "N", qir::e2e::g_imports, 1));
  if (const auto done = trials::read_command_line(argc, argv, "lock_stress", known)) return *done;
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.seed);
  fmt::print("lock stress, seed {}\n", options.seed);
  int failed = 0, rounds = 0;
  for (; rounds < options.count && !options.out_of_time(); ++rounds) {
    const auto faults = qir::e2e::round(random);
    for (const auto& f : faults) fmt::print(stderr, "round {}: {}\n", rounds + 1, f);
    failed += faults.empty() ? 0 : 1;
  }
  fmt::print("lock stress: {} rounds, {} failures\n", rounds, failed);
  return failed == 0 ? 0 : 1;
}
