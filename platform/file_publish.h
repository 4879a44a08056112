// Publishing files into a folder of the root: a reader of the folder sees a whole file
// or none (written under a temporary name, synced, then renamed).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qir::platform {

// Renames `from` to `to` unless `to` exists (then errno is EEXIST).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename inside `folder` durable (errors are ignored: the rename stands).
void sync_folder(const std::filesystem::path& folder);

enum class Published {
  kDone,     // the file stands under its name
  kTaken,    // a file of that name exists already: nothing written
  kFailed,   // see `why`
};

// Writes `bytes` as the new file `name` of `folder` (made, owner-only, when missing): a
// temporary file in the folder, synced, renamed to `name` unless that name is taken,
// then the folder synced. On kFailed, `why` holds the system's reason and no file is
// left behind.
Published publish_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                       std::string* why);

}  // namespace qir::platform
