// Power-cut trials: each job of the kill -9 trials (trial_jobs.h) runs whole, as its
// program, with its file-system calls recorded (write_recorder.cpp); then, over and
// over, a power cut at a random moment of that run is simulated (crash_states.h: the
// files keep what their syncs made durable and a random part of the rest, the folders
// likewise), and the job runs again on what the disk kept. After each cut:
// - every store file opens and is whole;
// - for a job without a journal, every record is as before the job or as an
//   uninterrupted run leaves it, and each file's changes are there up to some record
//   and not after it;
// - what the site was told is on file (the goods entries it acknowledged);
// and after the next run:
// - every store file is whole, and the store files hold the uninterrupted run's records
//   (a job that needs a further run for that is stuck; one still not there after it is
//   stuck for good);
// - nothing the site received is sent again or lost: each outbox line that must reach
//   the site once is in exactly one published file (half the time the upload job sends
//   the files that the cut left before the next run; those it sent, and those in the
//   outbox after the next run), every other line of the uninterrupted run in one at
//   least; the site told what an uninterrupted run told it; no temporary outbox file left.
// Posts that reached the site before the cut count as made: a post whose wget ended
// before the cut did, one under way may have.
//
//   power_cut_trials [--states N] [--job NAME] [--seed S] [--minutes M] [--plant late:NAME] [--verbose]
//                    [--keep DIR] [--replay DIR]
//
// --verbose prints, for each state, where the cut came and what the next run said.
// --keep DIR keeps each failing state in a folder of DIR named after its job, seed and
// state ("sales-export-B.572641901.4"): root/ (the disk as the cut left it), posts/ (what
// the site held then), write.log (the recorded run the state was cut from) and
// state.txt (where the cut came, and whether the upload job sent the outbox before the
// next run). --replay DIR (with --job) runs that one state again, from those files: the
// next run and its checks, as the failing trial made them.
// With --minutes, each job's states stop at the first state that ends after M minutes
// of that job; its line counts the states made.
//
// One summary line per job: states, failures, and the failures by kind. A new run is
// recorded every few states. --plant records the writes and syncs of each file whose
// name ends with NAME one synced write late (as made when the program writes to it
// again), as if the program made the store changes that a journal entry announces
// before the entry: the trial then passes only when it finds failures (the check of the
// trial itself).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/testing.h"
#include "sales/test_checks.h"
#include "tests/e2e_support.h"
#include "tests/site_sim.h"
#include "tests/trials/crash_states.h"
#include "tests/trials/trial_jobs.h"
#include "tests/trials/trials_support.h"
#include "tests/trials/write_log.h"

namespace qir::e2e {
namespace {
namespace fs = std::filesystem;
using power_cut::Replay;
using write_log::Call;

constexpr int kStatesPerRecording = 10;

struct PowerCutOptions {
  trials::Options trials;
  std::string plant;  // "late:NAME", or ""
  bool verbose = false;
  std::string keep;    // the folder where failing states are kept, or ""
  std::string replay;  // a kept state to run again, or ""
};

// One recorded run: its log over the root as it stood before, and what the site was
// posted meanwhile, with the moments of each post's wget.
struct Recording {
  std::optional<Replay> replay;
  fs::path posts;  // the bodies posted, in order
  struct Post {
    std::size_t start, end;  // log entries of its wget's start and end
  };
  std::vector<Post> posts_made;
  std::vector<std::string> faults;  // where replaying it does not give the run's files
};

// Runs `argv` with the recording library preloaded, recording into `log` the calls
// on files under `root`.
void run_recorded(const std::vector<std::string>& argv, const fs::path& log, const fs::path& root,
                  const std::string& plant) {
  // The library beside this program (which may try the programs of another build).
  const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libwrite_recorder.so";
  ::setenv("LD_PRELOAD", library.c_str(), 1);
  ::setenv("QIR_RECORD_LOG", log.c_str(), 1);
  ::setenv("QIR_RECORD_ROOT", root.c_str(), 1);
  if (!plant.empty()) ::setenv("QIR_RECORD_PLANT", plant.c_str(), 1);
  trials::run_program(argv);
  for (const char* name : {"LD_PRELOAD", "QIR_RECORD_LOG", "QIR_RECORD_ROOT", "QIR_RECORD_PLANT"}) ::unsetenv(name);
}

// The wget runs that posted a body, in order, by the log entries of their start and end.
std::vector<Recording::Post> posts_in(const std::vector<write_log::Entry>& log) {
  std::map<std::int32_t, std::size_t> posting;  // pid -> index in the result
  std::vector<Recording::Post> posts;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto& e = log[i];
    if (e.call == Call::kStart && e.data.find("--post-file") != std::string::npos) {
      posting[e.pid] = posts.size();
      posts.push_back({i, log.size()});
    } else if (e.call == Call::kExit && posting.count(e.pid)) {
      posts[posting[e.pid]].end = i;
    }
  }
  return posts;
}

// The console lines of a run's output.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// What a run said that an uninterrupted run does not say: its last such console line, or "".
std::string last_new_line(const std::string& out, const std::vector<std::string>& clean) {
  const auto lines = lines_of(out);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!it->empty() && std::find(clean.begin(), clean.end(), *it) == clean.end()) return *it;
  return {};
}

