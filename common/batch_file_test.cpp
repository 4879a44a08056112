// The batch-file writer: the line written whole under the file's lock, the lock held
// until the writer lets go, and a failure reported with its reason.
#include "common/batch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir {
namespace {
namespace fs = std::filesystem;

using platform::testing::read_file;

class BatchFileTest : public ::testing::Test {
 protected:
  BatchFileTest() { fs::create_directories(root_ / "C" / "VornelInformatica" / "Temp"); }
  fs::path batch() const { return root_ / "C" / "VornelInformatica" / "Temp" / "QIRTXT.bat"; }
  // True when another open file of the batch could take its lock now.
  bool lock_free() const {
    const int fd = ::open(batch().c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    const bool free = fcntl(fd, F_OFD_SETLK, &l) == 0;
    ::close(fd);
    return free;
  }

  platform::testing::ScratchFolder scratch_;
  fs::path root_ = scratch_ / "root";
  platform::Paths paths_{root_};
};

TEST_F(BatchFileTest, HoldsItsLockFromWritingUntilItGoes) {
  std::string error;
  {
    BatchFile b(paths_, "C:\\VornelInformatica\\Temp\\QIRTXT.bat");
    ASSERT_TRUE(b.write("first line that is longer", 0, &error)) << error;
    EXPECT_FALSE(lock_free());
    // Meanwhile another writer gets no lock, writes nothing and says why.
    EXPECT_FALSE(BatchFile(paths_, "C:\\VornelInformatica\\Temp\\QIRTXT.bat").write("other", 0, &error));
    EXPECT_EQ(error, "em uso por outro programa");
    EXPECT_EQ(read_file(batch()), "first line that is longer\n");
  }
  EXPECT_TRUE(lock_free());
  BatchFile again(paths_, "C:\\VornelInformatica\\Temp\\qirtxt.BAT");
  ASSERT_TRUE(again.write("second", 0, &error));
  EXPECT_EQ(read_file(batch()), "second\n");  // emptied before each line
  EXPECT_EQ(again.command(), "CMD.EXE /C C:\\VornelInformatica\\Temp\\qirtxt.BAT");
  again.release();
  EXPECT_TRUE(lock_free());
}

TEST_F(BatchFileTest, ABatchFileThatCannotBeWrittenIsReported) {
  std::string error;
  // A missing folder is made; a file where the folder should be is not replaced.
  ASSERT_TRUE(BatchFile(paths_, "C:\\VornelInformatica\\NewFolder\\QIRTXT.bat").write("x", 0, &error)) << error;
  EXPECT_EQ(read_file(root_ / "C" / "VornelInformatica" / "NewFolder" / "QIRTXT.bat"), "x\n");
  std::ofstream(root_ / "C" / "VornelInformatica" / "NoFolder") << "a file";
  EXPECT_FALSE(BatchFile(paths_, "C:\\VornelInformatica\\NoFolder\\QIRTXT.bat").write("x", 0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_file(root_ / "C" / "VornelInformatica" / "NoFolder"), "a file");
  error.clear();
  EXPECT_FALSE(BatchFile(paths_, "C:\\..\\..\\QIRTXT.bat").write("x", 0, &error));
  EXPECT_FALSE(error.empty());
}

// Two programs that write and run the same batch file: each run reads its own line.
TEST_F(BatchFileTest, TwoWritersNeverRunEachOthersLine) {
  std::atomic<int> wrong{0};
  auto worker = [&](char who) {
    const std::string line(1000, who);
    std::string error;
    for (int i = 0; i < 200; ++i) {
      BatchFile b(paths_, "C:\\VornelInformatica\\Temp\\QIRTXT.bat");
      if (!b.write(line, 60, &error) || read_file(batch()) != line + "\n") ++wrong;
    }
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qir
