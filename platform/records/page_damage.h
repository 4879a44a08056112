// Tests' view of a store file's engine pages (their format: write_check.h), to damage
// them as a failing disk or a broken copy would: where the newer meta page keeps a
// table's root, where a page keeps its bounds, where the free-page table keeps its
// first list.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing.h"

namespace qir::records::testing {

class EnginePages {
 public:
  explicit EnginePages(const std::filesystem::path& file) : bytes_(platform::testing::read_file(file)) {
    psize_ = field<std::uint32_t>(40);
    newer_ = field<std::uint64_t>(psize_ + kTxnid) > field<std::uint64_t>(kTxnid) ? 1 : 0;
  }

  std::uint32_t page_size() const { return psize_; }
  // Where the newer meta page lies, and its fields by their offset in the page.
  off_t newer_meta() const { return static_cast<off_t>(newer_) * psize_; }
  off_t older_meta() const { return static_cast<off_t>(1 - newer_) * psize_; }
  static constexpr off_t kFreeRoot = 80;  // the free-page table's root page, in a meta page
  static constexpr off_t kTxnid = 144;    // the transaction number, in a meta page
  std::uint64_t free_root() const { return field<std::uint64_t>(newer_meta() + kFreeRoot); }
  std::uint64_t last_page() const { return field<std::uint64_t>(newer_meta() + 136); }
  // The root page of the table `name` ("records", "alt1", ...).
  std::uint64_t table_root(std::string_view name) const {
    const std::uint64_t main = first_leaf(field<std::uint64_t>(newer_meta() + 128));  // one page in a test file
    for (int i = 0; i < nodes(main); ++i) {
      const off_t node = node_at(main, i);
      const auto key = static_cast<std::size_t>(field<std::uint16_t>(node + 6));
      if (std::string_view(bytes_).substr(static_cast<std::size_t>(node) + 8, key) == name)
        return field<std::uint64_t>(node + 8 + static_cast<off_t>(key) + 40);
    }
    throw std::runtime_error("no such table");
  }
  // The leftmost leaf under `page`.
  std::uint64_t first_leaf(std::uint64_t page) const {
    while (field<std::uint16_t>(at(page) + 10) == 0x01) page = child(page, 0);
    return page;
  }
  // The `n`th page of the table under `root` that is a leaf (0: its leftmost).
  std::uint64_t leaf(std::uint64_t root, int n) const {
    std::vector<std::uint64_t> leaves;
    collect_leaves(root, leaves);
    return leaves.at(static_cast<std::size_t>(n));
  }
  // Where a page lies in the file, where its upper bound lies, and where its node `i` lies.
  off_t at(std::uint64_t page) const { return static_cast<off_t>(page * psize_); }
  static constexpr off_t kFlags = 10, kLower = 12, kUpper = 14;
  int nodes(std::uint64_t page) const { return (field<std::uint16_t>(at(page) + 12) - 16) / 2; }
  off_t node_at(std::uint64_t page, int i) const { return at(page) + field<std::uint16_t>(at(page) + 16 + 2 * i); }
  static constexpr off_t kNodeFlags = 4;
  // Where the free-page table's first list lies (its count first, then its pages),
  // in its leaf or in the overflow page it names; `count` is the list's count.
  off_t first_free_list(std::uint64_t* count = nullptr) const {
    const off_t node = node_at(first_leaf(free_root()), 0);
    off_t list = node + 8 + field<std::uint16_t>(node + 6);
    if (field<std::uint16_t>(node + kNodeFlags) & 0x01) list = at(field<std::uint64_t>(list)) + 16;
    if (count != nullptr) *count = field<std::uint64_t>(list);
    return list;
  }

  template <class T>
  T field(off_t offset) const {
    T v;
    std::memcpy(&v, bytes_.data() + offset, sizeof v);
    return v;
  }

 private:
  std::uint64_t child(std::uint64_t page, int i) const {
    const off_t node = node_at(page, i);
    return std::uint64_t{field<std::uint16_t>(node)} | std::uint64_t{field<std::uint16_t>(node + 2)} << 16 |
           std::uint64_t{field<std::uint16_t>(node + 4)} << 32;
  }
  void collect_leaves(std::uint64_t page, std::vector<std::uint64_t>& out) const {
    if (field<std::uint16_t>(at(page) + 10) != 0x01) {
      out.push_back(page);
      return;
    }
    for (int i = 0; i < nodes(page); ++i) collect_leaves(child(page, i), out);
  }

