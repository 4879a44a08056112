/*
 * Tests load_settings, notice_recipients and valid_host. The fixture writes each TOML text to one
 * qir.toml in a scratch folder and loads it from there. error_of turns a refusal into its message,
 * so a table of bad inputs can be checked for the key each one names. The tests cover the
 * defaults, a full file, the refusals, the exact message shapes and the two parsers in turn.
 */
#include "common/settings.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qir {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  // Every call overwrites the same file, so one test can load several texts in turn.
  fs::path write(const std::string& toml) {
    const fs::path file = dir_ / "qir.toml";
    std::ofstream(file) << toml;
    return file;
  }
  // The message of the error that loading `toml` raises ("" when none).
  std::string error_of(const std::string& toml) {
    // Only SettingsError is caught; any other exception fails the test.
    try {
      load_settings(write(toml));
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "";
  }

  // The scratch folder, with the settings file in it, is removed when each test ends.
  platform::testing::ScratchFolder dir_;
};

// Passes no path at all, not an empty file; root stays the relative default.
TEST_F(SettingsTest, WithoutAFileEveryValueHasItsDefault) {
  const Settings s = load_settings(std::nullopt);
  EXPECT_EQ(s.root, fs::path("qir-root"));
  EXPECT_EQ(s.drive, 'C');
  EXPECT_EQ(s.wget, "wget");
  EXPECT_EQ(s.command_timeout, 600);
  EXPECT_EQ(s.maker_host, "127.0.0.1");
  EXPECT_EQ(s.valmera_host, "127.0.0.1");
  EXPECT_EQ(s.tornavi_host, "127.0.0.1");
  EXPECT_EQ(s.notice_sender, "");
  EXPECT_EQ(s.notice_recipients_prod, "");
  EXPECT_EQ(s.notice_recipients_test, "");
  EXPECT_EQ(s.einvoice, "off");
  EXPECT_TRUE(s.einvoice_fake_refuse.empty());
  EXPECT_EQ(s.mail, "spool");
  EXPECT_EQ(s.sendmail, "/usr/sbin/sendmail");
  EXPECT_EQ(s.danfe_spool, "C:\\VornelInformatica\\Spool\\DANFE");
  EXPECT_EQ(s.mail_spool, "C:\\VornelInformatica\\Spool\\Mail");
  EXPECT_EQ(s.sms_spool, "C:\\VornelInformatica\\Spool\\SMS");
}

