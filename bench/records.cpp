// Record-file benchmark, measured against the disk and the engine in the same run.
//
//   bench_records [--records N] [--dir FOLDER] [--records-like product|sparse]
//
// Records (N of them, default 100,000, written and changed in random key order):
//   product  (default) the product file's own 943-byte records and keys (a 6-byte
//            prime key, four alternate keys with duplicates), every field that the
//            catalogue import carries filled with varied values, built as the import
//            builds them;
//   sparse   943-byte records blank after byte 80: a 6-byte prime key, a 40-byte
//            alternate key with duplicates and a 14-byte unique one.
//
// It prints, in one run:
//   - the disk's sync latency: the median of 100 fdatasync calls after a 4 KiB write;
//   - the record-file phases, synced as the programs run, in records per second of
//     elapsed time and per second of this process's CPU time: insert (read by key that
//     misses, then write), update (locked read by key, then rewrite with the record's
//     new image: the record as read, changed as the catalogue import changes it), scan
//     (START at the lowest key, READ NEXT to the end; input mode, and once more in
//     update mode, where every read locks), range (N/10 times START and five READ
//     NEXT); and the bytes each phase wrote to the disk per record (/proc/self/io).
//     Insert and update take records and images built before they are timed (as the
//     peer takes its images), so that they measure the record files and not the making
//     of records;
//   - the ISAM peer beside insert and update: the same records in the same order
//     through GnuCOBOL's indexed files (bench/isam_peer.cob, when built), in a process
//     of its own, with its records per second and bytes written per record;
//   - the engine's synced ceiling: the same insert and update through raw LMDB, with
//     the same records, alternate keys, group size (30,000 changes or 200 ms) and
//     durability (data synced at each group, everything at the end), without locks or
//     statuses; and each phase's share of it;
//   - scan-new: the scan once more by a new process (a program that opens the file
//     after another one wrote it: every page touched for the first time), beside the
//     engine's ceiling for it, raw LMDB walking the same file's record table on a map of
//     its own, copying each stored value out;
//   - the check of the whole file, pages and records (write_check.h), that a program's
//     first open makes (unless the file is as its last writer left it) and the first
//     change of each open, beside the update phase; and a new program's first open of
//     the file, with the check skipped and with it walking;
//   - how long a program that meets "99" waits for the change of a busy writer (another
//     process rewriting records without a pause): median and longest of 50 waits;
//   - the file's size.
#include <fcntl.h>
#include <fmt/format.h>
#include <lmdb.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/record_kinds.h"
#include "catalogue/test_support.h"
#include "platform/records/indexed_file.h"
#include "platform/records/store.h"
#include "bench/write_check_timing.h"

namespace {

using namespace qir::records;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "bench_records: {}\n", what);
  std::exit(1);
}

void check(const char* what, Status got, Status want = kOk) {
  if (!(got == want)) fail(fmt::format("{}: status {}", what, got.str()));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bytes this process has caused to be written to the disk so far (write_bytes of
// /proc/self/io: pages it dirtied, whenever the kernel writes them); 0 where the system
// does not tell.
std::uint64_t disk_bytes_written() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  char line[256];
  unsigned long long bytes = 0;
  while (std::fgets(line, sizeof line, io) != nullptr)
    if (std::sscanf(line, "write_bytes: %llu", &bytes) == 1) break;
  std::fclose(io);
  return bytes;
}

// The CPU time this process has used so far (user and system), in seconds: on a shared
// machine a phase's CPU time varies far less than its elapsed time.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- The records.

// A small deterministic generator, so that every run writes the same records.
class Varied {
 public:
  explicit Varied(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 17;
  }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + next() % 10);
    return s;
  }
  template <std::size_t K>
  const char* pick(const char* const (&words)[K]) { return words[next() % K]; }
  // A text line of words, up to `width` characters.
  std::string words(std::size_t width) {
    static const char* const kWords[] = {
        "ARROZ", "FEIJAO", "CARIOCA", "TIPO 1", "INTEGRAL", "PARBOILIZADO", "OLEO", "SOJA", "MILHO", "CAFE",
        "TORRADO", "MOIDO", "ACUCAR", "CRISTAL", "REFINADO", "LEITE", "UHT", "DESNATADO", "BISCOITO", "RECHEADO",
        "CHOCOLATE", "MORANGO", "SABAO", "PO", "LIQUIDO", "DETERGENTE", "NEUTRO", "LIMAO", "PACOTE", "CAIXA",
        "GARRAFA", "LATA", "500G", "1KG", "5KG", "900ML", "1L", "2L", "12X1", "FARDO"};
    std::string s = pick(kWords);
    for (std::string w = pick(kWords); s.size() + 1 + w.size() <= width; w = pick(kWords)) s += " " + w;
    s.resize(width, ' ');
    return s;
  }
  // A decimal as the catalogue sends it: integer digits, a comma, decimal digits.
  std::string number(int integers, int decimals, int significant) {
    std::string s = std::string(integers - significant, '0') + digits(significant);
    return s + "," + digits(decimals);
  }

 private:
  std::uint64_t state_;
};

