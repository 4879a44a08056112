/*
 * Retries a locked read, showing the panel and reaching a flush point before each doubling pause.
 */
#include "common/lock_wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qir {
namespace {
constexpr std::chrono::microseconds kFirstPause{1000}, kLongestPause{20'000};
}  // namespace

records::Status LockWait::read(const std::function<records::Status()>& read) {
  std::chrono::microseconds pause = kFirstPause;
  records::Status st = read();
  while (st == records::kLocked) {
    ++waits_;
    panel_.set_visible(true);
    runtime_.flush_point();
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8 and 16 ms, then stay at 20 ms.
    pause = std::min(pause * 2, kLongestPause);
    st = read();
  }
  panel_.set_visible(false);
  return st;
}

}  // namespace qir
