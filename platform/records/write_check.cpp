#include "platform/records/write_check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/records/engine_head.h"
#include "platform/records/record_format.h"
#include "platform/records/store.h"

namespace qir::records {
namespace {

constexpr std::uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04;
constexpr std::uint16_t kBigData = 0x01, kTable = 0x02;
constexpr std::uint16_t kIntegerKeys = 0x08;  // the free table's keys
// The flags of a table's keys and duplicates (the free table's record also keeps the
// environment's flags in its other bits).
constexpr std::uint16_t kKeyFlags = 0x7E;
constexpr std::size_t kPageHead = 16, kNodeHead = 8, kTableRecord = 48;
constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
constexpr int kMostDepth = 16;  // far deeper than any file of 2^40 pages
// A stored record is never longer (a record of the longest attributes with its
// sequences, in its compact form's worst case); a longer one is no record.
constexpr std::size_t kMostRecord = std::size_t{1} << 20;

template <class T>
T at(const char* p, std::size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

struct Table {
  std::uint16_t flags = 0, depth = 0;
  std::uint64_t branch_pages = 0, leaf_pages = 0, overflow_pages = 0, entries = 0, root = kNoPage;
};

Table read_table(const char* p) {
  Table t;
  t.flags = at<std::uint16_t>(p, 4);
  t.depth = at<std::uint16_t>(p, 6);
  t.branch_pages = at<std::uint64_t>(p, 8);
  t.leaf_pages = at<std::uint64_t>(p, 16);
  t.overflow_pages = at<std::uint64_t>(p, 24);
  t.entries = at<std::uint64_t>(p, 32);
  t.root = at<std::uint64_t>(p, 40);
  return t;
}

// A meta page: its page size, last page, transaction and the records of its two tables.
struct Meta {
  std::uint32_t psize = 0;
  std::uint64_t last_page = 0, txnid = 0;
  Table free, main;
};

void read_metas(const MetaHeads& heads, Meta (&metas)[2]) {
  for (int i = 0; i < 2; ++i) {
    const char* head = (i == 0 ? heads.first : heads.second).data();
    metas[i].psize = at<std::uint32_t>(heads.first.data(), 40);
    metas[i].free = read_table(head + 40);
    metas[i].main = read_table(head + 88);
    metas[i].last_page = at<std::uint64_t>(head, 136);
    metas[i].txnid = at<std::uint64_t>(head, 144);
  }
}

// A key's bytes as a table orders them.
int compare(std::string_view a, std::string_view b, bool integer) {
  if (integer) {
    const std::uint64_t x = at<std::uint64_t>(a.data(), 0), y = at<std::uint64_t>(b.data(), 0);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A key's bytes for a message (at most 40): printable as they are, the rest in hex.
std::string shown(std::string_view key) {
  std::string out;
  for (unsigned char c : key.substr(0, 40))
    out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02X}", c);
  return out;
}

std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t n = 0;
  for (unsigned char c : bytes) n = (n << 8) | c;
  return n;
}

// One entry of an alternate key (its key bytes, and the prime key it gives) as a number
// whose sum over a table stands for the table's entries: the sum over the entries that
// the records make equals the sum over the table's own entries when both hold the same
// entries (and, for any other two sets, only by a chance of about one in 2^64).
std::uint64_t entry_hash(std::string_view key, std::string_view prime) {
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9;
    x ^= x >> 27;
    x *= 0x94D049BB133111EB;
    return x ^ (x >> 31);
  };
  const std::hash<std::string_view> hash;
  return mix(hash(key) ^ mix(hash(prime) + prime.size()));
}

// The walk of one file. Each page it reaches is claimed for one place (a table, the
// free list); a page claimed twice, or outside the file's pages, is damage.
class PageWalk {
 public:
  // For a change: `engine_txnid` the engine's last transaction (nullptr: unknown). For a
  // read: `snapshot` the read snapshot's transaction and `heads` the meta pages as its
  // snapshot began (else read now). `roles`: where the walk notes each page's part.
  PageWalk(int fd, const std::uint64_t* engine_txnid, const std::uint64_t* snapshot = nullptr,
           const MetaHeads* heads = nullptr, std::vector<PageRole>* roles = nullptr)
      : fd_(fd), engine_txnid_(engine_txnid), snapshot_(snapshot), heads_(heads), roles_(roles) {}