const qir::catalogue::RecordKind& product_kind() {
  for (const auto& k : qir::catalogue::record_kinds())
    if (k.tag == "PRODUTO") return k;
  fail("no PRODUTO record kind");
}

// Product `code` in version `version`, as the catalogue import builds it from a body
// whose every field is filled; versions differ in their prices and values.
std::string product_record(int code, int version) {
  Varied v(static_cast<std::uint64_t>(code));
  const std::string c = fmt::format("{:06d}", code);
  const std::string ean = "789" + v.digits(10), dun = "1789" + v.digits(10);
  const std::string d1 = v.words(40), d2 = v.words(40), d3 = v.words(40);
  static const char* const kUnits[] = {"UN", "KG", "CX", "LT", "PC", "FD"};
  const std::string unit = v.pick(kUnits), t1 = v.digits(3), t2 = v.digits(3), t3 = v.digits(3), t4 = v.digits(3);
  const std::string ncm = v.digits(8), cst = v.digits(2), origin = v.digits(1);
  Varied p(static_cast<std::uint64_t>(code) * 1000 + static_cast<std::uint64_t>(version));
  const std::string body = qir::catalogue::testing::place(
      336, {{1, c},           {7, ean},         {25, dun},         {43, d1},       {83, d2},
            {123, d3},        {163, unit},      {165, t1},         {168, t2},      {171, t3},
            {174, t4},        {177, p.number(7, 4, 3)},            {189, p.number(7, 4, 2)},
            {201, p.pick({"S", "N"})},          {202, p.pick({"S", "N"})},         {203, origin},
            {204, cst},       {206, p.number(2, 2, 2)},            {211, p.number(2, 2, 1)},
            {216, p.number(2, 2, 1)},           {221, v.digits(2)}, {223, v.digits(3)}, {226, ncm},
            {234, v.pick({"  ", "01", "02"})},  {236, p.number(7, 2, 4)},          {246, p.number(7, 2, 4)},
            {256, p.number(7, 2, 3)},           {266, p.number(7, 2, 3)},          {276, p.number(7, 3, 4)},
            {287, p.number(7, 3, 4)},           {298, p.pick({"S", "N"})},         {299, p.pick({"S", "N"})},
            {300, v.digits(7)},                 {307, p.number(7, 2, 4)},          {317, p.number(7, 2, 3)},
            {327, p.number(7, 2, 3)}});
  const auto& kind = product_kind();
  std::string r = qir::catalogue::build_record(kind, body);
  kind.derive(r, qir::catalogue::ImportOptions{});
  return r;
}

// The sparse record: blank after byte 80.
std::string sparse_record(int code, int version) {
  std::string r(943, ' ');
  r.replace(0, 6, fmt::format("{:06d}", code));
  r.replace(6, 40, fmt::format("{:<40}", fmt::format("PRODUTO GRUPO {:04d}", code % 997)));
  r.replace(46, 14, fmt::format("{:014d}", 7890000000000LL + code));
  r.replace(60, 20, fmt::format("{:020d}", version));
  return r;
}

struct Records {
  const char* name;
  Attributes attributes;
  std::function<std::string(int code, int version)> make;
  // Changes a record read back into version 2 (`fresh`, as make gives it), as its
  // update does.
  std::function<void(std::string& area, const std::string& fresh)> change;
};

// The records that a phase applies, in its order, built before it is timed (as the
// peer's images are): a phase measures the record files, not the making of records.
std::vector<std::string> versions(const Records& r, const std::vector<int>& order, int version) {
  std::vector<std::string> out;
  out.reserve(order.size());
  for (int code : order) out.push_back(r.make(code, version));
  return out;
}

