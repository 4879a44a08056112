// The file check finds a whole file whole, and names each kind of disagreement that a
// torn write could leave: a record cut short, an alternate key that lost or gained an
// entry, an entry that points at another record, a sequence beyond the last one given.
// The check at the file's open (write_check.h) names them first: such a file does not
// open.
#include "platform/records/file_check.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <functional>

#include "platform/records/indexed_file.h"
#include "platform/records/record_format.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::small_attributes;
using testing::small_record;
using testing::TempDir;

// Changes the file's tables directly, as a torn write might have left them.
void tamper(const std::filesystem::path& file, const std::function<void(MDB_txn*, MDB_dbi records, MDB_dbi alt1, MDB_dbi alt2)>& change) {
  // Opens the file straight through the engine, bypassing the store, so that the edits reach the
  // tables without the store's checks. The named tables can only be opened because maxdbs is set
  // before mdb_env_open.
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  mdb_env_set_maxdbs(env, 8);
  // MDB_NOSUBDIR: the path names the data file itself, not a directory.
  ASSERT_EQ(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR, 0664), 0);
  MDB_txn* txn = nullptr;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  MDB_dbi records, alt1, alt2;
  ASSERT_EQ(mdb_dbi_open(txn, "records", 0, &records), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "alt1", 0, &alt1), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "alt2", 0, &alt2), 0);
  // The change runs inside this one write transaction, so the commit below lands all of its edits
  // together.
  change(txn, records, alt1, alt2);
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
}

// The MDB_val points at the string's own bytes, so the string must outlive the call that uses it.
MDB_val val(const std::string& s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }

// A stored value (record_format.h): the sequences, then the record in compact form.
std::string stored_form(std::string_view sequences, std::string_view record) {
  // The sequences come first, then the encoded record. In these cases eight zero bytes stand for
  // the single sequence that stored_record(stored, 1) skips.
  std::string v(sequences);
  encode_record(record, v);
  return v;
}

class FileCheckTest : public ::testing::Test {
 protected:
  // Three records: alternate key 1 holds AAA twice (a duplicate) and BBB once, and alternate key 2
  // holds the unique X01..X03.
  FileCheckTest() {
    IndexedFile f(file_, small_attributes());
    EXPECT_EQ(f.open(OpenMode::kOutput), kOk);
    EXPECT_EQ(f.write(small_record("0001", "AAA", "X01", "one")), kOk);
    EXPECT_EQ(f.write(small_record("0002", "AAA", "X02", "two")), kOk);
    EXPECT_EQ(f.write(small_record("0003", "BBB", "X03", "three")), kOk);
    EXPECT_EQ(f.close(), kOk);
  }
  TempDir dir_;
  std::filesystem::path file_ = dir_ / "T.VNL";
};

TEST_F(FileCheckTest, AWholeFileIsWhole) {
  const FileCheck c = check_file(file_);
  EXPECT_TRUE(c.ok()) << c.fault;
  EXPECT_EQ(c.records, 3u);
  IndexedFile f(file_, small_attributes());
  ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
  std::string area = small_record("0002", "", "");
  ASSERT_EQ(f.read(area), kOk);
  // The rewrite changes both alternate keys of 0002 and the erase drops 0001. The second check
  // must then find the moved entries and 2 records.
  EXPECT_EQ(f.rewrite(small_record("0002", "CCC", "X09", "changed")), kOk);
  EXPECT_EQ(f.erase(small_record("0001", "", "")), kOk);
  EXPECT_EQ(f.close(), kOk);
  const FileCheck after = check_file(file_);
  EXPECT_TRUE(after.ok()) << after.fault;
  EXPECT_EQ(after.records, 2u);
}

