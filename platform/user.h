// Who the program runs as, and whose a file is: for a message that says why a file
// could not be made or opened, and for a run by hand as the superuser, whose files no
// other user's programs may write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qir::platform {

// The name of the user that the program's file rights are checked for (its effective
// user), or its number where the system has no name for it.
std::string effective_user();

// Whether the program runs as the superuser (root).
bool runs_as_superuser();

// The user that owns `path` (what a link leads to, for a link), by name or number, when
// that is not the program's effective user; nothing when it is, or when `path` cannot
// be looked at.
std::optional<std::string> other_owner(const std::filesystem::path& path);

// The reason for a file that the system refused (`err`, as errno): the system's words,
// the file's name and the user that owns it, e.g. "Permission denied (PRODUTO.VNL-lock,
// do usuário root)"; for a missing file, the folder it would be made in and its owner.
std::string refusal(const std::filesystem::path& file, int err);

}  // namespace qir::platform