  std::string run() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return "the file cannot be read";
    MetaHeads read_now;
    if (heads_ == nullptr && !read_meta_heads(fd_, read_now))
      return meta_pages_fault(fd_, static_cast<std::uint64_t>(st.st_size));
    const MetaHeads& heads = heads_ != nullptr ? *heads_ : read_now;
    if (std::string head = meta_pages_fault(heads, static_cast<std::uint64_t>(st.st_size)); !head.empty()) return head;
    Meta metas[2];
    read_metas(heads, metas);
    const int newer = metas[1].txnid > metas[0].txnid ? 1 : 0;
    if (snapshot_ != nullptr) {
      // A read follows the meta page in the slot of its snapshot's parity, which holds
      // that transaction's number; the other one is older, or the next transaction's,
      // committed as the snapshot began (its meta page is written before the engine's
      // lock file names it).
      const int used = static_cast<int>(*snapshot_ & 1);
      const std::uint64_t other = metas[1 - used].txnid;
      if (metas[used].txnid != *snapshot_ || (other > *snapshot_ && other != *snapshot_ + 1))
        return fmt::format("meta page {} is damaged: its transaction number is not of its place",
                           metas[used].txnid != *snapshot_ ? used : 1 - used);
      if (other < *snapshot_ && metas[1 - used].last_page > metas[used].last_page) return fewer_pages(used);
      meta_ = metas[used];
    } else {
      // A change builds on the meta page of the engine's last transaction, in the slot of
      // its parity (each commit writes the meta page of its own parity): the newer one,
      // whose number must then be of its own parity.
      const int used = engine_txnid_ != nullptr ? static_cast<int>(*engine_txnid_ & 1) : newer;
      if (used != newer || static_cast<int>(metas[used].txnid & 1) != used ||
          (engine_txnid_ != nullptr && metas[used].txnid != *engine_txnid_))
        return fmt::format("meta page {} is damaged: its transaction number is not of its place", newer);
      if (metas[1 - used].last_page > metas[used].last_page) return fewer_pages(used);
      meta_ = metas[used];
    }
    psize_ = meta_.psize;
    owner_.assign(meta_.last_page + 1, kNobody);
    owner_[0] = owner_[1] = kMetaPages;
    if (roles_ != nullptr) {
      roles_->assign(meta_.last_page + 1, PageRole::kUnknown);
      (*roles_)[0] = (*roles_)[1] = PageRole::kMeta;
    }
    for (auto& b : pages_) b.resize(psize_);
    places_ = {"", "the meta pages", "the free list", "the free-page table", "the table of tables"};
    if (walk_free_table() && walk_main_table()) check_every_page_placed();
    return fault_;
  }

 private:
  static constexpr std::uint8_t kNobody = 0, kMetaPages = 1, kFreeList = 2, kFreeTable = 3, kMainTable = 4;

  // A file's pages are never given back: each commit's meta page names at least the
  // pages of the one before. A newer meta page that names fewer is an older state's,
  // whose transaction number was damaged (the engine would read that older state, the
  // changes since lost).
  static std::string fewer_pages(int used) {
    return fmt::format("meta page {} is damaged: it names fewer pages than the older one", used);
  }

  // What is wrong; the first fault found stands.
  bool fail(std::string what) {
    if (fault_.empty()) fault_ = std::move(what);
    return false;
  }
  bool damaged(std::uint8_t place, std::string what) {
    return fail(fmt::format("{} is damaged: {}", places_[place], what));
  }

