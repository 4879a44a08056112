#include "platform/records/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/output.h"
#include "platform/user.h"
#include "platform/records/engine_head.h"
#include "platform/regular_file.h"
#include "platform/stop.h"
#include "platform/records/engine_lock.h"
#include "platform/records/write_check.h"
namespace qir::records {

namespace {

constexpr std::size_t kMapSize = std::size_t{64} << 30;  // sparse; the file grows as it fills
constexpr std::uint64_t kMostPages = std::uint64_t{1} << 40;  // far more than any store file holds
std::chrono::milliseconds g_group_age = Store::kGroupAge;
std::size_t g_group_changes = Store::kGroupChanges;
constexpr const char* kAltNames[4] = {"alt1", "alt2", "alt3", "alt4"};

struct Registry {
  std::map<std::string, Store*> stores;
  std::vector<Store*> parked;  // stores no open file uses, kept mapped; the latest last
  std::vector<Store*> pending;  // the stores of this process with a group pending
  bool lost = false;            // a group failed since the last flush point
  std::function<bool()> before_commit;  // see set_before_commit
  ~Registry() {
    // A process that ends without closing its files still keeps its work, durably.
    while (!pending.empty()) pending.back()->commit();
    for (auto& [id, s] : stores) s->sync();
    // Parked stores close; the stores that open files still use stay as they are.
    for (Store* s : parked) {
      stores.erase(s->id());
      s->shut();
    }
    parked.clear();
  }
};

Registry& registry() {
  static Registry r;
  static std::once_flag fork_hook;
  std::call_once(fork_hook, [] {
    // A program that a stop ends in the middle of a wait commits what it holds first.
    platform::set_before_stop_end([] { Store::flush_all(); });
    // A child of fork() must not use its parent's environments: it starts afresh.
    pthread_atfork(nullptr, nullptr, [] {
      registry().stores.clear();
      registry().pending.clear();
      registry().parked.clear();
      registry().lost = false;  // the groups lost were the parent's
    });
  });
  return r;
}

// "30" when a group of this process could not be committed since the last time asked.
Status take_lost() {
  Registry& reg = registry();
  const Status st = reg.lost ? kIoError : kOk;
  reg.lost = false;
  return st;
}

MDB_val val(std::string_view s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }
std::string_view view(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

Status from_mdb(int rc) {
  switch (rc) {
    case 0: return kOk;
    case ENOENT: return kFileMissing;
    case EACCES: case EROFS: return kNoPermission;
    case MDB_INVALID: case MDB_VERSION_MISMATCH: return kAttributes;
    default: return kIoError;
  }
}

// Whether the engine's `rc` says that it met a damaged page (or a fault did).
bool damage(int rc) { return rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND || rc == Store::kFaulted; }

void put_key(std::string& out, char tag, const Key& k) {
  out += ' ';
  out += tag;
  out += std::to_string(k.pos) + ":" + std::to_string(k.len);
  if (tag == 'A') out += k.duplicates ? ":D" : ":U";
}

bool read_number(std::string_view& s, std::size_t& n) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(p - s.data()));
  return true;
}

}  // namespace

std::string format_attributes(const Attributes& a) {
  std::string out = "F" + std::to_string(kRecordFormat) + " L" + std::to_string(a.record_length);
  put_key(out, 'P', a.prime);
  for (const Key& k : a.alternates) put_key(out, 'A', k);
  return out;
}

bool parse_attributes(std::string_view s, Attributes& out, int* format) {
  Attributes a;
  std::size_t f = 1;  // the first files carry no format
  if (!s.empty() && s[0] == 'F') {
    s.remove_prefix(1);
    if (!read_number(s, f) || s.empty() || s[0] != ' ') return false;
    s.remove_prefix(1);
  }
  if (format != nullptr) *format = static_cast<int>(f);
  if (s.empty() || s[0] != 'L') return false;
  s.remove_prefix(1);
  if (!read_number(s, a.record_length)) return false;
  while (!s.empty()) {
    if (s.size() < 2 || s[0] != ' ') return false;
    const char tag = s[1];
    s.remove_prefix(2);
    Key k;
    if (!read_number(s, k.pos) || s.empty() || s[0] != ':') return false;
    s.remove_prefix(1);
    if (!read_number(s, k.len)) return false;
    if (tag == 'P') {
      a.prime = k;
    } else if (tag == 'A') {
      if (s.size() < 2 || s[0] != ':' || (s[1] != 'D' && s[1] != 'U')) return false;
      k.duplicates = s[1] == 'D';
      s.remove_prefix(2);
      a.alternates.push_back(k);
    } else {
      return false;
    }
  }
  out = a;
  return true;
}

bool valid_attributes(const Attributes& a) {
  auto inside = [&](const Key& k) {
    return k.pos >= 1 && k.len >= 1 && k.len <= 400 && k.pos - 1 + k.len <= a.record_length;
  };
  if (a.record_length == 0 || !inside(a.prime) || a.prime.duplicates) return false;
  if (a.alternates.size() > 4) return false;
  for (const Key& k : a.alternates)
    if (!inside(k)) return false;
  return true;
}

Status Store::acquire(const std::filesystem::path& path, const Attributes* want, bool create,
                      Store*& out, OpenProblem* why) {
  OpenProblem problem;
  OpenProblem& reason = why != nullptr ? *why : problem;
  reason = OpenProblem{};
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!exists && !create) {
    const bool folder = std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec);
    reason.kind = folder ? OpenProblem::Kind::kMissing : OpenProblem::Kind::kFolderMissing;
    return kFileMissing;
  }
  std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
  if (ec) full = std::filesystem::absolute(path);
  const std::string id = full.string();

  Registry& reg = registry();
  if (auto it = reg.stores.find(id);
      it != reg.stores.end() && it->second->users_ == 0 && !it->second->unpark())
    it->second->close_env();
  if (auto it = reg.stores.find(id); it != reg.stores.end()) {
    Store* s = it->second;
    if (s->damaged_) {
      reason.kind = OpenProblem::Kind::kDamaged;
      return kIoError;
    }
    if (want != nullptr && !(*want == s->attributes_)) {
      if (s->users_ == 0) s->park();  // it stays as it was: parked
      s->attributes_problem(reason);
      return kAttributes;
    }
    // A parked store taken back into use: the file may have been changed meanwhile by
    // anything but a program of ours (which leaves it noted as sound).
    if (s->users_ == 0) {
      if (Status st = s->check_before_reading(reason); !st.ok()) {
        s->close_env();
        return st;
      }
    }
    for (auto& w : s->watchers_) w.harden();  // listed locks only serve a sole open file
    ++s->users_;
    s->check_due_ = true;
    out = s;
    return kOk;
  }
  auto* s = new Store();
  s->id_ = id;
  s->path_ = full;
  if (Status st = s->open_env(full, want, create, reason); !st.ok()) {
    if (st == kAttributes && reason.kind == OpenProblem::Kind::kNone) s->attributes_problem(reason);
    if (s->env_ != nullptr) mdb_env_close(s->env_);
    if (s->lock_fd_ >= 0) ::close(s->lock_fd_);
    lockfile::unmap_shared(s->shared_);
    delete s;
    return st;
  }
  s->users_ = 1;
  reg.stores.emplace(id, s);
  out = s;
  return kOk;
}

