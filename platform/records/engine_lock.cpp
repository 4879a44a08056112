#include "platform/records/engine_lock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qir::records {
namespace {

constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::uint32_t kLockFormat = 1 + (1u << 16);
constexpr unsigned long kLastTxnid = 48;   // where the last transaction number lies in the lock file
constexpr unsigned long kWriterLock = 64;  // where the writer lock lies

// Where this process maps the file `st` from its first byte, at least `bytes` of it;
// nullptr when it does not.
char* mapped_head(const struct stat& st, unsigned long bytes) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return nullptr;
  char line[4096];
  char* found = nullptr;
  while (found == nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0, to = 0, offset = 0, inode = 0;
    unsigned int major = 0, minor = 0;
    char mode[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s %lx %x:%x %lu", &from, &to, mode, &offset, &major, &minor, &inode) != 7)
      continue;
    if (offset == 0 && inode == st.st_ino && makedev(major, minor) == st.st_dev && to - from >= bytes &&
        mode[0] == 'r' && mode[1] == 'w' && mode[3] == 's')
      found = reinterpret_cast<char*>(from);
  }
  std::fclose(maps);
  return found;
}

// This process's map of the engine's lock file of `data_file`, when it is one of the
// format described in engine_lock.h; nullptr when not.
char* lock_file_head(const std::filesystem::path& data_file) {
  std::filesystem::path lock_file = data_file;
  lock_file += "-lock";
  struct stat st {};
  if (::stat(lock_file.c_str(), &st) != 0) return nullptr;
  char* head = mapped_head(st, kWriterLock + sizeof(pthread_mutex_t));
  if (head == nullptr) return nullptr;
  std::uint32_t magic = 0, format = 0;
  std::memcpy(&magic, head, sizeof magic);
  std::memcpy(&format, head + 4, sizeof format);
  return magic == kMagic && format == kLockFormat ? head : nullptr;
}

}  // namespace

bool engine_last_txnid(const std::filesystem::path& data_file, std::uint64_t& txnid) {
  const char* head = lock_file_head(data_file);
  if (head == nullptr) return false;
  txnid = __atomic_load_n(reinterpret_cast<const std::uint64_t*>(head + kLastTxnid), __ATOMIC_ACQUIRE);
  return true;
}

bool hand_back_engine_writer(const std::filesystem::path& data_file) {
  char* head = lock_file_head(data_file);
  if (head == nullptr) return false;
  // A robust mutex's first word holds its owner's thread id (the kernel's robust-futex
  // protocol): only a lock that this thread holds is given back.
  auto* lock = reinterpret_cast<pthread_mutex_t*>(head + kWriterLock);
  const auto word = __atomic_load_n(reinterpret_cast<const std::uint32_t*>(lock), __ATOMIC_ACQUIRE);
  if ((word & FUTEX_TID_MASK) != static_cast<std::uint32_t>(::gettid())) return false;
  return pthread_mutex_unlock(lock) == 0;
}

}  // namespace qir::records
