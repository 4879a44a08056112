// The stored form of a record in an indexed file (record format 2).
//
// A stored value is the write sequence of each alternate key that allows duplicates
// (8 bytes each, big endian, in the order of the keys), then the record's bytes in a
// compact form: a run of 4 to 131 equal bytes is two bytes (0x80 + length - 4, then
// the byte), and the bytes between such runs are literal runs of 1 to 128 bytes
// (length - 1, then the bytes). Blanks and zeros, which fill most of the store's
// records, so take a fraction of the room, and the bytes read back are exactly the
// bytes written, whatever they are.
//
// Format 1 (the first files) stored the record's bytes as they stand, then the
// sequences. A file records its format with its attributes (see store.h); a file of
// another format opens with "39".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qir::records {

inline constexpr int kRecordFormat = 2;

// Appends the compact form of `record` to `out`.
void encode_record(std::string_view record, std::string& out);

// Decodes the compact form `coded` into `out`, which takes exactly `length` bytes;
// false when `coded` is not such a form of a record of that length.
bool decode_record(std::string_view coded, char* out, std::size_t length);
// Decodes only the record's first `upto` bytes (at most `length`) into `out`, which
// holds at least that many; false, as decode_record, when `coded` is not a compact form
// of a record of `length` bytes (the whole form is checked, the rest not decoded).
bool decode_prefix(std::string_view coded, char* out, std::size_t length, std::size_t upto);
// The length of the record that `coded` holds; npos when it is no compact form.
std::size_t decoded_length(std::string_view coded);

// The parts of a stored value with `sequences` sequences (see above).
inline std::string_view stored_sequence(std::string_view stored, std::size_t i) { return stored.substr(8 * i, 8); }
inline std::string_view stored_record(std::string_view stored, std::size_t sequences) {
  return stored.substr(8 * sequences);
}

// Appends `seq` as 8 bytes, big endian.
void put_sequence(std::string& out, std::uint64_t seq);

}  // namespace qir::records
