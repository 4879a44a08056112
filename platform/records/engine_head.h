// The engine's file head as it lies on disk, read before the engine opens a file.
//
// LMDB (data format 1) begins a file with two meta pages. Each is a page header of 16
// bytes (page number 8, pad 2, flags 2 with 0x08 for a meta page, bounds 4) and then the
// meta: magic 0xBEEFC0DE (4), data format 1 (4), address (8), map size (8), the free
// table's record and the main table's (48 bytes each; the free table's first 4 bytes are
// the page size), the last page used (8) and the transaction number (8). The engine
// takes the page size from page 0, finds page 1 one page further on, and uses the meta
// with the higher transaction number. A page size that is no power of two from 512 to
// 65536 would make the engine's own open fault (a division by zero, a meta read past the
// map); such a head is damaged, and the file is not given to the engine. The engine
// also refuses a file one of whose meta pages is not a meta page of its data format,
// even when the other one names a whole state; when the other one is sound, the file is
// a store file, damaged, and says so (not a file of another kind).
#pragma once

#include <cstdint>
#include <string>

namespace qir::records {

enum class EngineHead {
  kSound,          // both meta pages sound: the engine may open the file
  kNotEngineFile,  // no meta page where one must be: the engine's open says so itself
  kDamaged,        // a meta page damaged (its flags, magic or data format, or a page size
                   // the engine cannot use) while the other one is a sound meta page
  kCut,            // the file ends before its second meta page (or inside the first)
  kZeroed,         // no meta page, and the file's first bytes are zeros (or it holds none)
};

// The head of the file open as `fd`, read with pread (never through a map). For
// kDamaged, `fault` says which meta page, in a few words.
EngineHead check_engine_head(int fd, std::string* fault = nullptr);
// The page size that a head of kCut names (the system's page size for kZeroed).
std::uint32_t head_page_size(int fd);

// The heads of a file's two meta pages (the first kMetaHead bytes of each: the page
// header and the meta), as read at one moment.
inline constexpr std::size_t kMetaHead = 160;
struct MetaHeads {
  std::string first, second;
  bool operator==(const MetaHeads&) const = default;
};
// Reads them, the second where the first one's page size puts it; false when the file
// does not hold both.
bool read_meta_heads(int fd, MetaHeads& out);

// The page size and the last page named by the meta page that the engine opens the file
// by: of the two, the one with the higher transaction number (the first when equal).
// False when neither head is a meta page's.
bool engine_opens_by(const MetaHeads& heads, std::uint32_t& page_size, std::uint64_t& last_page);

// What a change of the file needs of its head: both meta pages of the file's page size,
// the newer one (the state the change builds on) naming a last page that the file holds
// and table roots within it (the older one is what the next change writes over; a
// failed write may have left it torn). "" when so; else what is wrong, in a few words.
std::string meta_pages_fault(int fd, std::uint64_t file_size);
// The same of the heads read at one moment.
std::string meta_pages_fault(const MetaHeads& heads, std::uint64_t file_size);

}  // namespace qir::records
