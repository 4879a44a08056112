// Kill -9 trials: each job runs whole, as its program, against the site simulator, and
// is killed at a random moment, over and over. After each kill:
// - every store file opens and is whole (every key gives the same records);
// - no record is torn: each is as it was before the job or as an uninterrupted run
//   leaves it;
// - every change committed is there: in each store file, the records that the job
//   changes, in the order it changes them, are changed up to some record and not after
//   it (what a group commit left), never with a gap;
// - no outbox file is half-written or lost;
// - the next run completes, with the result of an uninterrupted run, and each outbox
//   line that carries a sale or movement is in exactly one published file.
// For a job that marks sales (edition A's export), every other trial has the store
// system (`vnl put --rewrite`) use a sale's number again for a new sale between the kill
// and the next run, a sale that the killed run's marks journal names when there is one:
// after the next run the new sale is marked and its AUTOCOM line reached the site once
// (the trial then checks the rest without that sale's record and lines). A job with a
// second program beside it (another export by hand) runs it at the job's start in every
// run, never killed; the checks come once it has ended.
// For a job that moves stocks (the goods entries, the transfers), every other trial has
// the store system (`vnl bump`, a process of its own) change the stocks of some of the
// job's products between the kill and the next run: after the next run each stock must
// be its start, moved by the booked quantities, plus the store system's changes (the
// trial takes those out again before the checks above). Every fourth trial (of those
// without) the store system erases one of the job's products and writes it again with
// another stock (`vnl erase`, `vnl put`): after the next run that stock is moved by
// each booking of the product that the erased record did not keep (every booking of a
// cut run, which is settled onto the record found; none of a run that ended).
// One summary line per job: trials, kills that landed mid-job, trials with the store
// system's changes, failures.
//
// With --stop, the stop trials: each trial stops the job with a stop signal of a random
// kind (SIGTERM, SIGINT, SIGHUP, SIGQUIT) in place of the kill, at a random moment where
// the program can take it, and every third trial sends a second one of a random kind
// after it, a while after the first was taken. After the stop, besides the checks
// above: the program ended within the service's stop time-out (10 s), with exit code 0
// or by the second signal; no command started after the first signal was taken but the
// one under way then (the requests that the site logged, the sendmail stand-in's
// starts); no command outlives the program. The stop trials also take the jobs whose
// posts or e-mails must reach the far end once (the uploads of edition A, B and the
// uploader; the transfers with their notices through sendmail), which a kill may send
// again at the site's boundary: after a single stop each went once, after the next run
// each has gone once (twice at most after a second signal, which ends the program at
// once as a kill does).
//
// With --empty-temp, in place of the kill, a person empties the temporary folder under
// the job at a random moment (lock files, journals, batch files, replies, work file),
// and a second run of the job starts beside it at once and runs to its end; the same
// jobs as the stop trials, the same checks after, the next run included.
//
//   crash_trials [--trials N] [--job NAME] [--seed S] [--minutes M] [--stop | --empty-temp]
//
// With --minutes, each job's trials stop at the first trial that ends after M minutes
// (counted from the start of the program); its line counts the trials made.
//
// A job joins with one entry of the table in trial_jobs.cpp: how to prepare its case,
// the program's arguments, and the order in which it changes the records of each store file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/marks_journal.h"
#include "common/zoned.h"
#include "layouts/autocom.h"
#include "layouts/produto.h"
#include "platform/records/indexed_file.h"
#include "platform/testing.h"
#include "sales/test_records.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/trial_jobs.h"
#include "tests/trials/trials_support.h"
#include "transfers/run_journal.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

// ---- The store system between the kill and the next run.

// What the store system added to the stocks, by product code.
using Bumps = std::map<std::string, Decimal>;

// The store system raises the stock of three random products of the case by 1 to 3
// units each (`vnl bump`, as it changes a stock quantity); what it added.
Bumps bump_stocks(const Case& c, std::mt19937& random) {
  namespace pro = layouts::produto;
  std::vector<std::string> products;
  for (const auto& [key, record] : store_records(c.store()))
    if (key.starts_with("PRODUTO.VNL/")) products.emplace_back(pro::kProCodigo.in(record));
  Bumps bumps;
  std::uniform_int_distribution<std::size_t> which(0, products.size() - 1);
  std::uniform_int_distribution<int> units(1, 3);
  for (int n = 0; n < 3 && !products.empty(); ++n) {
    const std::string code = products[which(random)];
    const int times = units(random);
    if (trials::run_program({bin("vnl").string(), "bump", (c.store() / "PRODUTO.VNL").string(), code, "--at",
                             fmt::format("{}:{}", pro::kProEstoque.pos, pro::kProEstoque.len), "--decimals", "4",
                             "--signed", "--times", std::to_string(times)}) == 0)
      bumps[code] = bumps[code] + Decimal::of(times);
  }
  return bumps;
}