  bool claim(std::uint64_t page, std::uint8_t place) {
    if (page < 2 || page >= owner_.size())
      return damaged(place, fmt::format("it names page {}, outside the file's pages (2 to {})", page, meta_.last_page));
    if (owner_[page] != kNobody)
      return damaged(place, owner_[page] == kFreeList
                                ? fmt::format("its page {} is also listed as free", page)
                                : fmt::format("its page {} lies in {} too", page, places_[owner_[page]]));
    owner_[page] = place;
    return true;
  }

  // Notes the part that `page` plays, for page_roles.
  void play(std::uint64_t page, PageRole role) {
    if (roles_ != nullptr) (*roles_)[page] = role;
  }

  // Reads `bytes` of page `page` from `offset` on into `into`.
  bool read(std::uint64_t page, std::size_t offset, std::size_t bytes, char* into, std::uint8_t place) {
    const auto where = static_cast<off_t>(page * psize_ + offset);
    if (::pread(fd_, into, bytes, where) != static_cast<ssize_t>(bytes))
      return damaged(place, fmt::format("page {} cannot be read whole", page));
    return true;
  }

  // A leaf's node as the walk gives it: its key, and its data in the page or the
  // first page and size of its overflow run.
  struct Node {
    std::string_view key, data;
    std::uint16_t flags = 0;
    std::uint64_t overflow = kNoPage;
    std::size_t size = 0;
  };
  using Visit = std::function<bool(const Node&)>;

  // Walks the table `t` in `place`; `visit` sees each leaf node in key order.
  bool walk_table(const Table& t, std::uint8_t place, bool integer, const Visit& visit) {
    counted_ = Table{};
    integer_ = integer;
    if (t.root == kNoPage) {
      if (t.depth != 0 || t.entries != 0 || t.branch_pages + t.leaf_pages + t.overflow_pages != 0)
        return damaged(place, "an empty table with pages or entries");
      return true;
    }
    if (t.depth < 1 || t.depth > kMostDepth) return damaged(place, fmt::format("a depth of {}", t.depth));
    depth_ = t.depth;
    if (!walk_page(t.root, 0, {}, {}, false, false, place, visit)) return false;
    if (counted_.branch_pages != t.branch_pages || counted_.leaf_pages != t.leaf_pages ||
        counted_.overflow_pages != t.overflow_pages || counted_.entries != t.entries)
      return damaged(place, fmt::format("it holds {} entries on {} branch, {} leaf and {} overflow pages, and says "
                                        "{} entries on {}, {} and {}",
                                        counted_.entries, counted_.branch_pages, counted_.leaf_pages,
                                        counted_.overflow_pages, t.entries, t.branch_pages, t.leaf_pages,
                                        t.overflow_pages));
    return true;
  }

