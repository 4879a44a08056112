// The settings reader.
//
// Each input is the whole settings file. Properties:
// - the file is either taken or refused with a SettingsError whose message names
//   the fault; no other exception and no crash;
// - taken settings are sound: a root folder that is absolute (a relative one lies
//   beside the file; a file without one keeps the default), one drive letter, a command time-out from 1 to 86400 seconds,
//   a wget program, host settings that valid_host accepts (a maker-host that its URLs
//   take, without a port), and no control character
//   in any text (no text from the file can break a console line or a command);
// - reading the same file again gives the same settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "platform/testing.h"
#include "tests/fuzz/fuzz_support.h"

namespace qir::fuzz {
namespace {

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool same(const Settings& a, const Settings& b) {
  return a.root == b.root && a.drive == b.drive && a.wget == b.wget && a.command_timeout == b.command_timeout &&
         a.maker_host == b.maker_host && a.valmera_host == b.valmera_host && a.tornavi_host == b.tornavi_host &&
         a.notice_sender == b.notice_sender && a.notice_recipients_prod == b.notice_recipients_prod &&
         a.notice_recipients_test == b.notice_recipients_test;
}

// The settings in `file`, or the refusal's message in `refusal`.
bool read(const std::filesystem::path& file, Settings& out, std::string& refusal) {
  try {
    out = load_settings(file);
    return true;
  } catch (const SettingsError& e) {
    refusal = e.what();
    return false;
  } catch (const std::exception& e) {
    property_failed(fmt::format("the settings reader threw something other than a refusal: {}", e.what()));
  }
}

}  // namespace

int one_input(std::string_view input) {
  static const std::filesystem::path file = scratch() / "settings.toml";
  platform::testing::write_file(file, input);

  Settings s;
  std::string refusal;
  if (!read(file, s, refusal)) {
    QIR_REQUIRE(!refusal.empty(), "a refusal without a message");
    return 0;
  }
  QIR_REQUIRE(s.root == Settings{}.root || s.root.is_absolute(), "root \"{}\" is not an absolute folder",
              shown(s.root.string()));
  QIR_REQUIRE(s.drive >= 'A' && s.drive <= 'Z', "drive \"{}\" is not a drive letter", shown(std::string(1, s.drive)));
  QIR_REQUIRE(s.command_timeout >= 1 && s.command_timeout <= 86400, "command-timeout {}", s.command_timeout);
  QIR_REQUIRE(!s.wget.empty(), "an empty wget program");
  for (const std::string* host : {&s.maker_host, &s.valmera_host, &s.tornavi_host})
    QIR_REQUIRE(valid_host(*host), "host \"{}\" was taken", shown(*host));
  QIR_REQUIRE(valid_maker_host(s.maker_host), "maker-host \"{}\" was taken, which its URLs refuse", shown(s.maker_host));
  for (const std::string* text : {&s.wget, &s.maker_host, &s.valmera_host, &s.tornavi_host, &s.notice_sender,
                                  &s.notice_recipients_prod, &s.notice_recipients_test})
    QIR_REQUIRE(!has_control(*text), "a control character was taken: \"{}\"", shown(*text));
  QIR_REQUIRE(!has_control(s.root.string()), "a control character in root \"{}\"", shown(s.root.string()));

  Settings again;
  QIR_REQUIRE(read(file, again, refusal) && same(s, again), "the same file read twice gave other settings");
  return 0;
}

}  // namespace qir::fuzz
