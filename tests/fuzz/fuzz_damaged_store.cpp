// A store file damaged in any way, then opened, walked, read, checked, changed (a
// record put, one erased, one rewritten) and checked again.
//
// The store file is a product file of some hundred records (four alternate keys, with
// duplicates), made once. Each input is a list of damages applied to a fresh copy of it
// (a new file each time, as a copy by hand makes one), four bytes each:
//   op % 4 == 0  cut the file to (arg * size / 65536) bytes
//   op % 4 == 1  zero the page arg % pages
//   op % 4 == 2  write byte `value` at offset arg * 8 + (value & 7)
//   op % 4 == 3  flip every bit of the 16-bit word at offset arg * 2
// where op is the first byte, arg the next two (big endian) and value the last.
// Properties:
// - every operation ends with a status: the run never ends in a signal (the process
//   would die, and libFuzzer keeps the input);
// - a file that was only cut, below its whole size, opens with "30" and says it was cut
//   short, and its check says it does not open;
// - an undamaged copy opens and checks whole, with every record;
// - every status is one that the record files report;
// - a file that the check calls whole takes the three changes (when it opens for
//   update with the product file's attributes; a key that is there already, or missing,
//   refuses its change as it would in any file) and stays whole, with the records they
//   leave; one whose pages a change would not trust (write_check.h) is not written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "layouts/produto.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/write_check.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"

namespace qir::fuzz {
namespace {

namespace pro = layouts::produto;
using records::IndexedFile;
using records::OpenMode;
using records::Status;

constexpr int kRecords = 300;
constexpr std::size_t kPage = 4096;

std::string code(int i) { return fmt::format("{:06}", i * 7 + 1); }

// The undamaged file's bytes, made once.
const std::string& template_bytes() {
  static const std::string bytes = [] {
    const auto file = scratch() / "TEMPLATE.VNL";
    IndexedFile f(file, pro::layout().attributes);
    if (!f.open(OpenMode::kOutput).ok()) std::abort();
    for (int i = 0; i < kRecords; ++i) {
      std::string r = pro::layout().initial;
      pro::kProCodigo.copy(r, code(i));
      pro::kProDescr1.copy(r, fmt::format("PRODUTO GRUPO {}", i % 9));
      pro::kProCodcopia1.copy(r, code(i));
      pro::kProCodtab1.copy(r, fmt::format("{:03}", i % 5));
      pro::kProCodcopia2.copy(r, code(i));
      if (!f.write(r).ok()) std::abort();
    }
    if (!f.close().ok()) std::abort();
    return platform::testing::read_file(file);
  }();
  return bytes;
}

const std::set<std::string_view> kStatuses = {"00", "02", "10", "21", "22", "23", "30", "35", "37",
                                              "39", "41", "42", "44", "46", "47", "48", "49", "99"};

void known(Status st, std::string_view what) {
  QIR_REQUIRE(kStatuses.count(st.str()) == 1, "{}: unknown status {}", what, st.str());
}

struct Damaged {
  std::string bytes;
  bool only_cut = true;  // every damage was a cut
};

Damaged damage(std::string_view input) {
  Damaged d{template_bytes()};
  for (std::size_t at = 0; at + 4 <= input.size(); at += 4) {
    const unsigned op = static_cast<unsigned char>(input[at]);
    const std::size_t arg = static_cast<unsigned char>(input[at + 1]) << 8 | static_cast<unsigned char>(input[at + 2]);
    const auto value = static_cast<unsigned char>(input[at + 3]);
    std::string& b = d.bytes;
    if (op % 4 == 0) {
      b.resize(std::min(b.size(), arg * b.size() / 65536));
      continue;
    }
    d.only_cut = false;
    if (b.empty()) continue;
    if (op % 4 == 1) {
      const std::size_t page = arg % ((b.size() + kPage - 1) / kPage);
      std::fill(b.begin() + static_cast<std::ptrdiff_t>(page * kPage),
                b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), (page + 1) * kPage)), '\0');
    } else if (op % 4 == 2) {
      const std::size_t offset = (arg * 8 + (value & 7)) % b.size();
      b[offset] = static_cast<char>(value);
    } else {
      const std::size_t offset = (arg * 2) % b.size();
      b[offset] = static_cast<char>(~b[offset]);
      if (offset + 1 < b.size()) b[offset + 1] = static_cast<char>(~b[offset + 1]);
    }
  }
  return d;
}