void Store::release(Store* s) {
  if (s == nullptr || --s->users_ > 0) return;
  s->commit();
  s->sync();
  if (s->failed_) {
    s->close_env();
    return;
  }
  s->park();
}

// A store that no open file uses keeps its environment, and so its mapping of the
// file: the pages this process has touched stay in its page tables, and the next
// opening reads them without a page fault each. It holds no snapshot, lock or group
// meanwhile. The last kParked such stores are kept; the others close.
void Store::park() {
  if (reader_live_) {
    mdb_txn_reset(reader_);
    reader_live_ = false;
    ++serial_;
  }
  struct stat st {};
  parked_size_ = file_stat(st) ? st.st_size : -1;
  Registry& reg = registry();
  reg.parked.push_back(this);
  if (reg.parked.size() > kParked) reg.parked.front()->close_env();
}

// Takes a parked store back into use; false when it no longer serves (the file at its
// path is another one, or shorter than when it was parked): it must close.
bool Store::unpark() {
  std::erase(registry().parked, this);
  struct stat now {}, mine {};
  if (::stat(path_.c_str(), &now) != 0 || !file_stat(mine)) return false;
  return now.st_dev == mine.st_dev && now.st_ino == mine.st_ino && parked_size_ >= 0 && mine.st_size >= parked_size_;
}

bool Store::file_stat(struct stat& st) const {
  int fd = -1;
  return mdb_env_get_fd(env_, &fd) == 0 && fstat(fd, &st) == 0;
}

void Store::close_env() {
  std::erase(registry().parked, this);
  registry().stores.erase(id_);
  shut();
}

void Store::shut() {
  if (!abandoned_) {
    if (reader_ != nullptr) mdb_txn_abort(reader_);
    mdb_env_close(env_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lockfile::unmap_shared(shared_);
  delete this;
}

// Why the file opened with "39", for people.
void Store::attributes_problem(OpenProblem& why) const {
  why.format = format_;
  why.kind = format_ == 0                ? OpenProblem::Kind::kNotRecordFile
             : format_ != kRecordFormat ? OpenProblem::Kind::kOtherFormat
                                        : OpenProblem::Kind::kOtherAttributes;
}

namespace {

// A store file's own attributes text is short; a longer one is no attributes text.
constexpr std::size_t kAttributesMax = 4096;

// Room on the disk for the pages that an open writes through a map or must find there:
// the engine's lock file ("<file>-lock", whose pages the engine writes through its map,
// where a page that the disk cannot give ends the process with SIGBUS) and, for a new
// file, its first pages. The blocks are taken without changing either file's size.
constexpr off_t kLockRoom = 16 << 10;
constexpr off_t kNewFileRoom = 16 << 10;

// Whether the engine's failure `rc` to write the file open as `fd` came from a full
// disk. The engine says so (ENOSPC, EDQUOT, EFBIG) when a write found no room at all, and
// EIO when it wrote a part of its pages and the disk (or the size a file may have) was
// full before the rest: the disk then has next to no room left.
bool no_room(int rc, int fd) {
  if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) return true;
  if (rc != EIO) return false;
  constexpr std::uint64_t kNextToNothing = 1 << 20;
  struct statvfs disk {};
  if (::fstatvfs(fd, &disk) == 0 && std::uint64_t{disk.f_bavail} * disk.f_frsize < kNextToNothing) return true;
  struct rlimit most {};
  struct stat st {};
  return ::getrlimit(RLIMIT_FSIZE, &most) == 0 && most.rlim_cur != RLIM_INFINITY && ::fstat(fd, &st) == 0 &&
         static_cast<std::uint64_t>(st.st_size) + kNextToNothing > most.rlim_cur;
}

// Whether `path` bears a store file's name (NAME.VNL, as the store system names its
// record files, in any case).
bool store_file_name(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".VNL";
}

// 0, or the error of a reservation that found no room (ENOSPC, EDQUOT, EFBIG).
int reserve(const std::filesystem::path& file, off_t bytes) {
  const int fd = platform::open_regular(file, O_RDWR | O_CREAT).fd;
  if (fd < 0) return 0;  // the engine's own open says what is wrong
  int rc = 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) != 0) rc = errno;
  ::close(fd);
  return rc == ENOSPC || rc == EDQUOT || rc == EFBIG ? rc : 0;
}

// Whether the store file at `path`, or a lock file beside it, is no regular file (a
// named pipe, a device, a socket, a folder): `why` then says which. Such a file is
// refused before anything opens it, so that no open ever waits for one.
bool other_kind_at(const std::filesystem::path& path, OpenProblem& why) {
  for (const char* suffix : {"", "-lock", ".lck"}) {
    std::filesystem::path file = path;
    file += suffix;
    if (!platform::other_than_regular(file)) continue;
    why.kind = OpenProblem::Kind::kNotRegular;
    why.lock_file = *suffix == '\0' ? "" : file.filename().string();
    return true;
  }
  return false;
}

}  // namespace

