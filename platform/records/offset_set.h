// A set of record lock bytes (lockfile::offset_of: never zero) in one array: open
// addressing with linear probing, at most half full. A group changes and locks tens of
// thousands of records, and each change looks its lock byte up several times; here a
// look-up is a probe or two in one array, and adding one allocates nothing until the
// array grows (a node per entry, as a node-based set makes, costs more than the look-up).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qir::records {

class OffsetSet {
 public:
  bool contains(std::uint64_t offset) const {
    if (size_ == 0) return false;
    for (std::size_t i = home(offset);; i = (i + 1) & mask_) {
      if (slots_[i] == offset) return true;
      if (slots_[i] == 0) return false;
    }
  }
  // True when added (false: there already).
  bool insert(std::uint64_t offset) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = home(offset);
    for (; slots_[i] != 0; i = (i + 1) & mask_)
      if (slots_[i] == offset) return false;
    slots_[i] = offset;
    ++size_;
    return true;
  }
  // True when it was there.
  bool erase(std::uint64_t offset) {
    if (size_ == 0) return false;
    std::size_t i = home(offset);
    for (; slots_[i] != offset; i = (i + 1) & mask_)
      if (slots_[i] == 0) return false;
    // The entries after it that probed past its slot move back, so that every entry
    // stays reachable from its home without markers of removed ones.
    for (std::size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      const std::size_t h = home(slots_[j]);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = 0;
    --size_;
    return true;
  }
  void clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), 0);
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <class F>
  void for_each(F&& f) const {
    for (std::uint64_t v : slots_)
      if (v != 0) f(v);
  }

 private:
  std::size_t home(std::uint64_t offset) const {
    return static_cast<std::size_t>((offset * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    const std::size_t capacity = old.empty() ? 16 : 2 * old.size();
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    for (std::uint64_t v : old)
      if (v != 0) insert(v);
  }

  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace qir::records