// Gives every key a non-default value once, so a key read into the wrong field shows up.
TEST_F(SettingsTest, ReadsEveryKey) {
  const Settings s = load_settings(write(R"(
root = "store"
drive = "d"
wget = "/usr/bin/wget"
command-timeout = 30
maker-host = "maker.example.com"
valmera-host = "127.0.0.1:8080"
tornavi-host = "[::1]:9000"
NOTICE-SENDER = "loja@example.com"
NOTICE-RECIPIENTS-PROD = "a@example.com;111111111;222222222"
NOTICE-RECIPIENTS-TEST = "t@example.com;333333333;444444444"
einvoice = "fake"
einvoice-fake-refuse = [2, 123456789]
mail = "sendmail"
sendmail = "/usr/lib/sendmail"
danfe-spool = "D:\\Notas"
mail-spool = "C:\\Saida\\Mail"
sms-spool = "C:\\Saida\\SMS"
)"));
  EXPECT_EQ(s.root, fs::absolute(dir_.path()) / "store");  // relative to the settings file
  EXPECT_EQ(s.drive, 'D');
  EXPECT_EQ(s.wget, "/usr/bin/wget");
  EXPECT_EQ(s.command_timeout, 30);
  EXPECT_EQ(s.maker_host, "maker.example.com");
  EXPECT_EQ(s.valmera_host, "127.0.0.1:8080");
  EXPECT_EQ(s.tornavi_host, "[::1]:9000");
  EXPECT_EQ(s.notice_sender, "loja@example.com");
  EXPECT_EQ(s.notice_recipients_prod, "a@example.com;111111111;222222222");
  EXPECT_EQ(s.notice_recipients_test, "t@example.com;333333333;444444444");
  EXPECT_EQ(s.einvoice, "fake");
  // Integers come back zero-padded to nine digits.
  EXPECT_EQ(s.einvoice_fake_refuse, (std::vector<std::string>{"000000002", "123456789"}));
  EXPECT_EQ(s.mail, "sendmail");
  EXPECT_EQ(s.sendmail, "/usr/lib/sendmail");
  EXPECT_EQ(s.danfe_spool, "D:\\Notas");
  EXPECT_EQ(s.mail_spool, "C:\\Saida\\Mail");
  EXPECT_EQ(s.sms_spool, "C:\\Saida\\SMS");
  // An absolute root is kept as it is, not joined to the file's folder.
  EXPECT_EQ(load_settings(write("root = \"/srv/qir\"\n")).root, fs::path("/srv/qir"));
}

TEST_F(SettingsTest, RefusesUnknownKeysAndBadValuesNamingThem) {
  struct Case {
    std::string toml;
    const char* named;
  };
  // Each case must give a message that contains its key in single quotes; the key of a table
  // header counts too.
  const Case cases[] = {
      {"colour = \"red\"", "colour"},
      {"notice-sender = \"x\"", "notice-sender"},  // keys are taken as written
      {"root = \"\"", "root"},
      {"root = 5", "root"},
      {"drive = \"CD\"", "drive"},
      {"drive = \"1\"", "drive"},
      {"wget = \"\"", "wget"},
      {"command-timeout = 0", "command-timeout"},
      {"command-timeout = 86401", "command-timeout"},
      {"command-timeout = 1.5", "command-timeout"},
      {"command-timeout = \"600\"", "command-timeout"},
      {"maker-host = \"evil.com; rm -rf /\"", "maker-host"},
      {"maker-host = \"127.0.0.1:61406\"", "maker-host"},  // the maker's URLs add their own port
      {"maker-host = \"[::1]:80\"", "maker-host"},
      {"valmera-host = \"host:99999\"", "valmera-host"},
      {"tornavi-host = \"\"", "tornavi-host"},
      {"NOTICE-SENDER = 1", "NOTICE-SENDER"},
      {"NOTICE-RECIPIENTS-PROD = \"a@b.c\\nX: y\"", "NOTICE-RECIPIENTS-PROD"},
      {"[NOTICE-RECIPIENTS-TEST]\nx = 1", "NOTICE-RECIPIENTS-TEST"},
      {"NOTICE-SENDER = \"no-at-sign\"", "NOTICE-SENDER"},
      {"NOTICE-SENDER = \"a@b.c, x@y.z\"", "NOTICE-SENDER"},
      {"NOTICE-SENDER = \"" + std::string(40, 'a') + "@example.com\"", "NOTICE-SENDER"},  // 52 characters
      {"NOTICE-RECIPIENTS-PROD = \"a@example.com\"", "NOTICE-RECIPIENTS-PROD"},
      {"NOTICE-RECIPIENTS-PROD = \"a@example.com;11111111;222222222\"", "NOTICE-RECIPIENTS-PROD"},
      {"NOTICE-RECIPIENTS-PROD = \"a@example.com;111111111;2222222222\"", "NOTICE-RECIPIENTS-PROD"},
      {"NOTICE-RECIPIENTS-TEST = \"a@example.com;11111111x;222222222\"", "NOTICE-RECIPIENTS-TEST"},
      {"NOTICE-RECIPIENTS-TEST = \"a@example.com;111111111;222222222;333333333\"", "NOTICE-RECIPIENTS-TEST"},
      {"NOTICE-RECIPIENTS-TEST = \";111111111;222222222\"", "NOTICE-RECIPIENTS-TEST"},
      {"einvoice = \"on\"", "einvoice"},
      {"einvoice-fake-refuse = [0]", "einvoice-fake-refuse"},
      {"einvoice-fake-refuse = [\"2\"]", "einvoice-fake-refuse"},
      {"einvoice-fake-refuse = 2", "einvoice-fake-refuse"},
      {"mail = \"smtp\"", "mail"},
      {"sendmail = \"\"", "sendmail"},
      {"danfe-spool = \"\"", "danfe-spool"},
      {"sms-spool = 1", "sms-spool"},
  };
  for (const auto& c : cases) {
    const std::string message = error_of(c.toml);
    // Checks only that the quoted key appears, not the full wording; on failure the TOML text and
    // the message are printed.
    EXPECT_NE(message.find(std::string("'") + c.named + "'"), std::string::npos) << c.toml << " -> " << message;
  }
  // Both notice settings may be empty together.
  EXPECT_EQ(error_of("NOTICE-SENDER = \"\"\nNOTICE-RECIPIENTS-PROD = \"\"\n"), "");  // empty: no notice sent
  // Thirty-eight letters plus "@example.com" make exactly 50 characters, the longest address
  // taken; the 40-letter case above makes 52 and is refused.
  EXPECT_EQ(error_of("NOTICE-SENDER = \"" + std::string(38, 'a') + "@example.com\"\n"), "");  // 50 characters
  EXPECT_NE(error_of("root = ").find("line 1"), std::string::npos);
  // The maker-host message offers no port; the maker's URLs add their own.
  const std::string maker = error_of("maker-host = \"127.0.0.1:61406\"");
  // The message must not suggest adding a port, since any port makes the value invalid.
  EXPECT_EQ(maker.find(":port"), std::string::npos) << maker;
  EXPECT_NE(maker.find("without a port"), std::string::npos) << maker;
  // A bracketed address without a port is a valid maker host. The port that maker-host refuses is
  // accepted by valmera-host.
  EXPECT_EQ(error_of("maker-host = \"[::1]\"\nvalmera-host = \"127.0.0.1:61406\""), "");
  // A path that does not exist is refused rather than read as the defaults.
  EXPECT_THROW(load_settings(dir_ / "missing.toml"), SettingsError);
}

// A refused settings file is named in every message: missing, unreadable, a bad value
// (with its line), an unknown key.
TEST_F(SettingsTest, EveryRefusalNamesTheSettingsFile) {
  // The expected messages are built from the same path the fixture writes, so they match wherever
  // the scratch folder lies.
  const std::string file = (dir_ / "qir.toml").string();
  // The reported line is that of the bad key, the second line of this text, even though the first
  // key was read without fault.
  EXPECT_EQ(error_of("wget = \"wget\"\ndrive = \"CD\"\n"),
            "settings file " + file + ", line 2: setting 'drive': one drive letter is expected");
  EXPECT_EQ(error_of("colour = \"red\"\n"), "settings file " + file + ", line 1: unknown setting 'colour'");
  const fs::path missing = dir_ / "missing.toml";
  try {
    load_settings(missing);
    ADD_FAILURE() << "a missing file is taken";
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), "settings file " + missing.string() + ": missing (no such file)");
  }
  if (::geteuid() != 0) {  // root reads any file
    const fs::path locked = write("wget = \"wget\"\n");
    // With every permission removed, fopen fails, and the system's reason text is expected in the
    // message.
    fs::permissions(locked, fs::perms::none);
    try {
      load_settings(locked);
      ADD_FAILURE() << "an unreadable file is taken";
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), "settings file " + file + ": cannot be read (Permission denied)");
    }
  }
}

