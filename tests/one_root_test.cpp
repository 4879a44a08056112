// Two programs on one root: a monitor of edition B and the uploader, each with its own
// upload job over the one outbox folder, and sales exports run by hand beside the
// monitor's, against the site simulator through real wget.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layouts/histmov.h"
#include "layouts/paramet.h"
#include "platform/records/test_support.h"
#include "sales/test_support.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

class OneRoot : public ::testing::Test {
 protected:
  OneRoot() {
    fs::create_directories(outbox());
    fs::create_directories(posts());
    fs::create_directories(replies());
  }
  fs::path root() const { return dir_.path() / "root"; }
  fs::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  fs::path posts() const { return dir_.path() / "posts"; }
  fs::path replies() const { return dir_.path() / "replies"; }
  // The site at port 59000 of a loopback address of its own: the maker's server, which
  // the uploader always posts to, and edition B under W-AMBIENTE "TESTE".
  SiteSimOptions site_options(std::vector<std::string> flags = {}) const {
    return {replies(), posts(), "", 0, std::move(flags)};
  }
  fs::path settings(const SiteSim& site) const {
    const fs::path file = dir_.path() / "settings.toml";
    platform::testing::write_file(file, fmt::format("root = \"root\"\nwget = \"wget\"\ncommand-timeout = 60\n"
                                                    "maker-host = \"{0}\"\ntornavi-host = \"{0}\"\n",
                                                    site.host()));
    return file;
  }

  ScratchFolder dir_;
};

// The uploader's ENVIAR and the monitor's 03-ENVIAR at once: the site holds the
// uploader's first post a while, and the monitor's upload, started meanwhile, leaves
// that file to it. Every outbox file reaches the site once, and the outbox ends empty.
TEST_F(OneRoot, TwoUploadsAtOncePostEachOutboxFileOnce) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(fmt::format("L001=VENDAS|{:06}|20240229|265|00000025000|000000833|000001000|&", 100 + i));
    platform::testing::write_file(outbox() / fmt::format("20240301081000{:02}.txt", i), files.back());
  }
  SiteSim site(site_options({"--stall", "1:4"}));
  const fs::path s = settings(site);
  records::testing::Child uploader(
      std::vector<std::string>{bin("QirNuvemSubir").string(), "--settings", s.string(), "--job", "02-ENVIAR"});
  ASSERT_EQ(uploader.line(), "000001: 2024030108100000.txt");  // its post is held at the site
  const auto monitor = run({bin("MonitorTornaviQIR").string(), "--settings", s.string(), "--job", "03-ENVIAR", "--set",
                            "W-AMBIENTE=TESTE"});
  EXPECT_EQ(monitor.exit_code, 0) << monitor.err;
  EXPECT_EQ(monitor.out, "");
  EXPECT_EQ(uploader.wait(), 0);
  std::vector<std::string> received = site.posted("WRT_BANCO");
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, files);
  EXPECT_TRUE(platform::testing::file_names(outbox()).empty());
}

// The store system's side of the stock movements: each movement image that it writes
// carries a quantity of its own, one bit of its product's day (2 to the power n, n < 20),
// so that the VENDAS sums that reach the site say which images they hold.
class StoreSystem {
 public:
  static constexpr int kProducts = 24;
  static constexpr int kBits = 20;

  explicit StoreSystem(std::string histmov) : histmov_(std::move(histmov)) {}

  static std::string product(int p) { return fmt::format("{:06}", p + 1); }

  // Writes one movement image of each product that has bits left, in one run of vnl:
  // for each, a new movement or, one time in three, a new image of one that it wrote
  // before (a correction, its sent mark blank). A movement that a program holds at that
  // moment ("99") is written once it is let go. The images written.
  int write_round(std::mt19937& random) {
    std::map<std::string, std::pair<int, std::string>> round;  // key -> product, record
    for (int p = 0; p < kProducts; ++p) {
      const Product& pr = products_[p];
      if (pr.next_bit >= kBits) continue;
      sales::testing::Movement m;
      m.product = product(p);
      m.date = "20240301";
      m.seq = fmt::format("{:03}", pr.seqs.size() + 1);
      if (random() % 3 == 0 && !pr.seqs.empty())
        m.seq = std::next(pr.seqs.begin(), static_cast<long>(random() % pr.seqs.size()))->first;
      m.quantity = std::to_string(1u << pr.next_bit);
      m.price = "0";
      m.value4 = "0";
      round[m.key()] = {p, m.record()};
    }
    int written = 0;
    while (!round.empty()) {
      std::string input;
      for (const auto& [key, image] : round) input += image.second + "\n";
      const RunResult r = run({bin("vnl").string(), "put", "--rewrite", histmov_}, input);
      if (r.exit_code != 0 && r.err.find(" key \"") == std::string::npos) {
        failures_ += r.err;  // not a record's failure: nothing written
        return written;
      }
      for (auto it = round.begin(); it != round.end();) {
        const auto said = r.err.find(fmt::format("key \"{}\": ", it->first));
        if (said != std::string::npos && r.err.compare(said + it->first.size() + 8, 9, "status 99") == 0) {
          ++it;  // held: again
          continue;
        }
        if (said != std::string::npos) {
          failures_ += r.err;
        } else {
          Product& pr = products_[it->second.first];
          pr.written |= 1u << pr.next_bit;
          pr.seqs[it->first.substr(18, 3)] = pr.next_bit++;
          ++written;
        }
        it = round.erase(it);
      }
    }
    return written;
  }