Records product_records() {
  return {"product", qir::catalogue::layout_of(qir::catalogue::WorkFile::kProduto).attributes, product_record,
          [](std::string& area, const std::string& fresh) {
            // The import's update: the catalogue's fields of the new version, the store's kept.
            for (const auto& f : product_kind().owned) f.copy(area, f.in(fresh));
            product_kind().derive(area, qir::catalogue::ImportOptions{});
          }};
}

Records sparse_records() {
  return {"sparse", Attributes{943, Key{1, 6}, {Key{7, 40, true}, Key{47, 14, false}}}, sparse_record,
          [](std::string& area, const std::string& fresh) { area.replace(60, 20, fresh, 60, 20); }};
}

// ---- The disk.

// The median of 100 fdatasync calls, each after a 4 KiB write, in `dir`.
double sync_latency_ms(const std::filesystem::path& dir) {
  const auto path = dir / "SYNC.TMP";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(fmt::format("cannot write in {}", dir.string()));
  std::string page(4096, 'x');
  std::vector<double> ms;
  for (int i = 0; i < 100; ++i) {
    page[0] = static_cast<char>('a' + i % 26);
    if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size())) fail("sync test: write");
    const auto t0 = Clock::now();
    if (::fdatasync(fd) != 0) fail("sync test: fdatasync");
    ms.push_back(seconds(Clock::now() - t0) * 1000);
  }
  ::close(fd);
  std::filesystem::remove(path);
  std::nth_element(ms.begin(), ms.begin() + 50, ms.end());
  return ms[50];
}

// ---- The engine's ceiling: the same work through raw LMDB.

class RawEngine {
 public:
  RawEngine(const std::filesystem::path& file, const Attributes& a) : attrs_(a) {
    auto ok = [](int rc, const char* what) {
      if (rc != 0) fail(fmt::format("raw LMDB: {}: {}", what, mdb_strerror(rc)));
    };
    ok(mdb_env_create(&env_), "create");
    mdb_env_set_maxdbs(env_, 8);
    mdb_env_set_mapsize(env_, std::size_t{64} << 30);
    ok(mdb_env_open(env_, file.c_str(), MDB_NOSUBDIR | MDB_NOTLS | MDB_NOMETASYNC, 0644), "open");
    MDB_txn* txn = nullptr;
    ok(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    ok(mdb_dbi_open(txn, "records", MDB_CREATE, &records_), "records");
    for (std::size_t i = 0; i < a.alternates.size(); ++i)
      ok(mdb_dbi_open(txn, fmt::format("alt{}", i + 1).c_str(), MDB_CREATE, &alts_[i]), "alternate");
    ok(mdb_txn_commit(txn), "commit");
  }
  ~RawEngine() { mdb_env_close(env_); }

  // Read that misses, then the record and its alternate keys put.
  void insert(const std::string& record) {
    MDB_txn* txn = group();
    MDB_val pk = val(attrs_.prime.in(record)), v;
    if (mdb_get(txn, records_, &pk, &v) != MDB_NOTFOUND) fail("raw LMDB: the key exists");
    std::string stored = record;
    for (std::size_t i = 0; i < attrs_.alternates.size(); ++i) {
      const Key& k = attrs_.alternates[i];
      std::string ak(k.in(record));
      if (k.duplicates) {
        const std::string seq = sequence(++sequence_);
        ak += seq;
        stored += seq;
      }
      MDB_val akv = val(ak);
      if (mdb_put(txn, alts_[i], &akv, &pk, MDB_NOOVERWRITE) != 0) fail("raw LMDB: alternate put");
    }
    MDB_val sv = val(stored);
    if (mdb_put(txn, records_, &pk, &sv, MDB_NOOVERWRITE) != 0) fail("raw LMDB: put");
    changed();
  }

  // Read, then the record's new image put (alternate keys unchanged).
  void update(std::string& area, const std::string& image) {
    MDB_txn* txn = group();
    MDB_val pk = val(attrs_.prime.in(area)), v;
    if (mdb_get(txn, records_, &pk, &v) != 0) fail("raw LMDB: no record");
    std::string stored(static_cast<const char*>(v.mv_data), v.mv_size);
    area.assign(stored, 0, attrs_.record_length);
    stored.replace(0, attrs_.record_length, image);
    MDB_val sv = val(stored);
    if (mdb_put(txn, records_, &pk, &sv, 0) != 0) fail("raw LMDB: put");
    changed();
  }

  // The last group committed and everything synced.
  void flush() {
    commit();
    if (mdb_env_sync(env_, 1) != 0) fail("raw LMDB: sync");
  }

 private:
  static MDB_val val(std::string_view s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }
  static std::string sequence(std::uint64_t n) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(n >> (56 - 8 * i));
    return s;
  }
  MDB_txn* group() {
    if (txn_ != nullptr && Clock::now() - start_ >= Store::kGroupAge) commit();
    if (txn_ == nullptr) {
      if (mdb_txn_begin(env_, nullptr, 0, &txn_) != 0) fail("raw LMDB: begin");
      start_ = Clock::now();
      changes_ = 0;
    }
    return txn_;
  }
  void changed() {
    if (++changes_ >= Store::kGroupChanges) commit();
  }
  void commit() {
    if (txn_ == nullptr) return;
    if (mdb_txn_commit(txn_) != 0) fail("raw LMDB: commit");
    txn_ = nullptr;
  }

