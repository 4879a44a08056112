#include "sales/sent_marks.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/crc32.h"
#include "common/places.h"
#include "common/text.h"
#include "layouts/layout_list.h"
#include "platform/draft_file.h"
#include "platform/durable_file.h"
#include "platform/file_removal.h"
#include "sales/record_mark.h"

namespace qir::sales {
namespace {

constexpr std::string_view kModule = "02-VENDAS";
constexpr int kMostNames = 1000;  // hundredths tried for a file whose own name is taken

// A console line: the text written in UTF-8 in the source, the values as the files hold them.
template <typename... Args>
void say(Program& program, std::string_view utf8_text, const Args&... args) {
  program.runtime.console_line(fmt::format(fmt::runtime(cp1252(utf8_text)), args...));
}

std::string names_of(const MarksIntent& intent) {
  std::string names;
  for (const MarksFile& file : intent.files) names += (names.empty() ? "" : ", ") + file.name;
  return names;
}

std::optional<std::filesystem::path> in_outbox_folder(Program& program, std::string_view name) {
  return program.paths.host(std::string(places::kOutboxFolder) + std::string(name));
}

// Removes the draft of `file`: a held file (only the settle removes one), or a draft of
// the build before when its writer is gone.
void remove_draft(Program& program, const MarksFile& file) {
  const auto draft = in_outbox_folder(program, file.draft);
  if (!draft) return;
  std::string why;
  if (held_name(file.draft))
    platform::remove_plain_file(*draft, &why);
  else
    platform::remove_abandoned(*draft);
}

// Marks the records of `intent` for which `take` holds, each only while it holds the
// image that the intent recorded; false, with a console line, when one failed. Counts
// the marked ones and the ones gone; a record that changed since is said in one
// console line and left for the pass.
template <typename Take>
bool mark_records(Program& program, const MarksIntent& intent, Take&& take, std::size_t* marked, std::size_t* gone) {
  const layouts::Layout* layout = layouts::find_layout(intent.store);
  const auto path = layout ? program.paths.host(layout->path) : std::nullopt;
  if (!path) {
    say(program, "***** {}: MARCAS DO(S) ARQUIVO(S) {} EM ARQUIVO DESCONHECIDO {} *****", kModule, names_of(intent),
        intent.store);
    return false;
  }
  records::IndexedFile file(*path, layout->attributes);
  records::Status st = file.open(records::OpenMode::kUpdate);
  for (std::size_t i = 0; st.ok() && i < intent.keys.size(); ++i) {
    if (!take(intent.keys[i])) continue;
    bool changed = false;
    const records::Status one = set_mark(file, intent.keys[i].key, FieldDesc{intent.position, 1}, intent.mark,
                                         [&] { program.runtime.busy(); }, intent.keys[i].image, intent.store, &changed);
    if (one == records::kNotFound)
      ++*gone;
    else if (one.ok() && changed)
      say(program, "{}: registro {} de {} alterado desde a exportação interrompida: não marcado, vai de novo",
          kModule, intent.keys[i].key, intent.store);
    else if (one.ok())
      ++*marked;
    else
      st = one;
  }
  if (file.is_open() && !file.close().ok() && st.ok()) st = records::kIoError;
  if (st.ok()) return true;
  say(program, "***** {}: MARCAS DO(S) ARQUIVO(S) {} NAO GRAVADAS EM {} (STATUS {}) *****", kModule, names_of(intent),
      intent.store, st.str());
  return false;
}

// What became of a file of a unit that no proof shows published.
enum class Completion { kPublished, kBroken, kFailed };

// Publishes the file `k` of `intent` from its held file, once its bytes prove to be the
// ones the intent names; when its name is taken by another file, under the next free
// hundredth, which a revised intent names first.
Completion complete_file(Program& program, MarksJournal& journal, MarksIntent& intent, std::size_t k,
                         std::string* why) {
  MarksFile& file = intent.files[k];
  const auto draft = in_outbox_folder(program, file.draft);
  std::string bytes;
  if (!draft || !platform::read_whole_file(*draft, &bytes, why) || bytes.size() != file.size ||
      crc32(bytes) != file.check || (bytes.empty() && !std::filesystem::exists(*draft)))
    return Completion::kBroken;
  for (int tries = 0; tries < kMostNames; ++tries) {
    const auto name = in_outbox_folder(program, file.name);
    if (!name) return Completion::kBroken;
    switch (platform::publish_left_draft(*draft, *name, why)) {
      case platform::DraftFile::Result::kDone: return Completion::kPublished;
      case platform::DraftFile::Result::kFailed: return Completion::kFailed;
      case platform::DraftFile::Result::kTaken: break;
    }
    // Published already (its rename was cut after a second name was made, a copy
    // stays): the held file goes.
    if (in_outbox(program.paths, file)) {
      platform::remove_plain_file(*draft, why);
      return Completion::kPublished;
    }
    // Another file holds the name: the next hundredth, named in the journal first.
    file.name = next_hundredth(file.name);
    if (file.name.empty()) break;
    if (!journal.intend(intent, why)) return Completion::kFailed;
  }
  *why = fmt::format("nenhum nome livre em {}", places::kOutboxFolder);
  return Completion::kFailed;
}

// Completes or withdraws one unit of a cut pass, as sent_marks.h says; false, with a
// console line, when the run must export nothing.
bool settle_unit(Program& program, MarksJournal& journal, MarksIntent intent) {
  std::vector<bool> shown;
  for (const MarksFile& file : intent.files) shown.push_back(file.published || in_outbox(program.paths, file));
  const std::size_t files = intent.files.size();
  if (std::none_of(shown.begin(), shown.end(), [](bool s) { return s; })) {
    for (const MarksFile& file : intent.files) remove_draft(program, file);
    if (files == 1)
      say(program, "{}: arquivo {} não publicado antes da interrupção: seus {} registro(s) de {} vão de novo", kModule,
          intent.files[0].name, intent.keys.size(), intent.store);
    else
      say(program, "{}: arquivos {} não publicados antes da interrupção: seus {} registro(s) de {} vão de novo",
          kModule, names_of(intent), intent.keys.size(), intent.store);
    return true;
  }
  // A file published: the unit is completed in its order, up to a file that cannot be.
  std::size_t completed = 0;
  std::optional<std::size_t> broken;
  for (std::size_t k = 0; k < files && !broken; ++k) {
    if (shown[k]) continue;
    std::string why;
    switch (complete_file(program, journal, intent, k, &why)) {
      case Completion::kPublished:
        shown[k] = true;
        ++completed;
        break;
      case Completion::kBroken: broken = k; break;
      case Completion::kFailed:
        say(program, "***** {}: ARQUIVO {} NAO COMPLETADO ({}): NADA EXPORTADO *****", kModule, intent.files[k].name,
            why);
        return false;
    }
  }
  std::size_t marked = 0, gone = 0;
  auto all_shown = [&](const MarksKey& key) {
    return std::all_of(shown.begin() + static_cast<std::ptrdiff_t>(key.first),
                       shown.begin() + static_cast<std::ptrdiff_t>(key.last) + 1, [](bool s) { return s; });
  };
  if (!mark_records(program, intent, all_shown, &marked, &gone)) return false;
  const std::string gone_text = gone ? fmt::format(", {} não existe(m) mais", gone) : "";
  if (broken) {
    // Only what the files prove: the records of the files not published go out again.
    std::string left;
    for (std::size_t k = 0; k < files; ++k)
      if (!shown[k]) remove_draft(program, intent.files[k]);
    for (const MarksKey& key : intent.keys)
      if (!all_shown(key)) left += " " + key.key;
    say(program,
        "***** {}: ARQUIVOS {} PUBLICADOS EM PARTE E NAO COMPLETADOS ({} AUSENTE OU DANIFICADO): {} REGISTRO(S) DE {} "
        "MARCADO(S){}; VAO DE NOVO, COM LINHAS JA PUBLICADAS:{} *****",
        kModule, names_of(intent), intent.files[*broken].draft, marked, intent.store, gone_text, left);
    return true;
  }
  if (files == 1)
    say(program, "{}: arquivo {} publicado antes da interrupção: {} registro(s) de {} marcado(s) como enviado(s){}",
        kModule, intent.files[0].name, marked, intent.store, gone_text);
  else
    say(program,
        "{}: arquivos {} publicados antes da interrupção, {} deles completado(s) agora: {} registro(s) de {} "
        "marcado(s) como enviado(s){}",
        kModule, names_of(intent), completed, marked, intent.store, gone_text);
  return true;
}

// The held files that no intent names (a pass cut before its intent) are removed.
void remove_unnamed_held_files(Program& program) {
  std::vector<std::string> removed;
  remove_held_files(program.paths, &removed);
  if (removed.empty()) return;
  std::string names;
  for (const std::string& name : removed) names += (names.empty() ? "" : ", ") + name;
  say(program, "{}: arquivo(s) retido(s) {} de uma exportação interrompida antes de sua intenção, removido(s): seus "
      "registros vão de novo", kModule, names);
}

}  // namespace

SentMarks::SentMarks(Program& program, MarksJournal& journal, records::IndexedFile& file, std::string_view store,
                     FieldDesc mark, char value, ChangedSinceRead changed)
    : program_(program),
      outbox_(program.outbox()),
      journal_(journal),
      file_(file),
      store_(store),
      mark_(mark),
      value_(value),
      changed_(changed) {
  outbox_.watch(this);
}

SentMarks::~SentMarks() { outbox_.watch(nullptr); }

OutboxWriter::Intent SentMarks::before_publish(const std::vector<OutboxWriter::UnitFile>& unit, std::string* why) {
  const auto pending = pending_.within(unit.front().first, unit.back().end);
  if (pending.empty()) return OutboxWriter::Intent::kNone;  // the unit carries nothing to mark
  MarksIntent intent;
  for (const OutboxWriter::UnitFile& f : unit) {
    std::string bytes;
    if (!platform::read_whole_file(f.bytes, &bytes, why)) return OutboxWriter::Intent::kFailed;
    intent.files.push_back({f.held, f.name, bytes.size(), crc32(bytes)});
  }
  // The file of the unit that holds the line after the point `at`.
  auto file_of = [&](std::uint64_t at) {
    std::size_t k = 0;
    while (k + 1 < unit.size() && unit[k].end <= at) ++k;
    return k;
  };
  for (const auto& p : pending) intent.keys.push_back({p.key.key, file_of(p.first), file_of(p.last - 1), p.key.image});
  intent.store = store_;
  intent.position = mark_.pos;
  intent.mark = value_;
  // A journal removed under the pass is put back first, with every entry the pass made:
  // a cut of the run then finds this unit's intent where the next pass looks.
  bool remade = false;
  if (!journal_.keep_name(&remade, why)) {
    *why = fmt::format("{} não refeito: {}", places::kMarksJournal, *why);
    return OutboxWriter::Intent::kFailed;
  }
  if (remade)
    program_.runtime.diagnostic_line(cp1252(fmt::format(
        "{}: diário {} removido durante a exportação: refeito com o que ele tinha", kModule, places::kMarksJournal)));
  if (journal_.intend(intent, why)) return OutboxWriter::Intent::kMade;
  *why = fmt::format("{} não gravado: {}", places::kMarksJournal, *why);
  return OutboxWriter::Intent::kFailed;
}

void SentMarks::published(std::string_view name) {
  std::string why;
  if (journal_.published(name, &why)) return;
  // The marks are still set now; a cut before they are durable leaves the file's
  // publish to be proved by the file itself.
  failed_ = true;
  say(program_, "***** {}: {} NAO GRAVADO ({}): PUBLICACAO DE {} *****", kModule, places::kMarksJournal, why, name);
}

std::vector<std::pair<std::string, records::Status>> SentMarks::mark_published() {
  std::vector<std::pair<std::string, records::Status>> failures;
  pending_.mark_published(outbox_, [&](const Exported& exported) {
    // A record whose identity the store system changed since the pass read it: marked
    // all the same, or left with its mark as it is to go with the next pass, as the
    // pass chose.
    bool changed = false;
    const std::optional<std::uint32_t> image =
        changed_ == ChangedSinceRead::kLeft ? std::optional<std::uint32_t>(exported.image) : std::nullopt;
    const records::Status st =
        set_mark(file_, exported.key, mark_, value_, [this] { program_.runtime.busy(); }, image, store_, &changed);
    if (st.ok())
      marked_ += changed ? 0 : 1;
    else if (!(st == records::kNotFound))
      failures.emplace_back(exported.key, st);
  });
  if (!failures.empty()) failed_ = true;
  return failures;
}

records::Status SentMarks::finish() {
  mark_published();
  pending_.drop();
  const records::Status committed = program_.runtime.flush_point();
  std::string why;
  if (unfinished_)
    say(program_, "{}: arquivos publicados em parte nesta rodada: a próxima exportação os completa", kModule);
  else if (committed.ok() && !failed_ && !journal_.empty(&why))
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
  if (content.any) {
    if (content.torn_bytes > 0)
      say(program, "{}: diário {}: último registro cortado por uma interrupção, desconsiderado", kModule,
          places::kMarksJournal);
    if (content.damaged > 0)
      say(program, "{}: diário {}: {} registro(s) danificado(s), desconsiderado(s): seus registros podem ir de novo",
          kModule, places::kMarksJournal, content.damaged);
    for (const MarksIntent& intent : content.intents)
      if (!settle_unit(program, journal, intent)) return false;
    if (const records::Status st = program.runtime.flush_point(); !st.ok()) {
      say(program, "***** {}: MARCAS DA RODADA INTERROMPIDA NAO GRAVADAS (STATUS {}): NADA EXPORTADO *****", kModule,
          st.str());
      return false;
    }
    if (!journal.empty(&why)) {
      say(program, "***** {}: {} NAO ESVAZIADO ({}): NADA EXPORTADO *****", kModule, places::kMarksJournal, why);
      return false;
    }
  }
  remove_unnamed_held_files(program);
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