// Takes the store system's `bumps` out of the stocks again (the store's records then
// stand as the job alone left them); a line for each that cannot be.
std::vector<std::string> take_out(const Case& c, const Bumps& bumps) {
  namespace pro = layouts::produto;
  std::vector<std::string> faults;
  if (bumps.empty()) return faults;
  records::IndexedFile f(c.store() / "PRODUTO.VNL", pro::layout().attributes);
  if (!f.open(records::OpenMode::kUpdate).ok()) return {"PRODUTO.VNL does not open"};
  const ZonedField stock{pro::kProEstoque, 4, true};
  for (const auto& [code, units] : bumps) {
    std::string p = pro::layout().initial;
    pro::kProCodigo.put(p, code);
    if (!f.read(p).ok()) {
      faults.push_back("product " + code + " not read");
      continue;
    }
    stock.put(p, stock.get(p) - units);
    if (!f.rewrite(p).ok()) faults.push_back("product " + code + " not rewritten");
  }
  f.close();
  return faults;
}

// The store system erases one of the products that the job moves (`vnl erase`) and
// writes it again (`vnl put`): the record as it stood before the job, its stock 1 to 3
// units higher. The record written again is the store system's, and so is its stock:
// the moves that reached the record erased went with it where they stood (a run that
// ended), while a cut run (its journal still holds its bookings) is settled onto the
// record found and its lines booked there. So after the next run the stock is the one
// written again, moved by every booking of the product that the erased record did not
// keep: the store system's change is that stock less the erased record's own (less
// its start, for a cut run). What it changed, as bumps.
Bumps recreate_product(const Case& c, const Records& before, const Records& after, std::mt19937& random) {
  namespace pro = layouts::produto;
  std::vector<std::string> moved;  // the products that an uninterrupted run changes
  for (const auto& [key, record] : after)
    if (key.starts_with("PRODUTO.VNL/") && before.count(key) && before.at(key) != record)
      moved.emplace_back(pro::kProCodigo.in(record));
  if (moved.empty()) return {};
  const std::string code = moved[std::uniform_int_distribution<std::size_t>(0, moved.size() - 1)(random)];
  const std::string key = "PRODUTO.VNL/" + code;
  const ZonedField stock{pro::kProEstoque, 4, true};
  const Records now = store_records(c.store());
  if (!now.count(key)) return {};
  bool cut_run = false;
  for (const transfers::JournalKind* kind : {&transfers::kTransfersJournal, &transfers::kEntriesJournal}) {
    transfers::RunJournal journal(*kind, c.root() / "C" / "VornelInformatica" / "Temp" /
                                             std::string(kind->path.substr(kind->path.rfind('\\') + 1)));
    std::string why;
    cut_run = cut_run || (journal.load(&why) && !journal.bookings().empty());
  }
  std::string record = before.at(key);
  stock.put(record, stock.get(record) + Decimal::of(std::uniform_int_distribution<int>(1, 3)(random)));
  std::string hex;
  for (const unsigned char b : record) hex += fmt::format("{:02X}", b);
  const std::string file = (c.store() / "PRODUTO.VNL").string();
  if (trials::run_program({bin("vnl").string(), "erase", file, code}) != 0 ||
      run({bin("vnl").string(), "put", file, "--hex"}, hex + "\n").exit_code != 0)
    return {};
  return {{code, stock.get(record) - stock.get(cut_run ? before.at(key) : now.at(key))}};
}

// ---- The store system using a sale's number again.

// A new sale under the number of one of the case's sales: one that the marks journal
// that a kill left names, when it names one, else one at random.
std::string sale_to_reuse(const Case& c, std::mt19937& random) {
  const std::string journal = platform::testing::read_file(c.root() / "C" / "VornelInformatica" / "Temp" / "MARCAS.JNL");
  std::vector<std::string> named;
  for (const MarksIntent& intent : read_marks_journal(journal).intents)
    if (intent.store == "AUTOCOM")
      for (const MarksKey& key : intent.keys) named.push_back(key.key);
  if (named.empty()) {
    std::uniform_int_distribution<int> which(1000, 1199);
    return fmt::format("{:08}", which(random));
  }
  std::uniform_int_distribution<std::size_t> which(0, named.size() - 1);
  return named[which(random)];
}

