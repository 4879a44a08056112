// The marks of a pass that wait until their outbox lines are published.
//
// A job that marks records as sent (a sale's export mark, a stock movement's sent mark)
// hands each record's key here right after it has handed over the last outbox line that
// carries the record. `settle()` gives the keys back, oldest first, once the writer has
// published every one of those lines (OutboxWriter::published): the job marks them
// then, never before. A key whose lines were not published when the pass ends (the
// outbox could not be written) is dropped: its record stays unmarked and goes out again
// with the next run. A mark that a crash loses is the same case; a mark never stands for
// data that no published outbox file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "common/outbox.h"

namespace qir {

template <typename Key>
class PendingMarks {
 public:
  // `key` is carried by the lines handed to `writer` so far in its pass.
  void add(Key key, const OutboxWriter& writer) { pending_.emplace_back(writer.point(), std::move(key)); }

  // Calls `mark(key)` for every pending key whose lines are all published, oldest
  // first, and forgets them; returns how many.
  template <typename Mark>
  std::size_t settle(const OutboxWriter& writer, Mark&& mark) {
    std::size_t done = 0;
    while (!pending_.empty() && writer.published(pending_.front().first)) {
      Key key = std::move(pending_.front().second);
      pending_.pop_front();
      mark(key);
      ++done;
    }
    return done;
  }

  // The pending keys whose lines all lie within `point` (those of the file being
  // published, when `point` is the writer's), oldest first.
  std::vector<Key> within(std::uint64_t point) const {
    std::vector<Key> keys;
    for (const auto& [at, key] : pending_)
      if (at <= point) keys.push_back(key);
    return keys;
  }

  // Forgets every key still pending (their lines were not published); returns how many.
  std::size_t drop() {
    const std::size_t n = pending_.size();
    pending_.clear();
    return n;
  }

  std::size_t size() const { return pending_.size(); }
  bool empty() const { return pending_.empty(); }

 private:
  std::deque<std::pair<std::uint64_t, Key>> pending_;
};

}  // namespace qir
