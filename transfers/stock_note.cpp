/*
 * Reads and writes a product's stock note: a 16-byte run id, then either '+' and fixed-width moves
 * (seq, signed zoned quantity, item key) or the older form of bare 3-digit seqs. Any malformed
 * note reads as an empty StockNote with an empty run, which matches no run. note_holds and
 * note_after both decode through read_stock_note. rewrite_with_note fetches the note named
 * job/product, rebuilds it with note_after and writes it with the product record.
 */
#include "transfers/stock_note.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/zoned.h"
#include "layouts/produto.h"

namespace qir::transfers {
namespace {

constexpr std::size_t kRunWidth = 16, kSeqWidth = 3;
constexpr char kMovesFollow = '+';
// A held move: its seq, its quantity, its item's key.
constexpr FieldDesc kNmSeq{1, kSeqWidth};
// Each field starts just past the previous field's end, so a move's width is where its item key
// ends.
constexpr ZonedField kNmQuantity{{kNmSeq.end() + 1, kBkQuantity.at.len}, 4, true};
constexpr FieldDesc kNmItemKey{kNmQuantity.at.end() + 1, kBkItemKey.len};
constexpr std::size_t kMoveWidth = kNmItemKey.end();

bool digits(std::string_view s) {
  // An empty string is not digits, so a blank seq rejects the whole note.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string move_bytes(const NotedMove& m) {
  std::string out(kMoveWidth, ' ');
  kNmSeq.put(out, fmt::format("{:03}", m.seq));
  if (m.quantity) kNmQuantity.put(out, *m.quantity);  // else blank: a move of a note of the build before
  kNmItemKey.put(out, m.item_key);
  return out;
}

}  // namespace

std::string stock_note_name(const JournalKind& kind, std::string_view product) {
  return fmt::format("{}/{}", kind.job, product);
}

StockNote read_stock_note(std::string_view note) {
  StockNote out;
  if (note.size() < kRunWidth) return out;
  std::string_view rest = note.substr(kRunWidth);
  if (!rest.empty() && rest[0] == kMovesFollow) {
    rest.remove_prefix(1);
    // A partial move rejects the whole note rather than keeping the moves before it.
    if (rest.size() % kMoveWidth != 0) return out;
    for (std::size_t at = 0; at < rest.size(); at += kMoveWidth) {
      const std::string_view m = rest.substr(at, kMoveWidth);
      if (!digits(kNmSeq.in(m))) return out;
      NotedMove move{static_cast<int>(read_zoned(kNmSeq.in(m), 0, false).unscaled), {}, std::string(kNmItemKey.in(m))};
      // An all-blank quantity stays unset, as written for moves that carry none.
      if (kNmQuantity.at.in(m) != std::string(kNmQuantity.at.len, ' ')) move.quantity = kNmQuantity.get(m);
      out.held.push_back(std::move(move));
    }
  } else {
    // The build before: the seqs alone.
    if (rest.size() % kSeqWidth != 0) return out;
    for (std::size_t at = 0; at < rest.size(); at += kSeqWidth) {
      if (!digits(rest.substr(at, kSeqWidth))) return out;
      out.held.push_back({static_cast<int>(read_zoned(rest.substr(at, kSeqWidth), 0, false).unscaled), {}, {}});
    }
  }
  // run is set only here, so every early return above leaves it empty.
  out.run = std::string(note.substr(0, kRunWidth));
  return out;
}

namespace {

// Whether the move `m` of a note is the one of booking `b`.
bool is_move_of(const NotedMove& m, const Booking& b) {
  // Moves without a seq match by item key; an empty key never matches, which keeps older-form
  // moves, whose keys are empty, from matching by key.
  return b.seq > 0 ? m.seq == b.seq : !m.item_key.empty() && m.item_key == b.item_key;
}

}  // namespace

bool note_holds(std::string_view note, std::string_view run, const Booking& b) {
  const StockNote n = read_stock_note(note);
  return n.run == run && std::any_of(n.held.begin(), n.held.end(), [&](const NotedMove& m) { return is_move_of(m, b); });
}

// Moves of another run are dropped. The booking's own move is always removed and appended again
// only when `holds`, so it never appears twice. Example: run R holds seqs 1 and 2; booking 2 with
// holds false leaves "R+" and move 1 alone.
std::string note_after(std::string_view note, std::string_view run, const Booking& b, bool holds) {
  const StockNote n = read_stock_note(note);
  std::string out(run);
  out += kMovesFollow;
  if (n.run == run)
    for (const NotedMove& m : n.held)
      if (!is_move_of(m, b)) out += move_bytes(m);
  if (holds) out += move_bytes({b.seq, b.quantity, b.item_key});
  return out;
}

records::Status rewrite_with_note(records::IndexedFile& produto, const std::string& product, const JournalKind& kind,
                                  std::string_view run, const Booking& b, bool holds) {
  const std::string name = stock_note_name(kind, layouts::produto::kProCodigo.in(std::string_view(product)));
  std::string note;
  // A missing note counts as empty and starts fresh; any other read error returns before anything
  // is rewritten.
  if (const records::Status st = produto.read_note(name, note); !st.ok() && st != records::kNotFound) return st;
  return produto.rewrite_noted(product, name, note_after(note, run, b, holds));
}

}  // namespace qir::transfers