// A record put, one erased and one rewritten, as the store system and the jobs change
// a file; then the file checked again (see the properties above).
void change(const std::filesystem::path& file, const records::FileCheck& before) {
  std::string untrusted;  // what the check before writing finds
  if (const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    untrusted = records::write_check(fd);
    ::close(fd);
  }
  const std::string bytes = untrusted.empty() ? "" : platform::testing::read_file(file);
  IndexedFile up(file, pro::layout().attributes);
  const Status opened = up.open(OpenMode::kUpdate);
  known(opened, "open for update");
  Status put = opened, erased = opened, rewritten = opened;
  if (opened.ok()) {
    std::string area = pro::layout().initial;
    pro::kProCodigo.copy(area, code(kRecords));
    pro::kProCodcopia1.copy(area, code(kRecords));
    pro::kProCodcopia2.copy(area, code(kRecords));
    known(put = up.write(area), "write");
    area = pro::layout().initial;
    pro::kProCodigo.copy(area, code(kRecords / 3));
    if ((erased = up.read(area)).ok()) erased = up.erase(area);
    known(erased, "erase");
    area = pro::layout().initial;
    pro::kProCodigo.copy(area, code(kRecords * 2 / 3));
    if ((rewritten = up.read(area)).ok()) {
      pro::kProDescr1.copy(area, "PRODUTO REESCRITO");
      rewritten = up.rewrite(area);
    }
    known(rewritten, "rewrite");
    known(up.close(), "close after changes");
  }
  if (!untrusted.empty())
    QIR_REQUIRE(platform::testing::read_file(file) == bytes, "a file whose pages are damaged ({}) was written",
                untrusted);
  if (!before.ok() || !opened.ok()) return;
  QIR_REQUIRE((put.ok() || put == records::kDuplicateKey) && (erased.ok() || erased == records::kNotFound) &&
                  (rewritten.ok() || rewritten == records::kNotFound),
              "a file checked whole took changes with {} {} {}", put.str(), erased.str(), rewritten.str());
  const std::size_t left = before.records + (put.ok() ? 1 : 0) - (erased.ok() ? 1 : 0);
  const records::FileCheck after = records::check_file(file);
  QIR_REQUIRE(after.ok() && after.records == left, "a file checked whole ({} records) is after three changes: {} "
              "({} records, not {})", before.records, after.ok() ? "whole" : after.fault, after.records, left);
}

}  // namespace

int one_input(std::string_view input) {
  const Damaged d = damage(input);
  const auto file = scratch() / "PRODUTO.VNL";
  std::filesystem::remove(file);  // a new file, as a copy makes one
  platform::testing::write_file(file, d.bytes);
  const bool whole = d.bytes == template_bytes();
  const bool cut = d.only_cut && d.bytes.size() < template_bytes().size();

  IndexedFile in(file, pro::layout().attributes);
  const Status opened = in.open(OpenMode::kInput);
  known(opened, "open");
  if (whole) QIR_REQUIRE(opened.ok(), "the undamaged file opens with {}", opened.str());
  if (cut) {
    QIR_REQUIRE(opened == records::kIoError && in.open_problem().kind == records::OpenProblem::Kind::kShort,
                "a file cut to {} bytes opens with {} ({})", d.bytes.size(), opened.str(), in.open_problem().text());
  }
  int walked = 0;
  if (opened.ok()) {
    std::string area = pro::layout().initial;
    Status st = in.start(area);
    known(st, "start");
    while (st.ok() && (st = in.read_next(area)).ok()) ++walked;
    known(st, "read next");
    for (int alt = 1; alt <= 4; ++alt) {
      area = pro::layout().initial;
      known(in.start(area, alt), "start on an alternate key");
      known(in.read_next(area), "read next on an alternate key");
    }
    for (int i : {0, kRecords / 2, kRecords - 1}) {
      area = pro::layout().initial;
      pro::kProCodigo.copy(area, code(i));
      known(in.read(area), "read");
    }
    known(in.close(), "close");
  }
  if (whole) QIR_REQUIRE(walked == kRecords, "the undamaged file walks {} records", walked);

  const records::FileCheck c = records::check_file(file);
  if (whole) QIR_REQUIRE(c.ok(), "the undamaged file's check: {}", c.fault);
  if (cut)
    QIR_REQUIRE(c.fault.rfind("does not open (status 30): damaged: the file holds", 0) == 0,
                "the check of a file cut to {} bytes: {}", d.bytes.size(), c.fault);
  change(file, c);
  return 0;
}

}  // namespace qir::fuzz
