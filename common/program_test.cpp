#include "common/program.h"

#include <gtest/gtest.h>

#include "common/testing.h"

namespace qir {
namespace {

// Every job of a program run gets the one outbox writer: the second job's first file
// never takes the time of the first job's last one, even on a clock that stands still.
class ProgramOutbox : public testing::ProgramTest {};

TEST_F(ProgramOutbox, OneWriterForEveryJobOfTheRun) {
  clock.set(2026, 3, 2, 8, 10, 0);

  OutboxWriter& first = program.outbox();
  EXPECT_EQ(&first, &program.outbox());
  std::vector<std::string> names;
  for (OutboxWriter* job : {&program.outbox(), &program.outbox()}) {
    ASSERT_TRUE(job->take_date_from_clock());
    std::string why;
    ASSERT_TRUE(job->open(&why)) << why;
    ASSERT_TRUE(job->close(&why)) << why;
    names.push_back(job->file_name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\\VornelInformatica\\Sincronizar\\2026030208100000.txt",
                                              "\\VornelInformatica\\Sincronizar\\2026030208100001.txt"}));
}

}  // namespace
}  // namespace qir
