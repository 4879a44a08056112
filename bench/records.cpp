// Record-file benchmark: a product-like file of 943-byte records with a 6-byte prime
// key, a 40-byte alternate key with duplicates and a 14-byte unique alternate key,
// with group commit and synced data as the programs use it.
//
//   bench_records [--records N] [--dir FOLDER]
//
// Phases, each in random key order: insert (read by key that misses, then write),
// update (locked read by key, change, rewrite), scan (START at the lowest key, READ
// NEXT to the end; input mode, and once more in update mode, where every read locks),
// range (N/10 times START and five READ NEXT; input mode). Prints records per second
// for each phase and the file's size.
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/records/indexed_file.h"

namespace {

using namespace qir::records;
using Clock = std::chrono::steady_clock;

const Attributes kProduct{943, Key{1, 6}, {Key{7, 40, true}, Key{47, 14, false}}};

std::string record_for(int code, int version) {
  std::string r(943, ' ');
  r.replace(0, 6, fmt::format("{:06d}", code));
  r.replace(6, 40, fmt::format("{:<40}", fmt::format("PRODUTO GRUPO {:04d}", code % 997)));
  r.replace(46, 14, fmt::format("{:014d}", 7890000000000LL + code));
  r.replace(60, 20, fmt::format("{:020d}", version));
  return r;
}

void fail(const char* what, Status st) {
  fmt::print(stderr, "bench_records: {}: status {}\n", what, st.str());
  std::exit(1);
}

void check(const char* what, Status got, Status want = kOk) {
  if (!(got == want)) fail(what, got);
}

void report(const char* phase, std::size_t ops, Clock::duration took) {
  const double s = std::chrono::duration<double>(took).count();
  fmt::print("{:<8} {:>10} ops {:>8.3f} s {:>12.0f} rec/s\n", phase, ops, s, static_cast<double>(ops) / s);
}

}  // namespace

int main(int argc, char** argv) {
  int n = 100000;
  std::filesystem::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--records" || a == "-n") && i + 1 < argc) {
      n = std::atoi(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      fmt::print(stderr, "usage: bench_records [--records N] [--dir FOLDER]\n");
      return 2;
    }
  }
  if (n <= 0 || n > 999999) {
    fmt::print(stderr, "bench_records: N must be 1..999999\n");
    return 2;
  }
  const bool own_dir = dir.empty();
  if (own_dir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qir-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  const auto file = dir / "PRODUTO.VNL";
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 rng(42);
  std::shuffle(order.begin(), order.end(), rng);

  {
    IndexedFile f(file, kProduct);
    check("create", f.open(OpenMode::kOutput));
    check("close", f.close());
  }
  fmt::print("bench_records: N = {}, file {}\n", n, file.string());

  // Insert: read by key that misses, then write.
  {
    IndexedFile f(file, kProduct);
    check("open update", f.open(OpenMode::kUpdate));
    std::string area;
    const auto t0 = Clock::now();
    for (int code : order) {
      area = record_for(code, 0);
      check("read (miss)", f.read(area), kNotFound);
      check("write", f.write(record_for(code, 1)));
    }
    check("close", f.close());
    report("insert", order.size(), Clock::now() - t0);
  }

  // Update: locked read by key, change, rewrite.
  std::shuffle(order.begin(), order.end(), rng);
  {
    IndexedFile f(file, kProduct);
    check("open update", f.open(OpenMode::kUpdate));
    std::string area(943, ' ');
    const auto t0 = Clock::now();
    for (int code : order) {
      area.replace(0, 6, fmt::format("{:06d}", code));
      check("read", f.read(area));
      area.replace(60, 20, fmt::format("{:020d}", 2));
      check("rewrite", f.rewrite(area));
    }
    check("close", f.close());
    report("update", order.size(), Clock::now() - t0);
  }

  // Scan: START at the lowest key, READ NEXT to the end (in input mode it must read
  // every record).
  auto scan = [&](OpenMode mode, const char* opening, const char* phase) {
    IndexedFile f(file, kProduct);
    check(opening, f.open(mode));
    std::string area(943, '\0');
    std::size_t count = 0;
    const auto t0 = Clock::now();
    check("start", f.start(area));
    Status st;
    while ((st = f.read_next(area)).ok()) ++count;
    const auto took = Clock::now() - t0;
    check("read next", st, kEnd);
    if (mode == OpenMode::kInput && count != order.size()) fail("scan count", kIoError);
    report(phase, count, took);
    check("close", f.close());
  };
  scan(OpenMode::kInput, "open input", "scan");
  // The same scan in update mode, where each READ NEXT locks its record (for comparison).
  scan(OpenMode::kUpdate, "open update", "scan-upd");

  // Range: for N/10 keys, START and five READ NEXT.
  std::shuffle(order.begin(), order.end(), rng);
  {
    IndexedFile f(file, kProduct);
    check("open input", f.open(OpenMode::kInput));
    std::string area(943, ' ');
    std::size_t ops = 0;
    const std::size_t starts = std::max<std::size_t>(1, order.size() / 10);
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < starts; ++i) {
      area.replace(0, 6, fmt::format("{:06d}", order[i]));
      check("start", f.start(area));
      ++ops;
      for (int j = 0; j < 5; ++j) {
        Status st = f.read_next(area);
        if (st == kEnd) break;
        check("read next", st);
        ++ops;
      }
    }
    report("range", ops, Clock::now() - t0);
    check("close", f.close());
  }

  fmt::print("file size {:.1f} MiB ({} bytes)\n", static_cast<double>(std::filesystem::file_size(file)) / (1 << 20),
             std::filesystem::file_size(file));
  if (own_dir) std::filesystem::remove_all(dir);
  return 0;
}
