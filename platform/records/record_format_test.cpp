// The stored form of records: every byte comes back as written, through the codec and
// through every way an indexed file reads; a file of the first record format opens
// with "39", and vnl names the reason.
#include "platform/records/record_format.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <lmdb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/records/indexed_file.h"
#include "platform/records/test_support.h"

namespace qir::records {
namespace {

using testing::TempDir;

// Record k of `length` bytes: prime key "K000".."K999" (1-4), alternate key 1 (5-7,
// duplicates) and 2 (8-10, unique), then a body of the given kind.
std::string body_of(const std::string& kind, std::size_t length, int k) {
  std::string b;
  if (kind == "all blanks") b.assign(length, ' ');
  if (kind == "no blanks") {  // no two equal bytes side by side: no run at all
    for (std::size_t i = 0; i < length; ++i) b += static_cast<char>('A' + (i * 7 + k) % 26);
  }
  if (kind == "blanks inside and at the end") {
    b = "ABC" + std::string(40, ' ') + "DEF" + std::string(3, ' ') + "G";
    b.resize(length, ' ');
  }
  if (kind == "NUL bytes") {
    b = std::string(10, '\0') + "X" + std::string(1, '\0') + "YY" + std::string(200, '\0');
    b.resize(length, '\0');
  }
  if (kind == "bytes of 0x80 and above") {
    for (std::size_t i = 0; i < length; ++i) b += static_cast<char>(0x80 + (i / 5 + k) % 128);
  }
  if (kind == "runs at the coded limits") {  // runs of 3, 4, 131, 132 and 263 bytes, literals of 128 and 129
    b = std::string(3, 'a') + "b" + std::string(4, 'c') + "d" + std::string(131, '0') + "e" + std::string(132, '1') +
        "f" + std::string(263, '2');
    for (std::size_t i = 0; i < 257; ++i) b += static_cast<char>('A' + i % 2);
    b.resize(length, '9');
  }
  return b;
}

std::string record_of(const std::string& kind, std::size_t length, int k, int version) {
  std::string r = fmt::format("K{:03d}{:03d}{:03d}", k, 10 * k + version, k + 100 * version);
  r += body_of(kind, length - r.size(), k + version);
  return r;
}

const std::vector<std::string> kKinds = {"all blanks", "no blanks", "blanks inside and at the end", "NUL bytes",
                                         "bytes of 0x80 and above", "runs at the coded limits"};

TEST(RecordFormat, TheCodecGivesBackEveryByte) {
  for (const std::size_t length : {std::size_t{1024}, std::size_t{10000}}) {
    for (const auto& kind : kKinds) {
      const std::string r = record_of(kind, length, 7, 1);
      std::string coded;
      encode_record(r, coded);
      std::string back(length, '?');
      ASSERT_TRUE(decode_record(coded, back.data(), length)) << kind;
      EXPECT_EQ(back, r) << kind;
      if (kind == "all blanks") {
        EXPECT_LT(coded.size(), length / 30) << kind;
      }
      if (kind == "no blanks") {
        EXPECT_LE(coded.size(), length + length / 128 + 1) << kind;
      }
      // A form cut short, or of another length, is refused.
      EXPECT_FALSE(decode_record(std::string_view(coded).substr(0, coded.size() - 1), back.data(), length)) << kind;
      EXPECT_FALSE(decode_record(coded, back.data(), length - 1)) << kind;
    }
  }
}

// Room of `size` bytes that ends where an unreadable page begins: a read or a write
// past its end stops the test with a fault.
class FencedRoom {
 public:
  FencedRoom() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) base_ = nullptr;
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~FencedRoom() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  FencedRoom(const FencedRoom&) = delete;
  FencedRoom& operator=(const FencedRoom&) = delete;
  bool ok() const { return base_ != nullptr; }
  std::size_t capacity() const { return page_; }
  // The last `size` bytes before the fence.
  char* last(std::size_t size) { return base_ + page_ - size; }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

// Literal stretches (no two equal bytes side by side, NULs and bytes >= 0x80 among
// them) and runs of one byte, of every length around the coded limits and the 16-byte
// blocks the decoder copies and fills, one after another and at the record's end. The
// coded form and the record each end at an unreadable page, so that nothing is read
// past the form nor written past the record; a form cut short is still refused.
TEST(RecordFormat, RunsOfEveryLengthAroundTheBlockEdgesComeBackWithinTheirBounds) {
  const std::vector<std::size_t> lengths = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 64, 127, 128, 129, 130, 131, 132, 133, 147};
  auto literal = [](std::size_t n, int seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + static_cast<std::size_t>(seed) * 11) % 256);
    return s;
  };
  // Shapes: literal+run, run+literal, literal+run+literal, run+literal+run.
  std::vector<std::string> records;
  for (std::size_t a : lengths) {
    for (std::size_t b : lengths) {
      records.push_back(literal(a, 1) + std::string(b, ' '));
      records.push_back(std::string(b, '\0') + literal(a, 2));
      for (std::size_t c : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}}) {
        records.push_back(literal(a, 3) + std::string(b, '\xFF') + literal(c, 4));
        records.push_back(std::string(b, 'x') + literal(a, 5) + std::string(c + 3, '0'));
      }
    }
  }
  FencedRoom coded_room, record_room;
  ASSERT_TRUE(coded_room.ok() && record_room.ok());
  for (const std::string& r : records) {
    SCOPED_TRACE(fmt::format("record of {} bytes", r.size()));
    std::string coded;
    encode_record(r, coded);
    ASSERT_LE(coded.size(), coded_room.capacity());
    ASSERT_LE(r.size(), record_room.capacity());
    char* in = coded_room.last(coded.size());
    std::memcpy(in, coded.data(), coded.size());
    char* out = record_room.last(r.size());
    std::memset(out, '?', r.size());
    ASSERT_TRUE(decode_record(std::string_view(in, coded.size()), out, r.size()));
    ASSERT_EQ(std::string(out, r.size()), r);
    ASSERT_EQ(decoded_length(std::string_view(in, coded.size())), r.size());
    // Cut short at its end, or read into a record one byte shorter: refused, with the
    // same fences.
    char* shorter = coded_room.last(coded.size() - 1);
    std::memmove(shorter, in, coded.size() - 1);
    EXPECT_FALSE(decode_record(std::string_view(shorter, coded.size() - 1), out, r.size()));
    if (r.size() > 1) {
      EXPECT_FALSE(decode_record(coded, record_room.last(r.size() - 1), r.size() - 1));
    }
  }
}

