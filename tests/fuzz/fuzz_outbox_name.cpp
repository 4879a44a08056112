// The outbox name check, through the whole upload job.
//
// Each input's first byte chooses the program (edition A, edition B, the uploader);
// the rest is up to sixteen names, one a line, each made an outbox file holding its own
// name. The outbox also holds a file being written ("*.tmp"), and the Temp folder a
// reply. The job runs with the real command runner; wget is recorded, not run
// (spawn_recorder), and answers as wget does: 0 when it could read the posted file, 3
// when not. Properties:
// - only outbox files are posted: a file of the listing, by its own name, inside the
//   outbox folder; never the file being written, never a file elsewhere;
// - a file is deleted only after its own post answered 0, and nothing else is deleted;
// - every listed file that is not sent has a console line naming it, and every file
//   that can be sent is sent when the program's cap leaves room for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_area.h"
#include "common/places.h"
#include "common/program.h"
#include "common/settings.h"
#include "monitor/upload_job.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/forms/testing.h"
#include "platform/forms/runtime.h"
#include "platform/paths.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/spawn_recorder.h"

namespace qir::fuzz {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kMostNames = 16;
constexpr std::string_view kBeingWritten = "2026030208000000.tmp";

// A name that can be a file of the outbox folder.
bool file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

struct Scratch {
  fs::path root = scratch() / "root";
  platform::Paths paths{root, 'C'};
  fs::path outbox = root / "C" / "VornelInformatica" / "Sincronizar";
  fs::path reply = root / "C" / "VornelInformatica" / "Temp" / "ARQRES.TXT";

  Scratch() {
    fs::create_directories(outbox);
    fs::create_directories(reply.parent_path());
  }
  void clear_outbox() {
    for (const auto& e : fs::directory_iterator(outbox)) fs::remove(e.path());
  }
};

}  // namespace

int one_input(std::string_view input) {
  static Scratch s;
  if (input.empty()) return 0;
  const Edition edition = static_cast<Edition>(static_cast<unsigned char>(input[0]) % 3);
  const std::string_view rest = input.substr(1);

  // The outbox: the named files, the file being written, and a reply elsewhere.
  s.clear_outbox();
  std::set<std::string> names;
  for (std::size_t at = 0; at <= rest.size() && names.size() < kMostNames;) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(at, end - at);
    if (file_name(name) && name != kBeingWritten) names.emplace(name);
    at = end + 1;
  }
  for (const auto& n : names) platform::testing::write_file(s.outbox / n, n);
  platform::testing::write_file(s.outbox / kBeingWritten, kBeingWritten);
  platform::testing::write_file(s.reply, "reply");
  std::vector<std::string> listed;
  for (const auto& n : names)
    if (forms::matches_pattern(n, "*.TXT")) listed.push_back(n);
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  std::sort(listed.begin(), listed.end(), [&](const std::string& a, const std::string& b) {
    return std::pair(lower(a), a) < std::pair(lower(b), b);  // the order of the job's listing
  });

  // The job, with wget recorded: it answers 0 when it could read the posted file.
  platform::ManualClock clock(2026, 3, 2, 8, 0);
  forms::testing::RecordingFrontEnd front;
  forms::Runtime runtime(clock, s.paths, front);
  CommonArea common;
  Settings settings;
  Program program{runtime, common, settings, s.paths, clock, edition};
  platform::CommandRunner runner(s.paths, "wget", 5, [&](std::string_view l) { runtime.console_line(l); });
  std::vector<std::string> posted;       // the contents posted, in order
  std::set<std::string> answered_zero;   // the names whose post answered 0
  runtime.set_command_hook([&](std::string_view line) {
    spawned().clear();
    const int rc = runner.run(line);
    if (spawned().empty()) return rc;
    for (const auto& a : spawned().front()) {
      if (!a.starts_with("--post-file=")) continue;
      const fs::path file = a.substr(std::string_view("--post-file=").size());
      QIR_REQUIRE(file.parent_path() == s.outbox, "a file outside the outbox was posted: {}", shown(file.string()));
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) return 3;
      const std::string name = file.filename().string();
      QIR_REQUIRE(std::find(listed.begin(), listed.end(), name) != listed.end(),
                  "a file that is no listed outbox file was posted: {}", shown(name));
      posted.push_back(platform::testing::read_file(file));
      answered_zero.insert(name);
      return 0;
    }
    return 3;
  });
  monitor::register_upload_job(program);
  runtime.call_form(monitor::upload_settings(edition).module);

  // What is left: every file of the outbox but those posted with answer 0.
  for (const auto& n : names)
    QIR_REQUIRE(fs::exists(s.outbox / n) == (answered_zero.count(n) == 0), "file {} is {} after the job", shown(n),
                fs::exists(s.outbox / n) ? "still there" : "gone");
  QIR_REQUIRE(platform::testing::read_file(s.outbox / kBeingWritten) == kBeingWritten, "the file being written changed");
  QIR_REQUIRE(platform::testing::read_file(s.reply) == "reply", "a file outside the outbox changed");
  for (const auto& p : posted) QIR_REQUIRE(answered_zero.count(p) == 1, "posted \"{}\" under another name", shown(p));

  // Each listed file: sent, or named in a diagnostic (standard error), or beyond the cap
  // of sendable files.
  const int cap = monitor::upload_settings(edition).most_files;
  int sendable = 0;
  for (const auto& n : listed) {
    if (answered_zero.count(n)) {
      ++sendable;
      continue;
    }
    const bool named = std::any_of(front.diagnostic_lines.begin(), front.diagnostic_lines.end(),
                                   [&](const std::string& l) { return l.find(n) != std::string::npos; });
    if (named) continue;
    QIR_REQUIRE(sendable >= cap, "file {} was neither sent nor named in a diagnostic", shown(n));
  }
  return 0;
}

}  // namespace qir::fuzz
