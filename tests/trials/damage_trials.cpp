// Damage trials: random damage of 1 to 16 bytes at a page of each kind (a meta page, a
// page of the free-page table, a branch, a leaf, an overflow page) of real store files,
// each followed by every step of vnl (get, dump, dump by each alternate key, put, put
// --rewrite, erase, check), and by the job that uses the file: a catalogue import of
// 3,000 products and 1,000 customers (MonitorValmeraQIR --job 01-IMPORTAR, against the
// site simulator) for its PRODUTO.VNL, or a sales export of 200 sales and 1,000 stock
// movements (--job 02-VENDAS, edition A) for its PRODUTO, HISTMOV, AUTOCOM and AUTOITE.
// Every step runs on its own copy of the damaged file, as a program of its own, within
// a bound of a minute. None may end by a signal or pass its bound; and either the file is
// said damaged before anything is written to it (its bytes as the damage left them),
// or every record stays readable by every key (vnl check finds it whole):
// - a step that changed the file is one that writes, ended with 0, left a file that vnl
//   check finds whole, and did its change (the record put there, rewritten, or gone);
// - a step that left the file as it was, on a file that vnl check found whole before,
//   ended with 0 (a write that ends with 0 and writes nothing is a fault too); on a file
//   that vnl check found damaged, a step that writes said "damaged" and ended with 1,
//   and a step that reads did the same or read;
// - the import over a file that vnl check finds whole stores every product that a clean
//   import stores, and leaves the file whole; over a damaged one it says "damaged" and
//   writes nothing to it, or leaves it whole;
// - the sales export, then the way out (a file that was said damaged is put back from
//   its copy before the damage, as from a backup) and the next run: each sale reached
//   the outbox once (as many lines of it as a clean run sends, whatever bytes of a
//   record the damage changed in a file that is whole all the same), none missing, every
//   store file whole, with the records of a clean run.
// One line per page kind: damages, how many vnl check found whole and damaged, failures
// (each failure on standard error, with the seed, the file and the damage).
//
//   damage_trials [--rounds N] [--seed S] [--minutes M]
//
// N damages of each page kind (default 20). The damage alternates between the import's
// PRODUTO.VNL (4,000 products) and one of the sales export's files; a page kind that a
// file lacks is taken from the import's PRODUTO.VNL, whose pages are of every kind (a
// free-page table with a list in overflow pages: every product rewritten in one group,
// its alternate keys changed, after the file was filled).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "layouts/layout_list.h"
#include "layouts/produto.h"
#include "platform/records/indexed_file.h"
#include "platform/records/write_check.h"
#include "platform/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/trial_jobs.h"
#include "tests/trials/trials_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using records::PageRole;

// How long a program may take before it counts as hanging, in seconds.
constexpr int kBound = 60;

// ---- Programs run with a bound.

struct Ran {
  int code = -1;      // the exit code, or 128 + the signal that ended it
  bool hung = false;  // past the bound (then killed)
  std::string out, err;
};

// Runs `argv` (no shell) with `input` on its standard input, within kBound seconds;
// `work` holds its input and output meanwhile.
Ran run_bounded(const std::vector<std::string>& argv, const std::string& input, const fs::path& work) {
  const fs::path in = work / "in", out = work / "out", err = work / "err";
  platform::testing::write_file(in, input);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) _exit(127);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(args[0], args.data());
    _exit(127);
  }
  Ran r;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd >= 0 && ::poll(&p, 1, kBound * 1000) == 0) {
    r.hung = true;
    ::kill(pid, SIGKILL);
  }
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = platform::testing::read_file(out);
  r.err = platform::testing::read_file(err);
  return r;
}

