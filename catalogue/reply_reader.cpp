#include "catalogue/reply_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "catalogue/reply_stream.h"
#include "catalogue/update_rule.h"
#include "layouts/tabencm.h"

namespace qir::catalogue {
using namespace layouts;
namespace {

using records::Status;

constexpr std::size_t kHeadBytes = 2;
constexpr std::size_t kTagLength = 7;

const RecordKind* kind_of(std::string_view tag) {
  for (const RecordKind& k : record_kinds())
    if (k.tag == tag) return &k;
  return nullptr;
}

// True when the leading byte and the `rest` that follows it up to the end of the
// file are only line-end bytes (CR, LF), or `rest` is empty.
bool line_end_only(char lead, std::string_view rest) {
  if (rest.empty()) return true;
  auto is_line_end = [](char c) { return c == '\r' || c == '\n'; };
  return is_line_end(lead) && std::all_of(rest.begin(), rest.end(), is_line_end);
}

std::string prime_key(const RecordKind& kind, std::string_view record) {
  return std::string(layout_of(kind.file).prime_key().in(record));
}

// Stores one record of `kind` built from `body`; a line for anything not stored.
void store(const RecordKind& kind, std::string_view body, WorkFiles& files, const ImportOptions& options,
           const Console& console, WalkSummary& summary) {
  records::IndexedFile* file = files[kind.file];
  const std::string fresh = build_record(kind, body);
  const StoreResult r = file ? store_record(*file, kind, fresh, options)
                             : StoreResult{Stored::kNotStored, records::kFileMissing};
  switch (r.outcome) {
    case Stored::kAdded: ++summary.added; return;
    case Stored::kUpdated: ++summary.updated; return;
    case Stored::kDuplicate:
      ++summary.not_stored;
      if (kind.file == WorkFile::kCliente || kind.file == WorkFile::kFornece)
        console(fmt::format("***** {} {} NAO GRAVADO: DOCUMENTO JA CADASTRADO EM OUTRO CODIGO *****", kind.tag,
                            prime_key(kind, fresh)));
      else
        console(fmt::format("***** {} {} NAO GRAVADO (STATUS {}) *****", kind.tag, prime_key(kind, fresh),
                            r.status.str()));
      return;
    case Stored::kNotStored:
      ++summary.not_stored;
      console(fmt::format("***** {} {} NAO GRAVADO (STATUS {}) *****", kind.tag, prime_key(kind, fresh),
                          r.status.str()));
      return;
  }
}

// True, after a console line, when `file` reports a permanent error: a group of its
// changes could not be committed, and it refuses everything until it is closed.
bool stop_on_permanent_error(records::IndexedFile* file, const Console& console, WalkSummary& summary) {
  if (file == nullptr || !(file->status() == records::kIoError)) return false;
  console(fmt::format("***** ERRO NA GRAVACAO DE {}: IMPORTACAO INTERROMPIDA *****", file->path().filename().string()));
  summary.stopped = true;
  return true;
}

}  // namespace

std::string store_state_entry(records::IndexedFile& ncm, std::string_view body) {
  using namespace tabencm;
  std::string area = layout().initial;
  kNcmChave.copy(area, kStateKey.in(body));
  const Status read = ncm.read(area);
  if (!read.ok()) return fmt::format("STATUS {}", read.str());

  const std::string_view uf = kStateUf.in(body);
  std::size_t k = find_state(area, uf);
  if (k == 0) {
    k = find_state(area, "  ");
    if (k != 0) kNcmEstados.field(k, kNcmUf).copy(area, uf);
  }
  if (k == 0) {
    ncm.release();
    return "TABELA DE ESTADOS CHEIA";
  }
  for (const BodyCopy& c : state_entry_map()) kNcmEstados.field(k, c.to).copy(area, body.substr(c.from - 1, c.to.len));
  const Status rw = ncm.rewrite(area);
  if (rw.ok()) return {};
  ncm.release();
  return fmt::format("STATUS {}", rw.str());
}

WalkSummary walk_reply(const std::filesystem::path& reply, WorkFiles& files, const ImportOptions& options,
                       const Console& console) {
  WalkSummary summary;
  ReplyStream in;
  if (!in.open(reply)) return summary;
  summary.opened = true;

  std::array<char, kHeadBytes> head;
  in.read(head.data(), head.size());
  std::string body;
  for (;;) {
    const int lead = in.get();
    if (lead < 0) break;  // the leading byte: the end of the file ends the walk
    std::array<char, kTagLength> tag_bytes;
    if (const std::size_t n = in.read(tag_bytes.data(), kTagLength); n < kTagLength) {
      // A line end after the last record is no record; any other part of a tag is the
      // start of one that the end of the file cut off.
      summary.cut_short = !line_end_only(static_cast<char>(lead), std::string_view(tag_bytes.data(), n));
      if (summary.cut_short) console("***** RESPOSTA DO SITE INCOMPLETA *****");
      break;
    }
    const std::string_view tag(tag_bytes.data(), kTagLength);
    if (tag == kEndTag) {
      summary.end_tag = true;
      break;
    }
    const RecordKind* kind = kind_of(tag);
    const bool state = tag == kStateTag;
    if (!kind && !state) continue;  // unknown tag: step on by eight bytes

    body.resize(state ? kStateBodyLength : kind->body_length);
    if (in.read(body.data(), body.size()) < body.size()) {
      summary.cut_short = true;
      console(fmt::format("***** RESPOSTA DO SITE INCOMPLETA: {} NAO GRAVADO *****", tag));
      break;
    }
    records::IndexedFile* file = files[kind ? kind->file : WorkFile::kTabencm];
    if (kind) {
      store(*kind, body, files, options, console, summary);
      if (stop_on_permanent_error(file, console, summary)) break;
      continue;
    }
    records::IndexedFile* ncm = file;
    const std::string why = ncm ? store_state_entry(*ncm, body) : "STATUS 35";
    if (why.empty()) {
      ++summary.updated;
    } else {
      ++summary.not_stored;
      console(fmt::format("***** {} {} {} NAO GRAVADO: {} *****", kStateTag, kStateKey.in(std::string_view(body)),
                          kStateUf.in(std::string_view(body)), why));
    }
    if (stop_on_permanent_error(file, console, summary)) break;
  }
  in.close();
  return summary;
}

}  // namespace qir::catalogue