  std::string bytes_;
  std::uint32_t psize_ = 0;
  int newer_ = 0;
};

// Writes `bytes` over the file at `offset`.
inline void overwrite(const std::filesystem::path& file, off_t offset, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open for damage");
  const bool whole = ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("damage not written");
}

// The same for a number in the host's byte order, as the engine keeps them.
template <class T>
void overwrite_number(const std::filesystem::path& file, off_t offset, T value) {
  overwrite(file, offset, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

// A damage of the pages that a change of the file trusts or would spread, as a failing
// disk or a broken copy could leave it; each applies to a file whose free-page table
// has lists (a file changed after it was filled) of a few thousand records.
struct PageDamage {
  const char* what;
  void (*apply)(const std::filesystem::path& file);
  const char* named;  // how the check before writing (write_check.h) begins to name it
};

inline const std::vector<PageDamage>& page_damages() {
  static const std::vector<PageDamage> damages = {
      {"the first list's count changed",
       [](const std::filesystem::path& f) {
         overwrite_number<std::uint64_t>(f, EnginePages(f).first_free_list(), 0x0100000000000007);
       },
       "the free-page table is damaged: the list of transaction"},
      {"the free table's record flagged as big data",
       [](const std::filesystem::path& f) {
         const EnginePages p(f);
         const off_t node = p.node_at(p.first_leaf(p.free_root()), 0) + EnginePages::kNodeFlags;
         overwrite_number<std::uint16_t>(f, node, p.field<std::uint16_t>(node) ^ 0x01);
       },
       "the free-page table is damaged"},
      {"the newest meta's free-table root set to page 0",
       [](const std::filesystem::path& f) {
         overwrite_number<std::uint64_t>(f, EnginePages(f).newer_meta() + EnginePages::kFreeRoot, 0);
       },
       "meta page"},
      {"the older meta page's transaction made the newest, of the other's parity",
       [](const std::filesystem::path& f) {
         // The engine's writer builds on the meta page of its last transaction's parity:
         // the other one, and its pages, which the check would not have walked.
         const EnginePages p(f);
         overwrite_number<std::uint64_t>(f, p.older_meta() + EnginePages::kTxnid,
                                         p.field<std::uint64_t>(p.newer_meta() + EnginePages::kTxnid) + 2);
       },
       "meta page"},
      {"the low byte of the free table page's upper set to 249",
       [](const std::filesystem::path& f) {
         const EnginePages p(f);
         overwrite(f, p.at(p.first_leaf(p.free_root())) + EnginePages::kUpper, "\xF9");
       },
       "the free-page table is damaged: page"},
      {"a live records page listed as free",
       [](const std::filesystem::path& f) {
         // The list's smallest page, the first that a change takes, gives its place to a
         // leaf of the records; the list stays in order.
         const EnginePages p(f);
         std::uint64_t count = 0;
         const off_t list = p.first_free_list(&count);
         std::vector<std::uint64_t> pages{p.leaf(p.table_root("records"), 3)};
         for (std::uint64_t i = 1; i < count; ++i) pages.push_back(p.field<std::uint64_t>(list + static_cast<off_t>(8 * i)));
         std::sort(pages.rbegin(), pages.rend());
         for (std::size_t i = 0; i < pages.size(); ++i) overwrite_number(f, list + static_cast<off_t>(8 * (i + 1)), pages[i]);
       },
       "the records table is damaged: its page"},
      {"a leaf page's upper set to 0",
       [](const std::filesystem::path& f) {
         const EnginePages p(f);
         overwrite_number<std::uint16_t>(f, p.at(p.leaf(p.table_root("records"), 2)) + EnginePages::kUpper, 0);
       },
       "the records table is damaged: page"},
      {"the records table's root page's lower bound below the page head, its keys of no size",
       [](const std::filesystem::path& f) {
         // Fewer than no nodes, on a page flagged as one of keys of a fixed size (which
         // this system's tables make none of: the size is 0). Every search of the table
         // goes through the root, and the engine's search of such a page never ends.
         const EnginePages p(f);
         const off_t root = p.at(p.table_root("records"));
         overwrite_number<std::uint16_t>(f, root + EnginePages::kFlags, p.field<std::uint16_t>(root + EnginePages::kFlags) | 0x20);
         overwrite_number<std::uint16_t>(f, root + EnginePages::kLower, 8);
       },
       "the records table is damaged: page"},
      {"a leaf page's flags made a branch's",
       [](const std::filesystem::path& f) {
         const EnginePages p(f);
         overwrite_number<std::uint16_t>(f, p.at(p.leaf(p.table_root("alt1"), 1)) + EnginePages::kFlags, 0x01);
       },
       "the table of alternate key 1 is damaged: page"},
      {"two keys of a leaf swapped",
       [](const std::filesystem::path& f) {
         const EnginePages p(f);
         const off_t ptrs = p.at(p.leaf(p.table_root("records"), 1)) + 16;
         const auto first = p.field<std::uint16_t>(ptrs), second = p.field<std::uint16_t>(ptrs + 2);
         overwrite_number(f, ptrs, second);
         overwrite_number(f, ptrs + 2, first);
       },
       "the records table is damaged: page"},
  };
  return damages;
}

// The damage of page_damages() that `what` names.
inline const PageDamage& page_damage(std::string_view what) {
  for (const PageDamage& d : page_damages())
    if (what == d.what) return d;
  throw std::runtime_error("no such damage");
}

}  // namespace qir::records::testing
