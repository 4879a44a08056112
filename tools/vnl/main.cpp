// vnl: the store system's side of the store files, for people and tests.
//
//   vnl create FILE --length N --key POS:LEN [--alt POS:LEN[:dup]]... [--replace]
//   vnl create FILE --layout NAME [--replace]
//                           a new, empty store file; an existing file is refused
//                           unless --replace is given (it is then emptied)
//   vnl put FILE [--hex] [--rewrite]
//                           records from standard input, one per line; with --rewrite
//                           a record whose prime key is on file takes its place (as the
//                           store system uses a key again for a new record)
//   vnl get FILE KEY [--hex]
//                           prints the record with that prime key
//   vnl erase FILE KEY      deletes the record with that prime key (read with its lock)
//   vnl dump FILE [--alt N] [--hex]
//                           every record, in prime-key or alternate-key order
//   (--hex: each record as two hexadecimal digits a byte, so that any byte, a line
//   feed included, goes out and comes back; dump --hex loads back with put --hex)
//   vnl lock FILE KEY --seconds N [--until-input]
//                           holds that record's lock for N seconds ("locked" once held);
//                           with --until-input, until its standard input gives a byte or
//                           ends, for N seconds at most (a test lets go when it has seen
//                           what it waits for)
//   vnl bump FILE KEY --at POS:LEN [--decimals D] [--signed] --times N [--pause-us U] [--rest-us R]
//                           N times: read the record with its lock (waiting out "99"),
//                           add 1 to the zoned number at POS:LEN, pause U microseconds,
//                           rewrite it (as the store system changes a stock quantity),
//                           then rest R microseconds after a flush point (its change
//                           committed and its record handed back before it rests)
//   vnl check FILE...       checks that each file opens, every record is whole and
//                           every key gives the same records (one line per file)
//   vnl journal FILE [--settings S] [--settled-by-hand [--booked N]... [--not-booked N]...]
//                           what the run journal FILE (TRANSFER.JNL, ENTRADA.JNL) holds,
//                           judged as its job judges it: every entry not whole (its number,
//                           its byte, what can be read of it), each booking of a cut run
//                           with what the store files of the settings' root show of it and
//                           what its settle does, the lines that no file tells; it writes
//                           nothing. With --settled-by-hand: that settle, done now under
//                           the job's run lock, with a word for each line that no file
//                           tells (--booked N: its move is in the stock; --not-booked N:
//                           it is not); a word that a file contradicts is refused; the
//                           journal before is kept aside
//
// FILE is a host path. A status is printed with its meaning ("status 23: no record
// with that key"). The exit status is 0 only when everything asked for was done; 2 for
// a bad command line.
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "common/decimal.h"
#include "common/field.h"
#include "common/zoned.h"
#include "layouts/layout_list.h"
#include "platform/output.h"
#include "platform/records/file_check.h"
#include "platform/records/indexed_file.h"
#include "platform/records/record_format.h"
#include "common/settings.h"
#include "common/text.h"
#include "qir_version.h"
#include "transfers/journal_review.h"

namespace {

using qir::platform::write_line;
using qir::records::Attributes;
using qir::records::IndexedFile;
using qir::records::Key;
using qir::records::OpenMode;
using qir::records::Status;

// "status 23: no record with that key".
std::string status_words(Status st) { return fmt::format("status {}: {}", st.str(), qir::records::meaning(st)); }

void complain(const std::string& what, Status st) { write_line(stderr, fmt::format("vnl: {}: {}", what, status_words(st))); }

// The same for an operation of `f`: a "30" that came from damaged pages says so.
void complain(const std::string& what, Status st, const IndexedFile& f) {
  if (st == qir::records::kIoError && f.damaged()) {
    write_line(stderr, fmt::format("vnl: {}: status 30: the file is damaged (vnl check {} tells more)", what,
                                   f.path().string()));
    return;
  }
  complain(what, st);
}

// "POS:LEN" or "POS:LEN:dup".
bool parse_key(const std::string& text, Key& key) {
  std::size_t a = 0, b = 0;
  char tail[8] = {};
  const int n = std::sscanf(text.c_str(), "%zu:%zu:%7s", &a, &b, tail);
  if (n < 2 || a == 0 || b == 0) return false;
  key = Key{a, b, false};
  if (n == 3) {
    if (std::string(tail) != "dup") return false;
    key.duplicates = true;
  }
  return true;
}

// `file` did not open with `st`; `why` is the reason found (the reason found in the
// file says more than the status's meaning).
void open_failed(const std::string& file, Status st, const std::string& why) {
  write_line(stderr, why.empty() ? fmt::format("vnl: {}: {}", file, status_words(st))
                                 : fmt::format("vnl: {}: status {}: {}", file, st.str(), why));
}

// Opens `file` with the attributes stored in it.
bool open_stored(const std::string& file, OpenMode mode, std::unique_ptr<IndexedFile>& out) {
  Attributes a;
  std::string why;
  if (Status st = qir::records::read_attributes(file, a, &why); !st.ok()) {
    open_failed(file, st, why);
    return false;
  }
  out = std::make_unique<IndexedFile>(file, a);
  if (Status st = out->open(mode); !st.ok()) {
    open_failed(file, st, out->open_problem().text());
    return false;
  }
  return true;
}

// The record area for a prime key given on the command line.
std::string area_for_key(const Attributes& a, const std::string& key) {
  std::string area(a.record_length, ' ');
  area.replace(a.prime.pos - 1, a.prime.len, qir::padded(key, a.prime.len));
  return area;
}

// True when something stands at `file` (a store file, any other file, a link).
bool file_exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
}

