// Making folders of the root through the file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qir::platform {

// Makes `folder` and the folders above it that are missing, as the programs make every
// folder (every permission less the umask: the service's 0002 leaves them writable by
// its group, where the store system and the operator work too), and the name of each
// folder it makes durable (the folder above it synced), so that what is made durable
// inside survives a power cut; folders that exist are left as they are. False when
// `folder` is not a folder afterwards or a new name could not be made durable, with the
// system's reason in `why`.
bool make_folder(const std::filesystem::path& folder, std::string* why);

// Makes `folder` and the folders above it that are missing (as the programs make
// folders: every permission less the umask), up to `top` (a folder above it, that
// exists), and makes the name of every folder between `top` and `folder` durable (the
// folder above each synced), new or not: a folder that another program made may not be
// on disk yet. So a power cut cannot take back the folder, and with it what a sync made
// durable inside it. False when that fails, with the system's reason in `why`.
bool make_durable_folder(const std::filesystem::path& folder, const std::filesystem::path& top, std::string* why);

// The names of the entries of `folder` (without "." and ".."), in the folder's own
// order, read in one pass without looking at any entry. False, with the system's reason
// in `why`, when the folder cannot be read.
bool folder_names(const std::filesystem::path& folder, std::vector<std::string>* names, std::string* why);

}  // namespace qir::platform
