#include "platform/records/file_check.h"

#include <fmt/format.h>
#include <lmdb.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/records/engine_head.h"
#include "platform/records/record_format.h"
#include "platform/records/store.h"
#include "platform/regular_file.h"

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
    if (!check_engine_tables(out)) return;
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

  // What a change of the file needs besides its records: the table of tables and the
  // free-page table (each entry a list of pages that the next changes reuse, every one
  // a page of the file). A write reads both; a damaged page there fails every write.
  bool check_engine_tables(FileCheck& out) {
    MDB_envinfo info{};
    if (store_.call([&] { return mdb_env_info(store_.env(), &info); }) != 0) return false;
    const std::uint64_t last_page = info.me_last_pgno;
    for (const MDB_dbi table : {MDB_dbi{1}, MDB_dbi{0}}) {
      const bool free_pages = table == 0;
      if (free_pages && store_.in_group()) break;  // the engine walks it only in a snapshot
      Cursor cursor(store_, txn_, table);
      if (cursor.c == nullptr) {
        out.fault = free_pages ? "the free-page table cannot be read" : "the table of tables cannot be read";
        return false;
      }
      MDB_val k, v;
      bool sound = true;
      int rc = 0;
      for (MDB_cursor_op op = MDB_FIRST; rc == 0 && sound; op = MDB_NEXT) {
        rc = store_.call([&] {
          const int got = mdb_cursor_get(cursor.c, &k, &v, op);
          if (got == 0 && free_pages) sound = free_list_sound(v, last_page);
          return got;
        });
      }
      if (rc == Store::kFaulted) return false;
      if (!sound || rc != MDB_NOTFOUND) {
        out.fault = fmt::format("{} is damaged{}: no change can be written to the file",
                                free_pages ? "the free-page table" : "the table of tables",
                                rc == MDB_NOTFOUND || rc == 0 ? "" : fmt::format(" ({})", mdb_strerror(rc)));
        return false;
      }
    }
    return true;
  }

  // An entry of the free-page table: a count, then as many page numbers, each a page of
  // the file past its two meta pages. Reads the file's pages (see Store::call).
  bool free_list_sound(const MDB_val& v, std::uint64_t last_page) const {
    if (!store_.inside(view(v)) || v.mv_size < sizeof(std::size_t) || v.mv_size % sizeof(std::size_t) != 0) return false;
    std::size_t n = 0;
    std::memcpy(&n, v.mv_data, sizeof n);
    if (n + 1 != v.mv_size / sizeof(std::size_t)) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      std::size_t page = 0;
      std::memcpy(&page, static_cast<const char*>(v.mv_data) + i * sizeof page, sizeof page);
      if (page < 2 || page > last_page) return false;
    }
    return true;
  }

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

// What is wrong with the file's meta pages ("" when nothing).
std::string meta_fault(const std::filesystem::path& file) {
  const int fd = platform::open_regular(file, O_RDONLY).fd;
  if (fd < 0) return "";
  struct stat st {};
  const std::string fault = ::fstat(fd, &st) == 0 ? meta_pages_fault(fd, static_cast<std::uint64_t>(st.st_size)) : "";
  ::close(fd);
  return fault;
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
  if (const std::string head = meta_fault(file); !head.empty()) {
    out.fault = fmt::format("{}: no change can be written to the file", head);
    Store::release(store);
    return out;
  }
  MDB_txn* txn = nullptr;
  Status st = store->reading(txn);
  if (st.ok()) {
    Checker(*store).run(txn, out);
    if (store->damaged()) st = kIoError;
  }
  if (!st.ok()) {
    out.fault = store->damaged() ? fmt::format("cannot be read (status {}): damaged: its pages cannot be read", st.str())
                                 : fmt::format("cannot be read (status {}: {})", st.str(), meaning(st));
  }
  Store::release(store);
  return out;
}

}  // namespace qir::records