int create(const std::string& file, const std::string& layout, std::size_t length, const std::string& key,
           const std::vector<std::string>& alts, bool replace) {
  Attributes a;
  if (!layout.empty()) {
    const qir::layouts::Layout* l = qir::layouts::find_layout(layout);
    if (l == nullptr) {
      write_line(stderr, fmt::format("vnl: no layout named {}", layout));
      return 2;
    }
    a = l->attributes;
  } else {
    a.record_length = length;
    if (!parse_key(key, a.prime)) {
      write_line(stderr, fmt::format("vnl: bad --key {}", key));
      return 2;
    }
    for (const auto& t : alts) {
      Key k;
      if (!parse_key(t, k)) {
        write_line(stderr, fmt::format("vnl: bad --alt {}", t));
        return 2;
      }
      a.alternates.push_back(k);
    }
  }
  // Creating empties the file: a store's file is emptied only when asked for in so many words.
  if (!replace && file_exists(file)) {
    write_line(stderr, fmt::format("vnl: {} exists; vnl create would empty it: give --replace to do so", file));
    return 1;
  }
  IndexedFile f(file, a);
  if (Status st = f.open(OpenMode::kOutput); !st.ok()) {
    complain(file, st);
    return 1;
  }
  return f.close().ok() ? 0 : 1;
}

// A record as a line of two hexadecimal digits a byte.
std::string to_hex(std::string_view record) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(record.size() * 2);
  for (unsigned char c : record) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The record that a line of hexadecimal digits spells; false when it is no such line.