Status Store::open_env(const std::filesystem::path& path, const Attributes* want, bool create, OpenProblem& why) {
  if (Status st = open_engine(path, create, why); !st.ok()) return st;
  int dead = 0;
  mdb_reader_check(env_, &dead);  // snapshots of killed processes no longer hold old pages
  // A file that this open made holds nothing to check yet.
  if (Status st = fresh_ ? kOk : check_before_reading(why); !st.ok()) return st;

  // An existing file: its declared attributes must be the caller's.
  Status st = open_tables(why);
  if (st.ok()) {
    if (want != nullptr && !(*want == attributes_)) return kAttributes;
    learn_map();
    return kOk;
  }
  if (!(st == kFileMissing) || !create || want == nullptr) return st == kFileMissing ? kAttributes : st;
  commit_all();  // no group of ours may wait on this file's writer
  if (Status made = create_tables(*want, why); !made.ok()) return made;
  learn_map();
  return fresh_ ? sync_new_file(path, why) : kOk;
}

namespace {

// Which of a store file's own files the system refused to open for writing, when the
// engine's open was refused: the data file, or the engine's lock file beside it (made by
// another user, a run as root, say), or, for a lock file still to be made, its folder.
// Named with its owner, so that the message points at the file to mend, not at the
// store file whose mode is right.
std::string refused_file(const std::filesystem::path& path, const std::filesystem::path& engine_lock, int rc) {
  for (const std::filesystem::path& file : {path, engine_lock}) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == EACCES || errno == EROFS || errno == ENOENT) return platform::refusal(file, errno);
  }
  return mdb_strerror(rc);
}

}  // namespace

// A file made here is durable, data, meta pages and its name in its folder, before it
// is used: a power cut can then not leave a file that opens as no record file.
Status Store::sync_new_file(const std::filesystem::path& path, OpenProblem& why) {
  int rc = mdb_env_sync(env_, 1);
  if (rc == 0) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      if (::fsync(fd) != 0) rc = errno;
      ::close(fd);
    }
  }
  if (rc == 0) return kOk;
  why.kind = rc == ENOSPC || rc == EDQUOT ? OpenProblem::Kind::kDiskFull : OpenProblem::Kind::kRefused;
  why.detail = mdb_strerror(rc);
  return kIoError;
}

// The engine's environment on the file, once the disk has room for what the open
// writes, and once the file is known to hold every page that its last commit uses.
Status Store::open_engine(const std::filesystem::path& path, bool create, OpenProblem& why) {
  auto refused = [&](OpenProblem::Kind kind, int rc) {
    why.kind = kind;
    why.detail = rc != 0 ? mdb_strerror(rc) : "";
    return kIoError;
  };
  if (other_kind_at(path, why)) return kIoError;
  if (int rc = mdb_env_create(&env_); rc != 0) return refused(OpenProblem::Kind::kRefused, rc);
  guard_assertions(env_);
  mdb_env_set_maxdbs(env_, 8);
  mdb_env_set_mapsize(env_, kMapSize);
  std::filesystem::path engine_lock = path;
  engine_lock += "-lock";
  if (int rc = reserve(engine_lock, kLockRoom); rc != 0) return refused(OpenProblem::Kind::kDiskFull, rc);
  if (create) {
    struct stat st {};
    fresh_ = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
    if (fresh_) {
      if (int rc = reserve(path, kNewFileRoom); rc != 0) return refused(OpenProblem::Kind::kDiskFull, rc);
    }
  }
  if (const int fd = platform::open_regular(path, O_RDONLY).fd; fd >= 0) {
    std::string fault;
    const EngineHead head = check_engine_head(fd, &fault);
    struct stat st {};
    const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const std::uint64_t two_pages = 2 * std::uint64_t{head_page_size(fd)};
    MetaHeads heads;
    std::uint32_t page_size = 0;
    std::uint64_t last_page = 0;
    const bool named = head == EngineHead::kSound && read_meta_heads(fd, heads) &&
                       engine_opens_by(heads, page_size, last_page);
    ::close(fd);
    // A store file whose head is zeros or that ends before its second meta page was
    // damaged or cut short (by hand, a broken copy, a disk that failed): it says so,
    // instead of reading as a file of another kind. A new file (empty) is made.
    const bool cut = head == EngineHead::kCut || (head == EngineHead::kZeroed && size < two_pages);
    if ((cut || head == EngineHead::kZeroed) && store_file_name(path) && !(create && size == 0)) {
      why.kind = cut ? OpenProblem::Kind::kShort : OpenProblem::Kind::kZeroedHead;
      why.size = size;
      why.needed = two_pages;
      return kIoError;
    }
    if (head == EngineHead::kDamaged) {
      why.kind = OpenProblem::Kind::kDamaged;
      why.detail = fault;
      return kIoError;
    }
    // The engine maps as many pages as the meta page it opens by names: more than a file
    // can have fails its open for want of memory ("Cannot allocate memory"), a number
    // past the file's end faults at the first read there. Either is said before it opens.
    if (named && last_page >= kMostPages) {
      why.kind = OpenProblem::Kind::kDamaged;
      why.detail = "its meta page names more pages than a file can hold";
      return kIoError;
    }
    if (named && (last_page + 1) * page_size > size) {
      why.kind = OpenProblem::Kind::kShort;
      why.size = size;
      why.needed = (last_page + 1) * page_size;
      return kIoError;
    }
  }
  int rc = 0;
  if (!guarded([&] { rc = mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_NOMETASYNC, 0664); })) {
    why.kind = OpenProblem::Kind::kDamaged;
    return kIoError;
  }
  switch (rc) {
    case 0: break;
    case ENOENT: 
      if (create) return refused(OpenProblem::Kind::kRefused, rc);
      why.kind = OpenProblem::Kind::kMissing;
      return kFileMissing;
    case MDB_INVALID: case MDB_VERSION_MISMATCH:
      why.kind = OpenProblem::Kind::kNotRecordFile;
      return kAttributes;
    case ENOSPC: case EDQUOT: case EFBIG: return refused(OpenProblem::Kind::kDiskFull, rc);
    case EACCES: case EROFS:
      refused(OpenProblem::Kind::kRefused, rc);
      why.detail = refused_file(path, engine_lock, rc);
      return kNoPermission;
    default: return refused(OpenProblem::Kind::kRefused, rc);
  }
  Status st = kOk;
  if (!guarded([&] { st = check_size(why); })) {
    why.kind = OpenProblem::Kind::kDamaged;
    return kIoError;
  }
  return st;
}

