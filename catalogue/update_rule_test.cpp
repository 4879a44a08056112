// The update rule against a second importer in another process: a record that both
// miss and both write is stored by the one and updated by the other, never refused.
#include "catalogue/update_rule.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "catalogue/test_support.h"
#include "common/testing.h"
#include "layouts/produto.h"
#include "platform/records/test_support.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using records::testing::Child;

const RecordKind& product_kind() {
  for (const RecordKind& k : record_kinds())
    if (k.tag == "PRODUTO") return k;
  throw std::logic_error("no PRODUTO kind");
}

// True once thread `tid` of this process waits inside fcntl (a lock it cannot take yet).
bool waits_in_fcntl(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return (in >> number) && number == SYS_fcntl;
}

class TwoImporters : public qir::testing::ProgramTest {
 protected:
  void SetUp() override { testing::make_work_files(paths); }
};

// The other importer writes product 000001 and holds its group uncommitted (and with it
// the file's writer lock) until told. This importer misses the record, and its write
// waits for that lock; then the other commits, and the write finds the key taken.
TEST_F(TwoImporters, AWriteRefusedAfterAMissIsStoredAsAnUpdate) {
  const std::string file = host(produto::layout().path);
  std::string theirs = build_record(product_kind(), testing::product_body("000001", "CAFE DO OUTRO"));
  product_kind().derive(theirs, ImportOptions{});
  produto::kProEstoque.copy(theirs, "0000070000@");  // the store has booked stock since
  Child other([&](int in, int out) {
    records::IndexedFile f(file, produto::layout().attributes);
    if (!f.open(records::OpenMode::kUpdate).ok() || !f.write(theirs).ok()) return 1;
    Child::say(out, "written");
    if (Child::hear(in) != 'c') return 2;
    if (!records::flush_point().ok()) return 3;
    Child::say(out, "committed");
    Child::hear(in);
    return f.close().ok() ? 0 : 4;
  });
  ASSERT_EQ(other.line(), "written");

  WorkFiles files(paths);
  ASSERT_TRUE(files.open_all(records::OpenMode::kUpdate));
  std::atomic<pid_t> tid{0};
  Stored stored = Stored::kNotStored;
  std::string why;
  std::thread importer([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    stored = store_record(files, product_kind(), testing::product_body("000001", "CAFE NOVO"), ImportOptions{}, &why);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((tid == 0 || !waits_in_fcntl(tid)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(waits_in_fcntl(tid)) << "the write never waited for the other importer";
  other.tell('c');
  EXPECT_EQ(other.line(), "committed");
  importer.join();
  other.tell('e');
  EXPECT_EQ(other.wait(), 0);

  EXPECT_EQ(stored, Stored::kUpdated) << why;
  EXPECT_EQ(why, "");
  files.close_all();
  const std::string now = testing::read_record(paths, produto::layout(), "000001");
  EXPECT_EQ(produto::kProDescr1.in(std::string_view(now)), padded("CAFE NOVO", 40));
  EXPECT_EQ(produto::kProEstoque.in(std::string_view(now)), "0000070000@");
}

}  // namespace
}  // namespace qir::catalogue
