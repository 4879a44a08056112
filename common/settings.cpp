/*
 * Reads one TOML settings file into a Settings value, refusing anything unknown or malformed.
 * load_settings checks that the path is a readable regular file and parses it with toml++. It then
 * hands each top-level key to take_setting, which checks the value with the get_ helpers or the
 * host and notice checkers and writes one field. Every refusal is a SettingsError: take_setting
 * names the key, and load_settings rewraps that message with the file path and the key's line.
 * valid_host, valid_maker_host, valid_notice_address and notice_recipients are also declared in
 * the header.
 */
#include "common/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fmt/format.h>
#include <toml++/toml.h>

namespace qir {
namespace {

// Only a TOML string node is taken; an integer, array or table under the key is refused with the
// key in the message. Every byte below 0x20, tab and newline included, and 0x7F is refused too.
std::string get_string(const toml::node& node, std::string_view key) {
  if (const auto* v = node.as_string()) {
    const std::string& text = v->get();
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        throw SettingsError(fmt::format("setting '{}': control characters are not allowed", key));
    return text;
  }
  throw SettingsError(fmt::format("setting '{}': a text in double quotes is expected", key));
}

// The text must match one choice exactly, case included. On a miss the message joins the choices
// with " or ", so {"off", "fake"} gives: "off" or "fake" is expected.
std::string get_choice(const toml::node& node, std::string_view key, std::initializer_list<std::string_view> choices) {
  const std::string value = get_string(node, key);
  for (std::string_view c : choices)
    if (value == c) return value;
  std::string list;
  for (std::string_view c : choices) list += fmt::format("{}\"{}\"", list.empty() ? "" : " or ", c);
  throw SettingsError(fmt::format("setting '{}': {} is expected", key, list));
}

// A Windows path of a spool folder: the root keeps it inside (checked where it is used).
std::string get_folder(const toml::node& node, std::string_view key) {
  // An empty text is refused; any other text, relative or not, is kept as written.
  std::string folder = get_string(node, key);
  if (folder.empty()) throw SettingsError(fmt::format("setting '{}': must name a folder", key));
  return folder;
}

// Each element must be a TOML integer from 1 to 999999999 and is stored zero-padded to nine
// digits, so 2 becomes "000000002". A non-array, or any text or out-of-range element, refuses the
// whole list. An empty array gives an empty list.
std::vector<std::string> get_invoice_numbers(const toml::node& node, std::string_view key) {
  const auto* list = node.as_array();
  if (!list) throw SettingsError(fmt::format("setting '{}': a list of invoice numbers is expected", key));
  std::vector<std::string> numbers;
  for (const auto& item : *list) {
    const auto* v = item.as_integer();
    if (!v || v->get() < 1 || v->get() > 999999999)
      throw SettingsError(fmt::format("setting '{}': invoice numbers from 1 to 999999999 are expected", key));
    numbers.push_back(fmt::format("{:09}", v->get()));
  }
  return numbers;
}

// Also true for an empty text; callers check the length themselves.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Refused when empty or longer than 50, or without an '@', with more than one, or with one at
// either end. After that every byte must be printable ASCII other than the space and the listed
// punctuation, which also rules out any non-ASCII byte.
bool valid_notice_address(std::string_view address) {
  if (address.empty() || address.size() > 50) return false;
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != address.npos)
    return false;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::string_view("\"<>,;()[]\\").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<NoticeRecipients> notice_recipients(std::string_view setting) {
  if (setting.empty()) return NoticeRecipients{};
  const auto first = setting.find(';');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = setting.find(';', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  NoticeRecipients r{std::string(setting.substr(0, first)), std::string(setting.substr(first + 1, second - first - 1)),
                     std::string(setting.substr(second + 1))};
  if (!valid_notice_address(r.address)) return std::nullopt;
  for (const std::string& phone : {r.phone1, r.phone2})
    if (phone.size() != 9 || !all_digits(phone)) return std::nullopt;
  return r;
}

// A leading '[' takes a bracketed address of at least one hex digit, ':' or '.', optionally
// followed by ':port'. Otherwise the first ':' splits name from port. Names take letters, digits,
// '-' and '.', and must not start with '-' or '.'. A port, when present, must be 1 to 5 digits
// with a value from 1 to 65535, so "h:" and "[::1]:" are refused.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::string_view name = host;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : host.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    // Clearing the name makes the name checks below pass over the bracketed form.
    name = {};
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      port = host.substr(close + 2);
      if (port.empty()) return false;
    }
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (port.empty()) return false;
  }
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  if (host.front() != '[' && (name.empty() || name.front() == '-' || name.front() == '.')) return false;
  if (port.size() > 5) return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // With at most five digits, stoi cannot overflow here; "65536" passes the length check but fails
  // this one.
  if (!port.empty() && (std::stoi(std::string(port)) > 65535 || std::stoi(std::string(port)) == 0)) return false;
  return true;
}

bool valid_maker_host(std::string_view host) { return valid_host(fmt::format("{}:{}", host, kMakerPort)); }

