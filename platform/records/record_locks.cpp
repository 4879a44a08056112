#include "platform/records/record_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/user.h"

namespace qir::records {

using namespace lockfile;

namespace {

bool ofd_lock(int fd, short type, std::uint64_t offset, int cmd = F_OFD_SETLK) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  return fcntl(fd, cmd, &fl) == 0;
}

// True when an open file other than `fd`'s holds byte `offset`.
bool ofd_taken(int fd, std::uint64_t offset) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as held
  return fl.l_type != F_UNLCK;
}

}  // namespace

static std::atomic_ref<std::uint64_t> shared_word(const std::uint64_t& w) { return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(w)); }

RecordLocks::~RecordLocks() { close(); }

Status RecordLocks::open(const std::filesystem::path& lock_file, bool locking, OpenProblem* why) {
  close();
  auto full = [](int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; };
  // Why the lock file failed, naming it.
  auto failed = [&](OpenProblem::Kind kind, int err, Status st) {
    if (why != nullptr) {
      why->kind = kind;
      why->detail = err != 0 ? std::strerror(err) : "";
      // A full disk is the disk's, whichever file met it.
      why->lock_file = kind == OpenProblem::Kind::kDiskFull ? "" : lock_file.filename().string();
      // A refusal for want of rights names the file with its owner (a run as root, say),
      // so that the line points at the file to mend.
      if (err == EACCES || err == EROFS) {
        why->detail = platform::refusal(lock_file, err);
        why->lock_file.clear();
      }
    }
    return st;
  };
  const platform::RegularFile opened = platform::open_regular(lock_file, O_RDWR | O_CREAT);
  if (opened.other_kind) return failed(OpenProblem::Kind::kNotRegular, 0, kIoError);
  fd_ = opened.fd;
  if (fd_ < 0) {
    const int err = opened.error;
    if (full(err) && !locking) return kOk;  // no lock file: nobody can hold a record
    if (full(err)) return failed(OpenProblem::Kind::kDiskFull, err, kIoError);
    return failed(OpenProblem::Kind::kRefused, err, err == EACCES ? kNoPermission : kIoError);
  }
  shared_ = map_shared(fd_);
  if (shared_ == nullptr) {
    const int err = errno;
    if (full(err) && !locking) return kOk;  // reads go on without the shared pages (see above)
    close();
    return failed(full(err) ? OpenProblem::Kind::kDiskFull : OpenProblem::Kind::kRefused, err, kIoError);
  }
  if (locking) {
    clear_dead_slots();
    claim_slot();
  }
  return kOk;
}

void RecordLocks::close() {
  if (fd_ < 0) return;
  unlock_all();
  unmap_shared(shared_);
  shared_ = nullptr;
  ::close(fd_);  // also hands back the slot's owner lock
  fd_ = -1;
  slot_ = -1;
}

// A slot whose owner byte nobody holds belongs to a dead open file: its count goes.
void RecordLocks::clear_dead_slots() {
  for (int i = 0; i < kSlots; ++i) {
    if (shared_word(shared_->slot[i]).load() == 0) continue;
    if (!ofd_lock(fd_, F_WRLCK, kSlotBase + i)) continue;  // alive
    const std::uint64_t stale = shared_word(shared_->slot[i]).exchange(0);
    shared_word(shared_->total).fetch_sub(stale);
    ofd_lock(fd_, F_UNLCK, kSlotBase + i);
  }
}

void RecordLocks::claim_slot() {
  for (int i = 0; i < kSlots; ++i) {
    if (!ofd_lock(fd_, F_WRLCK, kSlotBase + i)) continue;
    const std::uint64_t stale = shared_word(shared_->slot[i]).exchange(0);
    if (stale != 0) shared_word(shared_->total).fetch_sub(stale);
    slot_ = i;
    return;
  }
  slot_ = -1;  // every slot taken: count in `unslotted`
}

void RecordLocks::count(std::int64_t delta) {
  const auto d = static_cast<std::uint64_t>(delta);
  // The total rises before a lock is taken and falls after it is handed back, so a
  // reader that sees zero may skip the test.
  if (slot_ >= 0)
    shared_word(shared_->slot[slot_]).fetch_add(d);
  else
    shared_word(shared_->unslotted).fetch_add(d);
  shared_word(shared_->total).fetch_add(d);
}

Status RecordLocks::lock(std::string_view key) {
  if (fd_ < 0) return kIoError;
  const std::uint64_t off = offset_of(key);
  if (held_.contains(off)) return kOk;
  count(1);
  if (ofd_lock(fd_, F_WRLCK, off)) {
    held_.insert(off);
    return kOk;
  }
  const int err = errno;
  count(-1);
  return (err == EAGAIN || err == EACCES) ? kLocked : kIoError;
}

void RecordLocks::unlock(std::string_view key) {
  const std::uint64_t off = offset_of(key);
  if (!held_.erase(off)) return;
  ofd_lock(fd_, F_UNLCK, off);
  count(-1);
}

void RecordLocks::unlock_all() {
  held_.for_each([&](std::uint64_t off) {
    ofd_lock(fd_, F_UNLCK, off);
    count(-1);
  });
  held_.clear();
  listed_.clear();
}

bool RecordLocks::holds(std::string_view key) const {
  const std::uint64_t off = offset_of(key);
  return held_.contains(off) || listed_.contains(off);
}

bool RecordLocks::others_hold_none() const {
  return shared_ != nullptr && shared_word(shared_->total).load() == held_.size();
}

void RecordLocks::harden() {
  listed_.for_each([&](std::uint64_t off) {
    count(1);
    // Another open file may hold the byte for the moment it takes to see that the
    // record is pending; it then lets go.
    for (int tries = 0; !ofd_lock(fd_, F_WRLCK, off); ++tries) {
      if ((errno != EAGAIN && errno != EACCES) || tries == 100000) {
        count(-1);
        return;
      }
      usleep(10);
    }
    held_.insert(off);
  });
  listed_.clear();
}

bool RecordLocks::anyone_holds_locks() const {
  return shared_ == nullptr || shared_word(shared_->total).load() != 0;
}

bool RecordLocks::pending(std::string_view key) const {
  return shared_ != nullptr && pending_contains(*shared_, offset_of(key));
}

bool RecordLocks::writer_held_by_other() const { return fd_ >= 0 && ofd_taken(fd_, kWriterByte); }

void RecordLocks::request_commit() {
  if (shared_ != nullptr) raise_commit_request(*shared_);
}

bool RecordLocks::held_by_other(std::string_view key) const {
  if (fd_ < 0) return false;
  if (!anyone_holds_locks()) return false;
  return ofd_taken(fd_, offset_of(key));
}

}  // namespace qir::records
