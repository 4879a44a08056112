#include "platform/stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace qir::platform {
namespace {

std::atomic<bool> g_stopped{false};
std::atomic<int> g_waits{0};  // StopEndsWait objects alive
void (*g_before_end)() = nullptr;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the flags are set in a signal handler");

constexpr int kStopExit = 0;  // a stop ends the program as its normal end does

}  // namespace

void note_stop() noexcept {
  g_stopped.store(true);
  // In a wait: nothing is pending, and the blocking call would go on after the handler.
  if (g_waits.load() > 0) ::_exit(kStopExit);
}

bool stop_noted() noexcept { return g_stopped.load(); }

void end_if_stopped() noexcept {
  if (!g_stopped.load()) return;
  if (g_before_end != nullptr) g_before_end();
  std::fflush(nullptr);
  ::_exit(kStopExit);
}

void set_before_stop_end(void (*before)()) { g_before_end = before; }

StopEndsWait::StopEndsWait() noexcept {
  g_waits.fetch_add(1);
  end_if_stopped();  // a stop noted just before the wait, which the handler did not end
}

StopEndsWait::~StopEndsWait() { g_waits.fetch_sub(1); }

}  // namespace qir::platform
