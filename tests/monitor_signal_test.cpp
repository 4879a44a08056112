// A monitor without --for runs until SIGINT or SIGTERM, which close its main window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "tests/e2e_support.h"

namespace qir::e2e {
namespace {

TEST(MonitorSignal, SigintAndSigtermCloseTheMainWindowAndEndTheProgram) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchFolder dir;
    const int status = run_until_signal(
        {bin("MonitorTornaviQIR").string(), "--root", dir.path().string()}, "Sistema inicializado ...\n", sig);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace qir::e2e