// A file shorter than its last used page (cut short) would fault at the first read of a
// page past its end: it opens with "30" instead.
Status Store::check_size(OpenProblem& why) const {
  MDB_envinfo info;
  MDB_stat st;
  struct stat file {};
  if (mdb_env_info(env_, &info) != 0 || mdb_env_stat(env_, &st) != 0 || !file_stat(file)) {
    why.kind = OpenProblem::Kind::kRefused;
    return kIoError;
  }
  const std::uint64_t psize = st.ms_psize;
  if (psize < 512 || psize > 65536 || (psize & (psize - 1)) != 0 || info.me_last_pgno >= kMostPages) {
    why.kind = OpenProblem::Kind::kDamaged;
    return kIoError;
  }
  const std::uint64_t needed = (static_cast<std::uint64_t>(info.me_last_pgno) + 1) * psize;
  if (static_cast<std::uint64_t>(file.st_size) < needed) {
    why.kind = OpenProblem::Kind::kShort;
    why.size = static_cast<std::uint64_t>(file.st_size);
    why.needed = needed;
    return kIoError;
  }
  return kOk;
}

// Opens the tables of a file that has them; "35" when the file has none yet.
Status Store::open_tables(OpenProblem& why) {
  MDB_txn* txn = nullptr;
  std::string text;
  int rc = 0;
  bool found = false;
  const bool whole = guarded([&] {
    rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn);
    if (rc != 0) return;
    MDB_val k = val("attributes"), v;
    rc = mdb_dbi_open(txn, "meta", 0, &meta_);
    if (rc == 0) rc = mdb_get(txn, meta_, &k, &v);
    if (rc != 0) return;
    found = true;
    if (v.mv_size > kAttributesMax || !inside(view(v))) {
      rc = MDB_CORRUPTED;
      return;
    }
    text.assign(static_cast<const char*>(v.mv_data), v.mv_size);
  });
  if (!whole) {
    if (txn != nullptr) mdb_txn_abort(txn);
    why.kind = OpenProblem::Kind::kDamaged;
    return kIoError;
  }
  if (rc == MDB_NOTFOUND && !found) {
    if (txn != nullptr) mdb_txn_abort(txn);
    return kFileMissing;
  }
  if (rc == 0 && !attributes_sound(text)) {
    // A record file whose attributes record does not read as attributes is damaged:
    // not a file of another kind or format, whose way out would be another.
    mdb_txn_abort(txn);
    why.kind = OpenProblem::Kind::kDamaged;
    why.detail = "its attributes record is damaged";
    return kIoError;
  }
  if (rc == 0 && format_ != kRecordFormat) {
    mdb_txn_abort(txn);
    return kAttributes;  // the caller names the format (see acquire)
  }
  const bool tables = guarded([&] {
    if (rc == 0) rc = mdb_dbi_open(txn, "records", 0, &records_);
    for (std::size_t i = 0; rc == 0 && i < attributes_.alternates.size(); ++i)
      rc = mdb_dbi_open(txn, kAltNames[i], 0, &alts_[i]);
  });
  if (!tables || rc != 0) {
    if (txn != nullptr) mdb_txn_abort(txn);
    if (!tables) {
      why.kind = OpenProblem::Kind::kDamaged;
      return kIoError;
    }
    if (rc == MDB_INVALID || rc == MDB_NOTFOUND || rc == MDB_INCOMPATIBLE) return kAttributes;
    why.kind = rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND ? OpenProblem::Kind::kDamaged
                                                               : OpenProblem::Kind::kRefused;
    return from_mdb(rc);
  }
  return mdb_txn_commit(txn) == 0 ? kOk : kIoError;
}

// Reads the attributes record `text` into the store's attributes and record format;
// false when it does not read as the attributes of a file (a damaged record).
bool Store::attributes_sound(const std::string& text) {
  if (!parse_attributes(text, attributes_, &format_)) return false;
  // A format written out ("F<n>") is one after the first: the first carries none.
  if (text.starts_with('F') && format_ <= 1) return false;
  return format_ != kRecordFormat || valid_attributes(attributes_);
}

// Makes the tables of a new file and records its attributes (another process may
// have done so meanwhile: then its attributes are compared).
Status Store::create_tables(const Attributes& a, OpenProblem& why) {
  MDB_txn* txn = nullptr;
  if (Status st = begin_txn(0, &txn); !st.ok()) return st;
  const std::string text = format_attributes(a);
  std::string theirs_text;
  bool theirs_found = false;
  int rc = 0;
  const bool whole = guarded([&] {
    MDB_val k = val("attributes"), v = val(text), old;
    rc = mdb_dbi_open(txn, "meta", MDB_CREATE, &meta_);
    if (rc == 0) {
      rc = mdb_get(txn, meta_, &k, &old);
      if (rc == 0) {
        theirs_found = true;
        if (old.mv_size > kAttributesMax) return;
        theirs_text.assign(static_cast<const char*>(old.mv_data), old.mv_size);
        return;
      }
      if (rc == MDB_NOTFOUND) rc = mdb_put(txn, meta_, &k, &v, 0);
    }
    if (rc == 0) rc = mdb_dbi_open(txn, "records", MDB_CREATE, &records_);
    for (std::size_t i = 0; rc == 0 && i < a.alternates.size(); ++i)
      rc = mdb_dbi_open(txn, kAltNames[i], MDB_CREATE, &alts_[i]);
    if (rc == 0) {
      rc = mdb_txn_commit(txn);  // which ends the transaction, committed or not
      txn = nullptr;
    }
  });
  if (!whole) {
    if (txn != nullptr) mdb_txn_abort(txn);
    why.kind = OpenProblem::Kind::kDamaged;
    return kIoError;
  }
  if (theirs_found) {
    // Another process made the tables meanwhile: its attributes must be ours.
    mdb_txn_abort(txn);
    Attributes theirs;
    int format = 0;
    if (!parse_attributes(theirs_text, theirs, &format) || !(theirs == a) || format != kRecordFormat) {
      format_ = format;
      return kAttributes;
    }
    return open_tables(why);
  }
  if (rc != 0) {
    if (txn != nullptr) mdb_txn_abort(txn);
    why.kind = rc == ENOSPC || rc == EDQUOT || rc == EFBIG ? OpenProblem::Kind::kDiskFull : OpenProblem::Kind::kRefused;
    why.detail = mdb_strerror(rc);
    return from_mdb(rc);
  }
  attributes_ = a;
  format_ = kRecordFormat;
  return kOk;
}