// What is wrong with how a program ended, in a few words; "" when it ended by itself.
std::string ending_fault(const Ran& r, std::string_view what) {
  if (r.hung) return fmt::format("{}: still running after {} s (killed)", what, kBound);
  if (r.code > 128) return fmt::format("{}: ended by signal {}: {}", what, r.code - 128, r.err);
  if (r.code == 127) return fmt::format("{}: did not start", what);
  return "";
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---- Store files and their pages.

std::string to_hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

// A store file as it was before any damage, and what the trial knows of it.
struct Template {
  std::string name;  // "PRODUTO.VNL"
  fs::path file;     // in its case's model
  std::string bytes;
  std::vector<PageRole> roles;
  std::uint32_t page_size = 0;
  records::Attributes attributes;
  std::string record;  // one of its records, whose prime key `key` is printable
  std::string key;
};

Template read_template(const fs::path& file) {
  Template t;
  t.name = file.filename().string();
  t.file = file;
  t.bytes = platform::testing::read_file(file);
  std::memcpy(&t.page_size, t.bytes.data() + 40, sizeof t.page_size);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  t.roles = records::page_roles(fd);
  ::close(fd);
  if (!records::read_attributes(file, t.attributes).ok()) throw std::runtime_error(t.name + ": no attributes");
  records::IndexedFile f(file, t.attributes);
  std::string area(t.attributes.record_length, '\0');
  if (!f.open(records::OpenMode::kInput).ok() || !f.start(area).ok()) throw std::runtime_error(t.name + ": not read");
  while (f.read_next(area).ok()) {
    const std::string_view key = t.attributes.prime.in(area);
    if (std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; })) {
      t.record = area;
      t.key = key;
      break;
    }
  }
  if (t.key.empty()) throw std::runtime_error(t.name + ": no record with a printable key");
  return t;
}

enum class Kind { kMeta, kFreeTable, kBranch, kLeaf, kOverflow };
constexpr Kind kKinds[] = {Kind::kMeta, Kind::kFreeTable, Kind::kBranch, Kind::kLeaf, Kind::kOverflow};
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kMeta: return "meta";
    case Kind::kFreeTable: return "free table";
    case Kind::kBranch: return "branch";
    case Kind::kLeaf: return "leaf";
    case Kind::kOverflow: return "overflow";
  }
  return "";
}
PageRole role_of(Kind k) {
  switch (k) {
    case Kind::kMeta: return PageRole::kMeta;
    case Kind::kFreeTable: return PageRole::kFreeTable;
    case Kind::kBranch: return PageRole::kBranch;
    case Kind::kLeaf: return PageRole::kLeaf;
    case Kind::kOverflow: return PageRole::kOverflow;
  }
  return PageRole::kUnknown;
}

std::vector<std::uint64_t> pages_of(const Template& t, Kind k) {
  std::vector<std::uint64_t> pages;
  for (std::uint64_t p = 0; p < t.roles.size(); ++p)
    if (t.roles[p] == role_of(k)) pages.push_back(p);
  return pages;
}

// 1 to 16 random bytes written at a random place of a random page of kind `k`: in a meta
// page, within its meta (the rest of the page is never read); elsewhere half the time
// in the page's header or its nodes' place, half the time anywhere in the page.
struct Damage {
  std::uint64_t page = 0;
  std::size_t offset = 0;  // in the page
  std::string bytes;
  std::string text(const Template& t) const {
    return fmt::format("{} page {}, {} bytes at {}: {}", t.name, page, bytes.size(), offset, to_hex(bytes));
  }
  std::string applied(const Template& t) const {
    std::string b = t.bytes;
    b.replace(page * t.page_size + offset, bytes.size(), bytes);
    return b;
  }
};

Damage random_damage(const Template& t, Kind k, std::mt19937& random) {
  const std::vector<std::uint64_t> pages = pages_of(t, k);
  Damage d;
  d.page = pages[std::uniform_int_distribution<std::size_t>(0, pages.size() - 1)(random)];
  const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 16)(random);
  const std::size_t at = d.page * t.page_size;
  std::uint16_t lower = 0, upper = 0;
  std::memcpy(&lower, t.bytes.data() + at + 12, 2);
  std::memcpy(&upper, t.bytes.data() + at + 14, 2);
  std::size_t from = 0, to = t.page_size;  // where the damage may begin
  if (k == Kind::kMeta) {
    to = records::kMetaHead;
  } else if (k != Kind::kOverflow && random() % 2 == 0 && lower <= upper && upper <= t.page_size) {
    if (random() % 2 == 0 || upper >= t.page_size) {
      to = std::max<std::size_t>(lower, 16);
    } else {
      from = upper;
    }
  }
  d.offset = std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(from, to - 1)(random), t.page_size - length);
  for (std::size_t i = 0; i < length; ++i) d.bytes += static_cast<char>(random());
  return d;
}

// ---- What vnl says of a file.

struct Checked {
  std::string fault;  // of the run itself
  bool whole = false;
  std::string said;
};

Checked vnl_check(const fs::path& file, const fs::path& work) {
  const Ran r = run_bounded({bin("vnl").string(), "check", file.string()}, "", work);
  Checked c;
  c.fault = ending_fault(r, "vnl check");
  c.whole = c.fault.empty() && r.code == 0;
  c.said = first_line(r.out);
  return c;
}

