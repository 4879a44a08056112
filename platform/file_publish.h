// Publishing files into a folder of the root: a reader of the folder sees a whole file
// or none (written under a temporary name, synced, then renamed).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qir::platform {

// Renames `from` to `to` unless `to` exists (then errno is EEXIST).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename inside `folder` durable (errors are ignored: the rename stands).
void sync_folder(const std::filesystem::path& folder);

// Writes `bytes` as a new file of `folder` (made, owner-only, when missing): a temporary
// file in the folder, synced, then renamed to `name(1)`, or to `name(2)` when that name
// is taken, and so on up to `name(most_names)` (a name is never replaced), then the
// folder synced. Returns the name given, or nothing, with the reason in `why`, when
// the file could not be written or every name was taken; no file is then left behind.
std::optional<std::string> publish_file(const std::filesystem::path& folder,
                                        const std::function<std::string(int n)>& name, int most_names,
                                        std::string_view bytes, std::string* why);

}  // namespace qir::platform