bool from_hex(std::string_view line, std::string& record) {
  if (line.size() % 2 != 0) return false;
  record.clear();
  for (std::size_t i = 0; i < line.size(); i += 2) {
    const int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    record += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

// A record on its output line: as it stands, or in hexadecimal.
void print_record(std::string_view record, bool hex) {
  if (hex) {
    std::cout << to_hex(record) << '\n';
  } else {
    std::cout << record << '\n';
  }
}

// Standard output took every line; else a message (a full device, a closed pipe).
bool output_written() {
  std::cout.flush();
  if (std::cout) return true;
  write_line(stderr, "vnl: standard output could not be written");
  return false;
}

// True when reading the next line would wait for the writer of standard input.
bool input_would_wait() {
  if (std::cin.rdbuf()->in_avail() > 0) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

int put(const std::string& file, bool hex, bool rewrite) {
  std::ios::sync_with_stdio(false);  // so that the stream's own buffer shows what is pending
  std::unique_ptr<IndexedFile> f;
  if (!open_stored(file, OpenMode::kUpdate, f)) return 1;
  const std::size_t length = f->attributes().record_length;
  int rc = 0;
  std::string line, record;
  // Before waiting for more input, what has been written is committed: a record put
  // stays put, whenever the writer of standard input goes on or is stopped.
  for (std::size_t n = 1;; ++n) {
    if (input_would_wait()) qir::records::flush_point();
    if (!std::getline(std::cin, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (hex && !from_hex(line, record)) {
      write_line(stderr, fmt::format("vnl: line {}: not two hexadecimal digits a byte", n));
      rc = 1;
      continue;
    }
    if (!hex) record.swap(line);
    if (record.size() != length) {
      write_line(stderr, fmt::format("vnl: line {}: {} bytes, the record length is {}", n, record.size(), length));
      rc = 1;
      continue;
    }
    Status st = f->write(record);
    if (rewrite && st == qir::records::kDuplicateKey) st = f->rewrite(record);
    if (!st.ok()) {
      complain(fmt::format("line {} key \"{}\"", n, f->attributes().prime.in(record)), st, *f);
      rc = 1;
    }
  }
  if (Status st = f->close(); !st.ok()) {
    complain(file, st, *f);
    rc = 1;
  }
  return rc;
}

// Opens `file` in `mode` and reads the record of prime key `key` into `area`.
bool read_by_key(const std::string& file, OpenMode mode, const std::string& key, std::unique_ptr<IndexedFile>& f,
                 std::string& area) {
  if (!open_stored(file, mode, f)) return false;
  area = area_for_key(f->attributes(), key);
  if (Status st = f->read(area); !st.ok()) {
    complain(fmt::format("key \"{}\"", key), st, *f);
    return false;
  }
  return true;
}

int get(const std::string& file, const std::string& key, bool hex) {
  std::unique_ptr<IndexedFile> f;
  std::string area;
  if (!read_by_key(file, OpenMode::kInput, key, f, area)) return 1;
  print_record(area, hex);
  return output_written() ? 0 : 1;
}

// Reads the record with its lock and deletes it, as the store system deletes one (its
// notes go with it).
int erase_record(const std::string& file, const std::string& key) {
  std::unique_ptr<IndexedFile> f;
  std::string area;
  if (!read_by_key(file, OpenMode::kUpdate, key, f, area)) return 1;
  Status st = f->erase(area);
  if (st.ok()) st = f->close();
  if (!st.ok()) {
    complain(fmt::format("key \"{}\"", key), st, *f);
    return 1;
  }
  return 0;
}

int dump(const std::string& file, int alt, bool hex) {
  std::unique_ptr<IndexedFile> f;
  if (!open_stored(file, OpenMode::kInput, f)) return 1;
  if (alt < 0 || alt > static_cast<int>(f->attributes().alternates.size())) {
    write_line(stderr, fmt::format("vnl: {} has no alternate key {}", file, alt));
    return 2;
  }
  std::string area(f->attributes().record_length, '\0');
  Status st = f->start(area, alt);
  if (st == qir::records::kNotFound) return 0;  // an empty file
  while (st.ok() && (st = f->read_next(area)).ok()) print_record(area, hex);
  if (!(st == qir::records::kEnd)) {
    complain(file, st, *f);
    return 1;
  }
  return output_written() ? 0 : 1;
}

// Waits until standard input gives a byte or ends, for `seconds` at most.
void wait_for_input(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[256];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (::read(STDIN_FILENO, buffer, sizeof buffer) >= 0 || errno != EINTR) return;
  }
}

int lock(const std::string& file, const std::string& key, double seconds, bool until_input) {
  std::unique_ptr<IndexedFile> f;
  std::string area;
  if (!read_by_key(file, OpenMode::kUpdate, key, f, area)) return 1;
  std::cout << "locked" << std::endl;
  qir::records::flush_point();  // nothing pending while it rests holding the record
  if (until_input)
    wait_for_input(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  f->release();
  return f->close().ok() ? 0 : 1;
}

// The store system's own change of a record, `times` times over: a read with lock
// (a "99" is waited out with a short sleep, a flush point first, as the store system
// waits), one added to `counter`, a pause while a person would look at the record,
// the rewrite, and a rest while the store system goes on with other work and its
// change waits in its group. Every rewrite must be done: a refused one is named and
// counted.
int bump(const std::string& file, const std::string& key, const qir::ZonedField& counter, long times,
         long pause_us, long rest_us) {
  std::unique_ptr<IndexedFile> f;
  if (!open_stored(file, OpenMode::kUpdate, f)) return 1;
  if (counter.at.end() > f->attributes().record_length) {
    write_line(stderr, fmt::format("vnl: --at lies outside the {}-byte record", f->attributes().record_length));
    return 2;
  }
  long refused = 0, waits = 0;
  for (long n = 0; n < times; ++n) {
    std::string area = area_for_key(f->attributes(), key);
    Status st;
    while ((st = f->read(area)) == qir::records::kLocked) {
      ++waits;
      qir::records::flush_point();
      std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    if (!st.ok()) {
      complain(fmt::format("read key \"{}\"", key), st);
      return 1;
    }
    counter.put(area, counter.get(area) + qir::Decimal::of(1));
    if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    if (Status rw = f->rewrite(area); !rw.ok()) {
      complain(fmt::format("rewrite {} of key \"{}\"", n + 1, key), rw);
      f->release();
      ++refused;
    }
    if (rest_us > 0) {
      // A program never rests with a group pending (the record files' contract): the
      // change is committed and its record handed back before the rest.
      qir::records::flush_point();
      std::this_thread::sleep_for(std::chrono::microseconds(rest_us));
    }
  }
  if (Status st = f->close(); !st.ok()) {
    complain(file, st);
    return 1;
  }
  write_line(stdout,
             fmt::format("bumped {} times, {} refused, {} waits for a held record", times - refused, refused, waits));
  return refused == 0 ? 0 : 1;
}

// One line per file: its record count, or the first disagreement found.
int check(const std::vector<std::string>& files) {
  int rc = 0;
  for (const auto& file : files) {
    const qir::records::FileCheck c = qir::records::check_file(file);
    if (c.ok()) {
      fmt::print("{}: {} records, every key agrees\n", file, c.records);
    } else {
      fmt::print("{}: {}\n", file, c.fault);
      rc = 1;
    }
  }
  return rc;
}

// How long `journal --settled-by-hand` waits for a run of the job to end.
constexpr int kJournalLockWaitSeconds = 5;

int journal(const std::string& file, const std::optional<std::string>& settings, bool settled_by_hand,
            const std::vector<std::size_t>& booked, const std::vector<std::size_t>& not_booked) {
  namespace tr = qir::transfers;
  const tr::JournalKind* kind = tr::journal_kind_of(file);
  if (!kind) {
    write_line(stderr, fmt::format("vnl journal: {}: not a run journal (TRANSFER.JNL or ENTRADA.JNL)", file));
    return 2;
  }
  tr::Decisions decisions;
  for (const auto& [lines, word] : {std::pair{&booked, true}, std::pair{&not_booked, false}})
    for (const std::size_t line : *lines)
      if (!decisions.emplace(line, word).second) {
        write_line(stderr, fmt::format("vnl journal: line {} given both --booked and --not-booked", line));
        return 2;
      }
  if (!decisions.empty() && !settled_by_hand) {
    write_line(stderr, "vnl journal: --booked and --not-booked go with --settled-by-hand");
    return 2;
  }
  std::optional<qir::Settings> s;
  try {
    s = qir::load_settings(settings ? std::optional<std::filesystem::path>(*settings) : std::nullopt);
  } catch (const qir::SettingsError& e) {
    write_line(stderr, fmt::format("vnl journal: {}", e.what()));
    return 2;
  }
  const qir::platform::Paths paths(s->root, s->drive);
  std::string why;
  if (settled_by_hand) {
    std::vector<std::string> review;
    std::string done;
    const bool ok =
        tr::settle_journal_by_hand(*kind, file, kJournalLockWaitSeconds, paths, decisions, &review, &done, &why);
    for (const std::string& line : review) write_line(stdout, line);
    if (!ok) {
      write_line(stderr, fmt::format("vnl journal: {}: {}", file, why));
      return 1;
    }
    write_line(stdout, done);
    return 0;
  }
  tr::JournalReview review(*kind, file);
  if (!review.read(paths, &why)) {
    write_line(stderr, fmt::format("vnl journal: {}: not read ({})", file, qir::utf8(why)));
    return 1;
  }
  for (const std::string& line : review.lines()) write_line(stdout, line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vnl: create, load, dump and lock store files"};
  app.set_version_flag("--version", fmt::format("vnl {} (record format {})", qir::version(), qir::records::kRecordFormat));
  app.require_subcommand(1);
  std::string file, layout, key, record_key;
  std::size_t length = 0;
  std::vector<std::string> alts;
  int alt = 0;
  double seconds = 0;

  bool replace = false;
  auto* c = app.add_subcommand("create", "create a new, empty store file");
  c->add_option("FILE", file)->required();
  c->add_flag("--replace", replace, "empty the file if it exists (every record is lost)");
  c->add_option("--layout", layout, "a store layout by name");
  c->add_option("--length", length, "record length");
  c->add_option("--key", key, "prime key POS:LEN (positions from 1)");
  c->add_option("--alt", alts, "alternate key POS:LEN[:dup]");
  bool hex = false;
  const char* hex_help = "each record as two hexadecimal digits a byte (any byte, a line feed included)";
  auto* p = app.add_subcommand("put", "write records from standard input, one per line");
  p->add_option("FILE", file)->required();
  p->add_flag("--hex", hex, hex_help);
  bool rewrite = false;
  p->add_flag("--rewrite", rewrite, "a record whose prime key is on file takes its place");
  auto* g = app.add_subcommand("get", "print the record with that prime key");
  g->add_option("FILE", file)->required();
  g->add_option("KEY", record_key)->required();
  g->add_flag("--hex", hex, hex_help);
  auto* e = app.add_subcommand("erase", "delete the record with that prime key");
  e->add_option("FILE", file)->required();
  e->add_option("KEY", record_key)->required();
  auto* d = app.add_subcommand("dump", "print every record");
  d->add_option("FILE", file)->required();
  d->add_option("--alt", alt, "alternate key number (1-4); prime-key order without it");
  d->add_flag("--hex", hex, hex_help);
  auto* l = app.add_subcommand("lock", "hold a record's lock for a while");
  l->add_option("FILE", file)->required();
  l->add_option("KEY", record_key)->required();
  l->add_option("--seconds", seconds)->required();
  bool until_input = false;
  l->add_flag("--until-input", until_input, "let go when standard input gives a byte or ends (at the latest after --seconds)");
  std::string at;
  int decimals = 0;
  bool is_signed = false;
  long times = 0, pause_us = 0, rest_us = 0;
  auto* b = app.add_subcommand("bump", "add 1 to a number in a record, with a locked read and a rewrite, N times");
  b->add_option("FILE", file)->required();
  b->add_option("KEY", record_key)->required();
  b->add_option("--at", at, "the zoned number POS:LEN (positions from 1)")->required();
  b->add_option("--decimals", decimals, "how many of its digits are decimals (default 0)");
  b->add_flag("--signed", is_signed, "its last byte carries the sign");
  b->add_option("--times", times, "how many changes")->required();
  b->add_option("--pause-us", pause_us, "microseconds between the read and the rewrite");
  b->add_option("--rest-us", rest_us, "microseconds after the rewrite, before the next read");
  std::vector<std::string> check_files;
  auto* k = app.add_subcommand("check", "check that each file is whole and its keys agree");
  k->add_option("FILE", check_files)->required();
  std::optional<std::string> settings;
  bool settled_by_hand = false;
  auto* j = app.add_subcommand("journal", "what a run journal holds, and its cut run settled by hand");
  j->add_option("FILE", file)->required();
  j->add_option("--settings", settings, "the settings file of the programs (its root has the store files)");
  j->add_flag("--settled-by-hand", settled_by_hand,
              "settle the journal now, as its job's next run would, with a word for each line that no file tells");
  std::vector<std::size_t> booked_lines, not_booked_lines;
  j->add_option("--booked", booked_lines, "line N (its entry number): its move is in the stock (repeatable)");
  j->add_option("--not-booked", not_booked_lines, "line N (its entry number): its move is not in the stock (repeatable)");
  // A first word that is no option and names no subcommand: said as such (the parser
  // would only say that a subcommand is required).
  if (argc > 1 && argv[1][0] != '-') {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      write_line(stderr, fmt::format("vnl: unknown subcommand '{}'; the subcommands: {}", argv[1], fmt::join(names, ", ")));
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;  // --help and --version: 0; a bad command line: 2
  }

  if (c->parsed()) {
    if (layout.empty() && (length == 0 || key.empty())) {
      write_line(stderr, "vnl create: give --layout, or --length and --key");
      return 2;
    }
    return create(file, layout, length, key, alts, replace);
  }
  if (p->parsed()) return put(file, hex, rewrite);
  if (g->parsed()) return get(file, record_key, hex);
  if (e->parsed()) return erase_record(file, record_key);
  if (d->parsed()) return dump(file, alt, hex);
  if (l->parsed()) return lock(file, record_key, seconds, until_input);
  if (k->parsed()) return check(check_files);
  if (j->parsed()) return journal(file, settings, settled_by_hand, booked_lines, not_booked_lines);
  if (b->parsed()) {
    Key k;
    if (!parse_key(at, k) || k.duplicates || k.len > 18 || decimals < 0 || decimals > static_cast<int>(k.len) ||
        times < 0 || pause_us < 0 || rest_us < 0) {
      write_line(stderr, "vnl bump: bad --at, --decimals, --times, --pause-us or --rest-us");
      return 2;
    }
    return bump(file, record_key, qir::ZonedField{qir::FieldDesc{k.pos, k.len}, decimals, is_signed}, times, pause_us, rest_us);
  }
  return 2;
}