  // One page of a table at `level` (0: the root), whose keys lie from `low` (when
  // `has_low`) up to `high` (when `has_high`, not included).
  bool walk_page(std::uint64_t page, int level, std::string_view low, std::string_view high, bool has_low,
                 bool has_high, std::uint8_t place, const Visit& visit) {
    if (!claim(page, place)) return false;
    const bool leaf_level = level + 1 == depth_;
    play(page, place == kFreeTable ? PageRole::kFreeTable : leaf_level ? PageRole::kLeaf : PageRole::kBranch);
    char* p = pages_[static_cast<std::size_t>(level)].data();
    if (!read(page, 0, psize_, p, place)) return false;
    auto bad = [&](std::string_view what) { return damaged(place, fmt::format("page {}: {}", page, what)); };
    const std::uint16_t flags = at<std::uint16_t>(p, 10), lower = at<std::uint16_t>(p, 12),
                        upper = at<std::uint16_t>(p, 14);
    const bool leaf = level + 1 == depth_;
    if (at<std::uint64_t>(p, 0) != page) return bad("its header names another page");
    if (flags != (leaf ? kLeaf : kBranch)) return bad(leaf ? "not a leaf page" : "not a branch page");
    if (lower < kPageHead + 2 || lower % 2 != 0 || upper < lower || upper > psize_ || upper % 2 != 0)
      return bad(fmt::format("its bounds (lower {}, upper {}) are no page's", lower, upper));
    const std::size_t n = (lower - kPageHead) / 2;
    if (!nodes_fill(p, n, upper, leaf)) return bad("its upper bound disagrees with its nodes");
    (leaf ? counted_.leaf_pages : counted_.branch_pages) += 1;
    // The keys first: each of the size and in the order of the table, inside the range
    // that the page's parent gives it (a branch's first key is not used).
    auto key_of = [&](std::size_t i) {
      const char* node = p + at<std::uint16_t>(p, kPageHead + 2 * i);
      return std::string_view(node + kNodeHead, at<std::uint16_t>(node, 6));
    };
    for (std::size_t i = leaf ? 0 : 1; i < n; ++i) {
      const std::string_view key = key_of(i);
      if (integer_ && key.size() != 8) return bad("a key of another size");
      if ((i > (leaf ? 0 : 1) && compare(key_of(i - 1), key, integer_) >= 0) ||
          (has_low && compare(key, low, integer_) < 0) || (has_high && compare(key, high, integer_) >= 0))
        return bad("its keys are out of order");
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char* node = p + at<std::uint16_t>(p, kPageHead + 2 * i);
      const std::string_view key = key_of(i);
      if (!leaf) {
        const std::uint64_t child = std::uint64_t{at<std::uint16_t>(node, 0)} |
                                    std::uint64_t{at<std::uint16_t>(node, 2)} << 16 |
                                    std::uint64_t{at<std::uint16_t>(node, 4)} << 32;
        const bool last = i + 1 == n;
        if (!walk_page(child, level + 1, i > 0 ? key : low, last ? high : key_of(i + 1), i > 0 || has_low,
                       last ? has_high : true, place, visit))
          return false;
        continue;
      }
      Node leaf_node;
      leaf_node.key = key;
      leaf_node.flags = at<std::uint16_t>(node, 4);
      leaf_node.size = std::size_t{at<std::uint16_t>(node, 0)} | std::size_t{at<std::uint16_t>(node, 2)} << 16;
      if ((leaf_node.flags & ~(kBigData | kTable)) != 0 || leaf_node.flags == (kBigData | kTable))
        return bad("a node of a kind this system never writes");
      if (leaf_node.flags & kBigData) {
        leaf_node.overflow = at<std::uint64_t>(node + kNodeHead, key.size());
        if (!walk_overflow(leaf_node.overflow, leaf_node.size, place)) return false;
      } else {
        leaf_node.data = std::string_view(node + kNodeHead + key.size(), leaf_node.size);
      }
      ++counted_.entries;
      if (!visit(leaf_node)) return false;
    }
    return true;
  }

  // Whether the `n` nodes of page `p` fill it from `upper` to its end exactly, each
  // whole inside it, none over another.
  bool nodes_fill(const char* p, std::size_t n, std::size_t upper, bool leaf) {
    spans_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t offset = at<std::uint16_t>(p, kPageHead + 2 * i);
      if (offset < upper || offset % 2 != 0 || offset + kNodeHead > psize_) return false;
      const char* node = p + offset;
      std::size_t size = kNodeHead + at<std::uint16_t>(node, 6);
      if (leaf) {
        const std::size_t data = std::size_t{at<std::uint16_t>(node, 0)} | std::size_t{at<std::uint16_t>(node, 2)} << 16;
        size += (at<std::uint16_t>(node, 4) & kBigData) != 0 ? sizeof(std::uint64_t) : data;
      }
      size += size % 2;
      if (size > psize_ - offset) return false;
      spans_.emplace_back(offset, size);
    }
    std::sort(spans_.begin(), spans_.end());
    std::size_t end = upper;
    for (const auto& [offset, size] : spans_) {
      if (offset != end) return false;
      end += size;
    }
    return end == psize_;
  }

