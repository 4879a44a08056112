// The jobs of the reliability trials (the kill -9 trials and the power-cut trials):
// each job's small case in a fresh root, its program's arguments, the order in which it
// changes the records of each store file, and the checks of what a cut run left.
//
// A job joins both trials with one entry of the table in trial_jobs.cpp.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qir::e2e {

using Records = std::map<std::string, std::string>;

// One case of a job: a root for the PC's drives, the replies the site serves, and the
// order in which the job changes the records of each store file ("NAME.VNL" -> keys).
struct Case {
  std::filesystem::path dir;
  std::filesystem::path root() const { return dir / "root"; }
  std::filesystem::path store() const { return root() / "C" / "VornelInformatica" / "QIR" / "Arquivos"; }
  std::filesystem::path outbox() const { return root() / "C" / "VornelInformatica" / "Sincronizar"; }
  std::filesystem::path replies() const { return dir / "replies"; }
  std::map<std::string, std::vector<std::string>> change_order;
  // Records that a job changes only together ("NAME.VNL/key" -> "NAME.VNL/key"): the first
  // may be changed only where the second is.
  std::vector<std::pair<std::string, std::string>> needs;
  // What the site may be told of a record only once it is durable: the job's word for
  // it (an entry's id) -> the records ("NAME.VNL/key") that must then be as after an
  // uninterrupted run.
  std::map<std::string, std::vector<std::string>> told_needs;
};

struct CrashJob {
  const char* name;
  void (*prepare)(Case& c);
  std::vector<std::string> (*command)(const Case& c, const std::filesystem::path& settings);
  // A job that writes the outbox: what it must never leave behind, one line each (a
  // published file that is torn, a mark that no published file stands for, a flag
  // lost). For such a job the outbox may gain whole files, and the file that a kill cut
  // short stays under its unlisted name; a job without it must leave the outbox alone.
  std::vector<std::string> (*outbox_job_faults)(const Case& c) = nullptr;
  bool by_default = true;  // run without --job (else only when named)
  // A job that talks to the site as the real one answers it: the simulator's flags, and
  // whether it listens at port 59000 of a loopback address of its own (the maker's
  // server, which a job under W-AMBIENTE "TESTE" reaches).
  std::vector<std::string> site_flags = {};
  bool maker_site = false;
  // What the site was told, for a job whose posts count (null: none): after the kill and
  // the next run, the same as after an uninterrupted run. The posts folder is emptied
  // before each run of such a job.
  std::string (*site_told)(const std::filesystem::path& posts) = nullptr;
  // A job whose journal takes back an interrupted run at its next run: after a kill its
  // records are not checked one by one (a header may hold the totals of some of its
  // items), only that the files are whole; what it must show comes after the next run.
  std::vector<std::string> (*next_run_faults)(const Case& c) = nullptr;
  // A job that writes the outbox: whether an outbox line (without its "Lnnn=") carries
  // data that must reach the site exactly once (a sale, a stock movement); its other
  // lines go out again with every run, and must reach it at least once.
  bool (*sent_once)(std::string_view line) = nullptr;
  // A job that tells the site what it stored (the goods entries' acknowledgements): the
  // words of every post in `posts` (see Case::told_needs). The posts folder is emptied
  // before each run of such a job.
  std::vector<std::string> (*told)(const std::filesystem::path& posts) = nullptr;
  // A job that moves stocks (its journal settles a cut run): its kill -9 trials also have
  // the store system change the stocks of its products between the kill and the next run.
  bool moves_stocks = false;
  // A second program on the root, started with the job in every run and never killed
  // (another export by hand, say): the checks come once it has ended too.
  std::vector<std::string> (*beside)(const Case& c, const std::filesystem::path& settings) = nullptr;
  // A job that marks sales as exported: every other kill -9 trial has the store system
  // use a sale's number again for a new sale between the kill and the next run (a
  // sale that the killed run's marks journal names, when there is one); the new sale
  // must then reach the site once and be marked.
  bool reuses_sale_keys = false;
  // A job whose posts or e-mails each reach the far end once (the upload of the case's
  // outbox files, the transfers' notices through sendmail). Whatever ends the program at
  // once (kill -9, a second stop signal) may come after the far end had the whole of
  // one and before the program heard so: that one goes again with the next run (the
  // site's boundary). So such a job runs in the stop trials only, and its check takes
  // a run ended at once as such.
  bool stops_only = false;
  // A job that posts the case's outbox files (an upload): the outbox empties as they go,
  // and the store files stay as they are.
  bool uploads = false;
  // What went twice, or never, one line each: after the stopped run (`settled` false),
  // and after the next run (`settled` true). `model` is the case before any run, and
  // `ended_at_once` tells that the stopped run was ended at once by its last signal.
  std::vector<std::string> (*delivery_faults)(const Case& model, const Case& c, const std::filesystem::path& posts,
                                              bool ended_at_once, bool settled) = nullptr;
};

// Every job of the kill and power-cut trials, in the order they run; with
// `stop_trials`, those and the jobs of the stop trials alone (CrashJob::stops_only).
std::span<const CrashJob> trial_jobs(bool stop_trials = false);
// Their names (what --job takes).
std::vector<std::string> trial_job_names(bool stop_trials = false);

// The records of `c.needs` changed without the record they need, one line each. Checked
// after the next run only: right after a kill, a group that aged out in the middle of an
// entry may have committed its history or stock before the item, and the entries'
// journal settles that at the next start.
std::vector<std::string> unmet_needs(const Case& c, const Records& after);

// What a cut run (killed, or its power cut) left that it must not, one line each,
// against the records before the job and after a whole run: a store file that is not
// whole; for a job without a journal, a record neither as before nor as after, a
// record lost, a change after one that is missing; an outbox that a job without
// outbox changed, or what the job's outbox_job_faults names, or an outbox file lost.
std::vector<std::string> faults_after_cut(const CrashJob& job, const Case& c, const Records& before,
                                          const Records& after, const std::vector<std::string>& outbox_before);

// The outbox lines (without their "Lnnn=") of every file in `folder` whose name ends
// with `ending`, each file's after the ones of the files before it by name; a torn file
// is said in `faults`. The published files of an outbox: ending ".txt".
std::vector<std::string> outbox_lines_in(const std::filesystem::path& folder, std::string_view ending,
                                         std::vector<std::string>& faults);
inline std::vector<std::string> published_lines(const std::filesystem::path& folder, std::vector<std::string>& faults) {
  return outbox_lines_in(folder, ".txt", faults);
}

// What the site received against what an uninterrupted run sent it, one line each: a
// line that must go once and came twice or more ("sent twice"), a line of the
// uninterrupted run that never came ("lost"), a line that it never sent ("foreign").
// `clean` and `received` are the outbox lines, without their "Lnnn=", of every published
// file of each. Nothing for a job without `sent_once`.
std::vector<std::string> sent_once_faults(const CrashJob& job, const std::vector<std::string>& clean,
                                          const std::vector<std::string>& received);

// What the site was told in `posts` (CrashJob::told) of records that are not as an
// uninterrupted run leaves them (`after`) in the store now, one line each: data the
// site will never send again, lost.
std::vector<std::string> told_faults(const CrashJob& job, const Case& c, const std::filesystem::path& posts,
                                     const Records& after);

// The names in `folder`, sorted; none when it is missing.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Makes `to` a copy of the case `from` (its folder replaced).
void copy_case(const Case& from, const Case& to);

}  // namespace qir::e2e
