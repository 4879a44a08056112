#include "transfers/stock_note.h"

#include <fmt/format.h>

#include "layouts/produto.h"

namespace qir::transfers {
namespace {

constexpr std::size_t kRunWidth = 16, kSeqWidth = 3;

// The seqs that `note` lists for `run` ("" when it is another run's note).
std::string_view seqs_of(std::string_view note, std::string_view run) {
  if (note.size() < kRunWidth || note.substr(0, kRunWidth) != run) return {};
  return note.substr(kRunWidth);
}

}  // namespace

std::string stock_note_name(const JournalKind& kind, std::string_view product) {
  return fmt::format("{}/{}", kind.job, product);
}

bool note_holds(std::string_view note, std::string_view run, int seq) {
  const std::string_view seqs = seqs_of(note, run);
  const std::string mine = fmt::format("{:03}", seq);
  for (std::size_t at = 0; at + kSeqWidth <= seqs.size(); at += kSeqWidth)
    if (seqs.substr(at, kSeqWidth) == mine) return true;
  return false;
}

std::string note_after(std::string_view note, std::string_view run, int seq, bool holds) {
  const std::string_view seqs = seqs_of(note, run);
  const std::string mine = fmt::format("{:03}", seq);
  std::string out(run);
  for (std::size_t at = 0; at + kSeqWidth <= seqs.size(); at += kSeqWidth)
    if (seqs.substr(at, kSeqWidth) != mine) out += seqs.substr(at, kSeqWidth);
  if (holds) out += mine;
  return out;
}

records::Status rewrite_with_note(records::IndexedFile& produto, const std::string& product, const JournalKind& kind,
                                  std::string_view run, int seq, bool holds) {
  const std::string name = stock_note_name(kind, layouts::produto::kProCodigo.in(std::string_view(product)));
  std::string note;
  if (const records::Status st = produto.read_note(name, note); !st.ok() && st != records::kNotFound) return st;
  return produto.rewrite_noted(product, name, note_after(note, run, seq, holds));
}

}  // namespace qir::transfers