  // The overflow run from `page` that holds `size` bytes of a node's data.
  bool walk_overflow(std::uint64_t page, std::size_t size, std::uint8_t place) {
    if (page < 2 || page > meta_.last_page) return claim(page, place);
    char head[kPageHead];
    if (!read(page, 0, sizeof head, head, place)) return false;
    const std::uint32_t pages = at<std::uint32_t>(head, 12);
    if (at<std::uint64_t>(head, 0) != page || at<std::uint16_t>(head, 10) != kOverflow ||
        pages < (kPageHead - 1 + size) / psize_ + 1 || pages > meta_.last_page)
      return damaged(place, fmt::format("overflow page {}: its header disagrees with the data it holds", page));
    for (std::uint64_t i = 0; i < pages; ++i)
      if (!claim(page + i, place)) return false;
    for (std::uint64_t i = 0; i < pages; ++i) play(page + i, PageRole::kOverflow);
    counted_.overflow_pages += pages;
    return true;
  }

  // A leaf node's data: in its page, or read from its overflow run into `buffer`.
  bool node_data(const Node& node, std::string& buffer, std::string_view& out, std::uint8_t place) {
    if (node.overflow == kNoPage) {
      out = node.data;
      return true;
    }
    buffer.resize(node.size);
    if (!read(node.overflow, kPageHead, node.size, buffer.data(), place)) return false;
    out = buffer;
    return true;
  }

  // The free-page table: each record, a list of pages that the next changes may take,
  // claimed for the free list.
  bool walk_free_table() {
    if ((meta_.free.flags & kKeyFlags) != kIntegerKeys) return damaged(kFreeTable, "its flags are another table's");
    std::string list;
    return walk_table(meta_.free, kFreeTable, true, [&](const Node& node) {
      const std::uint64_t txn = at<std::uint64_t>(node.key.data(), 0);
      if (txn > meta_.txnid) return damaged(kFreeTable, fmt::format("a list of transaction {}, after the last", txn));
      std::string_view bytes;
      return node_data(node, list, bytes, kFreeTable) && free_list(bytes, txn);
    });
  }

  bool free_list(std::string_view bytes, std::uint64_t txn) {
    const std::size_t room = bytes.size() / 8;
    const std::uint64_t count = room > 0 ? at<std::uint64_t>(bytes.data(), 0) : 0;
    if (room == 0 || bytes.size() % 8 != 0 || count > room - 1)
      return damaged(kFreeTable, fmt::format("the list of transaction {} counts {} pages in {} bytes", txn,
                                             room > 0 ? count : 0, bytes.size()));
    std::uint64_t before = kNoPage;
    for (std::uint64_t i = 1; i <= count; ++i) {
      const std::uint64_t page = at<std::uint64_t>(bytes.data(), 8 * i);
      if (page >= before) return damaged(kFreeTable, fmt::format("the list of transaction {} is out of order", txn));
      before = page;
      if (page < 2 || page > meta_.last_page)
        return damaged(kFreeTable, fmt::format("the list of transaction {} names page {}, outside the file's pages "
                                               "(2 to {})",
                                               txn, page, meta_.last_page));
      if (!claim(page, kFreeList)) return false;
      play(page, PageRole::kFree);
    }
    return true;
  }

