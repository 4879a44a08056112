// Kill -9 trials: each job runs whole, as its program, against the site simulator, and
// is killed at a random moment, over and over. After each kill:
// - every store file opens and is whole (every key gives the same records);
// - no record is torn: each is as it was before the job or as an uninterrupted run
//   leaves it;
// - every change committed is there: in each store file, the records that the job
//   changes, in the order it changes them, are changed up to some record and not after
//   it (what a group commit left), never with a gap;
// - no outbox file is half-written or lost;
// - the next run completes, with the result of an uninterrupted run.
// One summary line per job: trials, kills that landed mid-job, failures.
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
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/testing.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/trial_jobs.h"
#include "tests/trials/trials_support.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;

// ---- The trials.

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
  trials::run_program(job.command(trial, settings));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Records after = store_records(trial.store());
  const std::string told = job.site_told ? job.site_told(posts) : "";
  if (after == before) {
    fmt::print("{}: the uninterrupted run changed nothing\n", job.name);
    return 1;
  }

  int landed = 0, failed = 0, made = 0;
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  for (int i = 0; i < options.count && !options.out_of_time(); ++i, ++made) {
    copy_case(model, trial);
    empty_posts();
    Outcome out;
    out.landed = trials::run_program(job.command(trial, settings), std::chrono::microseconds(moment(random))) == 128 + SIGKILL;
    landed += out.landed ? 1 : 0;
    for (auto& fault : faults_after_cut(job, trial, before, after, outbox_before)) out.failures.push_back(std::move(fault));
    for (auto& fault : told_faults(job, trial, posts, after)) out.failures.push_back(std::move(fault));
    trials::run_program(job.command(trial, settings));
    if (std::string torn = first_torn_file(trial.store()); !torn.empty()) out.failures.push_back("next run: " + torn);
    for (const auto& fault : unmet_needs(trial, after)) out.failures.push_back("next run: " + fault);
    if (job.outbox_job_faults)
      for (const auto& fault : job.outbox_job_faults(trial)) out.failures.push_back("next run: " + fault);
    if (store_records(trial.store()) != after) out.failures.push_back("the next run did not give the uninterrupted result");
    if (job.site_told && job.site_told(posts) != told) out.failures.push_back("the site was told otherwise");
    if (job.next_run_faults)
      for (const auto& fault : job.next_run_faults(trial)) out.failures.push_back("next run: " + fault);
    if (!out.failures.empty()) {
      ++failed;
      for (const auto& f : out.failures) fmt::print(stderr, "{}: trial {}: {}\n", job.name, i + 1, f);
    }
  }
  fmt::print("{}: {} trials, {} kills landed mid-job, {} failures\n", job.name, made, landed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  const auto options = qir::e2e::trials::parse_options(argc, argv, "trials", 20);
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.seed);
  fmt::print("crash trials, seed {}\n", options.seed);
  int rc = 0;
  for (const auto& job : qir::e2e::trial_jobs())
    if (options.job.empty() ? job.by_default : options.job == job.name) rc |= qir::e2e::run_trials(job, options, random);
  return rc;
}