// The compact form as its definition gives it, a byte at a time: runs of 4 to 131
// equal bytes taken from the left as they come, literal runs of at most 128 bytes
// between them.
std::string defined_form(std::string_view r) {
  std::string out;
  std::size_t literal = 0;
  auto put_literal = [&](std::size_t end) {
    for (; literal < end;) {
      const std::size_t k = std::min<std::size_t>(128, end - literal);
      out += static_cast<char>(k - 1);
      out.append(r.substr(literal, k));
      literal += k;
    }
  };
  for (std::size_t i = 0; i < r.size();) {
    std::size_t j = i + 1;
    while (j < r.size() && r[j] == r[i] && j - i < 131) ++j;
    if (j - i >= 4) {
      put_literal(i);
      out += static_cast<char>(0x80 + (j - i - 4));
      out += r[i];
      literal = j;
    }
    i = j;
  }
  put_literal(r.size());
  return out;
}

// Files written by every build hold the same bytes for the same record: the encoder
// gives the defined form for records of few distinct bytes (runs of every length,
// broken anywhere), appended behind what the output held, reading nothing past the
// record (which ends at an unreadable page).
TEST(RecordFormat, TheEncoderGivesTheDefinedFormByteForByte) {
  FencedRoom record_room;
  ASSERT_TRUE(record_room.ok());
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = next() % 400;
    const int alphabet = 1 + static_cast<int>(next() % 4);
    const std::size_t stretch = 1 + next() % 150;  // how long a byte tends to repeat
    std::string r;
    char c = ' ';
    for (std::size_t i = 0; i < n; ++i) {
      if (next() % stretch == 0) c = static_cast<char>(" \0\x80\xFF"[next() % static_cast<unsigned>(alphabet)]);
      r += c;
    }
    char* in = record_room.last(r.size());
    std::memcpy(in, r.data(), r.size());
    std::string coded = "head";
    encode_record(std::string_view(in, r.size()), coded);
    ASSERT_EQ(coded, "head" + defined_form(r)) << "record of " << n << " bytes, round " << round;
  }
  for (const auto& kind : kKinds) {
    const std::string r = record_of(kind, 10000, 3, 2);
    std::string coded;
    encode_record(r, coded);
    EXPECT_EQ(coded, defined_form(r)) << kind;
  }
}

// A change needs only the record's first bytes (its alternate keys): they come back
// as written, the rest of the room stays as it was, and a form that is not whole, or
// of a record of another length, is refused as a full decode refuses it.
TEST(RecordFormat, APrefixComesBackAloneFromAWholeFormOnly) {
  for (const auto& kind : kKinds) {
    const std::string r = record_of(kind, 1024, 5, 1);
    std::string coded;
    encode_record(r, coded);
    for (const std::size_t upto : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{131},
                                   std::size_t{132}, std::size_t{1023}, std::size_t{1024}, std::size_t{5000}}) {
      std::string back(1024, '?');
      ASSERT_TRUE(decode_prefix(coded, back.data(), r.size(), upto)) << kind << " " << upto;
      const std::size_t n = std::min(upto, r.size());
      EXPECT_EQ(back.substr(0, n), r.substr(0, n)) << kind << " " << upto;
      EXPECT_EQ(back.substr(n), std::string(r.size() - n, '?')) << kind << " " << upto;
      EXPECT_FALSE(decode_prefix(std::string_view(coded).substr(0, coded.size() - 1), back.data(), r.size(), upto))
          << kind << " " << upto;
      EXPECT_FALSE(decode_prefix(coded, back.data(), r.size() - 1, upto)) << kind << " " << upto;
    }
  }
}

