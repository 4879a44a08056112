#include "catalogue/reply_reader.h"

#include <fmt/format.h>

#include "catalogue/update_rule.h"
#include "common/reply_stream.h"

namespace qir::catalogue {
namespace {

constexpr std::size_t kTagLength = 7;

const RecordKind* kind_of(std::string_view tag) {
  for (const RecordKind& k : record_kinds())
    if (k.tag == tag) return &k;
  return nullptr;
}

// Stores one record read from the reply by the update rule: a "TABENCU" state entry or
// a record of `kind`.
Stored store(const RecordKind* kind, std::string_view body, WorkFiles& files, const ImportOptions& options,
             std::string* why) {
  return kind ? store_record(files, *kind, body, options, why) : store_state_entry(files, body, why);
}

// True, after a console line, when `file` reports a permanent error: a group of its
// changes could not be committed, and it refuses everything until it is closed.
bool stop_on_permanent_error(records::IndexedFile* file, const Console& console, WalkSummary& summary) {
  if (file == nullptr || !(file->status() == records::kIoError)) return false;
  console(fmt::format("***** ERRO NA GRAVACAO DE {}: IMPORTACAO INTERROMPIDA *****", file->path().filename().string()));
  summary.stopped = true;
  return true;
}

// The diagnostic of a walk that met no end tag: a reply that stored nothing (and whose
// record cut short has had its own) is no catalogue reply; after stored records, a tag
// cut by the end of the file is a reply cut short.
void say_how_it_ended(WalkSummary& summary, bool cut_tag, bool cut_body, const Console& diagnostic) {
  if (summary.end_tag || summary.stopped) return;
  if (summary.added + summary.updated == 0 && !cut_body) {
    summary.no_catalogue = true;
    diagnostic("***** RESPOSTA DO SITE SEM FIM_FIM *****");
  } else if (cut_tag) {
    diagnostic("***** RESPOSTA DO SITE INCOMPLETA *****");
  }
}

}  // namespace

WalkSummary walk_reply(const std::filesystem::path& reply, WorkFiles& files, const ImportOptions& options,
                       const Console& console, const Console& diagnostic, const std::function<void()>& busy) {
  WalkSummary summary;
  ReplyStream in(reply, kTagLength, kEndTag);
  if (!in.open()) return summary;
  summary.opened = true;

  std::string body, why;
  bool cut_tag = false, cut_body = false;
  for (ReplyStream::Next next; (next = in.next()) != ReplyStream::Next::kEnd;) {
    if (busy) busy();
    if (next == ReplyStream::Next::kEndTag) {
      summary.end_tag = true;
      break;
    }
    if (next == ReplyStream::Next::kCutTag) {
      summary.cut_short = cut_tag = true;
      break;
    }
    const std::string_view tag = in.tag();
    const RecordKind* kind = kind_of(tag);
    if (!kind && tag != kStateTag) continue;  // unknown tag: step on by eight bytes

    if (!in.read_body(kind ? kind->body_length : kStateBodyLength, body)) {
      summary.cut_short = cut_body = true;
      diagnostic(fmt::format("***** RESPOSTA DO SITE INCOMPLETA: {} NAO GRAVADO *****", tag));
      break;
    }
    records::IndexedFile* file = files[kind ? kind->file : WorkFile::kTabencm];
    switch (store(kind, body, files, options, &why)) {
      case Stored::kAdded: ++summary.added; break;
      case Stored::kUpdated: ++summary.updated; break;
      case Stored::kNotStored:
        ++summary.not_stored;
        console(why);
        break;
      case Stored::kDocumentTaken:
        ++summary.not_stored;
        diagnostic(why);
        break;
    }
    if (stop_on_permanent_error(file, console, summary)) break;
    if (kind && kind->dropped > 0) in.read_body(kind->dropped, body);  // the end of the file may come here
  }
  in.close();
  say_how_it_ended(summary, cut_tag, cut_body, diagnostic);
  return summary;
}

}  // namespace qir::catalogue