  // The bits of every image written for `p`; of the images that its movements hold now.
  std::uint32_t written(int p) const { return products_[p].written; }
  std::uint32_t current(int p) const {
    std::uint32_t bits = 0;
    for (const auto& [seq, bit] : products_[p].seqs) bits |= 1u << bit;
    return bits;
  }
  int movements() const {
    int n = 0;
    for (const Product& pr : products_) n += static_cast<int>(pr.seqs.size());
    return n;
  }
  int images() const {
    int n = 0;
    for (const Product& pr : products_) n += pr.next_bit;
    return n;
  }
  const std::string& failures() const { return failures_; }

 private:
  struct Product {
    int next_bit = 0;
    std::uint32_t written = 0;
    std::map<std::string, int> seqs;  // a movement's sequence -> the bit of its last image
  };
  std::string histmov_;
  Product products_[kProducts];
  std::string failures_;
};

// The files published into a folder (each ".txt" name moved or made there), as the
// kernel reports them.
class PublishWatch {
 public:
  explicit PublishWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0)
      throw std::runtime_error("inotify");
  }
  ~PublishWatch() { ::close(fd_); }
  PublishWatch(const PublishWatch&) = delete;
  PublishWatch& operator=(const PublishWatch&) = delete;

  // The names published so far; `overflow` set when the kernel dropped some.
  std::vector<std::string> published(bool* overflow) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->mask & IN_Q_OVERFLOW) *overflow = true;
        const std::string name = e->len ? std::string(e->name) : "";
        if (name.ends_with(".txt")) names.push_back(name);
        at += sizeof(inotify_event) + e->len;
      }
    return names;
  }

 private:
  int fd_;
};