// The store files of `folder` that `vnl check` does not find whole (checked by another
// process: a damaged file must not end this one), with its output.
std::string unopenable_files(const fs::path& folder) {
  std::vector<std::string> argv{bin("vnl").string(), "check"};
  for (const auto& name : names_in(folder))
    if (name.ends_with(".VNL")) argv.push_back((folder / name).string());
  if (argv.size() == 2) return {};
  const RunResult r = e2e::run(argv);
  if (r.exit_code == 0) return {};
  std::string bad;
  for (const auto& line : lines_of(r.out))
    if (!line.empty() && line.find("every key agrees") == std::string::npos)
      bad += (bad.empty() ? "" : "; ") + fs::path(line).filename().string();
  return bad.empty() ? fmt::format("vnl check ended with {}", r.exit_code) : bad;
}

class JobStates {
 public:
  JobStates(const CrashJob& job, const PowerCutOptions& options, std::mt19937& random)
      : job_(job), options_(options), random_(random) {}

  int run_states() {
    model_.dir = dir() / "model";
    fs::create_directories(model_.dir);
    job_.prepare(model_);
    trial_.change_order = model_.change_order;
    trial_.needs = model_.needs;
    trial_.told_needs = model_.told_needs;
    fs::create_directories(posts_);
    SiteSimOptions site_options = local_site_options(model_.replies(), posts_, job_.site_flags);
    if (job_.maker_site) site_options.host.clear();
    SiteSim site(site_options);
    platform::testing::write_file(settings_, fmt::format("root = \"{0}\"\nvalmera-host = \"{1}\"\ntornavi-host = \"{1}\"\n"
                                                         "command-timeout = 60\n",
                                                         trial_.root().string(), site.address()));
    if (!clean_run()) return 1;
    if (!options_.replay.empty()) return replay_state(options_.replay);
    int failed = 0, made = 0;
    std::map<std::string, int> kinds;
    for (int i = 0; i < options_.trials.count && !options_.trials.out_of_time(); ++i, ++made) {
      if (i % kStatesPerRecording == 0) record();
      const std::vector<std::string> failures = one_state(i + 1);
      if (failures.empty()) continue;
      ++failed;
      // One line per kind of failure of the state: its first, and how many more.
      std::map<std::string, std::pair<std::string, int>> state_kinds;
      for (const auto& f : failures) {
        auto& [first, more] = state_kinds[f.substr(0, f.find(':'))];
        if (first.empty())
          first = f;
        else
          ++more;
      }
      for (const auto& [kind, seen] : state_kinds) {
        ++kinds[kind];
        fmt::print(stderr, "{}: state {}: {}{}\n", job_.name, i + 1, seen.first,
                   seen.second ? fmt::format(" (and {} more)", seen.second) : "");
      }
    }
    std::string by_kind;
    for (const auto& [kind, n] : kinds) by_kind += fmt::format("{}{} ({})", by_kind.empty() ? "; " : ", ", kind, n);
    fmt::print("{}: {} states, {} failures{}\n", job_.name, made, failed, by_kind);
    // A planted fault must be found; without one, nothing may be.
    if (!options_.plant.empty()) {
      fmt::print("{}: the planted fault was {}\n", job_.name, failed > 0 ? "found" : "NOT found");
      return failed > 0 ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
  }

 private:
  fs::path dir() const { return scratch_path_; }

  void empty_posts() {
    fs::remove_all(posts_);
    fs::create_directories(posts_);
  }

  // The uninterrupted run: the records it leaves, what it told the site, the lines it sent.
  bool clean_run() {
    copy_case(model_, trial_);
    empty_posts();
    before_ = store_records(trial_.store());
    outbox_before_ = names_in(trial_.outbox());
    clean_console_ = lines_of(e2e::run(job_.command(trial_, settings_)).out);
    after_ = store_records(trial_.store());
    told_ = job_.site_told ? job_.site_told(posts_) : "";
    std::vector<std::string> faults;
    clean_lines_ = published_lines(trial_.outbox(), faults);
    if (after_ == before_ || !faults.empty()) {
      fmt::print("{}: the uninterrupted run changed nothing, or tore an outbox file\n", job_.name);
      return false;
    }
    return true;
  }

  void record() {
    copy_case(model_, trial_);
    empty_posts();
    const fs::path log = dir() / "write.log";
    fs::remove(log);
    auto inodes = power_cut::inodes_under(trial_.root());
    run_recorded(job_.command(trial_, settings_), log, trial_.root(), options_.plant);
    recording_.replay.emplace(model_.root(), std::move(inodes), write_log::read(log));
    recording_.posts = dir() / "recorded-posts";
    fs::remove_all(recording_.posts);
    fs::create_directories(recording_.posts);
    for (const auto& name : names_in(posts_))
      if (name.ends_with(".body")) fs::copy_file(posts_ / name, recording_.posts / name);
    recording_.posts_made = posts_in(recording_.replay->log());
    // A planted fault changes the record on purpose: it no longer gives the run's files.
    recording_.faults = options_.plant.empty() ? unreproduced(trial_.root()) : std::vector<std::string>{};
  }

  // The record's own check: replayed whole, it gives the root the run left, name for
  // name and byte for byte (but for the lock files, which are written through a map).
  std::vector<std::string> unreproduced(const fs::path& root) {
    const fs::path replayed = dir() / "replayed";
    recording_.replay->whole_state(recording_.replay->log().size(), replayed);
    const auto real = power_cut::inodes_under(root), again = power_cut::inodes_under(replayed);
    std::vector<std::string> faults;
    auto lock_file = [](const std::string& name) { return name.ends_with(".lck") || name.ends_with("-lock"); };
    for (const auto& [name, ino] : real) {
      if (!again.count(name))
        faults.push_back("not in the replayed run: " + name);
      else if (!lock_file(name) && fs::is_regular_file(root / name))
        if (const std::string a = platform::testing::read_file(root / name), b = platform::testing::read_file(replayed / name);
            a != b) {
          const std::size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
          faults.push_back(fmt::format("other bytes in the replayed run: {} ({} bytes, replayed {}, first other byte {})",
                                       name, a.size(), b.size(), at));
        }
    }
    for (const auto& [name, ino] : again)
      if (!real.count(name)) faults.push_back("only in the replayed run: " + name);
    fs::remove_all(replayed);
    return faults;
  }

  // The posts folder as the site holds it after a cut after entry `cut`.
  void posts_before(std::size_t cut) {
    empty_posts();
    const auto bodies = names_in(recording_.posts);
    std::bernoulli_distribution coin(0.5);
    for (std::size_t i = 0; i < recording_.posts_made.size() && i < bodies.size(); ++i) {
      const auto& post = recording_.posts_made[i];
      const bool made = cut > post.end || (cut > post.start && coin(random_));
      if (made) fs::copy_file(recording_.posts / bodies[i], posts_ / bodies[i]);
    }
  }

  // Where the power goes: after a random number of the log's entries, or (as often) at a
  // random moment of the run's time, so that the calls of a long wait (a download, a
  // post) are cut as often as they last.
  std::size_t cut_moment(const std::vector<write_log::Entry>& log) {
    if (log.empty() || std::bernoulli_distribution(0.5)(random_))
      return std::uniform_int_distribution<std::size_t>(0, log.size())(random_);
    const std::int64_t moment = std::uniform_int_distribution<std::int64_t>(log.front().time, log.back().time)(random_);
    return static_cast<std::size_t>(std::upper_bound(log.begin(), log.end(), moment,
                                                     [](std::int64_t t, const write_log::Entry& e) { return t < e.time; }) -
                                    log.begin());
  }

  std::vector<std::string> one_state(int index) {
    const Replay& replay = *recording_.replay;
    const std::size_t cut = cut_moment(replay.log());
    const std::size_t page = std::bernoulli_distribution(0.25)(random_) ? 512 : 4096;
    copy_case(model_, trial_);
    replay.crash_state(cut, page, random_, trial_.root());
    posts_before(cut);
    // What the cut left published is the site's: half the time the upload job sends it
    // (and deletes it) before the next run.
    const bool upload = job_.sent_once && std::bernoulli_distribution(0.5)(random_);
    const std::string state = fmt::format("cut after {} of {} calls, pages of {} bytes, upload {}\n", cut,
                                          replay.log().size(), page, upload ? "yes" : "no");
    if (options_.verbose) fmt::print(stderr, "state: {}", state);
    const fs::path kept = dir() / "kept";
    if (!options_.keep.empty()) keep_state(kept, state);
    std::vector<std::string> failures = state_checks(upload);
    if (!failures.empty() && !options_.keep.empty()) {
      std::string name = fmt::format("{}.{}.{}", job_.name, options_.trials.seed, index);
      std::replace(name.begin(), name.end(), ' ', '-');
      const fs::path to = fs::path(options_.keep) / name;
      fs::remove_all(to);
      fs::create_directories(to.parent_path());
      fs::copy(kept, to, fs::copy_options::recursive);
      fs::copy_file(dir() / "write.log", to / "write.log");
      fmt::print(stderr, "{}: state {} kept in {}\n", job_.name, index, to.string());
    }
    return failures;
  }

  // Keeps in `to` what a state's checks start from: the root, the site's posts, and `state`.
  void keep_state(const fs::path& to, const std::string& state) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(trial_.root(), to / "root", fs::copy_options::recursive);
    fs::copy(posts_, to / "posts", fs::copy_options::recursive);
    platform::testing::write_file(to / "state.txt", state);
  }

