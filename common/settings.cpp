#include "common/settings.h"

#include <cctype>
#include <fmt/format.h>
#include <toml++/toml.h>

namespace qir {
namespace {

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

}  // namespace

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::string_view name = host;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : host.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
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
  if (!port.empty() && (std::stoi(std::string(port)) > 65535 || std::stoi(std::string(port)) == 0)) return false;
  return true;
}

Settings load_settings(const std::optional<std::filesystem::path>& file) {
  Settings s;
  if (!file) return s;
  // A folder (or a pipe, say) would read as an empty file: the defaults, in silence.
  std::error_code ec;
  const auto type = std::filesystem::status(*file, ec).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
    throw SettingsError(fmt::format("settings file {}: not a file", file->string()));
  toml::table table;
  try {
    table = toml::parse_file(file->string());
  } catch (const toml::parse_error& e) {
    throw SettingsError(fmt::format("settings file {}: {} (line {})", file->string(), e.description(),
                                    e.source().begin.line));
  }
  for (auto&& [k, node] : table) {
    const std::string key(k.str());
    if (key == "root") {
      std::filesystem::path root = get_string(node, key);
      if (root.empty()) throw SettingsError("setting 'root': must name a folder");
      s.root = root.is_absolute() ? root : std::filesystem::absolute(*file).parent_path() / root;
    } else if (key == "drive") {
      const std::string d = get_string(node, key);
      if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0])))
        throw SettingsError("setting 'drive': one drive letter is expected");
      s.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
    } else if (key == "wget") {
      s.wget = get_string(node, key);
      if (s.wget.empty()) throw SettingsError("setting 'wget': must name a program");
    } else if (key == "command-timeout") {
      const auto* v = node.as_integer();
      if (!v || v->get() < 1 || v->get() > 86400)
        throw SettingsError("setting 'command-timeout': whole seconds from 1 to 86400 are expected");
      s.command_timeout = static_cast<int>(v->get());
    } else if (key == "maker-host" || key == "valmera-host" || key == "tornavi-host") {
      std::string host = get_string(node, key);
      if (!valid_host(host))
        throw SettingsError(fmt::format("setting '{}': a host name or address with an optional :port is expected", key));
      (key == "maker-host" ? s.maker_host : key == "valmera-host" ? s.valmera_host : s.tornavi_host) = host;
    } else if (key == "NOTICE-SENDER") {
      s.notice_sender = get_string(node, key);
    } else if (key == "NOTICE-RECIPIENTS-PROD") {
      s.notice_recipients_prod = get_string(node, key);
    } else if (key == "NOTICE-RECIPIENTS-TEST") {
      s.notice_recipients_test = get_string(node, key);
    } else {
      throw SettingsError(fmt::format("settings file {}: unknown setting '{}'", file->string(), key));
    }
  }
  return s;
}

}  // namespace qir
