#include "platform/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing.h"

namespace qir::platform {
namespace {

// The programs' handler of a stop signal, as far as waits are concerned.
extern "C" void on_stop(int) { note_stop(); }

void handle_stops() {
  struct sigaction act {};
  act.sa_handler = on_stop;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
  sigaction(SIGTERM, &act, nullptr);
}

// A lock that another program holds for ever: the wait for it ends only by a stop,
// which ends the program with exit code 0, whether it came before the wait or during it.
TEST(Stop, AStopEndsAWaitForALockThatAnotherProgramHolds) {
  testing::ScratchFolder dir;
  const std::string file = (dir / "held").string();
  testing::write_file(file, "x");
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);  // held by this test, the other program
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "a stop before the wait" : "a stop during the wait");
    const int ended = testing::run_bounded(
        [&] {
          handle_stops();
          const int mine = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
          if (before) ::raise(SIGTERM);
          else ::alarm(1);  // a signal that comes while the program waits
          const StopEndsWait waiting;
          ::fcntl(mine, F_OFD_SETLKW, &whole);
          return 1;  // the wait ended otherwise
        },
        60);
    EXPECT_EQ(ended, 0) << (ended == -1 ? "the program still waits" : "");
  }
  ::close(fd);
}

int g_marker = -1;

// A wait made of pauses ends at the first pause after a stop, once the hook has run.
TEST(Stop, AWaitOfPausesEndsAtItsNextPauseAfterTheHook) {
  testing::ScratchFolder dir;
  const auto marker = dir / "marker";
  const int ended = testing::run_bounded(
      [&] {
        handle_stops();
        g_marker = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        set_before_stop_end([] { (void)!::write(g_marker, "flushed", 7); });
        for (int pause = 0;; ++pause) {
          if (pause == 3) ::raise(SIGTERM);
          if (stop_noted() != (pause == 3)) return 2;
          end_if_stopped();
          if (pause == 3) return 1;  // the stop did not end it
          ::usleep(100);
        }
      },
      60);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(testing::read_file(marker), "flushed");
}

}  // namespace
}  // namespace qir::platform
