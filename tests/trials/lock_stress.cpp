// Lock stress: the store system's stand-in (`vnl bump`: a read with lock, one added to
// the stock, a pause, the rewrite, a rest while the change waits in its group) bumps the stock of random products from several
// processes while the products import runs again and again over the same file. The
// import owns every field but the stock, so at the end every product's stock must be
// exactly the number of bumps it got, no bump may have been refused, and every product
// that an import stored keeps the catalogue's description (an import passes over, with
// a console line, a product that the store system holds at that moment).
//
//   lock_stress [--rounds N] [--seed S]
#include <atomic>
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

constexpr int kProducts = 20;      // the products in the store and in the catalogue
constexpr int kBumpers = 4;        // store-system processes at once
constexpr int kImports = 20;       // imports in a row, each over every product
constexpr int kBumpsPerRun = 100;  // bumps of one product by one `vnl bump`
const ZonedField kStock{kProEstoque, 4, true};

std::string code(int i) { return fmt::format("{:06}", 300000 + i); }

// One round; the faults found (empty when every stock is exact).
std::vector<std::string> round(std::mt19937& random) {
  ScratchFolder scratch;
  const fs::path root = scratch / "root", store = root / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  fs::create_directories(store);
  fs::create_directories(root / "C" / "VornelInformatica" / "Temp");
  std::vector<std::string> stored, catalogue;
  for (int i = 0; i < kProducts; ++i) {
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
  SiteSimOptions o;
  o.replies = scratch / "replies";
  o.posts = scratch / "posts";
  o.host = "127.0.0.1";
  SiteSim site(o);
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{}\"\nvalmera-host = \"{}\"\ncommand-timeout = 120\n",
                                                      root.string(), site.address()));

  std::vector<std::string> faults;
  std::mutex mu;
  std::map<int, long> bumps;
  std::atomic<bool> importing{true};
  std::vector<std::thread> bumpers;
  for (int b = 0; b < kBumpers; ++b) {
    const unsigned seed = random();
    bumpers.emplace_back([&, seed] {
      std::mt19937 r(seed);
      while (importing) {
        const int i = static_cast<int>(r() % kProducts);
        const std::string pause = std::to_string(r() % 2 ? 0 : r() % 1000);  // a person looks at the record
        const std::string rest = std::to_string(r() % 2000);  // other work while the change waits in its group
        const int rc = trials::run_program({bin("vnl").string(), "bump", (store / "PRODUTO.VNL").string(), code(i), "--at", "539:11",
                                  "--decimals", "4", "--signed", "--times", std::to_string(kBumpsPerRun), "--pause-us", pause, "--rest-us", rest});
        std::lock_guard lock(mu);
        if (rc == 0)
          bumps[i] += kBumpsPerRun;
        else
          faults.push_back(fmt::format("vnl bump of {} ended with {}", code(i), rc));
      }
    });
  }
  // The products that each import did not store because the store system held them.
  std::map<int, int> held_every_time;
  for (int n = 0; n < kImports; ++n) {
    const RunResult r = run({bin("MonitorValmeraQIR").string(), "--settings", settings.string(), "--job", "01-IMPORTAR",
                             "--set", "W-CHAMADA=PRODUTOS"});
    if (r.exit_code != 0) faults.push_back(fmt::format("import {} ended with {}", n + 1, r.exit_code));
    for (int i = 0; i < kProducts; ++i)
      if (r.out.find(fmt::format("PRODUTO {} NAO GRAVADO (STATUS 99)", code(i))) != std::string::npos) ++held_every_time[i];
  }
  importing = false;
  for (auto& t : bumpers) t.join();

  long total = 0;
  for (const auto& [i, n] : bumps) total += n;
  fmt::print("  round: {} bumps of {} products during {} imports\n", total, bumps.size(), kImports);
  if (std::string torn = first_torn_file(store); !torn.empty()) faults.push_back("not whole: " + torn);
  const auto now = store_records(store);
  for (int i = 0; i < kProducts; ++i) {
    const auto it = now.find("PRODUTO.VNL/" + code(i));
    if (it == now.end()) {
      faults.push_back("product " + code(i) + " is gone");
      continue;
    }
    const long n = bumps.count(i) ? bumps[i] : 0;
    std::string expected = it->second;
    kStock.put(expected, Decimal::of(n));
    if (kProEstoque.in(std::string_view(expected)) != kProEstoque.in(std::string_view(it->second)))
      faults.push_back(fmt::format("product {}: stock {} after {} bumps", code(i), kProEstoque.in(std::string_view(it->second)), n));
    // A product that some import stored keeps the catalogue's description, unless a
    // change of the store system was made on an image older than the import's.
    const bool never_stored = held_every_time[i] == kImports;
    if (!never_stored && layouts::produto::kProDescr1.in(std::string_view(it->second)).substr(0, 8) != "PRODUTO ")
      faults.push_back("product " + code(i) + " lost the catalogue's description");
  }
  return faults;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  int rounds = 1;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (a == "--seed") seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(seed);
  fmt::print("lock stress, seed {}\n", seed);
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto faults = qir::e2e::round(random);
    for (const auto& f : faults) fmt::print(stderr, "round {}: {}\n", r + 1, f);
    failed += faults.empty() ? 0 : 1;
  }
  fmt::print("lock stress: {} rounds, {} failures\n", rounds, failed);
  return failed == 0 ? 0 : 1;
}
