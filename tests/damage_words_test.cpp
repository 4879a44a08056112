// One word per case: a store file damaged in any of its pages (a meta page, the
// attributes record, a page of records) is "damaged", status 30, at every step of the
// store system's tool; the advice for a file of another record format goes only with
// such a file; a damaged file never reads as a full disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/records/write_check.h"
#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;

// Writes `bytes` over the file at `offset`.
void overwrite(const fs::path& file, std::size_t offset, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The transaction number of meta page `meta` (its last 8 bytes of meta).
std::uint64_t txnid(const std::string& bytes, int meta) {
  std::uint64_t id = 0;
  std::memcpy(&id, bytes.data() + meta * kPage + 144, sizeof id);
  return id;
}

// Every byte of each page of the file that holds `text`, flipped.
void flip_pages_holding(const fs::path& file, const std::string& text) {
  const std::string bytes = read_file(file);
  for (std::size_t at = bytes.find(text, 2 * kPage); at != std::string::npos; at = bytes.find(text, at + 1)) {
    std::string page = bytes.substr(at / kPage * kPage, kPage);
    for (char& c : page) c = static_cast<char>(~c);
    overwrite(file, at / kPage * kPage, page);
  }
}

// Writes `bytes` at `offset` into every copy of the file's attributes record ("F2 L20
// ..."): the one in use, and those that older states left in pages now free.
void overwrite_attributes(const fs::path& file, std::size_t offset, const std::string& bytes) {
  const std::string content = read_file(file);
  for (std::size_t at = content.find("F2 L20 P1:4"); at != std::string::npos; at = content.find("F2 L20 P1:4", at + 1))
    overwrite(file, at + offset, bytes);
}

struct Damage {
  const char* what;
  std::function<void(const fs::path&)> apply;
  // What every step says of the file: the reason of a file that does not open, or ""
  // when it opens and the damage is met by the reads.
  std::function<std::string(const fs::path&)> reason;
  const char* status = "30";
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

std::function<std::string(const fs::path&)> says(std::string reason) {
  return [reason](const fs::path&) { return reason; };
}

const Damage kDamages[] = {
    {"a byte of meta page 0's magic", [](const fs::path& f) { overwrite(f, 16, std::string(1, '\0')); },
     says("damaged: meta page 0 is damaged")},
    {"a byte of meta page 1's magic", [](const fs::path& f) { overwrite(f, kPage + 17, "x"); },
     says("damaged: meta page 1 is damaged")},
    {"meta page 0's data format", [](const fs::path& f) { overwrite(f, 20, std::string(1, '\x05')); },
     says("damaged: meta page 0 is damaged")},
    {"meta page 1's flags", [](const fs::path& f) { overwrite(f, kPage + 10, std::string(1, '\0')); },
     says("damaged: meta page 1 is damaged")},
    {"meta page 1 zeroed", [](const fs::path& f) { overwrite(f, kPage, std::string(kPage, '\0')); },
     says("damaged: meta page 1 is damaged")},
    // The newer meta page names a whole state, and every record is whole.
    {"the older meta page's magic",
     [](const fs::path& f) {
       const std::string bytes = read_file(f);
       overwrite(f, (txnid(bytes, 0) < txnid(bytes, 1) ? 0 : kPage) + 18, "x");
     },
     [](const fs::path& f) {
       const std::string bytes = read_file(f);
       return fmt::format("damaged: meta page {} is damaged", txnid(bytes, 0) < txnid(bytes, 1) ? 0 : 1);
     }},
    // The newer meta page's last page made larger than any file's: the engine's open
    // would ask for a map that large, and say only "Cannot allocate memory".
    {"the high byte of the newer meta page's last page",
     [](const fs::path& f) {
       const std::string bytes = read_file(f);
       overwrite(f, (txnid(bytes, 0) < txnid(bytes, 1) ? kPage : 0) + 143, "\x40");
     },
     says("damaged: its meta page names more pages than a file can hold")},
    {"the first byte of the attributes record", [](const fs::path& f) { overwrite_attributes(f, 0, "G"); },
     says("damaged: its attributes record is damaged")},
    {"a byte in the attributes record's length", [](const fs::path& f) { overwrite_attributes(f, 4, "x"); },
     says("damaged: its attributes record is damaged")},
    // The pages of records and of an alternate key that hold key 0450: the file does not
    // open, and says which page its check found damaged first.
    {"the page of records that holds key 0450", [](const fs::path& f) { flip_pages_holding(f, "Q0450Z"); },
     [](const fs::path& f) {
       const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
       const std::string fault = records::write_check(fd);
       ::close(fd);
       return fault.empty() ? std::string("(the check found nothing)") : "damaged: " + fault;
     }},
    // Not damage: a file of another record format gets the way to convert it.
    {"a file of another record format", [](const fs::path& f) { overwrite_attributes(f, 1, "3"); },
     says("record format 3, and this program reads format 2 (compact records): make the file again (dump it with "
          "vnl dump --hex of the build that wrote it, move it aside, then vnl create and vnl put --hex: "
          "docs/operating.md, Upgrading from record format 1)"),
     "39"},
};

class DamageWords : public ::testing::TestWithParam<Damage> {
 protected:
  static RunResult vnl(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), bin("vnl").string());
    return run(args, input);
  }
  ScratchFolder dir_;
  std::string file_ = (dir_ / "D.VNL").string();
};