// The record of prime key `key` as vnl get gives it in hex ("" when none), or a fault.
std::string vnl_get(const fs::path& file, const std::string& key, const fs::path& work, std::string& fault) {
  const Ran r = run_bounded({bin("vnl").string(), "get", file.string(), key, "--hex"}, "", work);
  fault = ending_fault(r, "vnl get after the step");
  return r.code == 0 ? first_line(r.out) : "";
}

// ---- The vnl steps.

struct Step {
  std::string name;
  std::vector<std::string> args;  // after "vnl"; the file goes in at 1
  std::string input;
  bool writes = false;
  // After a change: the record of the template's key as it must read now ("": none).
  std::string expect_hex;
  std::string expect_key;
};

std::vector<Step> vnl_steps(const Template& t) {
  std::string fresh = t.record, changed = t.record;
  std::string new_key(t.attributes.prime.len, '9');
  fresh.replace(t.attributes.prime.pos - 1, t.attributes.prime.len, new_key);
  changed.back() = changed.back() == 'Z' ? 'Y' : 'Z';
  std::vector<Step> steps = {
      {"get", {"get", t.key}, "", false, "", ""},
      {"dump", {"dump", "--hex"}, "", false, "", ""},
  };
  for (std::size_t i = 1; i <= t.attributes.alternates.size(); ++i)
    steps.push_back({fmt::format("dump --alt {}", i), {"dump", "--hex", "--alt", std::to_string(i)}, "", false, "", ""});
  steps.push_back({"put", {"put", "--hex"}, to_hex(fresh) + "\n", true, to_hex(fresh), new_key});
  steps.push_back({"put --rewrite", {"put", "--hex", "--rewrite"}, to_hex(changed) + "\n", true, to_hex(changed), t.key});
  steps.push_back({"erase", {"erase", t.key}, "", true, "", t.key});
  steps.push_back({"check", {"check"}, "", false, "", ""});
  return steps;
}

// The faults of one step on its own copy of the damaged file (`damaged` its bytes;
// `whole` what vnl check said of it).
std::vector<std::string> step_faults(const Step& step, const Template& t, const std::string& damaged, bool whole,
                                     const fs::path& work) {
  const fs::path dir = work / "step";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / t.name;
  platform::testing::write_file(file, damaged);
  std::vector<std::string> args{bin("vnl").string()};
  args.insert(args.end(), step.args.begin(), step.args.end());
  args.insert(args.begin() + 2, file.string());
  const Ran r = run_bounded(args, step.input, work);
  std::vector<std::string> faults;
  const std::string what = "vnl " + step.name;
  if (std::string f = ending_fault(r, what); !f.empty()) return {f};
  const bool said_damaged = r.code == 1 && (r.err + r.out).find("damaged") != std::string::npos;
  if (platform::testing::read_file(file) != damaged) {
    if (!step.writes) return {what + ": a step that reads changed the file"};
    if (r.code != 0) faults.push_back(fmt::format("{}: changed the file and ended with {}: {}", what, r.code, first_line(r.err)));
    const Checked after = vnl_check(file, work);
    if (!after.fault.empty()) faults.push_back(after.fault);
    if (after.fault.empty() && !after.whole) faults.push_back(fmt::format("{}: the file it changed: {}", what, after.said));
    std::string fault;
    const std::string now = vnl_get(file, step.expect_key, work, fault);
    if (!fault.empty()) faults.push_back(fault);
    if (fault.empty() && now != step.expect_hex)
      faults.push_back(fmt::format("{}: record {} reads {} after it", what, step.expect_key, now.empty() ? "nothing" : "otherwise"));
    return faults;
  }
  if (whole && r.code != 0) faults.push_back(fmt::format("{}: on a whole file, ended with {}: {}", what, r.code, first_line(r.err)));
  if (whole && step.writes && r.code == 0) faults.push_back(what + ": ended with 0 and wrote nothing");
  if (!whole && step.writes && !said_damaged)
    faults.push_back(fmt::format("{}: on a damaged file, wrote nothing and did not say damaged ({}): {}", what, r.code,
                                 first_line(r.err)));
  if (!whole && !step.writes && r.code != 0 && !said_damaged)
    faults.push_back(fmt::format("{}: on a damaged file, ended with {} without saying damaged: {}", what, r.code,
                                 first_line(r.err + r.out)));
  return faults;
}