sales::testing::Sale new_sale(const std::string& number) {
  sales::testing::Sale s;
  s.number = number;
  s.date = "20240301";
  s.time = "2359";
  s.total = "77.77";
  s.payments = {{"01", "77.77"}};
  return s;
}

// The store system writes a new sale under `number` (the old one's record replaced).
std::vector<std::string> reuse_sale_key(const Case& c, const std::string& number) {
  const auto r = run({bin("vnl").string(), "put", (c.store() / "AUTOCOM.VNL").string(), "--rewrite"},
                     new_sale(number).record() + "\n");
  if (r.exit_code != 0) return {"store system: sale " + number + " not written: " + r.err};
  return {};
}

// After the next run: the new sale under `number` is marked, and its AUTOCOM line came
// once. Then the sale is taken out of `now` (the uninterrupted run's record put back)
// and its lines out of `clean` and `received`, for the checks that follow.
std::vector<std::string> reused_key_faults(const std::string& number, const Records& after, Records& now,
                                           std::vector<std::string>& clean, std::vector<std::string>& received) {
  std::vector<std::string> faults;
  sales::testing::Sale marked = new_sale(number);
  marked.mark = layouts::autocom::kExported;
  const std::string key = "AUTOCOM.VNL/" + number;
  if (now[key] != marked.record()) faults.push_back("the new sale " + number + " is not marked, or not as written");
  now[key] = after.at(key);
  const std::string head = fmt::format("AUTOCOM|265|{}|", number);
  const auto came = std::count_if(received.begin(), received.end(), [&](const std::string& line) {
    return line.starts_with(head) && line.find("|23:59|") != std::string::npos;
  });
  if (came != 1) faults.push_back(fmt::format("the new sale {} reached the site {} times", number, came));
  const std::string of_sale = fmt::format("|265|{}|", number);
  for (auto* lines : {&clean, &received})
    std::erase_if(*lines, [&](const std::string& line) { return line.find(of_sale) != std::string::npos; });
  return faults;
}

// ---- The trials.

// Runs the job (killed after `kill_after`, if given) with its second program beside it,
// if it has one; the job's exit code.
int run_job(const CrashJob& job, const Case& c, const fs::path& settings,
            std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
  std::thread other;
  if (job.beside) other = std::thread([&] { trials::run_program(job.beside(c, settings)); });
  const int rc = trials::run_program(job.command(c, settings), kill_after);
  if (other.joinable()) other.join();
  return rc;
}


struct Outcome {
  bool landed = false;  // the kill came while the job still ran
  std::vector<std::string> failures;
};

// ---- The stop trials: the stop signals in place of the kill.

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The service's stop time-out: a stopped program has ended within it.
constexpr std::chrono::seconds kStopTimeOut{10};
// How long a command may take to die once its program is gone (it dies at once).
constexpr std::chrono::seconds kCommandDies{3};

// One trial's stop: a stop signal at a moment of the run and, in some trials, a second
// one of any kind once the first was taken, after a further while.
struct StopPlan {
  std::chrono::microseconds at;
  std::vector<int> signals;
  std::chrono::microseconds then{0};
};

StopPlan plan_stop(int trial, long whole_us, std::mt19937& random) {
  std::uniform_int_distribution<long> moment(0, whole_us * 11 / 10);
  std::uniform_int_distribution<std::size_t> kind(0, std::size(kStopSignals) - 1);
  StopPlan plan{std::chrono::microseconds(moment(random)), {kStopSignals[kind(random)]}};
  if (trial % 3 == 2) {
    plan.signals.push_back(kStopSignals[kind(random)]);
    plan.then = std::chrono::microseconds(moment(random) / 4);
  }
  return plan;
}

std::string signal_names(const std::vector<int>& signals) {
  std::string out;
  for (int s : signals) out += (out.empty() ? "" : " then ") + std::string(sigabbrev_np(s));
  return out;
}