namespace {

// Takes the setting `key` of the settings file `file` into `s`; throws SettingsError
// naming the key.
void take_setting(Settings& s, const std::string& key, const toml::node& node, const std::filesystem::path& file) {
  // Keys are compared as written, case included. When a value is refused, s is left partly filled,
  // but load_settings then throws and never returns it.
  if (key == "root") {
    std::filesystem::path root = get_string(node, key);
    if (root.empty()) throw SettingsError("setting 'root': must name a folder");
    // A relative root is joined to the folder of the settings file, made absolute against the
    // current directory. For example, file "conf/qir.toml" with root "store" gives
    // <cwd>/conf/store.
    s.root = root.is_absolute() ? root : std::filesystem::absolute(file).parent_path() / root;
  } else if (key == "drive") {
    const std::string d = get_string(node, key);
    if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0])))
      throw SettingsError("setting 'drive': one drive letter is expected");
    // Stored upper case, so "d" becomes 'D'.
    s.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
  } else if (key == "wget") {
    s.wget = get_string(node, key);
    if (s.wget.empty()) throw SettingsError("setting 'wget': must name a program");
  } else if (key == "command-timeout") {
    const auto* v = node.as_integer();
    // Only a TOML integer is taken, so 1.5 and "600" are refused just like 0 and 86401.
    if (!v || v->get() < 1 || v->get() > 86400)
      throw SettingsError("setting 'command-timeout': whole seconds from 1 to 86400 are expected");
    s.command_timeout = static_cast<int>(v->get());
  } else if (key == "maker-host") {
    s.maker_host = get_string(node, key);
    if (!valid_maker_host(s.maker_host))
      throw SettingsError(fmt::format(
          "setting '{}': a host name or address without a port is expected (the maker's URLs add port {})", key,
          kMakerPort));
  } else if (key == "valmera-host" || key == "tornavi-host") {
    std::string host = get_string(node, key);
    if (!valid_host(host))
      throw SettingsError(fmt::format("setting '{}': a host name or address with an optional :port is expected", key));
    (key == "valmera-host" ? s.valmera_host : s.tornavi_host) = host;
  } else if (key == "NOTICE-SENDER") {
    s.notice_sender = get_string(node, key);
    // An empty sender is allowed and stays empty; only a non-empty one must be a valid address.
    if (!s.notice_sender.empty() && !valid_notice_address(s.notice_sender))
      throw SettingsError(fmt::format("setting '{}': one e-mail address of at most 50 characters is expected", key));
  } else if (key == "NOTICE-RECIPIENTS-PROD" || key == "NOTICE-RECIPIENTS-TEST") {
    // The raw text is stored, and notice_recipients only checks it here. An empty text passes
    // because it parses as all-empty.
    std::string& value = key == "NOTICE-RECIPIENTS-PROD" ? s.notice_recipients_prod : s.notice_recipients_test;
    value = get_string(node, key);
    if (!notice_recipients(value))
      throw SettingsError(fmt::format(
          "setting '{}': \"address;phone;phone\" is expected (an e-mail address of at most 50 characters, "
          "phone numbers of 9 digits)",
          key));
  } else if (key == "einvoice") {
    s.einvoice = get_choice(node, key, {"off", "fake"});
  } else if (key == "einvoice-fake-refuse") {
    s.einvoice_fake_refuse = get_invoice_numbers(node, key);
  } else if (key == "mail") {
    s.mail = get_choice(node, key, {"spool", "sendmail"});
  } else if (key == "sendmail") {
    s.sendmail = get_string(node, key);
    if (s.sendmail.empty()) throw SettingsError("setting 'sendmail': must name a program");
  } else if (key == "danfe-spool") {
    s.danfe_spool = get_folder(node, key);
  } else if (key == "mail-spool") {
    s.mail_spool = get_folder(node, key);
  } else if (key == "sms-spool") {
    s.sms_spool = get_folder(node, key);
  } else {
    throw SettingsError(fmt::format("unknown setting '{}'", key));
  }
}

}  // namespace

Settings load_settings(const std::optional<std::filesystem::path>& file) {
  Settings s;
  // Without a file, every field keeps its default from Settings, and root stays relative.
  if (!file) return s;
  // A folder (or a pipe, say) would read as an empty file: the defaults, in silence.
  std::error_code ec;
  // The error code is not examined. A failed status other than not-found gives a type that is not
  // regular and ends in the 'not a file' message.
  const auto type = std::filesystem::status(*file, ec).type();
  if (type == std::filesystem::file_type::not_found)
    throw SettingsError(fmt::format("settings file {}: missing (no such file)", file->string()));
  if (type != std::filesystem::file_type::regular)
    throw SettingsError(fmt::format("settings file {}: not a file", file->string()));
  // Opening and closing once only tests readability, so a permission fault is reported with the
  // system's reason before the parser runs.
  if (std::FILE* f = std::fopen(file->c_str(), "rb")) {
    std::fclose(f);
  } else {
    throw SettingsError(fmt::format("settings file {}: cannot be read ({})", file->string(), std::strerror(errno)));
  }
  toml::table table;
  try {
    table = toml::parse_file(file->string());
  } catch (const toml::parse_error& e) {
    throw SettingsError(fmt::format("settings file {}: {} (line {})", file->string(), e.description(),
                                    e.source().begin.line));
  }
  // Every top-level key goes through take_setting. That includes a table header such as
  // [NOTICE-RECIPIENTS-TEST], whose table node then fails the string check.
  for (auto&& [k, node] : table) {
    try {
      take_setting(s, std::string(k.str()), node, *file);
    } catch (const SettingsError& e) {
      throw SettingsError(fmt::format("settings file {}, line {}: {}", file->string(), k.source().begin.line, e.what()));
    }
  }
  return s;
}

}  // namespace qir