// ---- The jobs.

struct JobCase {
  const CrashJob* job = nullptr;
  Case model, trial;
  fs::path settings;
  // The clean run: the prime keys of each store file after it, and the published lines.
  std::map<std::string, std::set<std::string>> keys_after;
  std::set<std::string> changed_by_clean;  // the store files whose bytes it changes
  std::vector<std::string> lines;
};

const CrashJob& job_named(std::string_view name) {
  for (const CrashJob& job : trial_jobs())
    if (job.name == name) return job;
  throw std::runtime_error("no trial job " + std::string(name));
}

std::map<std::string, std::set<std::string>> keys_of(const Records& records) {
  std::map<std::string, std::set<std::string>> keys;
  for (const auto& [key, record] : records) {
    const std::size_t slash = key.find('/');
    keys[key.substr(0, slash)].insert(key.substr(slash + 1));
  }
  return keys;
}

// The prime keys in file `file` as vnl dump gives them (bounded), or a fault.
std::set<std::string> dumped_keys(const fs::path& file, const fs::path& work, std::string& fault) {
  records::Attributes a;
  std::set<std::string> keys;
  if (!records::read_attributes(file, a).ok()) {
    fault = "no attributes";
    return keys;
  }
  const Ran r = run_bounded({bin("vnl").string(), "dump", file.string()}, "", work);
  fault = ending_fault(r, "vnl dump after the job");
  if (fault.empty() && r.code != 0) fault = "vnl dump after the job: " + first_line(r.err);
  for (std::size_t at = 0; at + a.record_length < r.out.size() + 1; at += a.record_length + 1)
    keys.emplace(a.prime.in(std::string_view(r.out).substr(at, a.record_length)));
  return keys;
}

// A line of a record that goes out once, by the record it is of: its kind, company and
// record number (the fields before its third "|"); the rest may differ from a clean
// run's where the damage changed the record's bytes and the file is whole all the same.
std::string identity(const std::string& line) {
  std::size_t at = 0;
  for (int bars = 0; bars < 3; ++bars) {
    at = line.find('|', at);
    if (at == std::string::npos) return line;
    ++at;
  }
  return line.substr(0, at - 1);
}

// Each record that goes out once reached the outbox as often as in a clean run (once per
// line it has), none that a clean run does not send, none missing.
std::vector<std::string> sent_once_by_record(const CrashJob& job, const std::vector<std::string>& clean,
                                             const std::vector<std::string>& received) {
  std::map<std::string, int> expected, came;
  for (const auto& line : clean)
    if (job.sent_once(line)) ++expected[identity(line)];
  for (const auto& line : received)
    if (job.sent_once(line)) ++came[identity(line)];
  std::vector<std::string> faults;
  for (const auto& [id, n] : came) {
    const auto e = expected.find(id);
    if (e == expected.end())
      faults.push_back("foreign: " + id);
    else if (n != e->second)
      faults.push_back(fmt::format("{}: {} lines, a clean run sends {}", id, n, e->second));
  }
  for (const auto& [id, n] : expected)
    if (!came.count(id)) faults.push_back("lost: " + id);
  return faults;
}

// Runs the job in the trial root, within the bound.
Ran run_job(const JobCase& jc, const fs::path& work) { return run_bounded(jc.job->command(jc.trial, jc.settings), "", work); }

