// Fixed-width byte fields and field descriptors.
//
// Every item, record and text of the system is a fixed run of bytes, blank-padded
// (Windows-1252, one byte per character). `Field<N>` is an item of N bytes;
// `FieldDesc` is a field inside a record, by position (from 1) and width, exactly
// as the layout tables give them, so that a layout is declared once, as data.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qir {

// Copies `text` into `dest`, cut to its width or padded with blanks.
inline void put_padded(std::span<char> dest, std::string_view text) {
  const std::size_t n = std::min(dest.size(), text.size());
  std::copy_n(text.data(), n, dest.data());
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), ' ');
}

// `text` cut to `width` or padded with blanks to it.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string out(width, ' ');
  put_padded(out, text);
  return out;
}

// A fixed-width item of N bytes. A new item holds blanks unless told otherwise.
template <std::size_t N>
class Field {
 public:
  static constexpr std::size_t kSize = N;

  Field() { bytes_.fill(' '); }
  explicit Field(char fill) { bytes_.fill(fill); }
  Field(std::string_view text) { set(text); }  // NOLINT: implicit from text, as a MOVE would

  // Moves `text` in, cut to N or padded with blanks.
  void set(std::string_view text) { put_padded(bytes_, text); }
  Field& operator=(std::string_view text) {
    set(text);
    return *this;
  }
  void fill(char c) { bytes_.fill(c); }

  std::string_view view() const { return {bytes_.data(), N}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::span<char> span() { return bytes_; }
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  char& operator[](std::size_t i) { return bytes_[i]; }
  char operator[](std::size_t i) const { return bytes_[i]; }
  static constexpr std::size_t size() { return N; }

  // Compares the whole N bytes with `text` padded with blanks (as the programs compare items).
  bool operator==(std::string_view text) const {
    if (text.size() > N) return false;
    return view().substr(0, text.size()) == text &&
           std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(text.size()), bytes_.end(),
                       [](char c) { return c == ' '; });
  }
  bool operator==(const Field& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<char, N> bytes_;
};

// A field inside a record: position from 1 and width, as the layout tables give them.
struct FieldDesc {
  std::size_t pos;  // first byte, counting from 1
  std::size_t len;  // width in bytes

  constexpr std::size_t offset() const { return pos - 1; }
  constexpr std::size_t end() const { return pos - 1 + len; }  // offset just past the field
  constexpr bool operator==(const FieldDesc&) const = default;

  // The field's bytes inside `record`.
  std::string_view in(std::string_view record) const { return record.substr(pos - 1, len); }
  std::span<char> in(std::span<char> record) const { return record.subspan(pos - 1, len); }
  std::span<char> in(std::string& record) const { return std::span<char>(record).subspan(pos - 1, len); }

  // Moves `text` into the field of `record`, cut or padded with blanks.
  void put(std::string& record, std::string_view text) const { put_padded(in(record), text); }
  void put(std::span<char> record, std::string_view text) const { put_padded(in(record), text); }
  // Copies exactly `len` bytes of `bytes` (or fewer when shorter) without padding.
  void copy(std::string& record, std::string_view bytes) const {
    std::copy_n(bytes.data(), std::min(bytes.size(), len), record.data() + pos - 1);
  }
};

// The fields `first`, `rest...` as one range; each must begin where the one before it
// ends (a key over a field and the code copy after it, say). Fields that do not follow
// each other stop the build.
template <typename... Rest>
consteval FieldDesc adjacent(FieldDesc first, Rest... rest) {
  FieldDesc whole = first;
  [[maybe_unused]] auto join = [&whole](FieldDesc next) {
    if (next.pos != whole.pos + whole.len) throw "adjacent(): the fields do not follow each other";
    whole.len += next.len;
  };
  (join(rest), ...);
  return whole;
}

// A repeated group inside a record: `count` entries of `width` bytes each, the first at
// byte `pos`, such as a table of per-state entries or a list of addresses. Fields inside
// an entry are declared by their place in the entry (from 1); `field(k, f)` places them.
struct RepeatedGroup {
  std::size_t pos;    // first byte of entry 1, counting from 1
  std::size_t count;  // number of entries
  std::size_t width;  // bytes of one entry

  // The whole group as one field of the record.
  constexpr FieldDesc whole() const { return {pos, count * width}; }
  // Entry `k` (1 to count) as a field of the record.
  constexpr FieldDesc entry(std::size_t k) const { return {pos + width * (k - 1), width}; }
  // Field `f` of entry `k` (1 to count), as a field of the record.
  constexpr FieldDesc field(std::size_t k, FieldDesc f) const { return {pos + width * (k - 1) + f.pos - 1, f.len}; }
};

}  // namespace qir
