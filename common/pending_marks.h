// The marks of a pass that wait until their outbox lines are published.
//
// A job that marks records as sent (a sale's export mark, a stock movement's sent mark)
// hands each record's key here right after it has handed over the last outbox line that
// carries the record. `mark_published()` gives the keys back, oldest first, once the writer has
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
  // A pending key with the points around the lines that carry it: the lines after
  // `first`, up to `last`.
  struct Pending {
    std::uint64_t first = 0, last = 0;
    Key key;
  };

  // `key` is carried by the lines of the record that the writer's last line carries
  // (those after OutboxWriter::record_start(), up to the writer's point).
  void add(Key key, const OutboxWriter& writer) {
    pending_.push_back({writer.record_start(), writer.point(), std::move(key)});
  }

  // Calls `mark(key)` for every pending key whose lines are all published, oldest
  // first, and forgets them; returns how many.
  template <typename Mark>
  std::size_t mark_published(const OutboxWriter& writer, Mark&& mark) {
    std::size_t done = 0;
    while (!pending_.empty() && writer.published(pending_.front().last)) {
      Key key = std::move(pending_.front().key);
      pending_.pop_front();
      mark(key);
      ++done;
    }
    return done;
  }

  // The pending keys whose last line lies after the point `from` and not after `to`
  // (those of a unit of files that holds the lines between them), oldest first.
  std::vector<Pending> within(std::uint64_t from, std::uint64_t to) const {
    std::vector<Pending> keys;
    for (const Pending& p : pending_)
      if (p.last > from && p.last <= to) keys.push_back(p);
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
  std::deque<Pending> pending_;
};

}  // namespace qir