// The faults of the job run over its case with the file `t` damaged (`whole`: what vnl
// check said of it), then, for a file said damaged, put back from its copy and run again.
std::vector<std::string> job_faults(const JobCase& jc, const Template& t, const std::string& damaged, bool whole,
                                    const fs::path& work) {
  copy_case(jc.model, jc.trial);
  const fs::path file = jc.trial.store() / t.name;
  fs::remove(file);
  platform::testing::write_file(file, damaged);
  std::vector<std::string> faults;
  const std::string what = jc.job->name;
  const Ran first = run_job(jc, work);
  if (std::string f = ending_fault(first, what); !f.empty()) return {f};
  const bool changed = platform::testing::read_file(file) != damaged;
  // Said by the record files (naming the file's path), or by the job's line for a file
  // that did not open (naming it as the system does).
  const bool said = first.err.find(file.string() + ": damaged store file: ") != std::string::npos ||
                    first.err.find(t.name + " danificado") != std::string::npos;
  if (!changed && !whole && !said) faults.push_back(what + ": the damaged file was not said damaged: " + first_line(first.err));
  if (!changed && whole && jc.changed_by_clean.count(t.name))
    faults.push_back(what + ": a whole file that a clean run changes was left as it was: " + first_line(first.err));
  if (!changed && !whole) {
    // The way out: the file put back as it was before the damage (from a backup), and
    // the job run again.
    fs::remove(file);
    platform::testing::write_file(file, t.bytes);
    const Ran again = run_job(jc, work);
    if (std::string f = ending_fault(again, what + " after the way out"); !f.empty()) faults.push_back(f);
  }
  for (const auto& name : names_in(jc.trial.store())) {
    if (!name.ends_with(".VNL")) continue;
    const Checked c = vnl_check(jc.trial.store() / name, work);
    if (!c.fault.empty()) faults.push_back(c.fault);
    if (c.fault.empty() && !c.whole) faults.push_back(what + ": after it, " + c.said);
    if (!c.whole) continue;
    const auto clean = jc.keys_after.find(name);
    std::string fault;
    const std::set<std::string> keys = dumped_keys(jc.trial.store() / name, work, fault);
    if (!fault.empty()) faults.push_back(fault);
    if (fault.empty() && clean != jc.keys_after.end() && keys != clean->second)
      faults.push_back(fmt::format("{}: {} holds {} records, a clean run leaves {}", what, name, keys.size(),
                                   clean->second.size()));
  }
  if (jc.job->sent_once) {
    std::vector<std::string> torn;
    const std::vector<std::string> received = published_lines(jc.trial.outbox(), torn);
    for (const auto& f : torn) faults.push_back(what + ": " + f);
    for (const auto& f : sent_once_by_record(*jc.job, jc.lines, received)) faults.push_back(what + ": " + f);
  }
  return faults;
}


// A job's case, made once.
void make_model(JobCase& jc, const fs::path& dir) {
  jc.model.dir = dir / "model";
  jc.trial.dir = dir / "trial";
  fs::create_directories(jc.model.dir);
  jc.job->prepare(jc.model);
  jc.trial.change_order = jc.model.change_order;
  jc.settings = dir / "settings.toml";
}

// The job's clean run on its case, against the site at `site_address`: what it leaves.
void clean_run(JobCase& jc, const std::string& site_address, const fs::path& work) {
  platform::testing::write_file(jc.settings, fmt::format("root = \"{0}\"\nvalmera-host = \"{1}\"\ntornavi-host = \"{1}\"\n"
                                                         "command-timeout = 60\n",
                                                         jc.trial.root().string(), site_address));
  copy_case(jc.model, jc.trial);
  const Ran clean = run_job(jc, work);
  if (!ending_fault(clean, jc.job->name).empty() || clean.code != 0)
    throw std::runtime_error(fmt::format("{}: the clean run failed: {}", jc.job->name, clean.err));
  jc.keys_after = keys_of(store_records(jc.trial.store()));
  for (const auto& name : names_in(jc.trial.store()))
    if (platform::testing::read_file(jc.trial.store() / name) != platform::testing::read_file(jc.model.store() / name))
      jc.changed_by_clean.insert(name);
  std::vector<std::string> torn;
  jc.lines = published_lines(jc.trial.outbox(), torn);
}

// The product file of the import's case, grown by 2,500 products that the import does
// not carry (codes from 500000 on), then every product rewritten in one group, each of
// its alternate keys changed (their tables all written again), so that the free-page
// table holds a list in overflow pages.
void grow_and_rewrite(const fs::path& file) {
  records::Attributes a;
  if (!records::read_attributes(file, a).ok()) throw std::runtime_error("no attributes");
  {
    records::IndexedFile f(file, a);
    if (!f.open(records::OpenMode::kUpdate).ok()) throw std::runtime_error("not opened");
    for (int i = 0; i < 2500; ++i) {
      std::string p = layouts::produto::layout().initial;
      layouts::produto::kProCodigo.copy(p, fmt::format("{:06}", 500000 + i));
      layouts::produto::kProDescr1.put(p, fmt::format("PRODUTO DA LOJA {}", i));
      if (!f.write(p).ok()) throw std::runtime_error("not written");
    }
    if (!f.close().ok()) throw std::runtime_error("not closed");
  }
  records::IndexedFile f(file, a);
  std::string area(a.record_length, '\0');
  std::vector<std::string> all;
  if (!f.open(records::OpenMode::kUpdate).ok() || !f.start(area).ok()) throw std::runtime_error("not opened");
  while (f.read_next(area).ok()) all.push_back(area);
  for (std::string r : all) {
    if (!f.read(r).ok()) throw std::runtime_error("not read");
    for (const records::Key& k : a.alternates) {
      char& c = r[k.pos - 1 + k.len - 1];
      c = c == 'X' ? 'W' : 'X';
    }
    if (!f.rewrite(r).ok()) throw std::runtime_error("not rewritten");
  }
  if (!f.close().ok()) throw std::runtime_error("not closed");
}

