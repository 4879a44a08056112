#include "platform/records/file_check.h"

#include <fmt/format.h>
#include <lmdb.h>

#include <algorithm>
#include <cstring>

#include "platform/records/indexed_file.h"
#include "platform/records/record_format.h"
#include "platform/records/store.h"

namespace qir::records {
namespace {

MDB_val val(std::string_view s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }
std::string_view view(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

std::uint64_t sequence_of(std::string_view bytes) {
  std::uint64_t n = 0;
  for (unsigned char c : bytes) n = (n << 8) | c;
  return n;
}

// A key's bytes for a console line (at most 40): printable as they are, the rest in hex.
std::string shown(std::string_view key) {
  std::string out;
  for (unsigned char c : key.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02X}", c);
  return out;
}

class Checker {
 public:
  explicit Checker(Store& store) : store_(store), a_(store.attributes()), record_(a_.record_length, '\0') {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Checks the file in the snapshot `txn` into `out`. Only the engine's calls and the
  // copies of its pages are guarded (Store::call): a damaged file ends the check there,
  // with the store marked damaged.
  void run(MDB_txn* txn, FileCheck& out) {
    txn_ = txn;
    if (!valid_attributes(a_)) {
      out.fault = "declared attributes are not sound";
      return;
    }
    dup_keys_ = 0;
    for (const Key& k : a_.alternates) dup_keys_ += k.duplicates ? 1 : 0;
    const std::uint64_t last_sequence = read_last_sequence();
    Cursor cursor(store_, txn_, store_.records());
    if (cursor.c == nullptr) {
      out.fault = "records cannot be read";
      return;
    }
    MDB_val k, v;
    int rc = store_.call([&] { return mdb_cursor_get(cursor.c, &k, &v, MDB_FIRST); });
    for (; rc == 0 && out.ok(); rc = store_.call([&] { return mdb_cursor_get(cursor.c, &k, &v, MDB_NEXT); })) {
      ++out.records;
      if (!store_.inside(view(k)) || !store_.inside(view(v))) {
        out.fault = "a record lies outside the file: its pages are damaged";
        return;
      }
      if (!store_.copy(view(k), prime_) || !store_.copy(view(v), stored_)) return;
      check_record(prime_, stored_, last_sequence, out);
    }
    if (out.ok() && rc != MDB_NOTFOUND) {
      if (rc != Store::kFaulted) out.fault = fmt::format("records cannot be read: {}", mdb_strerror(rc));
      return;
    }
    if (!out.ok()) return;
    for (std::size_t i = 0; i < a_.alternates.size(); ++i) {
      MDB_stat st;
      if (store_.call([&] { return mdb_stat(txn_, store_.table(static_cast<int>(i) + 1), &st); }) != 0) {
        out.fault = "an alternate key cannot be read";
        return;
      }
      if (st.ms_entries != out.records) {
        out.fault = fmt::format("alternate key {} gives {} records, the file holds {}", i + 1, st.ms_entries, out.records);
        return;
      }
    }
  }

 private:
  // An engine cursor for the check's walk, closed at its end (unless it was opened in
  // a group of this process that has ended since: the engine closed it then).
  struct Cursor {
    Cursor(Store& store, MDB_txn* txn, MDB_dbi dbi)
        : store(store), in_group(store.in_group()), group(store.group_number()) {
      if (store.call([&] { return mdb_cursor_open(txn, dbi, &c); }) != 0) c = nullptr;
    }
    ~Cursor() {
      if (c != nullptr && (!in_group || (store.in_group() && store.group_number() == group))) mdb_cursor_close(c);
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    const Store& store;
    const bool in_group;
    const std::uint64_t group;
    MDB_cursor* c = nullptr;
  };

  // The record stored under `prime`: whole, under its own key, and in every alternate key.
  void check_record(std::string_view prime, std::string_view stored, std::uint64_t last_sequence, FileCheck& out) {
    const std::size_t length =
        stored.size() < 8 * dup_keys_ ? std::string_view::npos : decoded_length(stored_record(stored, dup_keys_));
    if (length == std::string_view::npos) {
      out.fault = fmt::format("record \"{}\" is not in the stored form of its format", shown(prime));
    } else if (length != a_.record_length) {
      out.fault = fmt::format("record \"{}\" holds {} bytes, not {}", shown(prime), length, a_.record_length);
    } else {
      decode_record(stored_record(stored, dup_keys_), record_.data(), record_.size());
      if (a_.prime.in(record_) != prime) {
        out.fault = fmt::format("record \"{}\" lies under another prime key", shown(prime));
      } else {
        check_alternates(prime, stored, last_sequence, out);
      }
    }
  }

  std::uint64_t read_last_sequence() {
    MDB_dbi meta;
    MDB_val k = val("sequence"), v;
    if (store_.call([&] { return mdb_dbi_open(txn_, "meta", 0, &meta) != 0 ? 1 : mdb_get(txn_, meta, &k, &v); }) != 0 ||
        !store_.inside(view(v)) || !store_.copy(view(v).substr(0, 8), entry_))
      return 0;
    return sequence_of(entry_);
  }

  // Each alternate key of the record finds the record under its bytes.
  void check_alternates(std::string_view prime, std::string_view stored, std::uint64_t last_sequence, FileCheck& out) {
    for (std::size_t i = 0, d = 0; i < a_.alternates.size(); ++i) {
      const Key& key = a_.alternates[i];
      entry_.assign(key.in(record_));
      if (key.duplicates) {
        const std::string_view seq = stored_sequence(stored, d++);
        if (sequence_of(seq) > last_sequence) {
          out.fault = fmt::format("record \"{}\": a sequence beyond the last one given", shown(prime));
          return;
        }
        entry_ += seq;
      }
      MDB_val ek = val(entry_), ev;
      const int rc = store_.call([&] { return mdb_get(txn_, store_.table(static_cast<int>(i) + 1), &ek, &ev); });
      if (rc == Store::kFaulted) return;
      if (rc != 0 || !store_.inside(view(ev)) || !store_.copy(view(ev), found_) || found_ != prime) {
        if (!store_.damaged()) out.fault = fmt::format("record \"{}\" is missing from alternate key {}", shown(prime), i + 1);
        return;
      }
    }
  }

  Store& store_;
  MDB_txn* txn_ = nullptr;
  const Attributes& a_;
  std::size_t dup_keys_ = 0;  // a sequence each in a stored record
  std::string record_, entry_, prime_, stored_, found_;
};

// The file's last transaction, as the engine reads it; 0 when it cannot be told.
std::uint64_t last_txnid(Store& store) {
  MDB_envinfo info{};
  return store.call([&] { return mdb_env_info(store.env(), &info); }) == 0 ? info.me_last_txnid : 0;
}

// Each key read as the programs read it: START at its lowest value, READ NEXT to the
// end, which must end with "10" and, when no change came meanwhile, give `records`.
void walk_keys(const std::filesystem::path& file, Store& store, std::size_t records, FileCheck& out) {
  const Attributes& a = store.attributes();
  IndexedFile f(file, a);
  if (Status st = f.open(OpenMode::kInput); !st.ok()) {
    out.fault = fmt::format("does not open to be read (status {}: {})", st.str(), meaning(st));
    return;
  }
  std::string area(a.record_length, '\0');
  for (std::size_t key = 0; key <= a.alternates.size() && out.ok(); ++key) {
    const std::uint64_t before = last_txnid(store);
    std::fill(area.begin(), area.end(), '\0');
    Status st = f.start(area, static_cast<int>(key));
    std::size_t read = 0;
    if (st.ok()) {
      while ((st = f.read_next(area)).ok()) ++read;
    } else if (st == kNotFound) {
      st = kEnd;  // no record at all
    }
    const std::string by = key == 0 ? "the prime key" : fmt::format("alternate key {}", key);
    if (!(st == kEnd)) {
      out.fault = fmt::format("read by {}, the records stop after {} of {} (status {}{})", by, read, records,
                              st.str(), f.damaged() ? ": damaged" : "");
    } else if (read != records && before != 0 && last_txnid(store) == before) {
      out.fault = fmt::format("read by {}, it gives {} records, the file holds {}", by, read, records);
    }
  }
  f.close();
}

}  // namespace

FileCheck check_file(const std::filesystem::path& file) {
  FileCheck out;
  Store* store = nullptr;
  OpenProblem why;
  if (Status st = Store::acquire(file, nullptr, false, store, &why); !st.ok()) {
    // A missing file says it with its status and the status's meaning.
    const bool plain = why.kind == OpenProblem::Kind::kMissing || why.kind == OpenProblem::Kind::kNone;
    out.fault = plain ? fmt::format("does not open (status {}: {})", st.str(), meaning(st))
                      : fmt::format("does not open (status {}): {}", st.str(), why.text());
    return out;
  }
  // The pages walked again, whatever the open's check skipped: the check's own word.
  Status st = kOk;
  if (const std::string pages = store->check_snapshot(st); st.ok() && !pages.empty())
    out.fault = fmt::format("{}: no change can be written to the file", pages);
  MDB_txn* txn = nullptr;
  if (st.ok()) st = store->reading(txn);
  if (st.ok() && out.ok()) {
    Checker(*store).run(txn, out);
    if (store->damaged()) st = kIoError;
  }
  if (st.ok() && out.ok()) walk_keys(file, *store, out.records, out);
  if (!st.ok()) {
    out.fault = store->damaged() ? fmt::format("cannot be read (status {}): damaged: its pages cannot be read", st.str())
                                 : fmt::format("cannot be read (status {}: {})", st.str(), meaning(st));
  }
  Store::release(store);
  return out;
}

}  // namespace qir::records
