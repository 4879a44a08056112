// What the sales export must never leave behind, as the fault tests and the kill -9
// trials check it after a run that failed or was killed: torn outbox files, and marks
// that no published outbox file stands for. Header-only; the programs do not use it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/places.h"
#include "layouts/autocom.h"
#include "layouts/histmov.h"
#include "layouts/testing.h"
#include "platform/paths.h"
#include "platform/testing.h"

namespace qir::sales::testing {

// The whole lines at the head of an outbox file (each "Lnnn=" ... "&", numbered from
// 001, at most 500) into `lines`, without their "Lnnn=": true when that is the whole
// file, false when the file is torn.
inline bool read_outbox_lines(std::string_view file, std::vector<std::string>& lines) {
  lines.clear();
  while (!file.empty()) {
    const std::size_t end = file.find('&');
    if (end == std::string_view::npos || lines.size() == 500) return false;
    const std::string_view line = file.substr(0, end + 1);
    if (line.substr(0, 5) != fmt::format("L{:03}=", lines.size() + 1)) return false;
    lines.emplace_back(line.substr(5));
    file.remove_prefix(end + 1);
  }
  return true;
}

// The lines of a whole outbox file; nothing when it is torn.
inline std::optional<std::vector<std::string>> outbox_lines(std::string_view file) {
  std::vector<std::string> lines;
  if (!read_outbox_lines(file, lines)) return std::nullopt;
  return lines;
}

// Every file of the outbox folder under `paths`, by name.
inline std::map<std::string, std::string> outbox_files(const platform::Paths& paths) {
  std::map<std::string, std::string> files;
  const auto folder = paths.host(places::kOutboxFolder);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(*folder, ec))
    files[e.path().filename().string()] = platform::testing::read_file(e.path());
  return files;
}

// What ended the run that is checked: the program's own end, or a kill, which leaves
// the file it was writing under its unlisted name ("*.tmp"), never published, and
// maybe whole files of a unit held back under their held names ("*.hld").
enum class After { kRun, kKill };

// What breaks "marks follow the publish" under `paths`, one line each: an outbox file
// that is torn or was left half-written (after a run), a sale marked "*" whose AUTOCOM
// line no published outbox file holds, a movement marked "S" whose product and day no
// VENDAS line of a published file carries. Empty when all is well.
// Movements whose keys are in `marked_before` carried "S" before the run and are not
// looked at.
inline std::vector<std::string> marks_without_lines(const platform::Paths& paths, std::string_view codiemp,
                                                    const std::vector<std::string>& marked_before = {},
                                                    After after = After::kRun) {
  std::vector<std::string> faults;
  std::string published;
  for (const auto& [name, bytes] : outbox_files(paths)) {
    if (!name.ends_with(".txt")) {
      // A kill may also leave files of a unit held back under their held names
      // ("*.hld"), each whole, for the next run to publish or remove.
      std::vector<std::string> held;
      const bool whole_held = name.ends_with(".hld") && read_outbox_lines(bytes, held) && !held.empty();
      if (after == After::kRun || !(name.ends_with(".tmp") || whole_held))
        faults.push_back("a file left half-written: " + name);
      continue;
    }
    std::vector<std::string> lines;
    if (!read_outbox_lines(bytes, lines)) faults.push_back("a torn outbox file: " + name);
    for (const std::string& line : lines) published += line;
  }
  for (const std::string& sale : layouts::testing::all_records(paths, layouts::autocom::layout())) {
    const std::string_view r = sale;
    if (layouts::autocom::kAucExportado.in(r)[0] != layouts::autocom::kExported) continue;
    const std::string line = fmt::format("AUTOCOM|{}|{}|", codiemp, layouts::autocom::kAucVenda.in(r));
    if (published.find(line) == std::string::npos)
      faults.push_back(fmt::format("sale {} marked but in no published file", layouts::autocom::kAucVenda.in(r)));
  }
  for (const std::string& movement : layouts::testing::all_records(paths, layouts::histmov::layout())) {
    using namespace layouts::histmov;
    const std::string_view r = movement;
    if (kHisEnviado.in(r) != "S") continue;
    const std::string key(kHisChave.in(r));
    if (std::find(marked_before.begin(), marked_before.end(), key) != marked_before.end()) continue;
    const std::string line = fmt::format("VENDAS|{}|{}|", kHisProduto.in(r), kHisData.in(r));
    if (published.find(line) == std::string::npos)
      faults.push_back(fmt::format("movement {} marked but in no published file", key));
  }
  return faults;
}

}  // namespace qir::sales::testing
