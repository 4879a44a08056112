// The batch files: the one-line files that the programs run as "CMD.EXE /C" + the file
// to make every request of the site through GNU Wget.
//
// A job writes its line through this writer and runs the file while it holds it: the
// line is written whole under the file's exclusive lock, which stays held until the
// writer lets go after the run, so that two programs that share a batch file (a monitor
// and the uploader share QIRTXT.bat) never run each other's line. The file's folder is
// made when missing. A batch file that could not be written is never run: the write
// says why, in words for a console line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "platform/locked_file.h"
#include "platform/paths.h"

namespace qir {

// The width of the text that a job hands to the run command: the command line
// followed by blanks.
inline constexpr std::size_t kCommandWidth = 8192;

class BatchFile {
 public:
  // The batch file `windows_path` under `paths`.
  BatchFile(const platform::Paths& paths, std::string_view windows_path);

  // Makes `line` and a line feed the file's whole content, under its lock, waiting up
  // to `wait_seconds` for another program to let go of it, and no longer once
  // `stopping` (when set) says true: its line would not be run (the program stops). False,
  // with the reason in `why`, when the path is refused or the file cannot be locked or
  // written; the file is then not held.
  bool write(std::string_view line, int wait_seconds, std::string* why, const std::function<bool()>& stopping = {});

  // The command line that runs the file: "CMD.EXE /C " and its path.
  std::string command() const;

  // Lets go of the file after its run (also when the writer goes).
  void release() { file_.release(); }

 private:
  platform::Paths paths_;
  std::string windows_path_;
  platform::LockedFile file_;
};

// How long a program waits for a batch file that another program's run holds: that
// run's command time-out and a margin.
int batch_wait_seconds(const Settings& settings);

}  // namespace qir
