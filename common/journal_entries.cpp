#include "common/journal_entries.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/crc32.h"

namespace qir {
namespace {

constexpr std::size_t kCheckWidth = 8;  // the CRC-32 in hexadecimal
constexpr std::size_t kSector = 512;    // the smallest part of a file that a power cut loses whole

// What follows an entry's body: its check (with the blank before it) and the line feed.
std::size_t after_body(const EntryFraming& framing) { return (framing.blank_before_check ? 1 : 0) + kCheckWidth + 1; }

// Where the entry at `at` ends when it is whole: npos when its kind is none of the
// journal's, content.size() + 1 when it would run past the file's end.
std::size_t whole_end(const EntryFraming& framing, std::string_view content, std::size_t at) {
  const std::size_t width = framing.width(content[at]);
  if (width == EntryFraming::kNoKind) return std::string_view::npos;
  if (width == EntryFraming::kToLineEnd) {
    const std::size_t line_end = content.find('\n', at);
    return line_end == std::string_view::npos ? content.size() + 1 : line_end + 1;
  }
  return std::min(at + 1 + width + after_body(framing), content.size() + 1);
}

// Whether [at, end) of `content` is a whole entry: its line feed, its check.
bool whole(const EntryFraming& framing, std::string_view content, std::size_t at, std::size_t end) {
  const std::size_t tail = after_body(framing);
  if (end > content.size() || end < at + 1 + tail || content[end - 1] != '\n') return false;
  const std::string_view body = content.substr(at, end - at - tail);
  if (framing.blank_before_check && content[at + body.size()] != ' ') return false;
  const std::string_view check = content.substr(end - 1 - kCheckWidth, kCheckWidth);
  std::uint32_t crc = crc32(body);
  for (std::size_t i = kCheckWidth; i-- > 0; crc >>= 4)
    if (check[i] != "0123456789ABCDEF"[crc & 0xF]) return false;
  return true;
}

// Where the next whole entry after the bad one at `at` starts: just past a line feed;
// the file's end when none does.
std::size_t next_whole(const EntryFraming& framing, std::string_view content, std::size_t at) {
  for (std::size_t line_end = content.find('\n', at); line_end != std::string_view::npos && line_end + 1 < content.size();
       line_end = content.find('\n', line_end + 1)) {
    const std::size_t next = line_end + 1;
    const std::size_t end = whole_end(framing, content, next);
    if (end != std::string_view::npos && whole(framing, content, next, end)) return next;
  }
  return content.size();
}

// A stretch of the journal: one whole entry, or one bad one up to the next whole entry.
struct Stretch {
  std::size_t at, end;
  bool whole;
  bool torn;  // bad, as a power cut leaves an unsynced append
  std::size_t number;
};

}  // namespace

std::string framed_entry(const EntryFraming& framing, std::string_view body) {
  return fmt::format("{}{}{:08X}\n", body, framing.blank_before_check ? " " : "", crc32(body));
}

bool torn_by_a_power_cut(std::string_view content, std::size_t at, std::size_t end, std::size_t whole_end) {
  if (end == content.size() && whole_end != std::string_view::npos && whole_end > content.size()) return true;
  for (std::size_t zero = content.find('\0', at); zero < end; zero = content.find('\0', zero)) {
    std::size_t run_end = zero;
    while (run_end < content.size() && content[run_end] == '\0') ++run_end;
    if (run_end == content.size() || run_end % kSector == 0) return true;
    zero = run_end;
  }
  return false;
}

JournalEntries read_entries(const EntryFraming& framing, std::string_view content, std::size_t from) {
  std::vector<Stretch> stretches;
  for (std::size_t at = from, number = 1; at < content.size(); ++number) {
    const std::size_t end = whole_end(framing, content, at);
    if (end != std::string_view::npos && whole(framing, content, at, end)) {
      stretches.push_back({at, end, true, false, number});
      at = end;
      continue;
    }
    const std::size_t next = next_whole(framing, content, at);
    stretches.push_back({at, next, false, torn_by_a_power_cut(content, at, next, end), number});
    at = next;
  }
  // The torn tail starts at the first bad entry after the last one that no power cut
  // explains. Where each entry is synced, only the last append can have been cut, in
  // whatever shape the cut left it: the tail is the last entry, when it is bad, or none.
  std::size_t torn_from = stretches.size();
  for (std::size_t k = stretches.size(); k-- > 0;) {
    if (framing.each_entry_synced) {
      if (!stretches[k].whole) torn_from = k;
      break;
    }
    if (stretches[k].whole) continue;
    if (!stretches[k].torn) break;
    torn_from = k;
  }
  JournalEntries out;
  auto body = [&](const Stretch& s) { return content.substr(s.at, s.end - s.at - after_body(framing)); };
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    const Stretch& s = stretches[k];
    out.all.push_back({s.number, s.at, s.whole ? body(s) : content.substr(s.at, s.end - s.at), s.whole, k >= torn_from});
    if (k >= torn_from) {
      if (s.whole) out.torn_whole.push_back(body(s));
    } else if (s.whole) {
      out.whole.push_back(body(s));
    } else {
      out.damaged.push_back({s.number, s.at, content[s.at]});
    }
  }
  if (torn_from < stretches.size()) out.torn_bytes = content.size() - stretches[torn_from].at;
  return out;
}

}  // namespace qir
