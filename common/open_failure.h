// Why a store file did not open: one diagnostic line naming the file as the system
// names it (its Windows path) and the reason, worded here once for every job. A job
// gives it as a diagnostic (standard error, not the console) after its own failure
// line ("***** ERRO NA ABERTURA DOS ARQUIVOS *****", or the message box of its file
// check), which stays the console's one line however many files failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/records/indexed_file.h"

namespace qir {

// The line for the file at `windows_path` whose open reported `status` for `why`
// (Windows-1252, as every console line and diagnostic).
std::string open_failure_line(std::string_view windows_path, records::Status status,
                              const records::OpenProblem& why);

// The lines of one failed open check, a line for each file that did not open. Files
// that fail because their folder is missing (an empty or mistaken root) say so once.
class OpenFailures {
 public:
  void clear() {
    lines_.clear();
    folder_said_ = false;
  }
  // The file at `windows_path` did not open (`status`, `why`).
  void add(std::string_view windows_path, records::Status status, const records::OpenProblem& why);
  // Another cause of the failed check (a record not read, a value not trusted).
  void add_line(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  bool folder_said_ = false;
};

}  // namespace qir