  // Runs the state kept in `from` again: its checks, one line each failure.
  int replay_state(const fs::path& from) {
    const std::string state = platform::testing::read_file(from / "state.txt");
    if (state.empty() || !fs::is_directory(from / "root") || !fs::is_directory(from / "posts")) {
      fmt::print(stderr, "{}: no kept state in {}\n", job_.name, from.string());
      return 2;
    }
    copy_case(model_, trial_);
    fs::remove_all(trial_.root());
    fs::copy(from / "root", trial_.root(), fs::copy_options::recursive);
    empty_posts();
    fs::copy(from / "posts", posts_, fs::copy_options::recursive);
    fmt::print("{}: replaying the state in {}: {}", job_.name, from.string(), state);
    const auto failures = state_checks(state.find("upload yes") != std::string::npos);
    for (const auto& f : failures) fmt::print(stderr, "{}: {}\n", job_.name, f);
    fmt::print("{}: the state {}\n", job_.name, failures.empty() ? "passed" : "failed");
    return failures.empty() ? 0 : 1;
  }

  // The checks of the state the trial's root holds: after the cut, then (with `upload`,
  // after the upload job sent the outbox) after the next run.
  std::vector<std::string> state_checks(bool upload) {
    if (options_.verbose) {
      fmt::print(stderr, "the root holds:\n");
      for (const auto& [name, ino] : power_cut::inodes_under(trial_.root()))
        if (!name.ends_with(".lck") && !name.ends_with("-lock") && fs::is_regular_file(trial_.root() / name))
          fmt::print(stderr, "  {} ({} bytes)\n", name, fs::file_size(trial_.root() / name));
    }
    std::vector<std::string> failures;
    auto fail = [&](std::string kind, const std::string& what) { failures.push_back(kind + ": " + what); };
    for (const auto& f : recording_.faults) fail("the record", f);

    // After the cut.
    if (std::string bad = unopenable_files(trial_.store()); !bad.empty()) {
      fail("a store file not whole after the cut", bad);
    } else {
      for (const auto& f : faults_after_cut(job_, trial_, before_, after_, outbox_before_)) fail("after the cut", f);
      for (const auto& f : told_faults(job_, trial_, posts_, after_)) fail("lost after the site was told", f);
    }
    if (upload) {
      upload_outbox();
      if (options_.verbose) fmt::print(stderr, "uploaded; the outbox holds {} file(s)\n", names_in(trial_.outbox()).size());
    }

    // The next run.
    const RunResult next = e2e::run(job_.command(trial_, settings_));
    const std::string alarm = last_new_line(next.out, clean_console_);
    if (options_.verbose) fmt::print(stderr, "the next run said:\n{}\n", next.out);
    if (std::string bad = unopenable_files(trial_.store()); !bad.empty()) {
      fail("a store file not whole after the next run", bad);
      return failures;
    }
    if (store_records(trial_.store()) != after_) {
      trials::run_program(job_.command(trial_, settings_));
      const bool stuck = store_records(trial_.store()) != after_;
      fail(stuck ? "stuck for good" : "the next run not as an uninterrupted one",
           alarm.empty() ? "no console line" : alarm);
    }
    for (const auto& f : unmet_needs(trial_, after_)) fail("next run", f);
    if (job_.next_run_faults)
      for (const auto& f : job_.next_run_faults(trial_)) fail("next run", f);
    if (job_.site_told && job_.site_told(posts_) != told_) fail("the site told otherwise", alarm);
    for (const auto& name : names_in(trial_.outbox()))
      if (!name.ends_with(".txt")) fail("a temporary file left", name);
    if (job_.sent_once) {
      // What the site has and will have: what the upload sent, and the published files.
      std::vector<std::string> sent_faults;
      std::vector<std::string> received = outbox_lines_in(posts_, "-WRT_BANCO.body", sent_faults);
      const auto left = published_lines(trial_.outbox(), sent_faults);
      received.insert(received.end(), left.begin(), left.end());
      for (const auto& f : sent_faults) fail("outbox", f);
      for (const auto& f : sent_once_faults(job_, clean_lines_, received))
        fail(f.substr(0, f.find(':')), f.substr(f.find(':') + 2));
    }
    return failures;
  }

