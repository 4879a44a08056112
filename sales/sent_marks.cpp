#include "sales/sent_marks.h"

#include <optional>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/places.h"
#include "common/text.h"
#include "layouts/layout_list.h"
#include "platform/draft_file.h"
#include "platform/durable_file.h"
#include "sales/record_mark.h"

namespace qir::sales {
namespace {

constexpr std::string_view kModule = "02-VENDAS";

// A console line: the text written in UTF-8 in the source, the values as the files hold them.
template <typename... Args>
void say(Program& program, std::string_view utf8_text, const Args&... args) {
  program.runtime.console_line(fmt::format(fmt::runtime(cp1252(utf8_text)), args...));
}

// Marks the records of a published intent; false, with a console line, when one failed.
bool mark_published(Program& program, const MarksIntent& intent) {
  const layouts::Layout* layout = layouts::find_layout(intent.store);
  const auto path = layout ? program.paths.host(layout->path) : std::nullopt;
  if (!path) {
    say(program, "***** {}: MARCAS DO ARQUIVO {} EM ARQUIVO DESCONHECIDO {} *****", kModule, intent.name, intent.store);
    return false;
  }
  records::IndexedFile file(*path, layout->attributes);
  records::Status st = file.open(records::OpenMode::kUpdate);
  std::size_t marked = 0, gone = 0;
  for (std::size_t i = 0; st.ok() && i < intent.keys.size(); ++i) {
    const records::Status one =
        set_mark(file, intent.keys[i], FieldDesc{intent.position, 1}, intent.mark, [&] { program.runtime.busy(); });
    if (one == records::kNotFound)
      ++gone;
    else if (one.ok())
      ++marked;
    else
      st = one;
  }
  if (file.is_open() && !file.close().ok() && st.ok()) st = records::kIoError;
  if (!st.ok()) {
    say(program, "***** {}: MARCAS DO ARQUIVO {} NAO GRAVADAS EM {} (STATUS {}) *****", kModule, intent.name,
        intent.store, st.str());
    return false;
  }
  say(program, "{}: arquivo {} publicado antes da interrupção: {} registro(s) de {} marcado(s) como enviado(s){}",
      kModule, intent.name, marked, intent.store, gone ? fmt::format(", {} não existe(m) mais", gone) : "");
  return true;
}

// Leaves the records of an intent whose file was not published to go out again, and
// removes its draft when its writer is gone.
void withdraw(Program& program, const MarksIntent& intent) {
  if (const auto draft = program.paths.host(std::string(places::kOutboxFolder) + intent.draft))
    platform::remove_abandoned(*draft);
  say(program, "{}: arquivo {} não publicado antes da interrupção: seus {} registro(s) de {} vão de novo", kModule,
      intent.name, intent.keys.size(), intent.store);
}

}  // namespace

SentMarks::SentMarks(Program& program, MarksJournal& journal, records::IndexedFile& file, std::string_view store,
                     FieldDesc mark, char value)
    : program_(program),
      outbox_(program.outbox()),
      journal_(journal),
      file_(file),
      store_(store),
      mark_(mark),
      value_(value) {
  outbox_.watch(this);
}

SentMarks::~SentMarks() { outbox_.watch(nullptr); }

bool SentMarks::before_publish(std::string_view name, const std::filesystem::path& draft, std::string* why) {
  MarksIntent intent;
  intent.keys = pending_.within(outbox_.point());
  if (intent.keys.empty()) return true;  // the file carries nothing to mark
  std::string bytes;
  if (!platform::read_whole_file(draft, &bytes, why)) return false;
  intent.draft = draft.filename().string();
  intent.name = std::string(name);
  intent.size = bytes.size();
  intent.check = crc32(bytes);
  intent.store = store_;
  intent.position = mark_.pos;
  intent.mark = value_;
  if (journal_.intend(intent, why)) return true;
  *why = fmt::format("{} não gravado: {}", places::kMarksJournal, *why);
  return false;
}

void SentMarks::published(std::string_view name) {
  std::string why;
  if (journal_.published(name, &why)) return;
  // The marks are still set now; a cut before they are durable leaves the file's
  // publish to be proved by the file itself.
  failed_ = true;
  say(program_, "***** {}: {} NAO GRAVADO ({}): PUBLICACAO DE {} *****", kModule, places::kMarksJournal, why, name);
}

std::vector<std::pair<std::string, records::Status>> SentMarks::settle() {
  std::vector<std::pair<std::string, records::Status>> failures;
  pending_.settle(outbox_, [&](const std::string& key) {
    const records::Status st = set_mark(file_, key, mark_, value_, [this] { program_.runtime.busy(); });
    if (st.ok())
      ++marked_;
    else if (!(st == records::kNotFound))
      failures.emplace_back(key, st);
  });
  if (!failures.empty()) failed_ = true;
  return failures;
}

records::Status SentMarks::finish() {
  settle();
  pending_.drop();
  const records::Status committed = program_.runtime.flush_point();
  std::string why;
  if (committed.ok() && !failed_ && !journal_.empty(&why))
    say(program_, "***** {}: {} NAO ESVAZIADO ({}) *****", kModule, places::kMarksJournal, why);
  return committed;
}

bool settle_cut_pass(Program& program, MarksJournal& journal) {
  MarksJournalContent content;
  std::string why;
  if (!journal.read(&content, &why)) {
    say(program, "***** {}: {} NAO LIDO ({}): NADA EXPORTADO *****", kModule, places::kMarksJournal, why);
    return false;
  }
  if (!content.any) return true;
  if (content.torn_tail)
    say(program, "{}: diário {}: último registro cortado por uma interrupção, desconsiderado", kModule,
        places::kMarksJournal);
  if (content.damaged > 0)
    say(program, "{}: diário {}: {} registro(s) danificado(s), desconsiderado(s): seus registros podem ir de novo",
        kModule, places::kMarksJournal, content.damaged);
  for (const MarksIntent& intent : content.intents) {
    if (!intent.published && !in_outbox(program.paths, intent)) {
      withdraw(program, intent);
      continue;
    }
    if (!mark_published(program, intent)) return false;
  }
  if (const records::Status st = program.runtime.flush_point(); !st.ok()) {
    say(program, "***** {}: MARCAS DA RODADA INTERROMPIDA NAO GRAVADAS (STATUS {}): NADA EXPORTADO *****", kModule,
        st.str());
    return false;
  }
  if (!journal.empty(&why)) {
    say(program, "***** {}: {} NAO ESVAZIADO ({}): NADA EXPORTADO *****", kModule, places::kMarksJournal, why);
    return false;
  }
  return true;
}

bool open_marks_journal(Program& program, MarksJournal& journal) {
  std::string why;
  switch (journal.open(&why)) {
    case platform::JournalFile::Opened::kDone:
      return settle_cut_pass(program, journal);
    case platform::JournalFile::Opened::kBusy:
      say(program, "***** OUTRA EXPORTACAO DE VENDAS EM ANDAMENTO ({}): VENDAS NAO GERADAS *****",
          places::kMarksJournal);
      return false;
    case platform::JournalFile::Opened::kFailed:
      break;
  }
  say(program, "***** {} NAO ABERTO ({}): VENDAS NAO GERADAS *****", places::kMarksJournal, why);
  return false;
}

}  // namespace qir::sales
