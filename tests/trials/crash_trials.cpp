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
//   crash_trials [--trials N] [--job NAME] [--seed S] [--minutes M]
//
// With --minutes, each job's trials stop at the first trial that ends after M minutes
// (counted from the start of the program); its line counts the trials made.
//
// A job joins with one entry of the table in trial_jobs.cpp: how to prepare its case,
// the program's arguments, and the order in which it changes the records of each store file.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

int run_trials(const CrashJob& job, const trials::Options& options, std::mt19937& random) {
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
    if (!job.site_told && !job.told) return;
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
  if (after == before) {
    fmt::print("{}: the uninterrupted run changed nothing\n", job.name);
    return 1;
  }

  int landed = 0, failed = 0, made = 0, bumped = 0, recreated = 0, reused = 0;
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  for (int i = 0; i < options.count && !options.out_of_time(); ++i, ++made) {
    copy_case(model, trial);
    empty_posts();
    Outcome out;
    out.landed = run_job(job, trial, settings, std::chrono::microseconds(moment(random))) == 128 + SIGKILL;
    landed += out.landed ? 1 : 0;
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
    if (!out.failures.empty()) {
      ++failed;
      for (const auto& f : out.failures) fmt::print(stderr, "{}: trial {}: {}\n", job.name, i + 1, f);
    }
  }
  if (job.reuses_sale_keys)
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
  if (const auto done = trials::read_command_line(argc, argv, "crash_trials",
                                                  trials::common_options(options, "trials", qir::e2e::trial_job_names())))
    return *done;
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.seed);
  fmt::print("crash trials, seed {}\n", options.seed);
  int rc = 0;
  for (const auto& job : qir::e2e::trial_jobs())
    if (options.job.empty() ? job.by_default : options.job == job.name) rc |= qir::e2e::run_trials(job, options, random);
  return rc;
}
