#include "platform/records/indexed_file.h"

#include <fmt/format.h>
#include <lmdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/records/offset_set.h"
#include "platform/records/record_format.h"
#include "platform/records/record_locks.h"
#include "platform/records/store.h"
#include "platform/user.h"

namespace qir::records {

namespace {

constexpr Status kBoundary = "44";  // the record area is shorter than the record
constexpr int kHoldTries = 100;     // looks at a record that keeps changing before "99"
constexpr std::size_t kKeyRoom = 512;
constexpr std::size_t kNoteRoom = 64 << 10;  // more than any note a program keeps  // more than any key of a table (a key, and 8 bytes of sequence)

MDB_val val(std::string_view s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }
std::string_view view(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

// A cursor for one operation: the file's own cursor in a read snapshot, or a
// fresh one in the pending group (closed when done, unless the group has ended
// meanwhile: the engine then closed it with the group).
class Cursor {
 public:
  Cursor() = default;
  ~Cursor() {
    if (store_ != nullptr && c_ != nullptr && store_->in_group() && store_->group_number() == group_)
      mdb_cursor_close(c_);
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  void borrow(MDB_cursor* c) {
    c_ = c;
    store_ = nullptr;
  }
  void own(MDB_cursor* c, const Store& store) {
    c_ = c;
    store_ = &store;
    group_ = store.group_number();
  }
  MDB_cursor* get() const { return c_; }

 private:
  MDB_cursor* c_ = nullptr;
  const Store* store_ = nullptr;  // the store whose group owns the cursor
  std::uint64_t group_ = 0;
};

}  // namespace

struct IndexedFile::Impl {
  std::filesystem::path path;
  Attributes attrs;
  Status last = kOk;
  OpenProblem problem;  // why the last open failed
  bool open = false;
  bool lost = false;  // a group of changes of this file failed to commit since it was opened
  bool damaged = false;  // an operation met damage since it was opened (see damaged())
  OpenMode mode = OpenMode::kInput;
  Store* store = nullptr;
  RecordLocks locks;

  // The record this file holds locked by its last read, and the records it changed
  // in the pending group (listed in the pending table until the commit).
  bool has_current = false;
  std::string current;
  OffsetSet changed;  // their lock bytes

  // READ NEXT position: key of reference and the table key of the last record read
  // (kAfter) or the value of the last START (kFrom).
  enum class Pos { kNone, kFrom, kAfter };
  int ref = 0;
  Pos pos = Pos::kNone;
  std::string pos_key;

  // The file's own cursors in the read snapshot, and whether cursor `ref` still
  // stands on `pos_key` (kAfter) or on the first record from it (kFrom) in an
  // unchanged view.
  MDB_cursor* cursors[5] = {};
  std::uint64_t cursor_serial[5] = {};
  bool on_pos = false;
  std::uint64_t on_pos_serial = 0;
  std::size_t walked = 0;  // records read by READ NEXT since the last START or read by key

  bool readable() const { return open && (mode == OpenMode::kInput || mode == OpenMode::kUpdate); }
  bool writable() const { return open && mode != OpenMode::kInput; }

  Status open_file(OpenMode m);
  Status close_file();
  Status cursor(MDB_txn* txn, int key, Cursor& out);
  // The stored bytes of record `prime` in `txn` (valid while the view is).
  Status fetch(MDB_txn* txn, std::string_view prime, std::string_view& stored);
  Status damaged_page();
  Status read_failed(int rc);
  Status guard(std::string_view prime, bool& view_changed, bool& newly);
  void undo_guard(std::string_view prime, bool newly);
  Status take_lock(std::string_view prime);
  void give_lock(std::string_view prime);
  bool changed_elsewhere(std::string_view prime);
  Status after_change(const std::string& prime);
  void take_current(std::string_view prime);
  void drop_current();
  void after_commit(bool committed);
  template <class Op>
  Status run(Op op);
  // A record found in the current view: its key in the table read, its prime key
  // and its stored bytes (valid while the view is).
  struct Found {
    std::string_view table_key, prime, stored;
  };
  template <class Locate>
  Status hold(const Locate& locate, Found& found);
  bool keys_sound(const Found& f, int key) const;
  bool take(Found& f);
  bool deliver(const Found& found, std::string& area);
  // The record last found, copied out of the file's pages (see take).
  std::string found_key, found_prime, found_stored;
  std::string held;  // the prime key of the record `hold` delivered
  // Key bytes of one operation, kept between operations (so that an operation cut short
  // by a damaged file leaves nothing behind; see fault_guard.h).
  std::string wanted, prime_key;
  Status read_key(std::string& area, int key);
  Status read_next(std::string& area);
  Status start(const std::string& area, int key, std::size_t length);
  Status lock_for_change(std::string_view prime, bool& newly);
  // A change about to be made to a stored record: the group's transaction, the record
  // as stored now, and whether its lock was taken for this change.
  struct Change {
    MDB_txn* txn = nullptr;
    MDB_cursor* at = nullptr;  // on the stored record
    bool newly = false;
  };
  // The record a change replaces and its sequences, and the stored value it puts
  // (kept between operations, so that a change allocates nothing).
  std::string old_record, old_sequences, new_record, key_buffer;
  std::size_t sequences = 0;  // alternate keys with duplicates: a sequence each
  std::size_t keys_end = 0;   // the record's bytes up to the end of its last alternate key
  // The store's serial when a read in the group left the group's cursor on the record
  // it fetched (0: none), so that a change of it that follows puts it there at once.
  std::uint64_t fetched_serial = 0;
  Status begin_change(const std::string& prime, Change& change);
  Status refuse_change(std::string_view prime, const Change& change, Status st);
  Status write(const std::string& area);
  // A note set with a change (rewrite_noted): its name and value.
  struct Note {
    std::string_view name, value;
  };
  Status rewrite(const std::string& area, const Note* note = nullptr);
  Status erase(const std::string& area);
  int set_note(MDB_txn* txn, std::string_view prime, const Note& note);
  Status read_note(std::string_view name, std::string& value);
  void close_cursors();
};

Status IndexedFile::Impl::open_file(OpenMode m) {
  if (open) return kAlreadyOpen;
  problem = OpenProblem{};
  damaged = false;
  if (!valid_attributes(attrs)) {
    problem.kind = OpenProblem::Kind::kOtherAttributes;
    return kAttributes;
  }
  if (Status st = Store::acquire(path, &attrs, m == OpenMode::kOutput, store, &problem); !st.ok()) return st;
  std::filesystem::path lock_file = path;
  lock_file += ".lck";
  if (Status st = locks.open(lock_file, m == OpenMode::kUpdate, &problem); !st.ok()) {
    Store::release(store);
    store = nullptr;
    return st;
  }
  if (m == OpenMode::kOutput) {
    if (Status st = store->empty(); !st.ok()) {
      problem.kind = OpenProblem::Kind::kDamaged;
      locks.close();
      Store::release(store);
      store = nullptr;
      return st;
    }
  }
  store->watch(this, [this] { locks.harden(); }, [this](bool committed) { after_commit(committed); });
  // Room for any key, so that copying one allocates nothing (see fault_guard.h).
  for (std::string* key : {&held, &pos_key, &wanted, &prime_key, &current}) key->reserve(kKeyRoom);
  open = true;
  mode = m;
  ref = 0;
  walked = 0;
  pos = Pos::kFrom;
  pos_key.clear();
  on_pos = false;
  has_current = false;
  changed.clear();
  fetched_serial = 0;
  return kOk;
}

Status IndexedFile::Impl::close_file() {
  if (!open) return kNotOpen;
  close_cursors();
  Status st = store->commit();
  if (Status synced = store->sync(); st.ok()) st = synced;  // a close is a flush point of its file
  if (lost) st = kIoError;
  if (store->damaged()) damaged = true;
  store->unwatch(this);
  locks.close();
  Store::release(store);
  store = nullptr;
  open = false;
  lost = false;
  has_current = false;
  changed.clear();
  return st;
}

void IndexedFile::Impl::close_cursors() {
  for (auto& c : cursors) {
    if (c != nullptr) mdb_cursor_close(c);
    c = nullptr;
  }
  on_pos = false;
}

Status IndexedFile::Impl::cursor(MDB_txn* txn, int key, Cursor& out) {
  MDB_cursor* c = nullptr;
  if (store->in_group()) {
    if (store->call([&] { return mdb_cursor_open(txn, store->table(key), &c); }) != 0) return kIoError;
    out.own(c, *store);
    return kOk;
  }
  if (cursors[key] == nullptr) {
    if (store->call([&] { return mdb_cursor_open(txn, store->table(key), &cursors[key]); }) != 0) {
      cursors[key] = nullptr;
      return kIoError;
    }
  } else if (cursor_serial[key] != store->serial()) {
    if (store->call([&] { return mdb_cursor_renew(txn, cursors[key]); }) != 0) return kIoError;
  }
  cursor_serial[key] = store->serial();
  out.borrow(cursors[key]);
  return kOk;
}

Status IndexedFile::Impl::fetch(MDB_txn* txn, std::string_view prime, std::string_view& stored) {
  MDB_val k = val(prime), v;
  int rc;
  MDB_cursor* at = store->in_group() ? store->records_cursor() : nullptr;
  if (at != nullptr) {
    rc = store->call([&] { return mdb_cursor_get(at, &k, &v, MDB_SET_KEY); });
    fetched_serial = rc == 0 ? store->serial() : 0;
  } else {
    rc = store->call([&] { return mdb_get(txn, store->records(), &k, &v); });
  }
  if (rc == MDB_NOTFOUND) return kNotFound;
  if (rc != 0) return read_failed(rc);
  if (!store->inside(view(v))) return damaged_page();
  stored = view(v);
  return kOk;
}

// A read that met damage without a fault: the engine found a page damaged, or what it
// gave cannot be of this file (keys of other lengths, bytes outside the file, a stored
// form that does not decode, an alternate key without its record). The read reports
// "30", said as damage (damaged()); the file goes on serving its other records, and the
// changes pending in its group stay.
Status IndexedFile::Impl::damaged_page() {
  damaged = true;
  return kIoError;
}

// A read that the engine failed with `rc` (not "no such key"): "30", and damage when the
// engine met a damaged page.
Status IndexedFile::Impl::read_failed(int rc) {
  return rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND ? damaged_page() : kIoError;
}

// May this file read the record with key `prime`? In update mode it takes the
// record's lock; in input mode it tests that no other open file holds it. When the
// lock belongs to a change of this process still pending, the group is committed
// first (`view_changed`: the caller must look again).
Status IndexedFile::Impl::guard(std::string_view prime, bool& view_changed, bool& newly) {
  view_changed = false;
  newly = false;
  Status st;
  if (mode == OpenMode::kUpdate) {
    newly = !locks.holds(prime);
    st = take_lock(prime);
  } else {
    st = locks.held_by_other(prime) ? kLocked : kOk;
  }
  if (st.ok() && changed_elsewhere(prime)) {
    undo_guard(prime, newly);
    newly = false;
    st = kLocked;
  }
  if (st == kLocked && store->in_group()) {
    close_cursors();
    Store::commit_all();
    view_changed = true;
  }
  return st;
}

// Hands back a lock that guard took for a record that is not delivered after all.
void IndexedFile::Impl::undo_guard(std::string_view prime, bool newly) {
  if (newly && !(has_current && current == prime)) give_lock(prime);
}

// Takes the lock of record `prime` (held already: nothing). While this process's
// group holds the file's writer lock, this is the file's only open file in the
// process and no other open file holds a record lock, the lock is the record's entry
// in the pending table, which every other open file reads as "99", and costs no
// system call; it becomes a kernel lock before the group ends (see harden). Else it
// is the kernel's lock. The table entry is made before the count of other holders is
// looked at, and another open file counts itself before it takes a kernel lock and
// then looks at the table: of two that start at once, at least one sees the other.
Status IndexedFile::Impl::take_lock(std::string_view prime) {
  if (locks.holds(prime)) return kOk;
  if (store->in_group() && store->sole_user() && locks.others_hold_none()) {
    const std::uint64_t off = lockfile::offset_of(prime);
    const Store::Listed listed = store->list_pending(off);
    if (listed != Store::Listed::kFull) {
      if (locks.others_hold_none()) {
        locks.add_listed(off);
        return kOk;
      }
      if (listed == Store::Listed::kAdded) store->unlist_pending(off);
    }
  }
  return locks.lock(prime);
}

// Hands back the lock of record `prime`: a listed lock leaves the pending table,
// unless the record was changed in the group (it stays there until the commit).
void IndexedFile::Impl::give_lock(std::string_view prime) {
  const std::uint64_t off = lockfile::offset_of(prime);
  if (!locks.drop_listed(off)) {
    locks.unlock(prime);
  } else if (!changed.contains(off)) {
    store->unlist_pending(off);
  }
}

// Has a group not yet committed changed the record, other than by this open file?
// Its own process's group when this file's store has one (another open file of
// ours), else the group of the process that holds the file's writer lock, which is
// then asked to commit.
bool IndexedFile::Impl::changed_elsewhere(std::string_view prime) {
  if (!locks.pending(prime)) return false;
  const std::uint64_t off = lockfile::offset_of(prime);
  if (store->in_group()) return !changed.contains(off) && !locks.holds_listed(off);
  if (!locks.writer_held_by_other()) return false;
  locks.request_commit();  // the holder commits at its next operation: "99" is short
  return true;
}

void IndexedFile::Impl::take_current(std::string_view prime) {
  if (mode != OpenMode::kUpdate) return;
  if (has_current && current != prime) drop_current();
  has_current = true;
  current.assign(prime);
}

// Hands back the lock of the record last read.
void IndexedFile::Impl::drop_current() {
  if (!has_current) return;
  give_lock(current);
  has_current = false;
  current.clear();
}

void IndexedFile::Impl::after_commit(bool committed) {
  changed.clear();
  on_pos = false;
  if (!committed) lost = true;
}

// Finds the record that `locate` names in the file's current view and makes it this
// file's to read: in update mode its lock is taken, in input mode it must not be
// held; then the record is found again in a view taken after that, so that what is
// delivered is the record as committed once the lock is held (a change that another
// program committed while the lock was on its way is never missed). The lock stays
// when the same record is found again; "99" when the record keeps changing.
template <class Locate>
Status IndexedFile::Impl::hold(const Locate& locate, Found& found) {
  for (int attempt = 0; attempt < kHoldTries; ++attempt) {
    MDB_txn* txn = nullptr;
    if (Status st = store->reading(txn); !st.ok()) return st;
    if (Status st = locate(txn, found); !st.ok()) return st;
    if (!take(found)) return kIoError;
    const std::uint64_t seen = store->serial();
    held.assign(found.prime);
    bool view_changed = false, newly = false;
    const Status st = guard(held, view_changed, newly);
    if (lost) {  // committing our own group on the way failed
      undo_guard(held, newly);
      return kIoError;
    }
    if (view_changed) continue;
    if (!st.ok()) return st;
    if (Status again = store->reading(txn); !again.ok()) {
      undo_guard(held, newly);
      return again;
    }
    if (store->serial() == seen) return kOk;
    Status again = locate(txn, found);
    if (again.ok() && !take(found)) again = kIoError;
    if (again.ok() && found.prime == held) return kOk;
    undo_guard(held, newly);
    if (!again.ok()) return again;
  }
  return kLocked;
}

// Whether a record found in the table of key `key` comes with keys of the declared
// lengths: in a damaged file they may have any length, and are then not taken.
bool IndexedFile::Impl::keys_sound(const Found& f, int key) const {
  std::size_t table = attrs.prime.len;
  if (key > 0) table = attrs.alternates[key - 1].len + (attrs.alternates[key - 1].duplicates ? 8 : 0);
  return f.prime.size() == attrs.prime.len && f.table_key.size() == table && store->inside(f.prime) &&
         store->inside(f.table_key);
}

// Copies the record that `f` views in the file's pages into this file's own buffers, and
// makes `f` view those: what follows reads no page of the file. False after a fault.
bool IndexedFile::Impl::take(Found& f) {
  const bool one = f.table_key.data() == f.prime.data() && f.table_key.size() == f.prime.size();
  if (!store->copy(f.prime, found_prime) || !store->copy(f.stored, found_stored)) return false;
  if (!one && !store->copy(f.table_key, found_key)) return false;
  f.prime = found_prime;
  f.stored = found_stored;
  f.table_key = one ? f.prime : std::string_view(found_key);
  return true;
}

// The record `found` into the record area; false when its stored form is damaged.
bool IndexedFile::Impl::deliver(const Found& found, std::string& area) {
  if (found.stored.size() < 8 * sequences) return false;
  return decode_record(stored_record(found.stored, sequences), area.data(), attrs.record_length);
}

Status IndexedFile::Impl::read_key(std::string& area, int key) {
  if (!readable()) return kNotOpenInput;
  if (key < 0 || key > static_cast<int>(attrs.alternates.size())) return kNotFound;
  if (area.size() < attrs.record_length) return kBoundary;
  const Key& k = key == 0 ? attrs.prime : attrs.alternates[key - 1];
  wanted.assign(k.in(area));
  auto locate = [&](MDB_txn* txn, Found& f) {
    if (key == 0) {
      f.table_key = f.prime = wanted;
    } else {
      Cursor c;
      if (Status st = cursor(txn, key, c); !st.ok()) return st;
      MDB_val kv = val(wanted), v;
      const int rc = store->call([&] {
        const int got = mdb_cursor_get(c.get(), &kv, &v, MDB_SET_RANGE);
        if (got == 0 && (kv.mv_size < wanted.size() || std::memcmp(kv.mv_data, wanted.data(), wanted.size()) != 0))
          return MDB_NOTFOUND;
        return got;
      });
      if (rc == MDB_NOTFOUND) return kNotFound;
      if (rc != 0) return read_failed(rc);
      f.table_key = view(kv);
      f.prime = view(v);
      if (!keys_sound(f, key)) return damaged_page();
      const Status st = fetch(txn, f.prime, f.stored);
      return st == kNotFound ? damaged_page() : st;  // the key names no record
    }
    return fetch(txn, f.prime, f.stored);
  };
  Found found;
  const Status st = hold(locate, found);
  on_pos = false;
  if (st == kNotFound) {
    drop_current();
    pos = Pos::kNone;
  }
  if (!st.ok()) return st;
  if (!deliver(found, area)) return damaged_page();
  take_current(held);
  ref = key;
  walked = 0;
  pos = Pos::kAfter;
  pos_key.assign(found.table_key);
  return kOk;
}

Status IndexedFile::Impl::read_next(std::string& area) {
  if (!readable()) return kNotOpenInput;
  if (pos == Pos::kNone) return kNoPosition;
  if (area.size() < attrs.record_length) area.resize(attrs.record_length, ' ');
  auto locate = [&](MDB_txn* txn, Found& f) {
    Cursor c;
    if (Status st = cursor(txn, ref, c); !st.ok()) return st;
    MDB_val kv, v;
    const bool stands = on_pos && on_pos_serial == store->serial() && !store->in_group();
    const int rc = store->call([&] {
      // After a START the cursor stands on the record to deliver; after a read, on
      // the record delivered.
      if (stands) return mdb_cursor_get(c.get(), &kv, &v, pos == Pos::kFrom ? MDB_GET_CURRENT : MDB_NEXT);
      if (pos_key.empty()) return mdb_cursor_get(c.get(), &kv, &v, MDB_FIRST);
      kv = val(pos_key);
      int got = mdb_cursor_get(c.get(), &kv, &v, MDB_SET_RANGE);
      if (got == 0 && pos == Pos::kAfter && kv.mv_size == pos_key.size() &&
          std::memcmp(kv.mv_data, pos_key.data(), pos_key.size()) == 0)
        got = mdb_cursor_get(c.get(), &kv, &v, MDB_NEXT);
      return got;
    });
    on_pos = false;
    if (rc == MDB_NOTFOUND) return kEnd;
    if (rc != 0) return read_failed(rc);
    f.table_key = view(kv);
    f.prime = ref == 0 ? f.table_key : view(v);
    if (!keys_sound(f, ref)) return damaged_page();
    if (ref == 0) {
      f.stored = view(v);
      return store->inside(f.stored) ? kOk : damaged_page();
    }
    const Status st = fetch(txn, f.prime, f.stored);
    return st == kNotFound ? damaged_page() : st;  // the key names no record
  };
  Found found;
  const Status st = hold(locate, found);
  if (st == kEnd) drop_current();
  if (!st.ok()) return st;  // "99": the position stays where it was
  // Deliver; the cursor stays on this record for the next READ NEXT.
  if (!deliver(found, area)) return damaged_page();
  take_current(held);
  pos = Pos::kAfter;
  pos_key.assign(found.table_key);
  if (!store->in_group()) {
    on_pos = true;
    on_pos_serial = store->serial();
  }
  if (++walked % 1024 == 0) store->map_ahead(walked);
  return kOk;
}

Status IndexedFile::Impl::start(const std::string& area, int key, std::size_t length) {
  if (!readable()) return kNotOpenInput;
  if (key < 0 || key > static_cast<int>(attrs.alternates.size())) return kNotFound;
  if (area.size() < attrs.record_length) return kBoundary;
  const Key& k = key == 0 ? attrs.prime : attrs.alternates[key - 1];
  if (length == 0 || length > k.len) length = k.len;
  std::string& value = wanted;
  value.assign(area, k.pos - 1, length);
  MDB_txn* txn = nullptr;
  if (Status st = store->reading(txn); !st.ok()) return st;
  Cursor c;
  if (Status st = cursor(txn, key, c); !st.ok()) return st;
  MDB_val kv = val(value), v;
  const int rc = store->call([&] { return mdb_cursor_get(c.get(), &kv, &v, MDB_SET_RANGE); });
  on_pos = false;
  if (rc == MDB_NOTFOUND) {
    pos = Pos::kNone;
    return kNotFound;
  }
  if (rc != 0) return read_failed(rc);
  ref = key;
  pos = Pos::kFrom;
  pos_key = value;
  walked = 0;
  // The file's own cursor stays on the record found: the READ NEXT that follows in
  // the same view delivers it without looking the key up again.
  if (!store->in_group()) {
    on_pos = true;
    on_pos_serial = store->serial();
  }
  return kOk;
}

// Takes the lock of a record about to change (unless this file holds it already).
Status IndexedFile::Impl::lock_for_change(std::string_view prime, bool& newly) {
  for (int attempt = 0;; ++attempt) {
    newly = !locks.holds(prime);
    Status st = newly ? take_lock(prime) : kOk;
    if (st.ok() && changed_elsewhere(prime)) {
      undo_guard(prime, newly);
      newly = false;
      st = kLocked;
    }
    if (!(st == kLocked) || !store->in_group() || attempt > 0) return st;
    close_cursors();
    Store::commit_all();  // the lock may wait for a change of ours: commit and try again
  }
}

// Locks the stored record `prime` for a change, joins the group's transaction and
// fetches the record; on failure the lock is given back.
Status IndexedFile::Impl::begin_change(const std::string& prime, Change& change) {
  if (Status st = lock_for_change(prime, change.newly); !st.ok()) return st;
  if (Status st = store->changing(change.txn); !st.ok()) return refuse_change(prime, change, st);
  // The group's cursor on the records table stands on the record: the change is put
  // there without looking the key up again.
  change.at = store->records_cursor();
  if (change.at == nullptr) return refuse_change(prime, change, kIoError);
  MDB_val k = val(prime), v;
  // Read in the group with nothing changed since, the record is where the cursor stands.
  const bool stands = fetched_serial == store->serial();
  const int rc = store->call([&] {
    int got = stands ? mdb_cursor_get(change.at, &k, &v, MDB_GET_CURRENT) : MDB_NOTFOUND;
    if (got != 0 || k.mv_size != prime.size() || std::memcmp(k.mv_data, prime.data(), prime.size()) != 0) {
      k = val(prime);
      got = mdb_cursor_get(change.at, &k, &v, MDB_SET_KEY);
    }
    return got;
  });
  fetched_serial = 0;
  if (rc != 0) return refuse_change(prime, change, rc == MDB_NOTFOUND ? kNotFound : kIoError);
  // Copies: the changes that follow may move the stored bytes. Of the record, the
  // change needs its alternate keys.
  if (!store->inside(view(v)) || !store->copy(view(v), found_stored)) return refuse_change(prime, change, kIoError);
  const std::string_view stored = found_stored;
  if (stored.size() < 8 * sequences) return refuse_change(prime, change, kIoError);
  old_sequences.assign(stored.substr(0, 8 * sequences));
  old_record.resize(attrs.record_length);
  if (!decode_prefix(stored_record(stored, sequences), old_record.data(), attrs.record_length, keys_end))
    return refuse_change(prime, change, kIoError);
  return kOk;
}

// A change refused with `st`: the lock taken for it goes back, unless the record is
// this file's current record (whose lock stays).
Status IndexedFile::Impl::refuse_change(std::string_view prime, const Change& change, Status st) {
  if (change.newly && !(has_current && current == prime)) give_lock(prime);
  return st;
}

// After a change: the record is listed as pending until the group commits, and the
// record lock goes back (the pending table holds it for other open files; a full
// table commits the group at once).
Status IndexedFile::Impl::after_change(const std::string& prime) {
  changed.insert(lockfile::offset_of(prime));
  if (has_current && current == prime) has_current = false;
  // Listed first, unlocked after: no other open file may take the lock while the
  // record is neither locked nor listed, and read the image before this change.
  Status st = store->note_pending(prime) ? kOk : store->commit();
  give_lock(prime);
  if (!st.ok()) return st;
  return store->changed();
}

Status IndexedFile::Impl::write(const std::string& area) {
  if (!writable()) return kNotOpenOutput;
  if (area.size() < attrs.record_length) return kBoundary;
  const std::string_view record(area.data(), attrs.record_length);
  MDB_txn* txn = nullptr;
  if (Status st = store->changing(txn); !st.ok()) return st;
  const std::string_view prime = attrs.prime.in(record);
  MDB_val pk = val(prime), v;
  for (std::size_t i = 0; i < attrs.alternates.size(); ++i) {
    const Key& k = attrs.alternates[i];
    if (k.duplicates) continue;
    MDB_val ak = val(k.in(record));
    const int rc = store->call([&] { return mdb_get(txn, store->table(static_cast<int>(i) + 1), &ak, &v); });
    if (rc == 0) return kDuplicateKey;
    if (rc != MDB_NOTFOUND) return kIoError;
  }
  // The record first: a prime key taken refuses it before anything else changes (a
  // duplicate sequence drawn for it is then simply not used).
  new_record.clear();
  for (std::size_t d = 0; d < sequences; ++d) put_sequence(new_record, store->next_sequence());
  encode_record(record, new_record);
  MDB_val sv = val(new_record);
  int rc = store->call([&] { return mdb_put(txn, store->records(), &pk, &sv, MDB_NOOVERWRITE); });
  if (rc == MDB_KEYEXIST) return kDuplicateKey;
  for (std::size_t i = 0, d = 0; rc == 0 && i < attrs.alternates.size(); ++i) {
    const Key& k = attrs.alternates[i];
    key_buffer.assign(k.in(record));
    if (k.duplicates) key_buffer += stored_sequence(new_record, d++);
    MDB_val akv = val(key_buffer), pv = val(prime);
    rc = store->call([&] { return mdb_put(txn, store->table(static_cast<int>(i) + 1), &akv, &pv, MDB_NOOVERWRITE); });
  }
  if (rc != 0) {
    store->change_failed(rc);
    return kIoError;
  }
  return store->changed();
}

Status IndexedFile::Impl::rewrite(const std::string& area, const Note* note) {
  if (!open || mode != OpenMode::kUpdate) return kNotOpenUpdate;
  if (area.size() < attrs.record_length) return kBoundary;
  const std::string_view record(area.data(), attrs.record_length);
  const std::string& prime = prime_key.assign(attrs.prime.in(record));
  Change change;
  if (Status st = begin_change(prime, change); !st.ok()) return st;
  auto refuse = [&](Status st) { return refuse_change(prime, change, st); };
  MDB_txn* txn = change.txn;
  const std::string_view old = old_record;
  // Refused before anything changes: a unique alternate key taken by another record.
  for (std::size_t i = 0; i < attrs.alternates.size(); ++i) {
    const Key& k = attrs.alternates[i];
    if (k.duplicates || k.in(old) == k.in(record)) continue;
    MDB_val ak = val(k.in(record)), v;
    const int rc = store->call([&] { return mdb_get(txn, store->table(static_cast<int>(i) + 1), &ak, &v); });
    if (rc == 0) return refuse(kDuplicateKey);
    if (rc != MDB_NOTFOUND) return refuse(kIoError);
  }
  new_record.assign(old_sequences);  // an unchanged key keeps its place among its duplicates
  int rc = 0;
  for (std::size_t i = 0, d = 0; rc == 0 && i < attrs.alternates.size(); ++i) {
    const Key& k = attrs.alternates[i];
    const MDB_dbi dbi = store->table(static_cast<int>(i) + 1);
    const std::size_t seq = k.duplicates ? d++ : 0;
    if (k.in(old) == k.in(record)) continue;
    key_buffer.assign(k.in(old));
    if (k.duplicates) key_buffer += stored_sequence(old_sequences, seq);
    MDB_val okv = val(key_buffer);
    rc = store->call([&] { return mdb_del(txn, dbi, &okv, nullptr); });
    key_buffer.assign(k.in(record));
    if (k.duplicates) {
      // A changed key goes after the duplicates written before it.
      new_record.resize(8 * seq);
      put_sequence(new_record, store->next_sequence());
      new_record.append(old_sequences, 8 * (seq + 1));
      key_buffer += stored_sequence(new_record, seq);
    }
    MDB_val nkv = val(key_buffer), pv = val(prime);
    if (rc == 0) rc = store->call([&] { return mdb_put(txn, dbi, &nkv, &pv, MDB_NOOVERWRITE); });
  }
  encode_record(record, new_record);
  MDB_val pk = val(prime), sv = val(new_record);
  if (rc == 0) rc = store->call([&] { return mdb_cursor_put(change.at, &pk, &sv, MDB_CURRENT); });
  if (rc == 0 && note != nullptr) rc = set_note(txn, prime, *note);
  if (rc != 0) {
    store->change_failed(rc);
    return refuse(kIoError);
  }
  return after_change(prime);
}

Status IndexedFile::Impl::erase(const std::string& area) {
  if (!open || mode != OpenMode::kUpdate) return kNotOpenUpdate;
  if (area.size() < attrs.prime.pos - 1 + attrs.prime.len) return kBoundary;
  const std::string& prime = prime_key.assign(attrs.prime.in(area));
  Change change;
  if (Status st = begin_change(prime, change); !st.ok()) return st;
  auto refuse = [&](Status st) { return refuse_change(prime, change, st); };
  MDB_txn* txn = change.txn;
  const std::string_view old = old_record;
  int rc = 0;
  for (std::size_t i = 0, d = 0; rc == 0 && i < attrs.alternates.size(); ++i) {
    const Key& k = attrs.alternates[i];
    key_buffer.assign(k.in(old));
    if (k.duplicates) key_buffer += stored_sequence(old_sequences, d++);
    MDB_val okv = val(key_buffer);
    rc = store->call([&] { return mdb_del(txn, store->table(static_cast<int>(i) + 1), &okv, nullptr); });
  }
  if (rc == 0) rc = store->call([&] { return mdb_cursor_del(change.at, 0); });
  if (rc == 0) rc = store->drop_record_notes(txn, prime);
  if (rc != 0) {
    store->change_failed(rc);
    return refuse(kIoError);
  }
  return after_change(prime);
}

// Makes `note` the note of its name, tied to the record `prime` (an empty value removes
// both). An LMDB error code, 0 when done.
int IndexedFile::Impl::set_note(MDB_txn* txn, std::string_view prime, const Note& note) {
  key_buffer.assign(kNotePrefix);
  key_buffer += note.name;
  std::string owner(kNoteOwnerPrefix);
  owner += prime;
  owner += note.name;
  MDB_val nk = val(key_buffer), nv = val(note.value), ok = val(owner), none{0, nullptr};
  const int rc = store->call([&] {
    if (note.value.empty()) {
      const int note_rc = mdb_del(txn, store->meta(), &nk, nullptr);
      return note_rc == 0 || note_rc == MDB_NOTFOUND ? mdb_del(txn, store->meta(), &ok, nullptr) : note_rc;
    }
    const int note_rc = mdb_put(txn, store->meta(), &nk, &nv, 0);
    return note_rc == 0 ? mdb_put(txn, store->meta(), &ok, &none, 0) : note_rc;
  });
  return rc == MDB_NOTFOUND ? 0 : rc;
}

Status IndexedFile::Impl::read_note(std::string_view name, std::string& value) {
  if (!readable()) return kNotOpenInput;
  MDB_txn* txn = nullptr;
  if (Status st = store->reading(txn); !st.ok()) return st;
  key_buffer.assign(kNotePrefix);
  key_buffer += name;
  MDB_val k = val(key_buffer), v;
  const int rc = store->call([&] { return mdb_get(txn, store->meta(), &k, &v); });
  if (rc == MDB_NOTFOUND) return kNotFound;
  if (rc != 0 || v.mv_size > kNoteRoom || !store->inside(view(v))) return kIoError;  // a damaged file
  return store->copy(view(v), value) ? kOk : kIoError;
}

IndexedFile::IndexedFile(std::filesystem::path file, Attributes attributes) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(file);
  impl_->attrs = std::move(attributes);
  for (const Key& k : impl_->attrs.alternates) {
    if (k.duplicates) ++impl_->sequences;
    impl_->keys_end = std::max(impl_->keys_end, k.pos - 1 + k.len);
  }
}

IndexedFile::~IndexedFile() {
  if (impl_->open) impl_->close_file();
}

Status IndexedFile::open(OpenMode mode) {
  Store::tick();
  return impl_->last = impl_->open_file(mode);
}

const OpenProblem& IndexedFile::open_problem() const { return impl_->problem; }

Status IndexedFile::close() { return impl_->last = impl_->close_file(); }

bool IndexedFile::is_open() const { return impl_->open; }

// Runs one operation of an open file: "30" instead, from the moment a group of changes
// of its file could not be committed, or its pages could not be read, until it is
// closed. The engine's calls and the reads of the file's pages inside it are guarded
// one by one (Store::call): a fault of a damaged or cut file ends that call, the store
// is damaged (Store::mark_damaged) and the operation reports "30".
template <class Op>
Status IndexedFile::Impl::run(Op op) {
  Store::tick();
  Status st = lost ? kIoError : op();
  if (lost) st = kIoError;
  if (store != nullptr && store->damaged()) damaged = true;
  return last = st;
}

Status IndexedFile::read(std::string& area, int key) {
  return impl_->run([&] { return impl_->read_key(area, key); });
}

Status IndexedFile::start(const std::string& area, int key, std::size_t length) {
  return impl_->run([&] { return impl_->start(area, key, length); });
}

Status IndexedFile::read_next(std::string& area) {
  return impl_->run([&] { return impl_->read_next(area); });
}

Status IndexedFile::release() {
  if (!impl_->open) return impl_->last = kNotOpen;
  impl_->drop_current();
  return impl_->last = impl_->lost ? kIoError : kOk;
}

Status IndexedFile::write(const std::string& area) {
  return impl_->run([&] { return impl_->write(area); });
}

Status IndexedFile::rewrite(const std::string& area) {
  return impl_->run([&] { return impl_->rewrite(area); });
}

Status IndexedFile::rewrite_noted(const std::string& area, std::string_view name, std::string_view value) {
  const Impl::Note note{name, value};
  return impl_->run([&] { return impl_->rewrite(area, &note); });
}

Status IndexedFile::read_note(std::string_view name, std::string& value) {
  return impl_->run([&] { return impl_->read_note(name, value); });
}

Status IndexedFile::erase(const std::string& area) {
  return impl_->run([&] { return impl_->erase(area); });
}

Status IndexedFile::status() const { return impl_->last; }
bool IndexedFile::damaged() const { return impl_->damaged; }
const Attributes& IndexedFile::attributes() const { return impl_->attrs; }
const std::filesystem::path& IndexedFile::path() const { return impl_->path; }

Status read_attributes(const std::filesystem::path& file, Attributes& out, OpenProblem& why) {
  Store* store = nullptr;
  if (Status st = Store::acquire(file, nullptr, false, store, &why); !st.ok()) return st;
  out = store->attributes();
  Store::release(store);
  return kOk;
}

Status read_attributes(const std::filesystem::path& file, Attributes& out, std::string* why) {
  OpenProblem problem;
  const Status st = read_attributes(file, out, problem);
  if (why != nullptr) *why = problem.text();
  return st;
}

std::string OpenProblem::text() const {
  switch (kind) {
    case Kind::kNone: return "";
    case Kind::kMissing: return "no such file";
    case Kind::kFolderMissing: return "no such file, nor its folder";
    case Kind::kNotRecordFile: return "not a record file";
    case Kind::kOtherFormat:
      return fmt::format(
          "record format {}, and this program reads format {} (compact records): make the file again (dump it "
          "with vnl dump --hex of the build that wrote it, move it aside, then vnl create and vnl put --hex: "
          "docs/operating.md, Upgrading from record format 1)",
          format, kRecordFormat);
    case Kind::kOtherAttributes: return "the file has other attributes (record length or keys)";
    case Kind::kShort:
      return fmt::format("damaged: the file holds {} bytes, and its last used page ends at byte {} (cut short)", size,
                         needed);
    case Kind::kDamaged: return fmt::format("damaged: {}", detail.empty() ? "its pages cannot be read" : detail);
    case Kind::kZeroedHead: return "damaged: its head (the engine's meta pages) is zeros";
    case Kind::kDiskFull: return fmt::format("no room on the disk{}", detail.empty() ? "" : " (" + detail + ")");
    case Kind::kRefused: {
      const std::string reason = detail.empty() ? "the system refused" : detail;
      return lock_file.empty() ? reason : fmt::format("its lock file {}: {}", lock_file, reason);
    }
    case Kind::kNotRegular:
      return fmt::format("{}not a regular file (a folder, a pipe, a device or a socket)",
                         lock_file.empty() ? "" : fmt::format("its lock file {} is ", lock_file));
  }
  return "";
}

}  // namespace qir::records
