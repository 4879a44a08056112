#include "platform/records/file_check.h"

#include <fmt/format.h>
#include <lmdb.h>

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
  ~Checker() {
    if (cursor_ != nullptr) mdb_cursor_close(cursor_);
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // Checks the file in the snapshot `txn` into `out`. A damaged file may cut it short
  // at any point (see fault_guard.h): what it makes lives in `out` and in the checker.
  void run(MDB_txn* txn, FileCheck& out) {
    txn_ = txn;
    if (!valid_attributes(a_)) {
      out.fault = "declared attributes are not sound";
      return;
    }
    dup_keys_ = 0;
    for (const Key& k : a_.alternates) dup_keys_ += k.duplicates ? 1 : 0;
    const std::uint64_t last_sequence = read_last_sequence();
    if (mdb_cursor_open(txn_, store_.records(), &cursor_) != 0) {
      cursor_ = nullptr;
      out.fault = "records cannot be read";
      return;
    }
    MDB_val k, v;
    int rc = mdb_cursor_get(cursor_, &k, &v, MDB_FIRST);
    for (; rc == 0 && out.ok(); rc = mdb_cursor_get(cursor_, &k, &v, MDB_NEXT)) {
      ++out.records;
      if (!store_.inside(view(k)) || !store_.inside(view(v))) {
        out.fault = "a record lies outside the file: its pages are damaged";
        return;
      }
      check_record(view(k), view(v), last_sequence, out);
    }
    if (out.ok() && rc != MDB_NOTFOUND) out.fault = fmt::format("records cannot be read: {}", mdb_strerror(rc));
    if (!out.ok()) return;
    for (std::size_t i = 0; i < a_.alternates.size(); ++i) {
      MDB_stat st;
      if (mdb_stat(txn_, store_.table(static_cast<int>(i) + 1), &st) != 0) {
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
    if (mdb_dbi_open(txn_, "meta", 0, &meta) != 0 || mdb_get(txn_, meta, &k, &v) != 0 || !store_.inside(view(v)))
      return 0;
    return sequence_of(view(v).substr(0, 8));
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
      if (mdb_get(txn_, store_.table(static_cast<int>(i) + 1), &ek, &ev) != 0 || !store_.inside(view(ev)) ||
          view(ev) != prime) {
        out.fault = fmt::format("record \"{}\" is missing from alternate key {}", shown(prime), i + 1);
        return;
      }
    }
  }

  Store& store_;
  MDB_txn* txn_ = nullptr;
  const Attributes& a_;
  std::size_t dup_keys_ = 0;  // a sequence each in a stored record
  std::string record_, entry_;
  MDB_cursor* cursor_ = nullptr;
};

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
  MDB_txn* txn = nullptr;
  Checker checker(*store);
  const Status st = store->safely([&] {
    Status read = store->reading(txn);
    if (read.ok()) checker.run(txn, out);
    return read;
  });
  if (!st.ok()) {
    out.fault = store->damaged() ? fmt::format("cannot be read (status {}): damaged: its pages cannot be read", st.str())
                                 : fmt::format("cannot be read (status {}: {})", st.str(), meaning(st));
  }
  Store::release(store);
  return out;
}

}  // namespace qir::records