// How many commands have reached the site or the mail system so far: the requests that
// the site logged (each before its answer) and the sendmail stand-in's starts.
int commands_so_far(const Case& c, const fs::path& posts) {
  int n = 0;
  for (const fs::path& log : {posts / "requests.log", c.dir / "mail" / "started"}) {
    const std::string text = platform::testing::read_file(log);
    n += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  return n;
}

// Whether the process `pid` catches `sig` now (a handler of its own is set for it).
bool catches(pid_t pid, int sig) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Sends `sig` to the program `pid` (a child) if it catches it, so that it lands only
// where the program can take it: not before the program's own code runs (the loading of
// its libraries) nor after it gave the signal its default action back (on its way out),
// where nothing can take a signal and any program ends by it. The program is held
// (SIGSTOP) while it is asked, so that neither can change meanwhile. False, with the
// program going on, when it does not catch it (or has ended; its wait status in `status`).
bool signal_where_taken(pid_t pid, int sig, int* status) {
  ::kill(pid, SIGSTOP);
  if (waitpid(pid, status, WUNTRACED) != pid || !WIFSTOPPED(*status)) return false;
  const bool taken = catches(pid, sig);
  if (taken) ::kill(pid, sig);
  ::kill(pid, SIGCONT);
  return taken;
}

// The job (with its second program beside it, if it has one) stopped as `plan` says,
// and what the stop showed, one line per fault: the program that was stopped ended
// within the stop time-out, with exit code 0 (or by its second signal), no command
// started after the first signal was taken (but the one under way then), and none
// outlives the program. `landed`: the first signal came while the job ran;
// `ended_at_once`: the second signal ended it.
std::vector<std::string> run_stopped(const CrashJob& job, const Case& c, const fs::path& settings,
                                     const fs::path& posts, const StopPlan& plan, bool* landed, bool* ended_at_once) {
  using namespace std::chrono;
  std::vector<std::string> faults;
  std::thread other;
  if (job.beside) other = std::thread([&] { trials::run_program(job.beside(c, settings)); });
  const auto start = steady_clock::now();
  const pid_t pid = trials::start_program(job.command(c, settings));
  int status = 0;
  bool gone = false;
  // The moment counts from the start; one before the program catches the signal, from then.
  while (!(gone = waitpid(pid, &status, WNOHANG) == pid) && !catches(pid, plan.signals[0])) std::this_thread::yield();
  std::this_thread::sleep_until(start + plan.at);
  *landed = !gone && signal_where_taken(pid, plan.signals[0], &status);
  gone = gone || !WIFSTOPPED(status);
  *ended_at_once = false;
  int commands_then = 0;
  if (*landed) {
    const auto first = steady_clock::now();
    signal_taken(pid, plan.signals[0], seconds(60));
    commands_then = commands_so_far(c, posts);
    if (plan.signals.size() > 1) {
      std::this_thread::sleep_for(plan.then);
      ::kill(pid, plan.signals[1]);
    }
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (steady_clock::now() - first > minutes(2)) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(milliseconds(1));
    }
    const auto took = duration_cast<milliseconds>(steady_clock::now() - first);
    if (took > kStopTimeOut) faults.push_back(fmt::format("ended {} ms after the stop", took.count()));
    *ended_at_once = plan.signals.size() > 1 && WIFSIGNALED(status) && WTERMSIG(status) == plan.signals[1];
  }
  if (!*landed && !gone) waitpid(pid, &status, 0);
  if (other.joinable()) other.join();
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && !*ended_at_once)
    faults.push_back(WIFSIGNALED(status) ? fmt::format("ended by signal {}", sigabbrev_np(WTERMSIG(status)))
                                         : fmt::format("exit code {}", WEXITSTATUS(status)));
  for (pid_t command : processes_naming((c.dir / "").string())) {
    if (ended(command, kCommandDies)) continue;
    faults.push_back(fmt::format("a command outlives its program: {}", read_file(fs::path("/proc") / std::to_string(command) / "cmdline")));
    ::kill(command, SIGKILL);
  }
  if (*landed) {
    const int started = commands_so_far(c, posts) - commands_then;
    if (started > 1) faults.push_back(fmt::format("{} commands after the stop", started));
  }
  return faults;
}

// ---- The trials with the temporary folder emptied by hand.

