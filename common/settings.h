// The settings file: one TOML file serves all three programs.
//
// Every value has a default; an unknown key or a bad value is refused at start
// with a message that names it. Secrets are never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace qir {

struct Settings {
  std::filesystem::path root = "qir-root";  // the folder that stands for the PC's drives
  char drive = 'C';                          // the current drive, for paths without a drive letter
  std::string wget = "wget";                 // the GNU Wget program
  int command_timeout = 600;                 // seconds a command may run; then it is stopped and counts as failed
  std::string maker_host = "127.0.0.1";      // the maker's server (the URLs add port 59000)
  std::string valmera_host = "127.0.0.1";    // edition A's own server (host, or host:port)
  std::string tornavi_host = "127.0.0.1";    // edition B's own server
  std::string notice_sender;                 // the transfer notices' sender and recipients
  std::string notice_recipients_prod;
  std::string notice_recipients_test;
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the settings file; without a file, the defaults (root relative to the current
// directory). A relative `root` in the file is relative to the file's folder.
// Throws SettingsError naming the key or the fault, or the path when `file` is missing
// or no file (a folder, say).
Settings load_settings(const std::optional<std::filesystem::path>& file);

// True for a host name or address with an optional ":port" and nothing else: letters,
// digits, "-", "." (a name or IPv4 address), or an IPv6 address in brackets.
bool valid_host(std::string_view host);

}  // namespace qir