  // The table of tables, then each table it names: the table of attributes first, whose
  // attributes tell what the records must hold; then the records agree with their keys.
  bool walk_main_table() {
    if ((meta_.main.flags & kKeyFlags) != 0) return damaged(kMainTable, "its flags are another table's");
    std::vector<std::pair<std::string, Table>> tables;
    const bool walked = walk_table(meta_.main, kMainTable, false, [&](const Node& node) {
      if ((node.flags & kTable) == 0) return true;  // a value of its own: not a table
      if (node.size != kTableRecord) return damaged(kMainTable, "a table record of another size");
      tables.emplace_back(std::string(node.key), read_table(node.data.data()));
      return true;
    });
    if (!walked) return false;
    std::stable_partition(tables.begin(), tables.end(), [](const auto& t) { return t.first == "meta"; });
    for (const auto& [name, table] : tables) {
      places_.push_back(table_place(name));
      const auto place = static_cast<std::uint8_t>(places_.size() - 1);
      if (places_.size() > 255) return damaged(kMainTable, "it names too many tables");
      if ((table.flags & kKeyFlags) != 0) return damaged(place, "its flags are another table's");
      const int alt = name.size() == 4 && name.starts_with("alt") && name[3] >= '1' && name[3] <= '4' ? name[3] - '0' : 0;
      Visit visit = [](const Node&) { return true; };
      if (name == "meta") {
        visit = [this, place](const Node& node) { return attributes_node(node, place); };
      } else if (name == "records") {
        records_place_ = place;
        visit = [this, place](const Node& node) { return record_node(node, place); };
      } else if (alt > 0) {
        alt_places_[alt - 1] = place;
        visit = [this, place, alt](const Node& node) { return alt_node(alt, node, place); };
      }
      if (!walk_table(table, place, false, visit)) return false;
    }
    return records_agree();
  }

  // The attributes and the last sequence given, from the table of attributes. A file
  // whose attributes are not of this record format (another format, none yet, damaged:
  // its open says so) has its pages checked, not its records.
  bool attributes_node(const Node& node, std::uint8_t place) {
    if (node.key != "attributes" && node.key != "sequence") return true;
    if (node.size > kMostRecord) return true;  // no attributes: the open says the file is damaged
    std::string_view data;
    if (!node_data(node, data_, data, place)) return false;
    if (node.key == "sequence") {
      last_sequence_ = data.size() == 8 ? big_endian(data) : 0;
      return true;
    }
    int format = 0;
    Attributes a;
    if (!data.starts_with('F') || !parse_attributes(data, a, &format) || format != kRecordFormat || !valid_attributes(a))
      return true;
    attributes_ = a;
    records_checked_ = true;
    sequences_ = 0;
    keys_end_ = a.prime.pos - 1 + a.prime.len;
    for (const Key& k : a.alternates) {
      sequences_ += k.duplicates ? 1 : 0;
      keys_end_ = std::max(keys_end_, k.pos - 1 + k.len);
    }
    record_.assign(keys_end_, '\0');
    return true;
  }

  // A record: in the stored form of its format, under its own prime key; each of its
  // alternate keys counted for the agreement with that key's table.
  bool record_node(const Node& node, std::uint8_t place) {
    if (!records_checked_) return true;
    ++records_;
    auto bad = [&](std::string_view what) { return damaged(place, fmt::format("record \"{}\" {}", shown(node.key), what)); };
    if (node.key.size() != attributes_.prime.len) return bad("lies under a key of another length");
    if (node.size > kMostRecord) return bad("is not in the stored form of its format");
    std::string_view stored;
    if (!node_data(node, data_, stored, place)) return false;
    if (stored.size() < 8 * sequences_ ||
        !decode_prefix(stored_record(stored, sequences_), record_.data(), attributes_.record_length, keys_end_)) {
      const std::size_t length =
          stored.size() < 8 * sequences_ ? std::string_view::npos : decoded_length(stored_record(stored, sequences_));
      return bad(length == std::string_view::npos
                     ? "is not in the stored form of its format"
                     : fmt::format("holds {} bytes, not {}", length, attributes_.record_length));
    }
    if (attributes_.prime.in(record_) != node.key) return bad("lies under another prime key");
    for (std::size_t i = 0, d = 0; i < attributes_.alternates.size(); ++i) {
      const Key& k = attributes_.alternates[i];
      entry_.assign(k.in(record_));
      if (k.duplicates) {
        const std::string_view sequence = stored_sequence(stored, d++);
        most_sequence_ = std::max(most_sequence_, big_endian(sequence));
        entry_ += sequence;
      }
      alts_[i].from_records += entry_hash(entry_, node.key);
    }
    return true;
  }

