// Waiting out a record that another program holds.
//
// A read of a record that the store system (or another program) holds reports "99".
// A job that needs that record repeats the read until the holder lets it go: before
// each new try it reaches a flush point (its own pending changes become durable and
// their locks go back, so two programs never wait for each other), says that it waits
// (a lock panel, say), and sleeps a little, so that the holder gets the machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/records/indexed_file.h"

namespace qir {

inline constexpr std::chrono::milliseconds kLockWaitPause{5};

// Runs `op` (a read) until it reports anything but "99"; returns that status.
// `waiting` runs before each pause.
template <typename Op>
records::Status wait_out_lock(Op&& op, const std::function<void()>& waiting = {}) {
  for (;;) {
    const records::Status st = op();
    if (!(st == records::kLocked)) return st;
    records::flush_point();
    if (waiting) waiting();
    std::this_thread::sleep_for(kLockWaitPause);
  }
}

}  // namespace qir
