#include "platform/records/engine_head.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace qir::records {

namespace {

constexpr std::uint16_t kMetaPage = 0x08;
constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::uint32_t kDataVersion = 1;
constexpr std::size_t kHead = kMetaHead;

// Fields of a meta page, by their offset from the page's start.
template <class T>
T at(const unsigned char* page, std::size_t offset) {
  T v;
  std::memcpy(&v, page + offset, sizeof v);
  return v;
}

struct Meta {
  bool present = false;
  std::uint32_t psize = 0;
  std::uint64_t txnid = 0;
  std::uint32_t version = 0;
  std::uint64_t free_root = 0, main_root = 0, last_page = 0;
};

constexpr std::uint64_t kNoPage = ~std::uint64_t{0};  // an empty table's root

// The meta that the head `bytes` holds (not present when it is no meta page's head).
Meta parse_meta(std::string_view bytes) {
  Meta m;
  if (bytes.size() < kHead) return m;
  const auto* page = reinterpret_cast<const unsigned char*>(bytes.data());
  if ((at<std::uint16_t>(page, 10) & kMetaPage) == 0 || at<std::uint32_t>(page, 16) != kMagic) return m;
  m.present = true;
  m.version = at<std::uint32_t>(page, 20);
  m.psize = at<std::uint32_t>(page, 40);
  m.free_root = at<std::uint64_t>(page, 80);
  m.main_root = at<std::uint64_t>(page, 128);
  m.last_page = at<std::uint64_t>(page, 136);
  m.txnid = at<std::uint64_t>(page, 144);
  return m;
}

Meta read_meta(int fd, off_t offset) {
  char page[kHead];
  if (::pread(fd, page, sizeof page, offset) != static_cast<ssize_t>(sizeof page)) return Meta{};
  return parse_meta(std::string_view(page, sizeof page));
}

bool usable(std::uint32_t psize) { return psize >= 512 && psize <= 65536 && (psize & (psize - 1)) == 0; }

// Whether the file's first bytes (as many as a meta page's head, or all it holds) are zeros.
bool zero_head(int fd) {
  unsigned char head[kHead];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) return false;
  for (ssize_t i = 0; i < n; ++i)
    if (head[i] != 0) return false;
  return true;
}

off_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

}  // namespace

// Whether a file too short for a meta page holds what the start of one holds: the page
// number 0, the meta flag and the magic, as far as it goes.
bool meta_start(int fd) {
  unsigned char head[kHead];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0 || n >= static_cast<ssize_t>(kHead)) return false;
  unsigned char expected[20] = {};
  expected[10] = kMetaPage;
  std::memcpy(expected + 16, &kMagic, sizeof kMagic);
  for (ssize_t i = 0; i < n && i < static_cast<ssize_t>(sizeof expected); ++i) {
    const unsigned char mask = i == 10 ? kMetaPage : 0xFF;  // the other flags may be set
    if ((head[i] & mask) != expected[i]) return false;
  }
  return true;
}

// Whether `m` is a meta page of this engine's data format with a page size it can use.
bool sound(const Meta& m) { return m.present && m.version == kDataVersion && usable(m.psize); }

// Whether a sound meta page lies where the second one of a file of that page size lies
// (the first one being damaged: its page size unknown).
bool second_meta_found(int fd) {
  for (std::uint32_t psize = 512; psize <= 65536; psize *= 2) {
    const Meta m = read_meta(fd, psize);
    if (sound(m) && m.psize == psize) return true;
  }
  return false;
}

EngineHead check_engine_head(int fd, std::string* fault) {
  auto damaged = [&](int page) {
    if (fault != nullptr) *fault = fmt::format("meta page {} is damaged", page);
    return EngineHead::kDamaged;
  };
  const Meta first = read_meta(fd, 0);
  if (!first.present) {
    if (zero_head(fd)) return EngineHead::kZeroed;
    if (meta_start(fd)) return EngineHead::kCut;
    // A damaged first meta page, and the second one whole: a store file, damaged.
    return second_meta_found(fd) ? damaged(0) : EngineHead::kNotEngineFile;
  }
  if (!usable(first.psize)) return damaged(0);
  const Meta second = read_meta(fd, first.psize);
  if (!second.present) {
    const off_t size = file_size(fd);
    if (size >= 0 && size < 2 * static_cast<off_t>(first.psize)) return EngineHead::kCut;
    return sound(first) ? damaged(1) : EngineHead::kNotEngineFile;
  }
  // Both of another data format: a file of another build of the engine, which its open
  // names. One of them alone: damage.
  if (first.version != second.version && (first.version == kDataVersion || second.version == kDataVersion))
    return damaged(first.version == kDataVersion ? 1 : 0);
  const Meta& used = second.txnid > first.txnid ? second : first;
  return usable(used.psize) ? EngineHead::kSound : damaged(&used == &first ? 0 : 1);
}

std::uint32_t head_page_size(int fd) {
  const Meta first = read_meta(fd, 0);
  if (first.present && usable(first.psize)) return first.psize;
  return static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
}

bool read_meta_heads(int fd, MetaHeads& out) {
  out.first.resize(kHead);
  out.second.resize(kHead);
  if (::pread(fd, out.first.data(), kHead, 0) != static_cast<ssize_t>(kHead)) return false;
  std::uint32_t psize = 0;
  std::memcpy(&psize, out.first.data() + 40, sizeof psize);
  return usable(psize) && ::pread(fd, out.second.data(), kHead, psize) == static_cast<ssize_t>(kHead);
}

bool engine_opens_by(const MetaHeads& heads, std::uint32_t& page_size, std::uint64_t& last_page) {
  const Meta metas[2] = {parse_meta(heads.first), parse_meta(heads.second)};
  if (!metas[0].present && !metas[1].present) return false;
  const Meta& m = !metas[0].present || (metas[1].present && metas[1].txnid > metas[0].txnid) ? metas[1] : metas[0];
  page_size = m.psize;
  last_page = m.last_page;
  return true;
}

std::string meta_pages_fault(int fd, std::uint64_t file_size) {
  MetaHeads heads;
  if (!read_meta_heads(fd, heads)) {
    const Meta first = read_meta(fd, 0);
    // The second head unread: a first meta page that is no meta page of a usable size,
    // or a file that holds no second one.
    return !first.present || !usable(first.psize) ? "meta page 0 is damaged" : "meta page 1 is damaged";
  }
  return meta_pages_fault(heads, file_size);
}

std::string meta_pages_fault(const MetaHeads& heads, std::uint64_t file_size) {
  const Meta first = parse_meta(heads.first);
  if (!first.present || !usable(first.psize)) return "meta page 0 is damaged";
  const Meta metas[2] = {first, parse_meta(heads.second)};
  const std::uint64_t pages = file_size / first.psize;
  // The older meta page is the one the next change writes over: a failed write may have
  // left it torn, and the engine then reads the newer one alone.
  const int newer = metas[1].present && metas[1].txnid > metas[0].txnid ? 1 : 0;
  for (int i = 0; i < 2; ++i) {
    if (i != newer && metas[i].present && metas[i].psize == first.psize) continue;
    const Meta& m = metas[i];
    auto root_inside = [&](std::uint64_t root) { return root == kNoPage || (root >= 2 && root <= m.last_page); };
    if (!m.present || m.version != 1 || m.psize != first.psize || m.last_page < 1 || m.last_page >= pages ||
        !root_inside(m.free_root) || !root_inside(m.main_root))
      return fmt::format("meta page {} is damaged", i);
  }
  return "";
}

}  // namespace qir::records
