// Waiting out a record that another program holds.
//
// A read of a record that the store system (or another program) holds reports "99".
// A job that needs that record repeats the read until the holder lets it go: before
// each new try it reaches a flush point (its own pending changes become durable and
// their locks go back, so two programs never wait for each other), says that it waits
// (a lock panel, say), and pauses, so that the holder gets the machine. A job window
// pauses through its runtime (which keeps a front end drawing and moves a manual clock
// on); a wait may also end after a number of tries, handing back the "99". A stop of
// the program ends it (platform/stop.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/records/indexed_file.h"
#include "platform/stop.h"

namespace qir {

inline constexpr std::chrono::milliseconds kLockWaitPause{5};

// How a wait pauses between two tries, and how many tries it makes at most.
struct LockPause {
  std::function<void()> pause;          // empty: a sleep of kLockWaitPause
  std::optional<long> most_tries = {};  // empty: no end
};

// Runs `op` (a read) until it reports anything but "99", or until `how.most_tries`
// tries have reported "99"; returns the last status. `waiting` runs before each pause.
template <typename Op>
records::Status wait_out_lock(Op&& op, const std::function<void()>& waiting = {}, const LockPause& how = {}) {
  for (long tries = 1;; ++tries) {
    const records::Status st = op();
    if (!(st == records::kLocked) || (how.most_tries && tries >= *how.most_tries)) return st;
    records::flush_point();
    platform::end_if_stopped();  // a wait that a stop ends (platform/stop.h)
    if (waiting) waiting();
    if (how.pause) how.pause();
    else std::this_thread::sleep_for(kLockWaitPause);
  }
}

}  // namespace qir