Status Store::begin_txn(unsigned flags, MDB_txn** txn) {
  int rc = call([&] { return mdb_txn_begin(env_, nullptr, flags, txn); });
  if (rc == MDB_MAP_RESIZED) {
    // Another process grew the map: take its size.
    if (reader_live_) {
      mdb_txn_reset(reader_);
      reader_live_ = false;
      ++serial_;
    }
    mdb_env_set_mapsize(env_, 0);
    learn_map();
    rc = call([&] { return mdb_txn_begin(env_, nullptr, flags, txn); });
  }
  return rc == 0 ? kOk : from_mdb(rc);
}

bool Store::behind() {
  if (!reader_live_) return true;
  MDB_envinfo info{};
  if (call([&] { return mdb_env_info(env_, &info); }) != 0) return true;
  return info.me_last_txnid != mdb_txn_id(reader_);
}

Status Store::reading(MDB_txn*& txn) {
  if (group_ != nullptr) {
    txn = group_;
    return kOk;
  }
  if (reader_ == nullptr) {
    if (Status st = begin_txn(MDB_RDONLY, &reader_); !st.ok()) return st;
    reader_live_ = true;
    ++serial_;
  } else if (behind()) {
    if (damaged_) return kIoError;
    if (reader_live_) mdb_txn_reset(reader_);
    reader_live_ = false;
    int rc = call([&] { return mdb_txn_renew(reader_); });
    if (rc == MDB_MAP_RESIZED) {
      mdb_env_set_mapsize(env_, 0);
      learn_map();
      rc = call([&] { return mdb_txn_renew(reader_); });
    }
    if (rc != 0) return kIoError;
    reader_live_ = true;
    ++serial_;
  }
  txn = reader_;
  return kOk;
}

// Grows the map before a group starts when the file fills more than half of it, so
// that a group never meets a full map.
void Store::ensure_room() {
  MDB_envinfo info;
  MDB_stat st;
  if (call([&] { return mdb_env_info(env_, &info) != 0 ? 1 : mdb_env_stat(env_, &st); }) != 0) return;
  const std::size_t used = (info.me_last_pgno + 1) * st.ms_psize;
  if (used < info.me_mapsize / 2) return;
  if (reader_live_) {
    mdb_txn_reset(reader_);
    reader_live_ = false;
    ++serial_;
  }
  mdb_env_set_mapsize(env_, info.me_mapsize * 2);
  learn_map();
}

// Where the engine's map of the data file lies in this process: the mapping of the
// file's device and inode at offset 0 that holds the file's attributes as the engine
// reads them (the engine tells its map's size, not its place; a closed file that this
// process still maps may have had the same inode). Unknown: every read is taken.
void Store::learn_map() {
  map_begin_ = map_end_ = nullptr;
  struct stat st {};
  MDB_txn* txn = nullptr;
  const char* hint = nullptr;
  if (!file_stat(st) || !guarded([&] {
        if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) != 0) return;
        MDB_val k = val("attributes"), v;
        if (mdb_get(txn, meta_, &k, &v) == 0) hint = static_cast<const char*>(v.mv_data);
      }))
    hint = nullptr;
  if (txn == nullptr) return;
  mdb_txn_abort(txn);
  if (hint == nullptr) return;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0, to = 0, offset = 0, inode = 0;
    unsigned int major = 0, minor = 0;
    if (std::sscanf(line, "%lx-%lx %*s %lx %x:%x %lu", &from, &to, &offset, &major, &minor, &inode) != 6) continue;
    const auto begin = reinterpret_cast<const char*>(from), end = reinterpret_cast<const char*>(to);
    if (offset != 0 || inode != st.st_ino || makedev(major, minor) != st.st_dev || hint < begin || hint >= end)
      continue;
    map_begin_ = begin;
    map_end_ = end;
    break;
  }
  std::fclose(maps);
}

// The file's writer lock: an OFD lock on one byte of the lock file, taken before the
// engine's own writer lock and held until the group ends. A process that must wait
// for it first commits every group it holds, so that no two processes ever wait for
// each other.
Status Store::open_lock_file() {
  if (lock_fd_ >= 0) return kOk;
  std::filesystem::path lock_file = path_;
  lock_file += ".lck";
  lock_fd_ = platform::open_regular(lock_file, O_RDWR | O_CREAT).fd;
  if (lock_fd_ < 0) return kIoError;
  shared_ = lockfile::map_shared(lock_fd_);
  if (shared_ == nullptr) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return kIoError;
  }
  return kOk;
}

Status Store::take_writer() {
  if (Status st = open_lock_file(); !st.ok()) return st;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = lockfile::kWriterByte;
  fl.l_len = 1;
  if (fcntl(lock_fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno != EAGAIN && errno != EACCES) return kIoError;
    lockfile::raise_commit_request(*shared_);  // the holder commits at its next operation
    commit_all();
    const platform::StopEndsWait waiting;  // the holder may hold it for ever
    while (fcntl(lock_fd_, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) return kIoError;
    }
  }
  // What a writer that died left in the pending table no longer holds anything.
  if (shared_->pending_count != 0) lockfile::pending_clear_all(*shared_);
  pending_slots_.clear();
  return kOk;
}

Store::Listed Store::list_pending(std::uint64_t offset) {
  const int slot = lockfile::pending_insert(*shared_, offset);
  if (slot >= 0) pending_slots_.push_back(slot);
  return slot >= 0 ? Listed::kAdded : slot == lockfile::kAlreadyPending ? Listed::kThere : Listed::kFull;
}

void Store::unlist_pending(std::uint64_t offset) { lockfile::pending_remove(*shared_, offset); }

bool Store::note_pending(std::string_view prime) {
  const int slot = lockfile::pending_insert(*shared_, lockfile::offset_of(prime));
  if (slot >= 0) pending_slots_.push_back(slot);
  return slot != -1;
}

