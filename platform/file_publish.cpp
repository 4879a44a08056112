/*
 * Publishes bytes under a name that must not exist yet: publish_file writes a uniquely named
 * draft, syncs it, then offers the caller's names in order until one is free, and
 * rename_no_replace is a no-clobber rename that falls back to link and unlink.
 */
#include "platform/file_publish.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fmt/format.h>

#include "platform/draft_file.h"
#include "platform/folders.h"

namespace qir::platform {
namespace fs = std::filesystem;

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the rename flag is unsupported here; any other error, EEXIST included,
  // is returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a new link fails as well when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::optional<std::string> publish_file(const fs::path& folder, const std::function<std::string(int n)>& name,
                                        int most_names, std::string_view bytes, std::string* why) {
  auto failed = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  constexpr int kMostDrafts = 100;  // draft names tried (each taken by a writer that is gone)
  // Shared by every call in the process; together with the pid it keeps the drafts of concurrent
  // calls apart.
  static std::atomic<unsigned> drafts = 0;
  std::string reason;
  if (!make_folder(folder, &reason)) return failed(reason);
  DraftFile draft;  // removed on every way out unless published
  DraftFile::Result made = DraftFile::Result::kTaken;
  // Moves to a new draft number only while the last name was taken, at most 100 times; any other
  // result ends the loop.
  for (int tries = 0; made == DraftFile::Result::kTaken && tries < kMostDrafts; ++tries)
    made = draft.create(folder / fmt::format(".publishing-{}-{}", ::getpid(), ++drafts), 0666, &reason);
  if (made != DraftFile::Result::kDone) return failed(made == DraftFile::Result::kTaken ? "nomes temporários tomados" : reason);
  if (!draft.write(bytes, &reason) || !draft.sync(&reason)) return failed(reason);
  for (int n = 1; n <= most_names; ++n) {
    std::string given = name(n);
    switch (draft.publish(folder / given, &reason)) {
      case DraftFile::Result::kDone: return given;
      case DraftFile::Result::kTaken: continue;
      case DraftFile::Result::kFailed: return failed(reason);
    }
  }
  return failed("todos os nomes tomados");
}

}  // namespace qir::platform