  // The upload job, as the monitor runs it, until the outbox is sent (it sends at most
  // a few files a run).
  void upload_outbox() {
    const std::vector<std::string> upload{bin("MonitorValmeraQIR").string(), "--settings", settings_.string(), "--job",
                                          "03-ENVIAR"};
    for (int run = 0; run < 20; ++run) {
      const auto names = names_in(trial_.outbox());
      if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".txt"); })) return;
      trials::run_program(upload);
      if (names_in(trial_.outbox()) == names) return;  // nothing more was sent
    }
  }


  const CrashJob& job_;
  const PowerCutOptions& options_;
  std::mt19937& random_;
  ScratchFolder scratch_;
  fs::path scratch_path_ = fs::weakly_canonical(scratch_.path());
  fs::path posts_ = scratch_path_ / "posts";
  fs::path settings_ = scratch_path_ / "settings.toml";
  Case model_;
  Case trial_ = [this] {
    Case c;
    c.dir = scratch_path_ / "trial";
    return c;
  }();
  Records before_, after_;
  std::vector<std::string> outbox_before_;
  std::string told_;
  std::vector<std::string> clean_lines_;
  std::vector<std::string> clean_console_;  // what the uninterrupted run said
  Recording recording_;
};

}  // namespace
}  // namespace qir::e2e