void Store::give_writer() {
  if (lock_fd_ < 0) return;
  // Every request raised so far waited for the group just ended.
  lockfile::clear_commit_request(*shared_);
  lockfile::pending_clear(*shared_, pending_slots_);
  pending_slots_.clear();
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = lockfile::kWriterByte;
  fl.l_len = 1;
  fcntl(lock_fd_, F_OFD_SETLK, &fl);
}

Status Store::changing(MDB_txn*& txn) {
  Registry& reg = registry();
  if (group_ == nullptr) {
    if (Status st = take_writer(); !st.ok()) return st;
    if (Status st = check_before_writing(); !st.ok()) {
      give_writer();
      return st;
    }
    ensure_room();
    if (Status st = damaged_ ? kIoError : begin_txn(0, &group_); !st.ok()) {
      group_ = nullptr;
      give_writer();
      return st;
    }
    ++group_number_;
    group_start_ = std::chrono::steady_clock::now();
    group_changes_ = 0;
    sequence_loaded_ = false;
    reg.pending.push_back(this);
    ++serial_;
  }
  txn = group_;
  return kOk;
}

MDB_cursor* Store::records_cursor() {
  if (group_ == nullptr) return nullptr;
  if (group_cursor_ == nullptr && call([&] { return mdb_cursor_open(group_, records_, &group_cursor_); }) != 0)
    group_cursor_ = nullptr;
  return group_cursor_;
}

bool Store::copy(std::string_view mapped, std::string& out) {
  // A damaged page may give a value any size: one larger than any value a store file
  // holds (a record of its attributes' length with its sequences, a note) is no record,
  // and is never allocated. A smaller one that lies outside the file's pages faults in
  // the guarded copy below.
  constexpr std::size_t kMostValue = std::size_t{1} << 20;
  if (mapped.size() > kMostValue) {
    mark_damaged();
    return false;
  }
  out.resize(mapped.size());
  return call([&] {
           std::memcpy(out.data(), mapped.data(), mapped.size());
           return 0;
         }) == 0;
}

Status Store::changed() {
  ++serial_;
  if (++group_changes_ >= g_group_changes) return commit();
  return kOk;
}

std::uint64_t Store::next_sequence() {
  if (!sequence_loaded_) {
    MDB_val k = val("sequence"), v;
    std::uint64_t n = 0;
    call([&] {
      if (mdb_get(group_, meta_, &k, &v) == 0 && v.mv_size == 8)
        for (int i = 0; i < 8; ++i) n = (n << 8) | static_cast<unsigned char>(view(v)[i]);
      return 0;
    });
    sequence_ = n;
    sequence_loaded_ = true;
  }
  return ++sequence_;
}

namespace {

// Deletes every key of the meta table from `prefix` on; after each deletion `each` gets
// the deleted key (an LMDB error code from it stops). An LMDB error code, 0 when done.
template <typename Each>
int drop_prefixed(Store& store, MDB_txn* txn, MDB_dbi meta, std::string_view prefix, Each each) {
  MDB_cursor* c = nullptr;
  int rc = store.call([&] { return mdb_cursor_open(txn, meta, &c); });
  if (rc != 0) return rc;
  const std::string from(prefix);
  std::string key;
  for (;;) {
    MDB_val k = val(from), v;
    rc = store.call([&] { return mdb_cursor_get(c, &k, &v, MDB_SET_RANGE); });
    if (rc != 0) break;
    if (!store.copy(std::string_view(static_cast<const char*>(k.mv_data), k.mv_size), key)) {
      rc = Store::kFaulted;
      break;
    }
    if (!std::string_view(key).starts_with(prefix)) break;
    if ((rc = store.call([&] { return mdb_cursor_del(c, 0); })) != 0 || (rc = each(key)) != 0) break;
  }
  store.call([&] {
    mdb_cursor_close(c);
    return 0;
  });
  return rc == MDB_NOTFOUND ? 0 : rc;
}

}  // namespace

// Deletes every note of the file (the meta table's keys from "note/" and "noted/").
int Store::drop_notes(MDB_txn* txn) {
  const auto nothing = [](const std::string&) { return 0; };
  const int rc = drop_prefixed(*this, txn, meta_, kNotePrefix, nothing);
  return rc != 0 ? rc : drop_prefixed(*this, txn, meta_, kNoteOwnerPrefix, nothing);
}

int Store::drop_record_notes(MDB_txn* txn, std::string_view prime) {
  const std::string owner = std::string(kNoteOwnerPrefix) + std::string(prime);
  std::string note;
  return drop_prefixed(*this, txn, meta_, owner, [&](const std::string& key) {
    note.assign(kNotePrefix);
    note += std::string_view(key).substr(owner.size());
    MDB_val nk = val(note);
    const int rc = call([&] { return mdb_del(txn, meta_, &nk, nullptr); });
    return rc == MDB_NOTFOUND ? 0 : rc;
  });
}

Status Store::empty() {
  MDB_txn* txn = nullptr;
  if (Status st = changing(txn); !st.ok()) return st;
  int rc = 0;
  if (Status st = safely([&] {
        rc = mdb_drop(txn, records_, 0);
        for (std::size_t i = 0; rc == 0 && i < attributes_.alternates.size(); ++i) rc = mdb_drop(txn, alts_[i], 0);
        return kOk;
      });
      !st.ok())
    return st;
  if (rc == 0) rc = drop_notes(txn);
  if (rc == kFaulted) return kIoError;  // the group is given up already
  if (rc != 0) {
    abort_group();
    return kIoError;
  }
  ++serial_;
  return commit();
}

