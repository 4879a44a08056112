// The settings file: one TOML file serves all three programs.
//
// Every value has a default; an unknown key or a bad value is refused at start
// with a message that names it. Secrets are never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/places.h"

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
  std::string notice_recipients_prod;        // "address;phone;phone"
  std::string notice_recipients_test;

  // The stand-ins for the outside libraries that the transfers job opens.
  std::string einvoice = "off";              // "off": nothing is authorised; "fake": a test authority
  std::vector<std::string> einvoice_fake_refuse;  // invoice numbers (9 digits) that "fake" leaves unauthorised
  std::string mail = "spool";                // "spool": .eml files; "sendmail": the sendmail program
  std::string sendmail = "/usr/sbin/sendmail";  // the sendmail program (with mail = "sendmail")
  std::string danfe_spool{places::kDanfeSpool};  // Windows path: the invoice documents
  std::string mail_spool{places::kMailSpool};    // Windows path: the spooled e-mails
  std::string sms_spool{places::kSmsSpool};      // Windows path: the spooled SMS
};

// A notice recipients setting, "address;phone;phone"; all empty when the setting is.
struct NoticeRecipients {
  std::string address;  // at most 50 characters
  std::string phone1;   // 9 digits each
  std::string phone2;
};

// The recipients that `setting` names, or nothing when it is not empty and not of the
// form "address;phone;phone" (an address of at most 50 characters, phones of 9 digits).
std::optional<NoticeRecipients> notice_recipients(std::string_view setting);
// True for an e-mail address of at most 50 characters: one "@" with text on each side,
// no blanks, quotes, angle brackets, commas or semicolons.
bool valid_notice_address(std::string_view address);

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

// The port that the maker's URLs add to the maker-host setting.
inline constexpr std::string_view kMakerPort = "59000";

// True for a maker-host setting: a host name or address that, with the maker's own port
// added as its URLs add it, is a valid host; so no port of its own.
bool valid_maker_host(std::string_view host);

}  // namespace qir
