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

// A key's bytes for a console line: printable as they are, the rest in hex.
std::string shown(std::string_view key) {
  std::string out;
  for (unsigned char c : key) out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02X}", c);
  return out;
}

class Checker {
 public:
  Checker(Store& store, MDB_txn* txn) : store_(store), txn_(txn), a_(store.attributes()) {}

  FileCheck run() {
    FileCheck out;
    if (!valid_attributes(a_)) return fail(out, "declared attributes are not sound");
    for (const Key& k : a_.alternates) dup_keys_ += k.duplicates ? 1 : 0;
    const std::uint64_t last_sequence = read_last_sequence();
    std::string record(a_.record_length, '\0');

    MDB_cursor* c = nullptr;
    if (mdb_cursor_open(txn_, store_.records(), &c) != 0) return fail(out, "records cannot be read");
    MDB_val k, v;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      const std::string_view prime = view(k), stored = view(v);
      ++out.records;
      const std::size_t length =
          stored.size() < 8 * dup_keys_ ? std::string_view::npos : decoded_length(stored_record(stored, dup_keys_));
      if (length == std::string_view::npos) {
        out.fault = fmt::format("record \"{}\" is not in the stored form of its format", shown(prime));
        break;
      }
      if (length != a_.record_length) {
        out.fault = fmt::format("record \"{}\" holds {} bytes, not {}", shown(prime), length, a_.record_length);
        break;
      }
      decode_record(stored_record(stored, dup_keys_), record.data(), record.size());
      if (a_.prime.in(record) != prime) {
        out.fault = fmt::format("record \"{}\" lies under another prime key", shown(prime));
        break;
      }
      out.fault = check_alternates(prime, record, stored, last_sequence);
      if (!out.ok()) break;
    }
    mdb_cursor_close(c);
    if (!out.ok()) return out;
    for (std::size_t i = 0; i < a_.alternates.size(); ++i) {
      MDB_stat st;
      if (mdb_stat(txn_, store_.table(static_cast<int>(i) + 1), &st) != 0) return fail(out, "an alternate key cannot be read");
      if (st.ms_entries != out.records)
        return fail(out, fmt::format("alternate key {} gives {} records, the file holds {}", i + 1, st.ms_entries, out.records));
    }
    return out;
  }

 private:
  static FileCheck fail(FileCheck& out, std::string why) {
    out.fault = std::move(why);
    return out;
  }

  std::uint64_t read_last_sequence() {
    MDB_dbi meta;
    MDB_val k = val("sequence"), v;
    if (mdb_dbi_open(txn_, "meta", 0, &meta) != 0 || mdb_get(txn_, meta, &k, &v) != 0) return 0;
    return sequence_of(view(v));
  }

  // Each alternate key of the record finds the record under its bytes.
  std::string check_alternates(std::string_view prime, std::string_view record, std::string_view stored,
                               std::uint64_t last_sequence) {
    for (std::size_t i = 0, d = 0; i < a_.alternates.size(); ++i) {
      const Key& key = a_.alternates[i];
      std::string entry(key.in(record));
      if (key.duplicates) {
        const std::string_view seq = stored_sequence(stored, d++);
        if (sequence_of(seq) > last_sequence)
          return fmt::format("record \"{}\": a sequence beyond the last one given", shown(prime));
        entry += seq;
      }
      MDB_val ek = val(entry), ev;
      if (mdb_get(txn_, store_.table(static_cast<int>(i) + 1), &ek, &ev) != 0 || view(ev) != prime)
        return fmt::format("record \"{}\" is missing from alternate key {}", shown(prime), i + 1);
    }
    return {};
  }

  Store& store_;
  MDB_txn* txn_;
  const Attributes& a_;
  std::size_t dup_keys_ = 0;  // a sequence each in a stored record
};

}  // namespace

FileCheck check_file(const std::filesystem::path& file) {
  FileCheck out;
  Store* store = nullptr;
  if (Status st = Store::acquire(file, nullptr, false, store); !st.ok()) {
    out.fault = fmt::format("does not open (status {})", st.str());
    return out;
  }
  MDB_txn* txn = nullptr;
  if (Status st = store->reading(txn); !st.ok()) {
    out.fault = fmt::format("cannot be read (status {})", st.str());
  } else {
    out = Checker(*store, txn).run();
  }
  Store::release(store);
  return out;
}

}  // namespace qir::records
