// The power-cut trials' own parts: the write recorder reproduces what a program did to
// its files, byte for byte and name for name, and the crash states keep exactly what a
// power cut may keep (the synced bytes and names always, of the rest whole pages and
// whole folder changes, never bytes from nowhere).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/journal_file.h"
#include "platform/testing.h"
#include "tests/trials/crash_states.h"
#include "tests/trials/write_log.h"
#include "transfers/run_journal.h"

namespace qir::e2e::power_cut {
namespace {

namespace fs = std::filesystem;
using platform::testing::read_file;
using platform::testing::ScratchFolder;
using write_log::Call;
using write_log::Entry;

// ---- Crash states of hand-made logs.

Entry open_entry(std::string path, std::uint64_t ino, std::uint8_t flags = write_log::kCreated) {
  Entry e;
  e.call = Call::kOpen;
  e.path = std::move(path);
  e.ino = ino;
  e.flags = flags;
  return e;
}
Entry write_entry(std::uint64_t ino, std::int64_t at, std::string data) {
  Entry e;
  e.call = Call::kWrite;
  e.ino = ino;
  e.at = at;
  e.data = std::move(data);
  return e;
}
Entry sync_entry(std::uint64_t ino) {
  Entry e;
  e.call = Call::kSync;
  e.ino = ino;
  return e;
}
Entry rename_entry(std::string from, std::string to) {
  Entry e;
  e.call = Call::kRename;
  e.path = std::move(from);
  e.path2 = std::move(to);
  return e;
}

class CrashStates : public ::testing::Test {
 protected:
  CrashStates() {
    fs::create_directories(before_ / "out");
    inodes_ = inodes_under(before_);
    out_ = inodes_.at("out");
  }
  // The set of distinct crash states of `log` cut after `cut` entries, over 300 draws.
  std::set<std::map<std::string, std::string>> states(const std::vector<Entry>& log, std::size_t cut,
                                                      std::size_t page = 4) {
    Replay replay(before_, inodes_, log);
    std::mt19937 random(7);
    std::set<std::map<std::string, std::string>> seen;
    for (int i = 0; i < 300; ++i) {
      replay.crash_state(cut, page, random, scratch_ / "state");
      std::map<std::string, std::string> files;
      for (const auto& [name, ino] : inodes_under(scratch_ / "state"))
        files[name] = fs::is_directory(scratch_ / "state" / name) ? "/" : read_file(scratch_ / "state" / name);
      seen.insert(files);
    }
    return seen;
  }

