#include "common/program.h"

#include <gtest/gtest.h>

#include "platform/forms/front_end.h"
#include "platform/forms/runtime.h"
#include "platform/records/test_support.h"

namespace qir {
namespace {

// Every job of a program run gets the one outbox writer: the second job's first file
// never takes the time of the first job's last one, even on a clock that stands still.
TEST(ProgramOutbox, OneWriterForEveryJobOfTheRun) {
  records::testing::TempDir dir;
  platform::ManualClock clock{2026, 3, 2, 8, 10, 0};
  platform::Paths paths{dir.path()};
  forms::RecordingFrontEnd front;
  forms::Runtime runtime{clock, paths, front};
  CommonArea common;
  Settings settings;
  Program program{runtime, common, settings, paths, clock, Edition::kValmera};

  OutboxWriter& first = program.outbox();
  EXPECT_EQ(&first, &program.outbox());
  std::vector<std::string> names;
  for (OutboxWriter* job : {&program.outbox(), &program.outbox()}) {
    ASSERT_TRUE(job->take_date_from_clock());
    ASSERT_TRUE(job->open()) << job->error();
    ASSERT_TRUE(job->close());
    names.push_back(job->file_name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\\VornelInformatica\\Sincronizar\\2026030208100000.txt",
                                              "\\VornelInformatica\\Sincronizar\\2026030208100001.txt"}));
}

}  // namespace
}  // namespace qir