  Attributes attrs_;
  MDB_env* env_ = nullptr;
  MDB_dbi records_ = 0, alts_[4] = {};
  MDB_txn* txn_ = nullptr;
  Clock::time_point start_;
  std::size_t changes_ = 0;
  std::uint64_t sequence_ = 0;
};

// ---- The phases.

struct Row {
  const char* phase;
  std::size_t ops;
  double seconds;
  double cpu;          // CPU seconds of this process in the phase
  std::uint64_t written = 0;  // bytes written to the disk in the phase
  double ceiling = 0;  // records per second of the raw engine, 0 when not measured
  double rate() const { return static_cast<double>(ops) / seconds; }
};

void print_row(const Row& r) {
  fmt::print("{:<9} {:>8} {:>9.3f} s {:>11.0f} {:>11.0f} {:>9.0f}", r.phase, r.ops, r.seconds, r.rate(),
             static_cast<double>(r.ops) / std::max(r.cpu, 1e-6),
             static_cast<double>(r.written) / static_cast<double>(std::max<std::size_t>(r.ops, 1)));
  if (r.ceiling > 0) fmt::print(" {:>11.0f} {:>6.0f}%", r.ceiling, 100 * r.rate() / r.ceiling);
  fmt::print("\n");
}

// ---- The ISAM peer: GnuCOBOL's indexed files (bench/isam_peer.cob), beside this program.

struct PeerRun {
  bool ran = false;
  double seconds = 0;
  std::uint64_t written = 0;  // bytes the peer caused to be written to the disk
};

std::filesystem::path peer_program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "isam_peer";
}

// The peer applies `images` (943-byte records, in order) to its file `file` in `mode`
// ("insert" or "update"), in a process of its own; its time and its disk writes.
PeerRun run_peer(const char* mode, const std::filesystem::path& file, const std::vector<std::string>& images,
                 const std::filesystem::path& dir) {
  PeerRun out;
  const auto program = peer_program();
  if (!std::filesystem::exists(program)) return out;
  const auto list = dir / "PEER.IMAGES";
  {
    std::string bytes;
    for (const auto& i : images) bytes += i;
    const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("peer images");
    ::close(fd);
  }
  const auto t0 = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), "isam_peer", mode, file.c_str(), list.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(fmt::format("the ISAM peer's {} failed", mode));
  out.seconds = seconds(Clock::now() - t0);
  out.written = static_cast<std::uint64_t>(usage.ru_oublock) * 512;
  out.ran = true;
  std::filesystem::remove(list);
  return out;
}

void print_peer(const char* phase, const PeerRun& peer, const Row& ours) {
  if (!peer.ran) return;
  const double n = static_cast<double>(ours.ops);
  fmt::print("{:<9} {:>8} {:>9.3f} s {:>11.0f} {:>11} {:>9.0f}   the record files: {:.2f}x the peer's records/s\n",
             phase, ours.ops, peer.seconds, n / peer.seconds, "", static_cast<double>(peer.written) / n,
             ours.rate() / (n / peer.seconds));
}