Status Store::commit() {
  if (group_ == nullptr) return kOk;
  if (damaged_) {
    abort_group();
    return kIoError;
  }
  // What must be durable before any change of the group is: when it cannot be made so,
  // the group is not committed.
  if (const auto& before = registry().before_commit; before && !before()) {
    abort_group();
    return kIoError;
  }
  int rc = 0;
  const bool whole = guarded([&] {
    if (sequence_loaded_) {
      char bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(sequence_ >> (56 - 8 * i));
      MDB_val k = val("sequence"), v = val(std::string_view(bytes, 8));
      rc = mdb_put(group_, meta_, &k, &v, 0);
    }
    if (rc == 0) {
      rc = mdb_txn_commit(group_);  // which ends the transaction, committed or not
      group_ = nullptr;
    }
  });
  if (!whole) {
    mark_damaged();  // the engine did not end the group: it is given up
    return kIoError;
  }
  if (group_ != nullptr && damage(rc)) {
    mark_damaged();  // its pages cannot be read: the group is given up
    return kIoError;
  }
  if (group_ != nullptr) mdb_txn_abort(group_);
  group_ = nullptr;
  if (rc != 0 && damage(rc)) {
    say_damaged();
    platform::write_line(stderr, fmt::format("{}: {} changes not written: the file is damaged", path_.string(),
                                             group_changes_));
  } else if (rc != 0) {
    say_not_written(rc);
  }
  if (rc == 0) {
    unsynced_ = true;
    FileState now;  // what the next writer may build on unchecked (see check_before_writing)
    checked_state_ = file_state(now) ? now : FileState{};
    note_sound(checked_state_);
  }
  after_group(rc == 0);
  return rc == 0 ? kOk : kIoError;
}

void Store::change_failed(int rc) {
  if (rc == kFaulted) return;  // marked damaged already (see call)
  if (damage(rc)) {
    mark_damaged();
    return;
  }
  // A failed change spoils the group, which the engine would only abort: it ends here,
  // and the line says why the change failed (a full disk, when the group's pages
  // spilled to it), not that the group could not be committed after it.
  if (group_ == nullptr) return;
  mdb_txn_abort(group_);
  group_ = nullptr;
  say_not_written(rc);
  after_group(false);
}

// Nothing may be lost silently: the line says which changes did not reach the file,
// and why, in our words, then the engine's.
void Store::say_not_written(int rc) const {
  platform::write_line(stderr, fmt::format("{}: {} changes not written: {}", path_.string(), group_changes_,
                                           write_failure(rc)));
}

std::string Store::write_failure(int rc) const {
  int fd = -1;
  const bool full = mdb_env_get_fd(env_, &fd) == 0 && no_room(rc, fd);
  return fmt::format("{} (the engine: {})", full ? "disco cheio" : "the write failed", mdb_strerror(rc));
}

Status Store::sync() {
  if (!unsynced_ || abandoned_) return kOk;
  unsynced_ = false;
  if (int rc = mdb_env_sync(env_, 1); rc != 0) {
    registry().lost = true;
    failed_ = true;
    platform::write_line(stderr, fmt::format("{}: committed changes not made durable: {}", path_.string(),
                                             write_failure(rc)));
    return kIoError;
  }
  return kOk;
}

void Store::say_damaged() {
  if (!damaged_) {
    platform::write_line(stderr, fmt::format("{}: damaged store file: its pages cannot be read (status 30 until it "
                                             "is closed; vnl check tells more)",
                                             path_.string()));
  }
  damaged_ = true;
  failed_ = true;
}

void Store::mark_damaged() {
  say_damaged();
  if (group_ != nullptr) {
    // The damage came in the middle of the engine's work on the group. The engine writes
    // a group only into its own memory, so nothing of it reaches the file; the engine's
    // writer lock goes back to the other programs now, not when this program ends.
    give_up_group();
    if (group_changes_ > 0)
      platform::write_line(stderr, fmt::format("{}: {} changes not written: the file is damaged", path_.string(),
                                               group_changes_));
    after_group(false);
  } else {
    for (auto& w : watchers_) w.after_commit(false);
  }
  if (reader_live_) {
    mdb_txn_reset(reader_);
    reader_live_ = false;
  }
  ++serial_;
}

void Store::give_up_group() {
  note_sound(FileState{});
  if (hand_back_engine_writer(path_)) {
    abandoned_ = true;
  } else {
    // A lock file that this process does not map as the engine's (another build of the
    // engine): the engine ends the group itself, as after any failed change.
    mdb_txn_abort(group_);
  }
  group_ = nullptr;
}

Status Store::check_before_writing() {
  if (!check_due_) return kOk;
  FileState now;
  const bool known = file_state(now);
  if (damaged_) return kIoError;
  if (checked_ && known && (now == noted_sound() || now == checked_state_)) {
    check_due_ = false;
    return kOk;
  }
  int fd = -1;
  if (mdb_env_get_fd(env_, &fd) != 0) return kIoError;
  std::uint64_t engine_txnid = 0;
  const std::string fault = write_check(fd, engine_last_txnid(path_, engine_txnid) ? &engine_txnid : nullptr);
  if (fault.empty()) {
    check_due_ = false;
    checked_ = true;
    checked_state_ = known ? now : FileState{};
    note_sound(checked_state_);
    return kOk;
  }
  note_sound(FileState{});
  if (!damaged_) {
    platform::write_line(stderr, fmt::format("{}: damaged store file: {}: no change is written to it (status 30 "
                                             "until it is closed; vnl check tells more)",
                                             path_.string(), fault));
  }
  damaged_ = true;
  failed_ = true;
  for (auto& w : watchers_) w.after_commit(false);
  ++serial_;
  return kIoError;
}

Status Store::check_before_reading(OpenProblem& why) {
  FileState before;
  const bool known = file_state(before);
  open_lock_file();  // its shared pages keep the state that the last writer left sound; without them, every open walks
  if (known && ((checked_ && before == checked_state_) || before == noted_sound())) return kOk;
  Status begun = kOk;
  const std::string fault = check_snapshot(begun);
  if (!begun.ok()) {
    why.kind = damaged_ ? OpenProblem::Kind::kDamaged : OpenProblem::Kind::kRefused;
    return begun;
  }
  if (fault.empty()) {
    FileState after;
    const bool still = known && file_state(after) && after == before;
    checked_ = true;
    checked_state_ = still ? before : FileState{};
    if (still) note_sound_if_idle(before);
    return kOk;
  }
  platform::write_line(stderr, fmt::format("{}: damaged store file: {}: it is not opened (status 30; vnl check "
                                           "tells more)",
                                           path_.string(), fault));
  why.kind = OpenProblem::Kind::kDamaged;
  why.detail = fault;
  return kIoError;
}