  // An entry of alternate key `alt`: its key bytes and the prime key it gives.
  bool alt_node(int alt, const Node& node, std::uint8_t place) {
    std::string_view prime;
    if (node.size > kMostRecord) return damaged(place, "an entry too long for a prime key");
    if (!node_data(node, data_, prime, place)) return false;
    Agreement& a = alts_[alt - 1];
    a.from_table += entry_hash(node.key, prime);
    ++a.entries;
    return true;
  }

  // Each alternate key's table gives exactly the records there are, each under that
  // key's bytes of the record (and its sequence), and no sequence lies beyond the last
  // one given.
  bool records_agree() {
    if (!records_checked_) return true;
    if (most_sequence_ > last_sequence_)
      return damaged(records_place_, fmt::format("a record's sequence ({}) lies beyond the last one given ({})",
                                                 most_sequence_, last_sequence_));
    for (std::size_t i = 0; i < attributes_.alternates.size(); ++i) {
      const Agreement& a = alts_[i];
      if (a.entries == records_ && a.from_records == a.from_table) continue;
      const std::string what = fmt::format("it disagrees with the records ({} entries for {} records{})", a.entries,
                                           records_, a.entries == records_ ? ", other keys" : "");
      if (alt_places_[i] == 0) return fail(fmt::format("the table of alternate key {} is missing: {}", i + 1, what));
      return damaged(alt_places_[i], what);
    }
    return true;
  }

  static std::string table_place(std::string_view name) {
    if (name == "records") return "the records table";
    if (name == "meta") return "the table of attributes and notes";
    if (name.size() == 4 && name.starts_with("alt")) return fmt::format("the table of alternate key {}", name[3]);
    std::string shown;
    for (unsigned char c : name.substr(0, 40)) shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return fmt::format("the table \"{}\"", shown);
  }

  // Every page from 2 to the last one sits in a table or in the free list.
  bool check_every_page_placed() {
    const auto placed = static_cast<std::uint64_t>(std::count_if(owner_.begin(), owner_.end(),
                                                                 [](std::uint8_t o) { return o != kNobody; }));
    if (placed == owner_.size()) return true;
    const auto first = static_cast<std::uint64_t>(std::find(owner_.begin(), owner_.end(), kNobody) - owner_.begin());
    return fail(fmt::format("the file is damaged: {} pages (page {} the first) lie in no table and are not listed "
                            "as free",
                            owner_.size() - placed, first));
  }

  int fd_;
  const std::uint64_t* engine_txnid_;
  const std::uint64_t* snapshot_;
  const MetaHeads* heads_;
  std::vector<PageRole>* roles_;  // see page_roles
  Meta meta_;
  std::uint32_t psize_ = 0;
  std::vector<std::uint8_t> owner_;  // by page: the index of its place in places_
  std::vector<std::string> places_;
  std::string pages_[kMostDepth];  // one page buffer per level of the walk
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  Table counted_;
  int depth_ = 0;
  bool integer_ = false;
  std::string fault_;
  // What the records must agree on (see attributes_node); nothing when
  // records_checked_ is false.
  bool records_checked_ = false;
  Attributes attributes_;
  std::size_t sequences_ = 0, keys_end_ = 0;
  std::uint64_t last_sequence_ = 0, most_sequence_ = 0, records_ = 0;
  struct Agreement {
    std::uint64_t from_records = 0, from_table = 0, entries = 0;
  };
  Agreement alts_[4];
  std::uint8_t records_place_ = 0, alt_places_[4] = {};
  std::string data_, record_, entry_;
};

}  // namespace

std::string write_check(int fd, const std::uint64_t* engine_txnid) { return PageWalk(fd, engine_txnid).run(); }

std::vector<PageRole> page_roles(int fd) {
  std::vector<PageRole> roles;
  if (!PageWalk(fd, nullptr, nullptr, nullptr, &roles).run().empty()) roles.clear();
  return roles;
}

std::string read_check(int fd, std::uint64_t snapshot, const MetaHeads& heads) {
  return PageWalk(fd, nullptr, &snapshot, &heads).run();
}

}  // namespace qir::records