  ScratchFolder scratch_;
  fs::path before_ = scratch_ / "before";
  std::map<std::string, std::uint64_t> inodes_;
  std::uint64_t out_ = 0;  // the folder "out"
};

TEST_F(CrashStates, SyncedBytesStayAndTheRestComesInWholePagesOfOneOfTheirVersions) {
  // Pages of 4 bytes: "AAAABBBB" synced, then "CCCC" over the second page and "DD" beyond.
  const std::vector<Entry> log = {open_entry("out/f", 10), write_entry(10, 0, "AAAABBBB"), sync_entry(10),
                                  sync_entry(out_), write_entry(10, 4, "CCCC"), write_entry(10, 8, "DD")};
  const auto seen = states(log, log.size());
  std::set<std::string> contents;
  for (const auto& files : seen) contents.insert(files.at("out/f"));
  // The size after none, one or both changes; the second page as synced or as rewritten;
  // the third page kept or lost (zeros) when the size reaches it.
  EXPECT_EQ(contents, (std::set<std::string>{"AAAABBBB", "AAAACCCC", "AAAABBBBDD", "AAAACCCCDD",
                                             std::string("AAAABBBB\0\0", 10), std::string("AAAACCCC\0\0", 10)}));
}

TEST_F(CrashStates, AFileNameLastsOnlyOnceItsFolderIsSynced) {
  std::vector<Entry> log = {open_entry("out/f.tmp", 10), write_entry(10, 0, "DATA"), sync_entry(10),
                            rename_entry("out/f.tmp", "out/f.txt")};
  std::set<std::set<std::string>> names;
  for (const auto& files : states(log, log.size())) {
    std::set<std::string> n;
    for (const auto& [name, bytes] : files) n.insert(name + "=" + bytes);
    names.insert(n);
  }
  // Nothing, the temporary name, or the final one (a rename is whole): never both.
  EXPECT_EQ(names, (std::set<std::set<std::string>>{
                       {"out=/"}, {"out=/", "out/f.tmp=DATA"}, {"out=/", "out/f.txt=DATA"}}));
  log.push_back(sync_entry(out_));
  const auto synced = states(log, log.size());
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced.begin()->at("out/f.txt"), "DATA");
  EXPECT_FALSE(synced.begin()->count("out/f.tmp"));
}

TEST_F(CrashStates, ACutKeepsNothingThatCameAfterIt) {
  const std::vector<Entry> log = {open_entry("out/f", 10), write_entry(10, 0, "AAAA"), sync_entry(10),
                                  sync_entry(out_), write_entry(10, 0, "BBBB"), sync_entry(10)};
  for (const auto& files : states(log, 4)) EXPECT_EQ(files.at("out/f"), "AAAA");
  for (const auto& files : states(log, log.size())) EXPECT_EQ(files.at("out/f"), "BBBB");
}

// ---- The recorder, on a real process.

// What the recorded child does to its root: every kind of call the recorder knows.
void child_writes(const fs::path& root) {
  ::mkdir((root / "dir").c_str(), 0755);
  int fd = ::open((root / "dir" / "plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  (void)!::write(fd, "hello ", 6);
  (void)!::pwrite(fd, "world", 5, 6);
  struct iovec iov[2] = {{const_cast<char*>("a"), 1}, {const_cast<char*>("bc"), 2}};
  ::lseek(fd, 20, SEEK_SET);
  (void)!::writev(fd, iov, 2);
  ::fdatasync(fd);
  ::ftruncate(fd, 22);
  ::close(fd);
  // A buffered file, opened for writing only and written through stdio.
  fd = ::open((root / "dir" / "buffered.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  std::FILE* f = ::fdopen(fd, "wb");
  for (int i = 0; i < 5000; ++i) std::fprintf(f, "line %d\n", i);
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
  ::rename((root / "dir" / "buffered.tmp").c_str(), (root / "dir" / "buffered.txt").c_str());
  f = std::fopen((root / "stdio").c_str(), "w");
  std::fputs("through fopen", f);
  std::fclose(f);
  std::string temp = (root / "dir" / "made-XXXXXX").string();
  fd = ::mkostemp(temp.data(), O_CLOEXEC);
  ::posix_fallocate(fd, 0, 8192);
  (void)!::pwrite(fd, "x", 1, 100);
  ::close(fd);
  ::link(temp.c_str(), (root / "second").c_str());
  ::unlink(temp.c_str());
  std::remove((root / "old").c_str());
  fd = ::open((root / "dir").c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(fd);
  ::close(fd);
  ::sync();
}

// Runs this program under the recorder, as `mode` on `root`; the log read back.
std::vector<Entry> record_child(const std::string& mode, const fs::path& root, const fs::path& log) {
  const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libwrite_recorder.so";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QIR_RECORD_LOG", log.c_str(), 1);
    ::setenv("QIR_RECORD_ROOT", root.c_str(), 1);
    ::setenv("LD_PRELOAD", library.c_str(), 1);
    const std::string self = fs::read_symlink("/proc/self/exe");
    ::execl(self.c_str(), self.c_str(), mode.c_str(), root.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return write_log::read(log);
}

// Runs this program as `mode` on a root that holds only "C", then checks that every
// crash state from the run's last sync on (the moment the child's journal call
// returned) holds `journal` (a path under the root) as the run left it.
void expect_every_cut_after_the_last_sync_keeps(const std::string& mode, const fs::path& journal, unsigned seed) {
  ScratchFolder scratch;
  const fs::path root = fs::weakly_canonical(scratch / "root"), before = scratch / "before";
  fs::create_directories(root / "C");
  fs::copy(root, before, fs::copy_options::recursive);
  const auto inodes = inodes_under(root);
  const Replay replay(before, inodes, record_child(mode, root, scratch / "write.log"));
  const std::string left = read_file(root / journal);
  ASSERT_FALSE(left.empty());
  std::size_t returned = 0;
  for (std::size_t i = 0; i < replay.log().size(); ++i)
    if (replay.log()[i].call == Call::kSync) returned = i + 1;
  ASSERT_GT(returned, 0u);
  std::mt19937 random(seed);
  for (std::size_t cut = returned; cut <= replay.log().size(); ++cut)
    for (int draw = 0; draw < 50; ++draw) {
      replay.crash_state(cut, 4096, random, scratch / "state");
      EXPECT_EQ(read_file(scratch / "state" / journal), left) << "cut after " << cut;
    }
}

// A journal opened in folders that do not exist yet (or that another program made and
// nobody synced) and given an entry: once open() and append() have returned, every
// crash state holds the journal with its entry.
TEST(JournalFile, OnceAnEntryIsAppendedEveryPowerCutKeepsIt) {
  expect_every_cut_after_the_last_sync_keeps("--child-journal", fs::path("C") / "Temp" / "new" / "J.JNL", 3);
}

// A run journal in a temporary folder that the job makes (as a stock run makes it): once begin() and the first sync have returned, every crash state
// holds the journal with the run's entry.
TEST(RunJournal, InATemporaryFolderThatTheJobMadeEveryPowerCutKeepsIt) {
  expect_every_cut_after_the_last_sync_keeps("--child-run-journal",
                                             fs::path("C") / "VornelInformatica" / "Temp" / "TRANSFER.JNL", 5);
}

TEST(WriteRecorder, ItsLogReplayedGivesTheFilesTheProgramLeftByteForByte) {
  ScratchFolder scratch;
  const fs::path root = fs::weakly_canonical(scratch / "root"), before = scratch / "before";
  fs::create_directories(root);
  platform::testing::write_file(root / "old", "to be removed");
  platform::testing::write_file(root / "kept", "untouched");
  fs::copy(root, before, fs::copy_options::recursive);
  const auto inodes = inodes_under(root);
  const Replay replay(before, inodes, record_child("--child-writes", root, scratch / "write.log"));
  ASSERT_GT(replay.log().size(), 10u);
  const fs::path replayed = scratch / "replayed";
  replay.whole_state(replay.log().size(), replayed);
  // Everything was synced at the end (sync()): any crash state after it is the same.
  std::mt19937 random(1);
  const fs::path cut = scratch / "cut";
  replay.crash_state(replay.log().size(), 4096, random, cut);
  const auto names = inodes_under(root);
  EXPECT_EQ(names.size(), 6u);  // kept, stdio, second, dir, dir/plain, dir/buffered.txt; no old
  for (const fs::path& state : {replayed, cut}) {
    const auto again = inodes_under(state);
    ASSERT_EQ(again.size(), names.size()) << state;
    for (const auto& [name, ino] : names) {
      ASSERT_TRUE(again.count(name)) << name;
      if (fs::is_regular_file(root / name)) {
        EXPECT_TRUE(read_file(state / name) == read_file(root / name)) << name << " differs in " << state;
      }
    }
  }
}

}  // namespace
}  // namespace qir::e2e::power_cut

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child-writes") {
    qir::e2e::power_cut::child_writes(argv[2]);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--child-journal") {
    // Temp made by another program, no sync; the journal's own folder made by the open.
    const std::filesystem::path root = argv[2];
    std::filesystem::create_directories(root / "C" / "Temp");
    qir::platform::JournalFile journal;
    std::string why;
    return journal.open(root / "C" / "Temp" / "new" / "J.JNL", root, 1, &why) ==
                   qir::platform::JournalFile::Opened::kDone &&
                   journal.append("entry\n", &why)
               ? 0
               : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--child-run-journal") {
    // The temporary folder made as a stock run makes it, then the journal begun in it.
    const std::filesystem::path temp = std::filesystem::path(argv[2]) / "C" / "VornelInformatica" / "Temp";
    std::string why;
    if (!qir::platform::make_folder(temp, &why)) return 1;
    qir::transfers::RunJournal journal(qir::transfers::kTransfersJournal, temp / "TRANSFER.JNL");
    return journal.load(&why) && journal.begin(&why) && journal.sync() ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
