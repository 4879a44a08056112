/*
 * Tests the log writer on a program test fixture with a fixed clock and a log folder under the
 * test root. Each log call puts text in LK-TEXTO-LOG and opens the writer through call_form, and
 * the file is then compared byte for byte with lines built by record. The cases cover creating and
 * appending, a missing folder, a path that cannot be written, a failure at the close under a
 * file-size limit, and the uploader's console echo.
 */
#include "monitor/log_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <utility>

#include "common/testing.h"

namespace qir::monitor {
namespace {

namespace fs = std::filesystem;

struct LogWriterTest : testing::ProgramTest {
  fs::path logs = root / "C" / "VornelInformatica" / "Logs";

  void SetUp() override {
    // A fixed clock makes the time field 140509 and the file name predictable.
    clock.set(2026, 3, 2, 14, 5, 9, 50);
    fs::create_directories(logs);
  }

  void use(bool echo) {
    // The factory makes a new LogWriter each time it is invoked, with the chosen echo setting.
    runtime.register_window(LogWriter::kModule, [this, echo] { return std::make_unique<LogWriter>(program, echo); });
  }
  // The window must have closed itself, since that is what lets call_form return.
  void log(std::string_view text) {
    put_padded(common.lk(CommonArea::kLkTextoLog), text);
    ASSERT_EQ(runtime.call_form(LogWriter::kModule), 0);
    EXPECT_FALSE(runtime.is_open(LogWriter::kModule));
  }
  std::string content() { return testing::read_file(logs / "LOGCRM_20260302.txt"); }
};

// Six time digits, a blank, 70 text bytes and 43 blanks make the 120-byte record, then the
// newline.
std::string record(std::string_view time, std::string_view text) {
  return std::string(time) + " " + padded(text, 70) + std::string(43, ' ') + "\n";
}

TEST_F(LogWriterTest, FirstLineCreatesTheFileAndLaterLinesAppendTheFirst70Characters) {
  use(false);
  std::string long_text;
  for (int i = 0; i < 21; ++i) long_text += "0123456789";  // 210 characters
  log(long_text);
  // 61 seconds after 14:05:09 gives 140610 for the second record.
  clock.advance(std::chrono::seconds(61));
  log("PROGRAMA INICIADO");
  EXPECT_EQ(content(), record("140509", long_text.substr(0, 70)) + record("140610", "PROGRAMA INICIADO"));
  EXPECT_EQ(std::as_const(common).lk(CommonArea::kLkTextoLog), padded("PROGRAMA INICIADO", 210));  // left as it was
  EXPECT_TRUE(front.console_lines.empty());  // the monitors write no console line
}

TEST_F(LogWriterTest, AMissingLogFolderIsCreatedAndTheLineStillWritten) {
  use(false);
  // With the whole tree gone, the first open finds no file and no folder, so the writer must make
  // the folder before its second try.
  fs::remove_all(root / "C" / "VornelInformatica");
  log("10:10 - Vendas - Gerar ...");
  EXPECT_TRUE(fs::is_directory(root / "C" / "VornelInformatica" / "LOGS"));
  EXPECT_EQ(testing::read_file(root / "C" / "VornelInformatica" / "LOGS" / "LOGCRM_20260302.txt"), record("140509", "10:10 - Vendas - Gerar ..."));
  EXPECT_TRUE(front.console_lines.empty());
}

TEST_F(LogWriterTest, ALogThatCannotBeWrittenLosesTheLineWithOneConsoleLineAndReturns) {
  use(false);
  fs::remove_all(logs);
  // A plain file in the folder's place means the log file can be neither opened nor created.
  std::ofstream(logs) << "a file where the folder should be";
  log("lost");
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("LOGCRM_20260302.txt"), std::string::npos);
  log("lost again");  // and again: no hang, one line each time
  EXPECT_EQ(front.console_lines.size(), 2u);
}

TEST_F(LogWriterTest, ALineThatTheDiskRefusesAtTheCloseIsReportedToo) {
  use(false);
  log("first line");  // 121 bytes
  // The file may grow no further: the record, buffered until the close, fails there.
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead of
  // ending the test process.
  auto* was_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = was;
  // 121 is the file's size after the first line, so not one more byte fits.
  full.rlim_cur = 121;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  log("refused at the close");
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, was_handler);
  // The refused record leaves the file holding only its first line.
  EXPECT_EQ(content(), record("140509", "first line"));
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("LOGCRM_20260302.txt"), std::string::npos);
}

TEST_F(LogWriterTest, TheUploaderEchoesTheFirst77Characters) {
  use(true);
  // 100 characters are given, but only the first 70 reach the record and the echo.
  log(std::string(100, 'x'));
  ASSERT_EQ(front.console_lines.size(), 1u);
  // The echo is the record cut at byte 77, the end of kRecTexto: time, blank and 70 text bytes,
  // without the trailing blanks.
  EXPECT_EQ(front.console_lines[0], "140509 " + std::string(70, 'x'));
  EXPECT_EQ(content(), record("140509", std::string(70, 'x')));
}

}  // namespace
}  // namespace qir::monitor