// A full setting splits into three parts; an empty one gives a value, not nothing, with all three
// parts empty.
TEST(NoticeRecipients, SplitsAddressAndTwoPhones) {
  const auto r = notice_recipients("loja@example.com;011987654;021912345");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, "loja@example.com");
  EXPECT_EQ(r->phone1, "011987654");
  EXPECT_EQ(r->phone2, "021912345");
  const auto none = notice_recipients("");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->address + none->phone1 + none->phone2, "");
  // Refused, in order: two empty phones, a missing second phone, a space in the address, and a
  // line break inside the address.
  for (const char* bad : {"a@b.c;;", "a@b.c;123456789", "a b@c.d;123456789;123456789", "a@b.c\r\nBcc: x;123456789;123456789"})
    EXPECT_FALSE(notice_recipients(bad)) << bad;
}

// Takes names, IPv4, bracketed IPv6 and ports. Refuses empty and leading '-' or '.' names; empty,
// zero, too large or non-digit ports; blanks, slashes and '@'; unclosed or empty brackets; text
// after ']' without ':'; control bytes; and shell characters.
TEST(ValidHost, TakesHostsAndPortsOnly) {
  for (const char* good : {"127.0.0.1", "localhost", "site.example.com", "a-b.c", "h:59000", "[::1]", "[fe80::1]:80"})
    EXPECT_TRUE(valid_host(good)) << good;
  for (const char* bad : {"", "-x", ".x", "h:", ":80", "h:0", "h:65536", "h:123456", "h:8a", "a b", "a/b",
                          "user@host", "[::1", "[]", "[::1]80", "h\n", "x;y", "$(id)"})
    EXPECT_FALSE(valid_host(bad)) << bad;
}

}  // namespace
}  // namespace qir