// `records`: the records to insert, in order.
Row insert_phase(const std::filesystem::path& file, const Records& r, const std::vector<std::string>& records) {
  IndexedFile f(file, r.attributes);
  check("open update", f.open(OpenMode::kUpdate));
  std::string area;
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  const std::uint64_t w0 = disk_bytes_written();
  for (const std::string& record : records) {
    area = record;
    check("read (miss)", f.read(area), kNotFound);
    check("write", f.write(record));
  }
  check("close", f.close());
  return {"insert", records.size(), seconds(Clock::now() - t0), cpu_seconds() - c0, disk_bytes_written() - w0};
}

// The record's prime key from `fresh` into the record area.
void key_from(std::string& area, const Records& r, const std::string& fresh) {
  const Key& k = r.attributes.prime;
  area.replace(k.pos - 1, k.len, fresh, k.pos - 1, k.len);
}

// `images`: the new image of each record to update, in order (the record as read,
// changed as its update changes it), as the peer takes them: a locked read by key, then
// a rewrite with the image.
Row update_phase(const std::filesystem::path& file, const Records& r, const std::vector<std::string>& images) {
  IndexedFile f(file, r.attributes);
  check("open update", f.open(OpenMode::kUpdate));
  std::string area(r.attributes.record_length, ' ');
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  const std::uint64_t w0 = disk_bytes_written();
  for (const std::string& image : images) {
    key_from(area, r, image);
    check("read", f.read(area));
    check("rewrite", f.rewrite(image));
  }
  check("close", f.close());
  return {"update", images.size(), seconds(Clock::now() - t0), cpu_seconds() - c0, disk_bytes_written() - w0};
}

double raw_insert(const std::filesystem::path& file, const Records& r, const std::vector<std::string>& records) {
  RawEngine e(file, r.attributes);
  const auto t0 = Clock::now();
  for (const std::string& record : records) e.insert(record);
  e.flush();
  return static_cast<double>(records.size()) / seconds(Clock::now() - t0);
}

double raw_update(const std::filesystem::path& file, const Records& r, const std::vector<std::string>& images) {
  RawEngine e(file, r.attributes);
  std::string area(r.attributes.record_length, ' ');
  const auto t0 = Clock::now();
  for (const std::string& image : images) {
    key_from(area, r, image);
    e.update(area, image);
  }
  e.flush();
  return static_cast<double>(images.size()) / seconds(Clock::now() - t0);
}

// START at the lowest key and READ NEXT to the end (in input mode it must read every record).
Row scan_phase(const std::filesystem::path& file, const Records& r, OpenMode mode, const char* phase, std::size_t n) {
  IndexedFile f(file, r.attributes);
  check("open", f.open(mode));
  std::string area(r.attributes.record_length, '\0');
  std::size_t count = 0;
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  const std::uint64_t w0 = disk_bytes_written();
  check("start", f.start(area));
  Status st;
  while ((st = f.read_next(area)).ok()) ++count;
  const double took = seconds(Clock::now() - t0), cpu = cpu_seconds() - c0;
  check("read next", st, kEnd);
  if (mode == OpenMode::kInput && count != n) fail("the scan missed records");
  check("close", f.close());
  return {phase, count, took, cpu, disk_bytes_written() - w0};
}

// Runs `phase` in a new process (fork: its record files start afresh, with a map of
// their own) and gives back its row: a program that opens the file after another one
// wrote it, whose every page is touched for the first time.
Row in_new_process(const std::function<Row()>& phase) {
  int out[2];
  if (pipe(out) != 0) fail("pipe");
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    ::close(out[0]);
    const Row r = phase();
    const double got[3] = {static_cast<double>(r.ops), r.seconds, r.cpu};
    _exit(::write(out[1], got, sizeof got) == static_cast<ssize_t>(sizeof got) ? 0 : 1);
  }
  ::close(out[1]);
  double got[3] = {};
  const bool whole = ::read(out[0], got, sizeof got) == static_cast<ssize_t>(sizeof got);
  ::close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the phase in a new process failed");
  return {"", static_cast<std::size_t>(got[0]), got[1], got[2]};
}

