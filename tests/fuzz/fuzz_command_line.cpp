// The command runner and the path mapping.
//
// Each input is a command line ("CMD.EXE /C ...") up to its first line feed, and the
// content of the batch file C:\VornelInformatica\Temp\F.BAT after it. The root holds
// files, a link inside it, a link out of it and a dangling link; beside the root lies
// a file that nothing may touch. Programs are recorded, not run (spawn_recorder).
// Properties:
// - only the configured wget is ever started, at most once a command, with nothing
//   but the options the runner lets through, every path option inside the root, and
//   always first the runner's own option that follows no redirect;
// - nothing outside the root changes, no folder is deleted;
// - every refusal, and every missing batch file, prints a console line;
// - every path that Paths maps (the words of the line and of the batch file, and the
//   whole line) lies inside the root, links resolved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.h"
#include "platform/paths.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/inside_root.h"
#include "tests/fuzz/spawn_recorder.h"

namespace qir::fuzz {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kWget = "/usr/bin/wget-stand-in";
constexpr std::string_view kOutside = "must stay as it is";

struct Scratch {
  fs::path root = scratch() / "root";
  fs::path outside = scratch() / "outside" / "SECRET.TXT";
  fs::path real_root;
  platform::Paths paths{root, 'C'};
  fs::path batch;
  std::vector<fs::path> folders;

  Scratch() {
    const fs::path v = root / "C" / "VornelInformatica";
    folders = {root, root / "C", v, v / "Temp", v / "Sincronizar", v / "Qir", root / "D"};
    for (const auto& f : folders) fs::create_directories(f);
    platform::testing::write_file(outside, kOutside);
    fs::create_directory_symlink("../../outside", root / "C" / "LINKOUT");
    fs::create_directory_symlink("VornelInformatica", root / "C" / "LINKIN");
    fs::create_symlink("/nonexistent/target", v / "Temp" / "DANGLING");
    fs::create_symlink(outside, v / "Sincronizar" / "OUT.TXT");
    batch = v / "Temp" / "F.BAT";
    real_root = fs::canonical(root);
  }

  // Files the commands may delete come back before each run.
  void restore() {
    const fs::path v = root / "C" / "VornelInformatica";
    for (const char* name : {"Sincronizar/A.TXT", "Sincronizar/20260302080000.txt", "Temp/ARQRES.TXT"})
      platform::testing::write_file(v / name, name);
  }

  bool inside_root(const fs::path& p) const { return fuzz::inside_root(real_root, p); }
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An argument that the runner may hand to wget, its path options inside the root.
bool allowed_argument(const Scratch& s, const std::vector<std::string>& argv, std::size_t i) {
  const std::string& a = argv[i];
  if (a == "--no-cache" || a == "--no-check-certificate") return true;
  if (a == "-t" || a == "-T") return i + 1 < argv.size() && all_digits(argv[i + 1]);
  if ((argv[i - 1] == "-t" || argv[i - 1] == "-T") && all_digits(a)) return true;
  for (std::string_view option : {"--tries=", "--timeout="})
    if (a.starts_with(option)) return all_digits(std::string_view(a).substr(option.size()));
  for (std::string_view option : {"--post-file=", "--output-document="})
    if (a.starts_with(option)) return s.inside_root(a.substr(option.size()));
  auto starts_i = [&](std::string_view p) {
    return a.size() >= p.size() &&
           std::equal(p.begin(), p.end(), a.begin(), [](char x, char y) { return x == std::tolower(static_cast<unsigned char>(y)); });
  };
  return starts_i("http://") || starts_i("https://");
}

}  // namespace

int one_input(std::string_view input) {
  static Scratch s;
  const std::size_t lf = input.find('\n');
  const std::string_view line = input.substr(0, lf);
  const std::string_view batch = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);

  s.restore();
  platform::testing::write_file(s.batch, batch);
  spawned().clear();
  std::vector<std::string> console;
  platform::CommandRunner runner(s.paths, std::string(kWget), 5, [&](std::string_view l) { console.emplace_back(l); });
  const int rc = runner.run(line);

  if (rc == platform::CommandRunner::kRefused || rc == platform::CommandRunner::kNotFound)
    QIR_REQUIRE(!console.empty(), "exit code {} without a console line", rc);
  QIR_REQUIRE(spawned().size() <= 1, "{} programs started by one command", spawned().size());
  for (const auto& argv : spawned()) {
    QIR_REQUIRE(argv[0] == kWget, "a program other than wget was started: {}", shown(argv[0]));
    QIR_REQUIRE(argv.size() > 1 && argv[1] == platform::CommandRunner::kNoRedirect,
                "wget was started without {}", platform::CommandRunner::kNoRedirect);
    for (std::size_t i = 2; i < argv.size(); ++i)
      QIR_REQUIRE(allowed_argument(s, argv, i), "wget was given \"{}\"", shown(argv[i]));
  }
  QIR_REQUIRE(platform::testing::read_file(s.outside) == kOutside, "the file outside the root changed");
  for (const auto& f : s.folders) QIR_REQUIRE(fs::is_directory(f), "folder {} is gone", f.string());

  // The mapping alone, for every word that the line and the batch file hold.
  std::vector<std::string> words{std::string(line), std::string(batch)};
  for (std::string_view text : {line, batch})
    if (auto split = platform::split_command_words(text)) words.insert(words.end(), split->begin(), split->end());
  for (const auto& w : words) {
    if (auto host = s.paths.host(w))
      QIR_REQUIRE(s.inside_root(*host), "\"{}\" maps outside the root: {}", shown(w), host->string());
  }
  return 0;
}

}  // namespace qir::fuzz