// The job runs; at the moment `at`, if it still runs, its temporary folder is emptied as
// a person empties it (its lock files, journals, batch files, replies and work file),
// and a second run of the job starts beside it and runs to its end (a second monitor,
// export, run or upload on the root). True when the emptying came while the job ran.
bool run_with_temp_emptied(const CrashJob& job, const Case& c, const fs::path& settings, std::chrono::microseconds at) {
  const pid_t pid = trials::start_program(job.command(c, settings));
  std::this_thread::sleep_for(at);
  int status = 0;
  const bool landed = waitpid(pid, &status, WNOHANG) == 0;
  if (landed) {
    if (fs::is_directory(c.root() / "C" / "VornelInformatica" / "Temp")) empty_temp_folder(c.root());
    trials::run_program(job.command(c, settings));
    waitpid(pid, &status, 0);
  }
  return landed;
}

enum class Mode { kKill, kStop, kEmptyTemp };

int run_trials(const CrashJob& job, const trials::Options& options, Mode mode, std::mt19937& random) {
  ScratchFolder scratch;
  Case model;
  model.dir = scratch / "model";
  fs::create_directories(model.dir);
  job.prepare(model);
  const fs::path posts = scratch / "posts";
  fs::create_directories(posts);
  SiteSimOptions site_options = local_site_options(model.replies(), posts, job.site_flags);
  if (job.maker_site) site_options.host.clear();
  SiteSim site(site_options);
  auto empty_posts = [&] {
    if (!job.site_told && !job.told && !job.delivery_faults) return;
    fs::remove_all(posts);
    fs::create_directories(posts);
  };
  const fs::path settings = scratch / "settings.toml";
  platform::testing::write_file(settings, fmt::format("root = \"{0}\"\nvalmera-host = \"{1}\"\ntornavi-host = \"{1}\"\ncommand-timeout = 60\n",
                                                      (scratch / "trial" / "root").string(), site.address()));
  Case trial{scratch / "trial", model.change_order, model.needs, model.told_needs};

  // The uninterrupted run: its result and how long it takes.
  copy_case(model, trial);
  empty_posts();
  const Records before = store_records(trial.store());
  const auto outbox_before = names_in(trial.outbox());
  const auto start = std::chrono::steady_clock::now();
  run_job(job, trial, settings);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Records after = store_records(trial.store());
  const std::string told = job.site_told ? job.site_told(posts) : "";
  std::vector<std::string> torn;
  const std::vector<std::string> clean_lines = published_lines(trial.outbox(), torn);
  if (after == before && !job.uploads) {
    fmt::print("{}: the uninterrupted run changed nothing\n", job.name);
    return 1;
  }
  if (job.delivery_faults)
    for (const auto& fault : job.delivery_faults(model, trial, posts, false, true)) {
      fmt::print("{}: the uninterrupted run: {}\n", job.name, fault);
      return 1;
    }

  int landed = 0, failed = 0, made = 0, bumped = 0, recreated = 0, reused = 0, doubled = 0;
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  for (int i = 0; i < options.count && !options.out_of_time(); ++i, ++made) {
    copy_case(model, trial);
    empty_posts();
    Outcome out;
    bool ended_at_once = false;
    if (mode == Mode::kStop) {
      const StopPlan plan = plan_stop(i, whole.count(), random);
      for (auto& fault : run_stopped(job, trial, settings, posts, plan, &out.landed, &ended_at_once))
        out.failures.push_back(signal_names(plan.signals) + ": " + std::move(fault));
      doubled += out.landed && plan.signals.size() > 1 ? 1 : 0;
    } else if (mode == Mode::kEmptyTemp) {
      out.landed = run_with_temp_emptied(job, trial, settings, std::chrono::microseconds(moment(random)));
    } else {
      out.landed = run_job(job, trial, settings, std::chrono::microseconds(moment(random))) == 128 + SIGKILL;
      ended_at_once = out.landed;
    }
    landed += out.landed ? 1 : 0;
    if (job.delivery_faults)
      for (auto& fault : job.delivery_faults(model, trial, posts, ended_at_once, false))
        out.failures.push_back(std::move(fault));
    for (auto& fault : faults_after_cut(job, trial, before, after, outbox_before)) out.failures.push_back(std::move(fault));
    for (auto& fault : told_faults(job, trial, posts, after)) out.failures.push_back(std::move(fault));
    const Bumps bumps = !job.moves_stocks ? Bumps{}
                        : i % 2 == 1      ? bump_stocks(trial, random)
                        : i % 4 == 2      ? recreate_product(trial, before, after, random)
                                          : Bumps{};
    bumped += bumps.empty() || i % 2 == 0 ? 0 : 1;
    recreated += bumps.empty() || i % 2 == 1 ? 0 : 1;
    const std::string reused_key = job.reuses_sale_keys && i % 2 == 1 ? sale_to_reuse(trial, random) : "";
    if (!reused_key.empty()) {
      ++reused;
      for (auto& fault : reuse_sale_key(trial, reused_key)) out.failures.push_back(std::move(fault));
    }
    run_job(job, trial, settings);
    for (auto& fault : take_out(trial, bumps)) out.failures.push_back("store system: " + fault);
    Records now = store_records(trial.store());
    std::vector<std::string> received_faults, clean = clean_lines;
    auto received = published_lines(trial.outbox(), received_faults);
    if (!reused_key.empty())
      for (auto& fault : reused_key_faults(reused_key, after, now, clean, received))
        out.failures.push_back("next run: " + std::move(fault));
    if (std::string torn = first_torn_file(trial.store()); !torn.empty()) out.failures.push_back("next run: " + torn);
    for (const auto& fault : unmet_needs(trial, after)) out.failures.push_back("next run: " + fault);
    if (job.outbox_job_faults)
      for (const auto& fault : job.outbox_job_faults(trial)) out.failures.push_back("next run: " + fault);
    if (now != after) out.failures.push_back("the next run did not give the uninterrupted result");
    if (job.site_told && job.site_told(posts) != told) out.failures.push_back("the site was told otherwise");
    for (const auto& fault : sent_once_faults(job, clean, received)) out.failures.push_back("next run: " + fault);
    if (job.next_run_faults)
      for (const auto& fault : job.next_run_faults(trial)) out.failures.push_back("next run: " + fault);
    if (job.delivery_faults)
      for (const auto& fault : job.delivery_faults(model, trial, posts, ended_at_once, true))
        out.failures.push_back("next run: " + fault);
    if (!out.failures.empty()) {
      ++failed;
      for (const auto& f : out.failures) fmt::print(stderr, "{}: trial {}: {}\n", job.name, i + 1, f);
    }
  }
  if (mode == Mode::kStop)
    fmt::print("{}: {} trials, {} stops landed mid-job ({} with a second stop signal), {} failures\n", job.name, made,
               landed, doubled, failed);
  else if (mode == Mode::kEmptyTemp)
    fmt::print("{}: {} trials, {} emptied the temporary folder mid-job, {} failures\n", job.name, made, landed, failed);
  else if (job.reuses_sale_keys)
    fmt::print("{}: {} trials, {} kills landed mid-job, {} with a sale's number used again before the next run, "
               "{} failures\n",
               job.name, made, landed, reused, failed);
  else if (job.moves_stocks)
    fmt::print("{}: {} trials, {} kills landed mid-job, {} with the store system's changes before the next run, "
               "{} with a product erased and written again by it, {} failures\n",
               job.name, made, landed, bumped, recreated, failed);
  else
    fmt::print("{}: {} trials, {} kills landed mid-job, {} failures\n", job.name, made, landed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  namespace trials = qir::e2e::trials;
  trials::Options options;
  options.count = 20;
  using qir::e2e::Mode;
  Mode mode = Mode::kKill;
  auto known = trials::common_options(options, "trials", qir::e2e::trial_job_names(true));
  known.push_back({"--stop", "", [&mode](std::string_view) { return (mode = Mode::kStop) == Mode::kStop; }});
  known.push_back(
      {"--empty-temp", "", [&mode](std::string_view) { return (mode = Mode::kEmptyTemp) == Mode::kEmptyTemp; }});
  if (const auto done = trials::read_command_line(argc, argv, "crash_trials", known)) return *done;
  const bool stop = mode != Mode::kKill;
  const auto jobs = qir::e2e::trial_jobs(stop);
  if (!options.job.empty() &&
      std::none_of(jobs.begin(), jobs.end(), [&](const qir::e2e::CrashJob& job) { return options.job == job.name; })) {
    fmt::print(stderr, "crash_trials: --job {}: a job of the stop trials alone (with --stop or --empty-temp)\n",
               options.job);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.seed);
  fmt::print("{} trials, seed {}\n", mode == Mode::kStop ? "stop" : mode == Mode::kEmptyTemp ? "emptied-temp" : "crash",
             options.seed);
  int rc = 0;
  for (const auto& job : jobs)
    if (options.job.empty() ? job.by_default : options.job == job.name) rc |= qir::e2e::run_trials(job, options, mode, random);
  return rc;
}