// The engine's ceiling for a scan: raw LMDB walks the same file's record table on a
// map of its own (read only), MDB_NEXT to the end, each stored value copied out; no
// decoding, no statuses, no record area.
Row raw_walk(const std::filesystem::path& file) {
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi records = 0;
  MDB_cursor* cursor = nullptr;
  auto ok = [](int rc, const char* what) {
    if (rc != 0) fail(fmt::format("raw LMDB walk: {}: {}", what, mdb_strerror(rc)));
  };
  ok(mdb_env_create(&env), "create");
  mdb_env_set_maxdbs(env, 8);
  mdb_env_set_mapsize(env, std::size_t{64} << 30);
  ok(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR | MDB_RDONLY | MDB_NOLOCK | MDB_NOTLS, 0644), "open");
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  ok(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
  ok(mdb_dbi_open(txn, "records", 0, &records), "records");
  ok(mdb_cursor_open(txn, records, &cursor), "cursor");
  std::string copy;
  std::size_t count = 0;
  MDB_val k, v;
  while (mdb_cursor_get(cursor, &k, &v, MDB_NEXT) == 0) {
    copy.assign(static_cast<const char*>(v.mv_data), v.mv_size);
    ++count;
  }
  const double took = seconds(Clock::now() - t0), cpu = cpu_seconds() - c0;
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  mdb_env_close(env);
  return {"", count, took, cpu};
}

// For N/10 keys, START and five READ NEXT.
Row range_phase(const std::filesystem::path& file, const Records& r, const std::vector<int>& order) {
  IndexedFile f(file, r.attributes);
  check("open input", f.open(OpenMode::kInput));
  std::string area(r.attributes.record_length, ' ');
  std::size_t ops = 0;
  const std::size_t starts = std::max<std::size_t>(1, order.size() / 10);
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  const std::uint64_t w0 = disk_bytes_written();
  for (std::size_t i = 0; i < starts; ++i) {
    area.replace(r.attributes.prime.pos - 1, r.attributes.prime.len, fmt::format("{:06d}", order[i]));
    check("start", f.start(area));
    ++ops;
    for (int j = 0; j < 5; ++j) {
      const Status st = f.read_next(area);
      if (st == kEnd) break;
      check("read next", st);
      ++ops;
    }
  }
  const double took = seconds(Clock::now() - t0), cpu = cpu_seconds() - c0;
  check("close", f.close());
  return {"range", ops, took, cpu, disk_bytes_written() - w0};
}

