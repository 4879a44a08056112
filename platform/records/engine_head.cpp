#include "platform/records/engine_head.h"

#include <unistd.h>

#include <cstring>

namespace qir::records {

namespace {

constexpr std::uint16_t kMetaPage = 0x08;
constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::size_t kHead = 160;  // the page header and the meta, rounded up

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
};

Meta read_meta(int fd, off_t offset) {
  unsigned char page[kHead];
  Meta m;
  if (::pread(fd, page, sizeof page, offset) != static_cast<ssize_t>(sizeof page)) return m;
  if ((at<std::uint16_t>(page, 10) & kMetaPage) == 0 || at<std::uint32_t>(page, 16) != kMagic) return m;
  m.present = true;
  m.psize = at<std::uint32_t>(page, 40);
  m.txnid = at<std::uint64_t>(page, 144);
  return m;
}

bool usable(std::uint32_t psize) { return psize >= 512 && psize <= 65536 && (psize & (psize - 1)) == 0; }

}  // namespace

EngineHead check_engine_head(int fd) {
  const Meta first = read_meta(fd, 0);
  if (!first.present) return EngineHead::kNotEngineFile;
  if (!usable(first.psize)) return EngineHead::kDamaged;
  const Meta second = read_meta(fd, first.psize);
  if (!second.present) return EngineHead::kNotEngineFile;
  const Meta& used = second.txnid > first.txnid ? second : first;
  return usable(used.psize) ? EngineHead::kSound : EngineHead::kDamaged;
}

}  // namespace qir::records
