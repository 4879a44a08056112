/*
 * Writes a batch file's one line through a LockedFile and builds the command that runs it. The
 * wait for that lock is the other run's command time-out plus 30 seconds.
 */
#include "common/batch_file.h"

namespace qir {
namespace {
constexpr int kLockSlack = 30;  // seconds beyond the other run's time-out
}

BatchFile::BatchFile(const platform::Paths& paths, std::string_view windows_path)
    : paths_(paths), windows_path_(windows_path) {}

bool BatchFile::write(std::string_view line, int wait_seconds, std::string* why,
                      const std::function<bool()>& stopping) {
  const auto host = paths_.host(windows_path_);
  if (!host) {
    // Lets go of a file held from an earlier write, so a refused path leaves nothing locked.
    file_.release();
    *why = "caminho recusado";
    return false;
  }
  std::string content(line);
  content += '\n';
  return file_.write(*host, content, wait_seconds, why, stopping) == platform::LockedFile::Written::kDone;
}

std::string BatchFile::command() const { return "CMD.EXE /C " + windows_path_; }

// A command_timeout of 60 gives a wait of 90 seconds.
int batch_wait_seconds(const Settings& settings) { return settings.command_timeout + kLockSlack; }

}  // namespace qir