// Thirty minutes of a store's afternoon, as a new user runs it: edition B's monitor in
// virtual time (the entries and transfers every ten minutes, the sales export and its
// upload at 13:10 and 13:30, the products at 13:20) and the uploader on the same root,
// whose operator presses ENVIAR at each ten-minute mark, when a person also runs the
// sales export by hand; all the while the store system writes new stock movements and new
// images of movements written before (sent or not). At the end one export by hand and
// one ENVIAR take what is left. At the site, which keeps every body: each image in at
// most one VENDAS line, the last image of every movement in one, every file published
// into the outbox posted once; the outbox ends empty and every movement marked as sent.
TEST_F(OneRoot, ThirtyMinutesOfEditionBAndTheUploaderSendEachMovementAndFileOnce) {
  const fs::path folder = root() / "C" / "VornelInformatica" / "QIR" / "Arquivos";
  fs::create_directories(folder);
  auto store = [&](const char* name) { return (folder / (std::string(name) + ".VNL")).string(); };
  for (const char* name : {"PARAMET", "PRODUTO", "HISTMOV"})
    ASSERT_EQ(run({bin("vnl").string(), "create", store(name), "--layout", name}).exit_code, 0) << name;
  std::string parameter = layouts::paramet::layout().initial;
  parameter[0] = '1';
  layouts::paramet::kParCodiemp.put(parameter, "265");
  ASSERT_EQ(run({bin("vnl").string(), "put", store("PARAMET")}, parameter + "\n").exit_code, 0);
  std::string products;  // more products than have movements: a pass takes a while
  for (int p = 0; p < 300; ++p) products += sales::testing::product(StoreSystem::product(p)) + "\n";
  ASSERT_EQ(run({bin("vnl").string(), "put", store("PRODUTO")}, products).exit_code, 0);
  StoreSystem store_system(store("HISTMOV"));
  std::mt19937 random(31);
  ASSERT_EQ(store_system.write_round(random), StoreSystem::kProducts);

  PublishWatch watch(outbox());
  SiteSim site(site_options());
  const fs::path s = dir_.path() / "settings.toml";
  platform::testing::write_file(s, fmt::format("root = \"root\"\nwget = \"wget\"\ncommand-timeout = 60\n"
                                               "maker-host = \"{}\"\ntornavi-host = \"{}\"\n",
                                               site.host(), site.address()));
  records::testing::Child uploader(std::vector<std::string>{bin("QirNuvemSubir").string(), "--settings", s.string()});
  std::atomic<bool> monitor_ended = false;
  std::thread store_system_at_work([&] {
    while (!monitor_ended && store_system.write_round(random) > 0) {
    }
  });
  auto export_by_hand = [&](const std::string& at) {
    return run({bin("MonitorTornaviQIR").string(), "--settings", s.string(), "--job", "02-VENDAS", "--at",
                "2024-03-01T" + at});
  };
  const std::vector<std::string> marks = {"13:10", "13:20", "13:30"};
  std::vector<RunResult> by_hand(marks.size());
  std::vector<std::thread> persons;

  records::testing::Child monitor(std::vector<std::string>{bin("MonitorTornaviQIR").string(), "--settings", s.string(),
                                                           "--at", "2024-03-01T13:05:00", "--for", "30m"});
  std::string monitor_out;
  std::size_t mark = 0;
  while (const auto line = monitor.next_line()) {
    monitor_out += *line + "\n";
    if (mark < marks.size() && line->starts_with(marks[mark] + " - ")) {
      // The mark's first step: the person's export beside the monitor's, and ENVIAR.
      persons.emplace_back([&, k = mark] { by_hand[k] = export_by_hand(marks[k] + ":00"); });
      uploader.tell_line("ENVIAR");
      ++mark;
    }
  }
  EXPECT_EQ(monitor.wait(), 0) << monitor_out;
  for (auto& t : persons) t.join();
  monitor_ended = true;
  store_system_at_work.join();
  EXPECT_EQ(mark, marks.size()) << monitor_out;
  for (const RunResult& r : by_hand) EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(store_system.failures(), "");

  // What is left: one more export by hand, then ENVIAR.
  const RunResult last = export_by_hand("13:40:00");
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(last.out, "");
  uploader.tell_line("ENVIAR");
  uploader.close_input();
  std::string uploader_out;
  while (const auto line = uploader.next_line()) uploader_out += *line + "\n";
  EXPECT_EQ(uploader.wait(), 0) << uploader_out;

  // Every file published into the outbox posted once, and none left.
  bool overflow = false;
  const std::vector<std::string> published = watch.published(&overflow);
  ASSERT_FALSE(overflow);
  const std::vector<std::string> bodies = site.posted("WRT_BANCO");
  EXPECT_EQ(bodies.size(), published.size())
      << fmt::format("published: {}\n", fmt::join(published, " ")) << monitor_out << uploader_out;
  EXPECT_TRUE(platform::testing::file_names(outbox()).empty())
      << fmt::format("{}", fmt::join(platform::testing::file_names(outbox()), " "));
  std::vector<std::string> filled;
  for (const std::string& b : bodies)
    if (!b.empty()) filled.push_back(b);
  std::sort(filled.begin(), filled.end());
  EXPECT_EQ(std::adjacent_find(filled.begin(), filled.end()), filled.end()) << "a file posted twice";

  // Each image in at most one VENDAS line; the last image of every movement in one.
  std::map<int, std::uint32_t> received;
  const std::regex vendas(R"(VENDAS\|(\d{6})\|20240301\|265\|(\d{11})\|)");
  int lines = 0;
  for (const std::string& body : bodies)
    for (std::sregex_iterator m(body.begin(), body.end(), vendas), end; m != end; ++m, ++lines) {
      const int p = std::stoi((*m)[1]) - 1;
      const std::uint64_t sum = std::stoull((*m)[2]);
      ASSERT_TRUE(p >= 0 && p < StoreSystem::kProducts && sum % 10000 == 0) << m->str();
      const auto bits = static_cast<std::uint32_t>(sum / 10000);
      EXPECT_EQ(bits & ~store_system.written(p), 0u) << "an image never written: " << m->str();
      EXPECT_EQ(bits & received[p], 0u) << "an image sent twice: " << m->str();
      received[p] |= bits;
    }
  for (int p = 0; p < StoreSystem::kProducts; ++p)
    EXPECT_EQ(store_system.current(p) & ~received[p], 0u) << "an image never sent, of product " << p + 1;
  std::istringstream in(run({bin("vnl").string(), "dump", store("HISTMOV")}).out);
  int movements = 0;
  for (std::string record; std::getline(in, record); ++movements) {
    constexpr FieldDesc sent = layouts::histmov::kHisEnviado;
    EXPECT_EQ(record.size() < sent.end() ? "short" : record.substr(sent.offset(), 1), "S") << record.substr(0, 21);
  }
  EXPECT_EQ(movements, store_system.movements());
  std::cerr << fmt::format("{} images written, {} VENDAS lines in {} files, {} movements\n", store_system.images(),
                           lines, bodies.size(), movements);
}


}  // namespace
}  // namespace qir::e2e