// Every kind of record, at two lengths (the longer past an engine page), is written,
// read by each key and by READ NEXT, rewritten with other alternate keys and read
// again, byte for byte.
TEST(RecordFormat, EveryByteComesBackThroughEveryRead) {
  for (const std::size_t length : {std::size_t{1024}, std::size_t{10000}}) {
    TempDir dir;
    const Attributes a{length, Key{1, 4}, {Key{5, 3, true}, Key{8, 3, false}}};
    const auto file = dir / "BYTES.VNL";
    IndexedFile f(file, a);
    ASSERT_EQ(f.open(OpenMode::kOutput), kOk);
    ASSERT_EQ(f.close(), kOk);
    ASSERT_EQ(f.open(OpenMode::kUpdate), kOk);
    for (int version : {1, 2}) {
      SCOPED_TRACE(fmt::format("length {}, version {}", length, version));
      for (std::size_t k = 0; k < kKinds.size(); ++k) {
        const std::string r = record_of(kKinds[k], length, static_cast<int>(k), version);
        if (version == 1) {
          ASSERT_EQ(f.write(r), kOk) << kKinds[k];
        } else {
          std::string area = r;
          ASSERT_EQ(f.read(area), kOk) << kKinds[k];
          ASSERT_EQ(f.rewrite(r), kOk) << kKinds[k];
        }
      }
      ASSERT_EQ(flush_point(), kOk);
      for (std::size_t k = 0; k < kKinds.size(); ++k) {
        const std::string r = record_of(kKinds[k], length, static_cast<int>(k), version);
        for (int key = 0; key <= 2; ++key) {
          std::string area(length, '#');
          const Key& kk = key == 0 ? a.prime : a.alternates[key - 1];
          area.replace(kk.pos - 1, kk.len, kk.in(r));
          ASSERT_EQ(f.read(area, key), kOk) << kKinds[k] << " by key " << key;
          EXPECT_EQ(area, r) << kKinds[k] << " by key " << key;
        }
      }
      std::string area(length, '\0');
      ASSERT_EQ(f.start(area), kOk);
      for (std::size_t k = 0; k < kKinds.size(); ++k) {
        ASSERT_EQ(f.read_next(area), kOk);
        EXPECT_EQ(area, record_of(kKinds[k], length, static_cast<int>(k), version)) << kKinds[k] << " by READ NEXT";
      }
      EXPECT_EQ(f.read_next(area), kEnd);
    }
  }
}

// A file written in the first record format (records stored as they stand, no format
// in its attributes): made here with the engine itself.
void make_first_format_file(const std::filesystem::path& file) {
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  mdb_env_set_maxdbs(env, 8);
  ASSERT_EQ(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR, 0664), 0);
  MDB_txn* txn = nullptr;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  MDB_dbi meta, records, alt1, alt2;
  ASSERT_EQ(mdb_dbi_open(txn, "meta", MDB_CREATE, &meta), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "records", MDB_CREATE, &records), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "alt1", MDB_CREATE, &alt1), 0);
  ASSERT_EQ(mdb_dbi_open(txn, "alt2", MDB_CREATE, &alt2), 0);
  auto put = [&](MDB_dbi dbi, std::string k, std::string v) {
    MDB_val kv{k.size(), k.data()}, vv{v.size(), v.data()};
    ASSERT_EQ(mdb_put(txn, dbi, &kv, &vv, 0), 0);
  };
  put(meta, "attributes", "L20 P1:4 A5:3:D A8:3:U");
  const std::string seq("\0\0\0\0\0\0\0\1", 8);
  put(records, "0001", testing::small_record("0001", "AAA", "X01", "old") + seq);
  put(alt1, "AAA" + seq, "0001");
  put(alt2, "X01", "0001");
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
}

TEST(RecordFormat, AFileOfTheFirstFormatOpensWith39AndVnlNamesTheReason) {
  TempDir dir;
  const auto file = dir / "OLD.VNL";
  make_first_format_file(file);
  const auto size = std::filesystem::file_size(file);
  for (OpenMode m : {OpenMode::kInput, OpenMode::kUpdate, OpenMode::kOutput, OpenMode::kExtend}) {
    IndexedFile f(file, testing::small_attributes());
    EXPECT_EQ(f.open(m), kAttributes);
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(std::filesystem::file_size(file), size);
  Attributes a;
  std::string why;
  EXPECT_EQ(read_attributes(file, a, &why), kAttributes);
  EXPECT_NE(why.find("record format 1"), std::string::npos) << why;

  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    ::close(err[0]);
    execl(testing::vnl_path().c_str(), "vnl", "dump", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(err[1]);
  std::string said;
  char c;
  while (::read(err[0], &c, 1) == 1) said += c;
  ::close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(said.find("status 39: record format 1, and this program reads format 2"), std::string::npos) << said;
}

}  // namespace
}  // namespace qir::records