std::string Store::check_snapshot(Status& begun) {
  begun = kOk;
  int fd = -1;
  if (mdb_env_get_fd(env_, &fd) != 0) {
    begun = kIoError;
    return "";
  }
  // A snapshot held for the whole walk: no change of another program takes a page of it
  // meanwhile. The walk follows its meta page as it stood when the snapshot began: the
  // meta pages read before and after its beginning, and found the same (another
  // program's commit between the two has it begun again).
  for (int attempt = 0; attempt < kSnapshotTries; ++attempt) {
    MetaHeads heads, again;
    MDB_txn* snapshot = nullptr;
    if (!read_meta_heads(fd, heads)) break;
    if (begun = begin_txn(MDB_RDONLY, &snapshot); !begun.ok()) return "";
    std::string fault;
    const bool stood = read_meta_heads(fd, again) && again == heads;
    if (stood) fault = read_check(fd, mdb_txn_id(snapshot), heads);
    mdb_txn_abort(snapshot);
    if (stood) return fault;
  }
  // Meta pages that cannot be read, or that changed at every try: the check of the file
  // as it stands now, as a change's.
  return write_check(fd);
}

Store::FileState Store::noted_sound() const {
  if (shared_ == nullptr) return FileState{};
  // Read without the writer lock: a state that a writer is noting meanwhile may be read
  // half old, half new, which matches no file's state.
  return FileState{__atomic_load_n(&shared_->sound_txnid, __ATOMIC_ACQUIRE),
                   __atomic_load_n(&shared_->sound_inode, __ATOMIC_ACQUIRE),
                   __atomic_load_n(&shared_->sound_size, __ATOMIC_ACQUIRE),
                   __atomic_load_n(&shared_->sound_mtime, __ATOMIC_ACQUIRE)};
}

void Store::note_sound_if_idle(const FileState& state) {
  if (lock_fd_ < 0 || shared_ == nullptr || group_ != nullptr) return;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = lockfile::kWriterByte;
  fl.l_len = 1;
  if (fcntl(lock_fd_, F_OFD_SETLK, &fl) != 0) return;  // a writer at work notes its own state when it commits
  FileState now;
  if (file_state(now) && now == state) note_sound(state);
  fl.l_type = F_UNLCK;
  fcntl(lock_fd_, F_OFD_SETLK, &fl);
}

bool Store::file_state(FileState& out) {
  struct stat st {};
  MDB_envinfo info{};
  if (!file_stat(st) || call([&] { return mdb_env_info(env_, &info); }) != 0) return false;
  out.txnid = info.me_last_txnid;
  out.inode = st.st_ino;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

void Store::note_sound(const FileState& state) {
  if (shared_ == nullptr) return;
  shared_->sound_txnid = state.txnid;
  shared_->sound_inode = state.inode;
  shared_->sound_size = state.size;
  shared_->sound_mtime = state.mtime;
}

void Store::abort_group() {
  if (group_ == nullptr) return;
  mdb_txn_abort(group_);
  group_ = nullptr;
  platform::write_line(stderr, fmt::format("{}: {} changes not written", path_.string(), group_changes_));
  after_group(false);
}

void Store::after_group(bool committed) {
  group_cursor_ = nullptr;  // the engine closed it with its transaction
  for (auto& w : watchers_) w.harden();
  Registry& reg = registry();
  std::erase(reg.pending, this);
  if (!committed) {
    reg.lost = true;
    failed_ = true;
  }
  give_writer();
  sequence_loaded_ = false;
  ++serial_;
  for (auto& w : watchers_) w.after_commit(committed);
}

void Store::set_group_age(std::chrono::milliseconds age) { g_group_age = age; }

void Store::set_group_changes(std::size_t changes) { g_group_changes = changes; }

void Store::map_ahead(std::size_t walked) {
#ifdef MADV_POPULATE_READ
  if (env_ == nullptr) return;
  struct stat st {};
  if (!file_stat(st) || st.st_size <= mapped_ahead_) return;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || walked < static_cast<std::size_t>(st.st_size / page) / 4) return;
  mapped_ahead_ = st.st_size;
  if (map_begin_ == nullptr) return;
  const auto length = std::min<unsigned long>(static_cast<unsigned long>(map_end_ - map_begin_),
                                               static_cast<unsigned long>(st.st_size));
  ::madvise(const_cast<char*>(map_begin_), length & ~static_cast<unsigned long>(page - 1), MADV_POPULATE_READ);
#else
  (void)walked;
#endif
}

bool Store::commit_requested() const { return shared_ != nullptr && lockfile::commit_requested(*shared_); }

void Store::tick() {
  Registry& reg = registry();
  if (reg.pending.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = reg.pending.size(); i-- > 0;) {
    if (i >= reg.pending.size()) continue;
    Store* s = reg.pending[i];
    if (s->commit_requested() || now - s->group_start_ >= g_group_age) s->commit();
  }
}

Status Store::flush_all() {
  commit_all();
  Registry& reg = registry();
  // A parked store of a file that was removed meanwhile closes, so that its room on
  // the disk is given back.
  for (std::size_t i = reg.parked.size(); i-- > 0;) {
    Store* s = reg.parked[i];
    struct stat st {};
    if (!s->file_stat(st) || st.st_nlink == 0) s->close_env();
  }
  for (auto& [id, s] : reg.stores) s->sync();
  return take_lost();
}

Status Store::commit_only() {
  commit_all();
  return take_lost();
}

void Store::commit_all() {
  Registry& reg = registry();
  while (!reg.pending.empty()) reg.pending.back()->commit();
  // Idle readers let go of their snapshots, so that the files' old pages can be reused.
  for (auto& [id, s] : reg.stores) {
    if (s->reader_live_) {
      mdb_txn_reset(s->reader_);
      s->reader_live_ = false;
      ++s->serial_;
    }
  }
}

void Store::watch(void* who, std::function<void()> harden, std::function<void(bool committed)> after_commit) {
  watchers_.push_back(Watcher{who, std::move(harden), std::move(after_commit)});
}

void Store::unwatch(void* who) {
  std::erase_if(watchers_, [&](const Watcher& w) { return w.who == who; });
}

Status flush_point() { return Store::flush_all(); }

Status commit_point() { return Store::commit_only(); }

void set_before_commit(std::function<bool()> before) { registry().before_commit = std::move(before); }

}  // namespace qir::records