// Each expected text is the open's own wording, carried in the status 30 fault. The Checker's
// wording never appears here, because the damaged file never gets past its open.
TEST_F(FileCheckTest, EachDisagreementIsNamed) {
  struct Case {
    const char* what;
    std::function<void(MDB_txn*, MDB_dbi, MDB_dbi, MDB_dbi)> change;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"a record one byte short",
       [](MDB_txn* t, MDB_dbi r, MDB_dbi, MDB_dbi) {
         // The record is cut from 20 to 19 bytes before encoding, so the decoded length is 19.
         std::string k = "0002", v = stored_form(std::string(8, '\0'), small_record("0002", "AAA", "X02", "two").substr(0, 19));
         MDB_val kv = val(k), vv = val(v);
         mdb_put(t, r, &kv, &vv, 0);
       },
       "the records table is damaged: record \"0002\" holds 19 bytes, not 20"},
      {"a stored form cut inside a run",
       [](MDB_txn* t, MDB_dbi r, MDB_dbi, MDB_dbi) {
         // The sequence bytes, then a stored form that stops partway, so it cannot be decoded to
         // any length.
         std::string k = "0002", v = std::string(8, '\0') + "\x85";
         MDB_val kv = val(k), vv = val(v);
         mdb_put(t, r, &kv, &vv, 0);
       },
       "the records table is damaged: record \"0002\" is not in the stored form of its format"},
      {"a record under another key",
       [](MDB_txn* t, MDB_dbi r, MDB_dbi, MDB_dbi) {
         std::string k = "0002", v;
         MDB_val kv = val(k), vv;
         mdb_get(t, r, &kv, &vv);
         const std::string stored(static_cast<const char*>(vv.mv_data), vv.mv_size);
         std::string record(20, ' ');
         decode_record(stored_record(stored, 1), record.data(), record.size());
         // The record is re-encoded with its first byte changed and its old sequence kept. Its
         // length stays 20, but its prime key bytes no longer match "0002".
         record[0] = '9';
         v = stored_form(stored_sequence(stored, 0), record);
         vv = val(v);
         mdb_put(t, r, &kv, &vv, 0);
       },
       "the records table is damaged: record \"0002\" lies under another prime key"},
      {"a unique alternate entry lost",
       [](MDB_txn* t, MDB_dbi, MDB_dbi, MDB_dbi a2) {
         std::string k = "X03";
         MDB_val kv = val(k);
         // Dropping X03 leaves alternate key 2 with 2 entries for 3 records.
         mdb_del(t, a2, &kv, nullptr);
       },
       "the table of alternate key 2 is damaged: it disagrees with the records (2 entries for 3 records)"},
      {"an alternate entry too many",
       [](MDB_txn* t, MDB_dbi, MDB_dbi, MDB_dbi a2) {
         std::string k = "X77", v = "0001";
         MDB_val kv = val(k), vv = val(v);
         // A fourth entry, X77 pointing at 0001, while there are still 3 records.
         mdb_put(t, a2, &kv, &vv, 0);
       },
       "the table of alternate key 2 is damaged: it disagrees with the records (4 entries for 3 records)"},
      {"a duplicate entry pointing at another record",
       [](MDB_txn* t, MDB_dbi, MDB_dbi a1, MDB_dbi) {
         MDB_cursor* c;
         mdb_cursor_open(t, a1, &c);
         MDB_val kv, vv;
         mdb_cursor_get(c, &kv, &vv, MDB_FIRST);
         // The first key of alternate key 1 already exists, so mdb_put with no flags replaces its
         // value with 0003. The count stays 3 while one entry names another record.
         std::string k(static_cast<const char*>(kv.mv_data), kv.mv_size), v = "0003";
         mdb_cursor_close(c);
         kv = val(k);
         vv = val(v);
         mdb_put(t, a1, &kv, &vv, 0);
       },
       "the table of alternate key 1 is damaged: it disagrees with the records (3 entries for 3 records, other keys)"},
      {"the last sequence given behind a record's",
       [](MDB_txn* t, MDB_dbi, MDB_dbi, MDB_dbi) {
         MDB_dbi meta;
         mdb_dbi_open(t, "meta", 0, &meta);
         std::string k = "sequence", v(8, '\0');
         // The bytes read big-endian, so 00…01 gives 1, below the sequence 3 that the third record
         // carries.
         v[7] = 1;
         MDB_val kv = val(k), vv = val(v);
         mdb_put(t, meta, &kv, &vv, 0);
       },
       "the records table is damaged: a record's sequence (3) lies beyond the last one given (1)"},
  };
  // Each case edits its own copy in its own directory, so the damage from one case never reaches
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto copy = dir / "T.VNL";
    std::filesystem::copy_file(file_, copy);
    tamper(copy, c.change);
    // The open's check names it (write_check.h): the file does not open.
    EXPECT_EQ(check_file(copy).fault, std::string("does not open (status 30): damaged: ") + c.fault);
  }
}

TEST(FileCheck, AMissingFileDoesNotOpen) {
  TempDir dir;
  // A missing file takes the plain wording: its status, then that status's meaning.
  EXPECT_EQ(check_file(dir / "NONE.VNL").fault, "does not open (status 35: no such file)");
}

}  // namespace
}  // namespace qir::records
