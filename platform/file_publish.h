// Publishing files into a folder of the root: a reader of the folder sees a whole file
// or none (written as a draft under a temporary name, synced, then renamed).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qir::platform {

// Renames `from` to `to` unless `to` exists (then errno is EEXIST).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` as a new file of `folder` (made, owner-only, when missing): a draft in
// the folder (platform/draft_file.h), synced, then renamed to `name(1)`, or to
// `name(2)` when that name is taken, and so on up to `name(most_names)` (a name is
// never replaced), the folder synced. Returns the name given, or nothing, with the
// reason in `why`, when the file could not be written or made durable, or every name
// was taken; no file is then left behind.
std::optional<std::string> publish_file(const std::filesystem::path& folder,
                                        const std::function<std::string(int n)>& name, int most_names,
                                        std::string_view bytes, std::string* why);

}  // namespace qir::platform