struct Tally {
  int damages = 0, whole = 0, damaged = 0, failures = 0;
};

int run_trials(const trials::Options& options) {
  std::mt19937 random(options.seed);
  ScratchFolder scratch;
  const fs::path work = scratch / "work";
  fs::create_directories(work);
  JobCase import, sales;
  import.job = &job_named("catalogue import");
  sales.job = &job_named("sales export A");
  const fs::path posts = scratch / "posts";
  fs::create_directories(posts);
  make_model(import, scratch / "import");
  grow_and_rewrite(import.model.store() / "PRODUTO.VNL");
  make_model(sales, scratch / "sales");
  SiteSim site(local_site_options(import.model.replies(), posts));
  clean_run(import, site.address(), work);
  clean_run(sales, site.address(), work);

  std::vector<Template> import_files{read_template(import.model.store() / "PRODUTO.VNL")};
  std::vector<Template> sales_files;
  for (const char* name : {"PRODUTO.VNL", "HISTMOV.VNL", "AUTOCOM.VNL", "AUTOITE.VNL"})
    sales_files.push_back(read_template(sales.model.store() / name));
  for (Kind k : kKinds)
    if (pages_of(import_files[0], k).empty())
      throw std::runtime_error(fmt::format("the import's PRODUTO.VNL ({} pages) has no page of kind {}",
                                           import_files[0].roles.size(), kind_name(k)));

  std::map<Kind, Tally> tallies;
  int rc = 0;
  for (int round = 0; round < options.count && !options.out_of_time(); ++round) {
    for (Kind k : kKinds) {
      // Even rounds: the import's product file; odd rounds: the sales files in turn.
      const bool on_sales = round % 2 == 1 && !pages_of(sales_files[round / 2 % sales_files.size()], k).empty();
      const Template& t = on_sales ? sales_files[round / 2 % sales_files.size()] : import_files[0];
      JobCase& jc = on_sales ? sales : import;
      const Damage d = random_damage(t, k, random);
      const std::string damaged = d.applied(t);
      Tally& tally = tallies[k];
      ++tally.damages;
      std::vector<std::string> faults;
      const fs::path looked = work / "looked" / t.name;
      fs::create_directories(looked.parent_path());
      fs::remove(looked);
      platform::testing::write_file(looked, damaged);
      const Checked before = vnl_check(looked, work);
      if (!before.fault.empty()) faults.push_back(before.fault);
      ++(before.whole ? tally.whole : tally.damaged);
      for (const Step& step : vnl_steps(t))
        for (auto& f : step_faults(step, t, damaged, before.whole, work)) faults.push_back(std::move(f));
      for (auto& f : job_faults(jc, t, damaged, before.whole, work)) faults.push_back(std::move(f));
      if (!faults.empty()) {
        ++tally.failures;
        rc = 1;
        for (const auto& f : faults)
          fmt::print(stderr, "{} (seed {}, round {}): {}: {}\n", kind_name(k), options.seed, round + 1, d.text(t), f);
      }
    }
  }
  for (Kind k : kKinds) {
    const Tally& t = tallies[k];
    fmt::print("{}: {} damages, {} whole by vnl check, {} damaged, {} failures\n", kind_name(k), t.damages, t.whole,
               t.damaged, t.failures);
  }
  return rc;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  namespace trials = qir::e2e::trials;
  trials::Options options;
  options.count = 20;
  if (const auto done = trials::read_command_line(argc, argv, "damage_trials", trials::common_options(options, "rounds")))
    return *done;
  std::signal(SIGPIPE, SIG_IGN);
  fmt::print("damage trials, seed {}\n", options.seed);
  try {
    return qir::e2e::run_trials(options);
  } catch (const std::exception& e) {
    fmt::print(stderr, "damage_trials: {}\n", e.what());
    return 1;
  }
}
