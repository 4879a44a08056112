// Catalogue import throughput: a generated reply of 100,000 products and 20,000
// customers walked from a local file into empty store files, then again over the
// filled ones (every record an update), with records per second for both.
//
//   bench_catalogue_import [PRODUCTS [CUSTOMERS]]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "catalogue/reply_reader.h"
#include "catalogue/test_support.h"
#include "catalogue/work_files.h"

using namespace qir::catalogue;
using namespace qir::catalogue::testing;

namespace {

std::string generated_reply(int products, int customers) {
  std::string bytes = "\r\n";
  bytes.reserve(static_cast<std::size_t>(products) * 344 + static_cast<std::size_t>(customers) * 623 + 16);
  for (int i = 1; i <= products; ++i)
    bytes += reply_record("PRODUTO", product_body(fmt::format("{:06}", i), fmt::format("PRODUTO DE TESTE {}", i),
                                                 fmt::format("{:08}", i % 500), "0000012,50"));
  for (int i = 1; i <= customers; ++i)
    bytes += reply_record("CLIENTE", customer_body(fmt::format("{:06}", i), fmt::format("{:011}", i),
                                                   fmt::format("CLIENTE {}", i)));
  return bytes + "\nFIM_FIM";
}

// One walk of the reply; prints and returns records per second.
double timed_walk(const char* what, const qir::platform::Paths& paths, const std::filesystem::path& reply_file) {
  WorkFiles files(paths);
  if (!files.open_all(qir::records::OpenMode::kUpdate)) {
    fmt::print(stderr, "cannot open the store files\n");
    std::exit(1);
  }
  std::size_t lines = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto said = [&](std::string_view) { ++lines; };
  const WalkSummary s = walk_reply(reply_file, files, ImportOptions{true}, said, said);
  files.close_all();  // commits what is pending
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t records = s.added + s.updated;
  const double rate = static_cast<double>(records) / seconds;
  fmt::print("{:<28} {:>7} added {:>7} updated {:>3} not stored  {:7.2f} s  {:9.0f} records/s\n", what, s.added,
             s.updated, s.not_stored, seconds, rate);
  if (lines != 0 || s.not_stored != 0) std::exit(1);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int customers = argc > 2 ? std::atoi(argv[2]) : 20000;
  const qir::platform::testing::ScratchFolder root;
  const qir::platform::Paths paths(root.path());
  make_work_files(paths);
  const std::filesystem::path reply_file = root / "ARQRES.TXT";
  write_file(reply_file, generated_reply(products, customers));
  fmt::print("reply: {} products, {} customers, {} bytes\n", products, customers,
             std::filesystem::file_size(reply_file));
  timed_walk("into empty store files", paths, reply_file);
  timed_walk("over the filled files", paths, reply_file);
  return 0;
}