TEST_P(DamageWords, EveryStepSaysTheSameWordAndStatus) {
  const Damage& d = GetParam();
  ASSERT_EQ(vnl({"create", file_, "--length", "20", "--key", "1:4", "--alt", "5:3:dup", "--alt", "8:3"}).exit_code, 0);
  std::string records;
  for (int i = 0; i < 900; ++i) records += fmt::format("{:04}{:03}{:03}Q{:04}Z    \n", i, i % 7, i, i);
  ASSERT_EQ(vnl({"put", file_}, records).exit_code, 0);
  d.apply(file_);
  const std::string reason = d.reason(file_);
  const std::string opened = fmt::format("vnl: {}: status {}: {}\n", file_, d.status, reason);
  // The tool's reads meet the damage in a file that opens.
  const std::string met = fmt::format("status 30: the file is damaged (vnl check {} tells more)\n", file_);
  const struct {
    std::vector<std::string> args;
    std::string input, said;  // on standard error, the last line
  } steps[] = {
      {{"get", file_, "0450"}, "", reason.empty() ? "vnl: key \"0450\": " + met : opened},
      {{"dump", file_}, "", reason.empty() ? fmt::format("vnl: {}: ", file_) + met : opened},
      {{"erase", file_, "0450"}, "", reason.empty() ? "vnl: key \"0450\": " + met : opened},
      // A change of a file whose pages are damaged is the writer's own case (it must
      // never end by a signal); a file that does not open says why (before it reads
      // its input: none is given).
      {{"put", file_}, "", reason.empty() ? "" : opened},
  };
  for (const auto& s : steps) {
    if (s.said.empty()) continue;
    SCOPED_TRACE(s.args[0]);
    const RunResult r = vnl(s.args, s.input);
    EXPECT_EQ(r.exit_code, 1);
    const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
    EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), s.said) << r.err;
    EXPECT_EQ(r.err.find("full disk"), std::string::npos) << r.err;
  }
  const RunResult check = vnl({"check", file_});
  EXPECT_EQ(check.exit_code, 1);
  if (!reason.empty()) {
    EXPECT_EQ(check.out, fmt::format("{}: does not open (status {}): {}\n", file_, d.status, reason));
  } else {
    // The check names the disagreement it found in the damaged page.
    EXPECT_EQ(check.out.rfind(file_ + ": ", 0), 0u) << check.out;
    EXPECT_EQ(check.out.find("status 39"), std::string::npos) << check.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageWords, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
}  // namespace qir::e2e
