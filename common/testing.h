// Test support of the jobs: a program under test. Header-only, for tests; the programs
// do not use it.
//
// A job's test starts in three lines:
//
//   #include "common/testing.h"
//   class SalesExportTest : public testing::ProgramTest {};
//   TEST_F(SalesExportTest, ...) { register_sales_window(program); runtime.call_form("02-VENDAS"); ... }
//
// and finds everything a window gets in `program`, the console lines and status lines
// in `front`, and the PC's drives under `root`.
#pragma once

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "common/common_area.h"
#include "common/program.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "platform/forms/runtime.h"
#include "platform/forms/testing.h"
#include "platform/paths.h"
#include "platform/testing.h"

namespace qir::testing {

using platform::testing::file_names;
using platform::testing::read_file;
using platform::testing::ScratchFolder;
using platform::testing::write_file;

// A program under test: a scratch root that stands for the PC's drives (drive C made),
// a manual clock at 2026-03-02 08:00:00 (move it with `clock.set()`), a front end that
// records what it is shown (or another one given), the runtime on them, a common area of blanks, the default
// settings, and the program that the windows get.
class TestProgram {
 public:
  explicit TestProgram(Edition edition = Edition::kValmera) : program{runtime, common, settings, paths, clock, edition} {
    std::filesystem::create_directories(root / "C");
  }
  // The same, with the runtime showing everything on `front_end` instead (the desktop).
  TestProgram(Edition edition, forms::FrontEnd& front_end)
      : shown_on(front_end), program{runtime, common, settings, paths, clock, edition} {
    std::filesystem::create_directories(root / "C");
  }
  TestProgram(const TestProgram&) = delete;
  TestProgram& operator=(const TestProgram&) = delete;

  // The host path where the program finds `windows_path`.
  std::filesystem::path host(std::string_view windows_path) const { return paths.host(windows_path).value(); }

  ScratchFolder scratch;                        // the test's own folder, removed at the end
  std::filesystem::path root = scratch / "root";  // the PC's drives
  platform::Paths paths{root};
  platform::ManualClock clock{2026, 3, 2, 8, 0, 0};
  forms::testing::RecordingFrontEnd front;
  forms::FrontEnd& shown_on = front;            // what the runtime shows its windows on
  forms::Runtime runtime{clock, paths, shown_on};
  CommonArea common;
  Settings settings;
  Program program;
};

// The base fixture of a job's test.
class ProgramTest : public ::testing::Test, public TestProgram {
 protected:
  using TestProgram::TestProgram;
};

// The base fixture of a job's test run for each value of `Param` (an edition, say).
template <typename Param>
class ProgramTestWithParam : public ::testing::TestWithParam<Param>, public TestProgram {
 protected:
  using TestProgram::TestProgram;
};

}  // namespace qir::testing