int main(int argc, char** argv) {
  qir::e2e::PowerCutOptions options;
  namespace trials = qir::e2e::trials;
  options.trials.count = 20;
  std::vector<trials::Option> known = trials::common_options(options.trials, "states", qir::e2e::trial_job_names());
  known.push_back({"--plant", "late:NAME", [&options](std::string_view plant) {
                     options.plant = plant;
                     return plant.starts_with("late:") && plant.size() > 5;
                   }});
  known.push_back({"--verbose", "", [&options](std::string_view) { return options.verbose = true; }});
  known.push_back({"--keep", "DIR", [&options](std::string_view dir) { return !(options.keep = dir).empty(); }});
  known.push_back({"--replay", "DIR", [&options](std::string_view dir) { return !(options.replay = dir).empty(); }});
  if (const auto done = trials::read_command_line(argc, argv, "power_cut_trials", known)) return *done;
  if (!options.replay.empty() && options.trials.job.empty()) {
    fmt::print(stderr, "power_cut_trials: --replay needs --job\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 random(options.trials.seed);
  fmt::print("power-cut trials, seed {}{}\n", options.trials.seed, options.plant.empty() ? "" : ", planted " + options.plant);
  int rc = 0;
  for (const auto& job : qir::e2e::trial_jobs()) {
    if (options.trials.job.empty() ? !job.by_default : options.trials.job != job.name) continue;
    if (job.beside) continue;  // a power cut stops every program: the job alone stands for it
    options.trials.start = std::chrono::steady_clock::now();  // --minutes counts for each job
    qir::e2e::JobStates states(job, options, random);
    rc |= states.run_states();
  }
  return rc;
}