// How long a program that meets "99" waits for a busy writer's change: a child process
// reads and rewrites the first 1,000 records over and over, without a pause; this
// process reads with lock one of them 50 times, waiting out "99" as the store system
// does (a flush point and a short sleep). Median and longest wait in milliseconds,
// from the first "99" to the read.
std::pair<double, double> contention_ms(const std::filesystem::path& file, const Records& r, int n) {
  const int busy = std::min(n, 1000);
  int stop[2];
  if (pipe(stop) != 0) fail("pipe");
  const pid_t child = fork();
  if (child == 0) {
    ::close(stop[1]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    IndexedFile f(file, r.attributes);
    if (!f.open(OpenMode::kUpdate).ok()) _exit(1);
    std::string area(r.attributes.record_length, ' ');
    for (char c; ::read(stop[0], &c, 1) != 0;) {
      for (int code = 0; code < busy; ++code) {
        area.replace(r.attributes.prime.pos - 1, r.attributes.prime.len, fmt::format("{:06d}", code));
        if (f.read(area).ok()) f.rewrite(area);  // "99" while the other one holds it
      }
    }
    f.close();
    _exit(0);
  }
  ::close(stop[0]);
  IndexedFile f(file, r.attributes);
  check("open update", f.open(OpenMode::kUpdate));
  std::string area(r.attributes.record_length, ' ');
  std::vector<double> waits;
  std::mt19937 rng(7);
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (waits.size() < 50 && Clock::now() < give_up) {
    usleep(20000);
    area.replace(r.attributes.prime.pos - 1, r.attributes.prime.len,
                 fmt::format("{:06d}", static_cast<int>(rng() % static_cast<unsigned>(busy))));
    std::optional<Clock::time_point> first_99;
    Status st;
    while ((st = f.read(area)) == kLocked) {
      if (!first_99) first_99 = Clock::now();
      flush_point();
      usleep(50);
    }
    check("read (contention)", st);
    f.release();
    if (first_99) waits.push_back(seconds(Clock::now() - *first_99) * 1000);
  }
  check("close", f.close());
  ::close(stop[1]);
  int status = 0;
  waitpid(child, &status, 0);
  if (waits.empty()) return {0, 0};
  std::sort(waits.begin(), waits.end());
  return {waits[waits.size() / 2], waits.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100000;
  std::filesystem::path dir;
  std::string like = "product";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--records" || a == "-n") && i + 1 < argc) {
      n = std::atoi(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--records-like" && i + 1 < argc) {
      like = argv[++i];
    } else {
      fmt::print(stderr, "usage: bench_records [--records N] [--dir FOLDER] [--records-like product|sparse]\n");
      return 2;
    }
  }
  if (n <= 0 || n > 999999) {
    fmt::print(stderr, "bench_records: N must be 1..999999\n");
    return 2;
  }
  if (like != "product" && like != "sparse") {
    fmt::print(stderr, "bench_records: --records-like is product or sparse, not {}\n", like);
    return 2;
  }
  std::error_code ec;
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    fmt::print(stderr, "bench_records: --dir {}: no such folder (give an existing folder on the disk to measure)\n",
               dir.string());
    return 2;
  }
  const bool own_dir = dir.empty();
  if (own_dir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qir-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  const Records records = like == "product" ? product_records() : sparse_records();
  const auto file = dir / "PRODUTO.VNL", raw = dir / "CEILING.MDB";
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 rng(42);
  std::shuffle(order.begin(), order.end(), rng);
  {
    IndexedFile f(file, records.attributes);
    check("create", f.open(OpenMode::kOutput));
    check("close", f.close());
  }

  fmt::print("bench_records: N = {}, {} records ({} bytes, {} alternate keys), random key order, in {}\n", n,
             records.name, records.attributes.record_length, records.attributes.alternates.size(), dir.string());
  fmt::print("disk sync latency (fdatasync after a 4 KiB write, median of 100): {:.2f} ms\n", sync_latency_ms(dir));
  fmt::print("{:<9} {:>8} {:>11} {:>11} {:>11} {:>9} {:>11} {:>7}\n", "phase", "records", "time", "records/s",
             "per cpu-s", "B/record", "ceiling/s", "share");
  std::vector<std::string> images = versions(records, order, 1);
  Row insert = insert_phase(file, records, images);
  insert.ceiling = raw_insert(raw, records, images);
  print_row(insert);
  const auto peer_file = dir / "PEER.DAT";
  print_peer("peer-ins", run_peer("insert", peer_file, images, dir), insert);
  std::shuffle(order.begin(), order.end(), rng);
  // The update's images: each record as stored, changed into version 2 as its update does.
  const std::vector<std::string> changes = versions(records, order, 2);
  images = versions(records, order, 1);
  for (std::size_t i = 0; i < images.size(); ++i) records.change(images[i], changes[i]);
  Row update = update_phase(file, records, images);
  update.ceiling = raw_update(raw, records, images);
  print_row(update);
  print_peer("peer-upd", run_peer("update", peer_file, images, dir), update);
  print_row(scan_phase(file, records, OpenMode::kInput, "scan", order.size()));
  print_row(scan_phase(file, records, OpenMode::kUpdate, "scan-upd", order.size()));
  std::shuffle(order.begin(), order.end(), rng);
  print_row(range_phase(file, records, order));
  // Last of the phases: after a fork this process's own pages cost a first touch again.
  Row fresh = in_new_process([&] { return scan_phase(file, records, OpenMode::kInput, "", order.size()); });
  fresh.phase = "scan-new";
  fresh.ceiling = in_new_process([&] { return raw_walk(file); }).rate();
  print_row(fresh);
  std::string fault;
  const double checked = qir::bench::write_check_seconds(file, fault);
  if (!fault.empty()) fail("the check of the file: " + fault);
  fmt::print("check of the file (pages and records; at a program's first open and an open's first change): {:.3f} s, "
             "{:.1f}% of the update phase\n",
             checked, 100 * checked / update.seconds);
  const double noted = qir::bench::first_open_seconds(file, records.attributes, true);
  const double walked = qir::bench::first_open_seconds(file, records.attributes, false);
  if (noted < 0 || walked < 0) fail("the file did not open in a new program");
  fmt::print("a new program's first open: {:.2f} ms as its last writer left it (no walk), {:.3f} s walked\n",
             1000 * noted, walked);
  const auto [median, longest] = contention_ms(file, records, n);
  fmt::print("wait for a busy writer's change after \"99\": median {:.2f} ms, longest {:.2f} ms (50 waits)\n", median,
             longest);
  fmt::print("file size {:.1f} MiB ({} bytes)\n", static_cast<double>(std::filesystem::file_size(file)) / (1 << 20),
             std::filesystem::file_size(file));
  if (own_dir) std::filesystem::remove_all(dir);
  return 0;
}
