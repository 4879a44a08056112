// Small files that must survive a crash whole: a file replaced whole (written beside
// itself, synced, renamed over the old one, the folder synced). A file that grows by
// appended entries is a journal (journal_file.h). Each is a regular file: anything
// else at its name (a named pipe, a device) is refused at once, never waited for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qir::platform {

// Makes the names of `folder` durable (a rename or a new file in it). False, with
// errno set, when the folder cannot be opened or synced.
bool sync_folder(const std::filesystem::path& folder);

// Writes `bytes` whole to the open file `fd`, going on after short writes; false, with
// errno set, when it cannot.
bool write_all(int fd, std::string_view bytes);

// The whole content of `file` into `content`; a missing file gives an empty content.
// False, with the system's reason in `why`, when the file cannot be read.
bool read_whole_file(const std::filesystem::path& file, std::string* content, std::string* why);

// The whole content of `file` into `content`, or nothing (nullopt) when the file is
// missing. False, with the system's reason in `why`, when the file cannot be read.
bool read_file_if_present(const std::filesystem::path& file, std::optional<std::string>* content, std::string* why);

// Makes `content` the whole content of `file` (made when missing, as every file: its mode from the umask),
// with no sync: for a file that is read at once and written again when lost. False,
// with the reason in `why`, when it cannot.
bool write_whole_file(const std::filesystem::path& file, std::string_view content, std::string* why);

// Makes `content` the whole content of `file`, so that a crash leaves either the old
// content or the new one. False, with the reason in `why`, when it cannot; the old
// content then stays.
bool replace_file(const std::filesystem::path& file, std::string_view content, std::string* why);

}  // namespace qir::platform
