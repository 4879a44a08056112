#include "common/outbox.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "platform/durable_file.h"
#include "platform/file_publish.h"
#include "platform/file_removal.h"
#include "platform/folders.h"
#include "platform/records/indexed_file.h"

namespace qir {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxTries = 1000;  // failed clock reads, or taken names, before giving up
constexpr int kFileMode = 0666;  // less the umask, as every file the programs make
constexpr std::size_t kLinePrefix = 5;  // "L001="
constexpr std::size_t kLineField = kLinePrefix + OutboxWriter::kRecordReach;  // the prefix and the record: 1000
constexpr std::size_t kLineMax = kLineField - 1;  // a line without "&" stops after 999 characters

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr std::string_view kDraftExtension = ".tmp", kPublishedExtension = ".txt";

// Whether `name` is a writer's date and time (16 digits), then `extension` in any case;
// a name of another case still stands for the same file to the store's programs.
bool writer_name(std::string_view name, std::string_view extension) {
  return name.size() == 20 && all_digits(name.substr(0, 16)) && lower_ascii(name.substr(16)) == extension;
}

}  // namespace

OutboxWriter::OutboxWriter(platform::Clock& clock, const platform::Paths& paths) : clock_(clock), paths_(paths) {}

bool held_name(std::string_view name) { return writer_name(name, kHeldExtension); }

std::string next_hundredth(std::string_view name) {
  if (name.size() != 20 || !all_digits(name.substr(0, 16))) return "";
  std::string next(name);
  // The time HHMMSScc at 8..15: each pair carries into the one before it.
  constexpr int kLimits[] = {24, 60, 60, 100};
  for (int pair = 3; pair >= 0; --pair) {
    const std::size_t at = 8 + 2 * static_cast<std::size_t>(pair);
    const int value = (next[at] - '0') * 10 + (next[at + 1] - '0') + 1;
    if (value < kLimits[pair]) {
      next[at] = static_cast<char>('0' + value / 10);
      next[at + 1] = static_cast<char>('0' + value % 10);
      return next;
    }
    next[at] = next[at + 1] = '0';
  }
  return "";
}

void remove_held_files(const platform::Paths& paths, std::vector<std::string>* removed) {
  removed->clear();
  const auto folder = paths.host(places::kOutboxFolder);
  std::vector<std::string> names;
  std::string why;
  if (!folder || !platform::folder_names(*folder, &names, &why)) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (held_name(name) && platform::remove_plain_file(*folder / name, &why)) removed->push_back(name);
}

OutboxWriter::~OutboxWriter() {
  if (draft_.is_open()) publish();
}

bool OutboxWriter::take_date_from_clock() {
  std::string yymmdd;
  if (!clock_.read_date(yymmdd)) return false;
  date_.set("20" + yymmdd);  // YYMMDD + 20000000
  return true;
}

std::string OutboxWriter::windows_name(std::string_view extension) const {
  return fmt::format("{}{}{}{}", places::kOutboxFolder, date_.view(), hora_arq_.view(), extension);
}

std::string OutboxWriter::file_name() const { return windows_name(".txt"); }

std::string OutboxWriter::stamp() const { return fmt::format("{}{}", date_.view(), hora_arq_.view()); }

std::string OutboxWriter::host_name(std::string_view extension) const { return stamp() + std::string(extension); }

bool OutboxWriter::open(std::string* why) {
  if (draft_.is_open()) publish();
  // The pass starts at a flush point, so that the one before each publish reports only
  // what was lost during the pass. A group lost before it is not the pass's: the job
  // that made it met it as status "30" of the file that held it.
  records::flush_point();
  failed_ = false;
  error_.clear();
  lines_written_ = 0;
  lines_published_ = 0;
  record_start_ = 0;
  in_record_ = false;
  held_.clear();
  return (find_folder() && open_file()) || failed(why);
}

// The pass reads its folder once: the names that a file of its own could meet are kept
// (in lower case), and the drafts that writers now gone left behind are removed, their
// names kept as taken all the same. A draft that a live writer holds, in this program
// or another, stays, and so does a held file (only the settle of a cut pass's marks
// removes one: sales/sent_marks.h).
bool OutboxWriter::find_folder() {
  const auto folder = paths_.host(places::kOutboxFolder);
  if (!folder) return fail(fmt::format("Pasta {} fora da raiz", places::kOutboxFolder));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(fmt::format("Pasta {} não criada: {}", places::kOutboxFolder, ec.message()));
  folder_ = *folder;
  std::vector<std::string> names;
  if (std::string why; !platform::folder_names(folder_, &names, &why))
    return fail(fmt::format("Pasta {} não lida: {}", places::kOutboxFolder, why));
  taken_.clear();
  for (const std::string& name : names) {
    if (writer_name(name, kDraftExtension)) platform::remove_abandoned(folder_ / name);
    for (const std::string_view extension : {kDraftExtension, kPublishedExtension, kHeldExtension})
      if (writer_name(name, extension)) taken_.insert(lower_ascii(name));
  }
  return true;
}

bool OutboxWriter::taken(std::string_view stamp, std::string_view extension) const {
  return taken_.contains(fmt::format("{}{}", stamp, extension));
}

bool OutboxWriter::take_free_time(bool* clock_failed) {
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (!take_fresh_time()) {
      *clock_failed = true;
      return false;
    }
    // Never a name that a file of the folder has: a file that exists is never emptied.
    const std::string now = stamp();
    if (!taken(now, kPublishedExtension) && !taken(now, kDraftExtension) && !taken(now, kHeldExtension)) return true;
  }
  *clock_failed = false;
  return false;
}

bool OutboxWriter::no_free_time(bool clock_failed, std::string_view what) {
  if (clock_failed) return fail(fmt::format("Relógio não lido: arquivo de sincronização não {}", what));
  return fail(fmt::format("Nenhum nome livre para arquivo de sincronização em {}", places::kOutboxFolder));
}

// Reads the clock until it shows another time than the file opened before (W-HORA-ANT);
// on a virtual clock each wait moves it on by one hundredth.
bool OutboxWriter::take_fresh_time() {
  int failed_reads = 0;
  for (;;) {
    if (auto reading = clock_.read()) {
      hora_arq_.set(reading->hhmmsscc());
    } else if (++failed_reads > kMaxTries) {
      return false;  // a failed read leaves W-HORA-ARQ as it was
    }
    if (hora_arq_ == hora_ant_) {
      if (clock_.is_virtual())
        clock_.wait(std::chrono::milliseconds(10));
      else
        std::this_thread::yield();
      continue;
    }
    hora_ant_ = hora_arq_;
    return true;
  }
}

bool OutboxWriter::open_file() {
  lines_in_file_ = 0;
  file_start_ = lines_written_;
  if (!all_digits(date_.view())) return fail(fmt::format("Data do arquivo de sincronização inválida: {}", date_.view()));
  // Names of the writer's own making: no search of the folder, which the pass has read.
  // A name taken since by another program is met by the exclusive create here, or by
  // the publish's rename, which never replaces a file.
  for (int tries = 0; tries < kMaxTries; ++tries) {
    bool clock_failed = false;
    if (!take_free_time(&clock_failed)) return no_free_time(clock_failed, "aberto");
    std::string why;
    switch (draft_.create(folder_ / host_name(kDraftExtension), kFileMode, &why)) {
      case platform::DraftFile::Result::kDone: return true;
      case platform::DraftFile::Result::kTaken: continue;  // another writer's file of the same hundredth
      case platform::DraftFile::Result::kFailed:
        return fail(fmt::format("Erro na abertura do arquivo {}: {}", file_name(), why));
    }
  }
  return no_free_time(false, "aberto");
}

bool OutboxWriter::write_line(Record& area, std::string* why, RecordGoesOn goes_on) {
  return put_line(area, goes_on) || failed(why);
}

bool OutboxWriter::put_line(Record& area, RecordGoesOn goes_on) {
  if (failed_) return false;
  if (!draft_.is_open()) return fail("Nenhum arquivo de sincronização aberto");
  if (lines_in_file_ > kLinesPerFile - 1) {
    // A full file ends its unit when its last line ended a record; else it waits for
    // the file that holds the rest of the record.
    if (!((in_record_ ? hold_file() : publish()) && open_file())) return false;
  }
  ++lines_in_file_;

  // Every ";", "'", "<", ">" and double quote becomes a blank, in one pass over the area.
  for (char& c : area.span())
    if (c == ';' || c == '\'' || c == '<' || c == '>' || c == '"') c = ' ';

  char line[kLineField];
  fmt::format_to(line, "L{:03}=", lines_in_file_);
  std::memcpy(line + kLinePrefix, area.data(), kRecordReach);
  const void* amp = std::memchr(line, '&', kLineMax);
  const std::size_t length = amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - line) + 1 : kLineMax;
  if (std::string why; !draft_.write(std::string_view(line, length), &why))
    return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
  if (!in_record_) record_start_ = lines_written_;
  ++lines_written_;
  in_record_ = goes_on == RecordGoesOn::kYes;
  return true;
}

bool OutboxWriter::close(std::string* why) {
  if (!draft_.is_open()) return !failed_ || failed(why);
  return publish() || failed(why);
}

bool OutboxWriter::failed(std::string* why) const {
  *why = error_;
  return false;
}

std::string OutboxWriter::windows_path(std::string_view stamp) const {
  return fmt::format("{}{}{}", places::kOutboxFolder, stamp, kPublishedExtension);
}

// The full current file goes on disk and waits under its held name, let go: no
// removal of abandoned drafts takes it, and the writer holds no file open for it.
bool OutboxWriter::hold_file() {
  std::string why;
  const Part part{host_name(kHeldExtension), stamp(), lines_in_file_, file_start_};
  if (!draft_.sync(&why) || !draft_.move_to(folder_ / part.held, &why))
    return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
  draft_.let_go();
  held_.push_back(part);
  return true;
}

std::vector<OutboxWriter::UnitFile> OutboxWriter::unit_files(bool current_held) const {
  std::vector<UnitFile> files;
  for (const Part& part : held_) {
    const bool current = &part == &held_.back();
    files.push_back({current && !current_held ? draft_.temp() : folder_ / part.held, part.held,
                     part.stamp + std::string(kPublishedExtension), part.first,
                     part.first + static_cast<std::uint64_t>(part.lines)});
  }
  return files;
}

// Puts the current file on disk and publishes its unit: the files held back, then it.
// The current file joins held_ for the publish (under its draft name until it waits
// under its held name too).
bool OutboxWriter::publish() {
  std::string why;
  if (!draft_.sync(&why)) return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
  // The store files' changes made so far are made durable before a file shows.
  if (const records::Status st = records::flush_point(); !st.ok())
    return fail(fmt::format("Erro na gravação dos arquivos de dados (STATUS {}): arquivo {} não gravado", st.str(),
                            file_name()));
  held_.push_back({host_name(kHeldExtension), stamp(), lines_in_file_, file_start_});
  const Intent intent = watch_ ? watch_->before_publish(unit_files(false), &why) : Intent::kNone;
  if (intent == Intent::kFailed)
    return fail(fmt::format("Arquivo {} não gravado: {}", windows_path(held_.front().stamp), why));
  const bool intended = intent == Intent::kMade;
  // The files of an intent all wait under their held names, durably when more than one
  // do, before the first shows: so any of them that a cut leaves unpublished is there
  // to be completed by the next pass.
  const bool held = intended || held_.size() > 1;
  if (held) {
    if (!draft_.move_to(folder_ / held_.back().held, &why))
      return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
    draft_.let_go();
    if (held_.size() > 1 && !platform::sync_folder(folder_))
      return fail(fmt::format("Erro na gravação do arquivo {}: {}", windows_path(held_.front().stamp),
                              std::strerror(errno)));
  }
  for (std::size_t k = 0; k < held_.size(); ++k)
    if (!show(k, held, intended)) return false;
  lines_published_ = held_.back().first + static_cast<std::uint64_t>(held_.back().lines);
  held_.clear();
  return true;
}

// The moment of publishing file `k` of the unit: it shows under its name.
bool OutboxWriter::show(std::size_t k, bool held, bool intended) {
  std::string why;
  for (int tries = 0;; ++tries) {
    const fs::path name = folder_ / (held_[k].stamp + std::string(kPublishedExtension));
    const auto shown = held ? platform::publish_left_draft(folder_ / held_[k].held, name, &why)
                            : draft_.publish(name, &why);
    if (shown == platform::DraftFile::Result::kDone) break;
    if (shown == platform::DraftFile::Result::kFailed)
      return stop_unit(k, intended, fmt::format("Erro na gravação do arquivo {}: {}", windows_path(held_[k].stamp), why));
    if (tries >= kMaxTries) return stop_unit(k, intended, fmt::format("Nenhum nome livre para arquivo de sincronização em {}", places::kOutboxFolder));
    // The name was taken since the file was opened: this file and the ones after it take
    // the next hundredths (so the unit keeps its order), and the intent names them.
    for (std::size_t j = k; j < held_.size(); ++j) {
      bool clock_failed = false;
      if (!take_free_time(&clock_failed))
        return stop_unit(k, intended, clock_failed ? "Relógio não lido: arquivo de sincronização não gravado"
                                                   : fmt::format("Nenhum nome livre para arquivo de sincronização em {}", places::kOutboxFolder));
      held_[j].stamp = stamp();
    }
    if (watch_ && watch_->before_publish(unit_files(held), &why) == Intent::kFailed)
      return stop_unit(k, intended, fmt::format("Arquivo {} não gravado: {}", windows_path(held_[k].stamp), why));
  }
  const std::string name = held_[k].stamp + std::string(kPublishedExtension);
  taken_.insert(name);
  if (intended) watch_->published(name);
  return true;
}

// The publish of the unit stopped at its file `k`. When no file of the unit may show,
// the unit is dropped; else the files not shown stay under their held names, for the
// next pass to complete as its intent says.
bool OutboxWriter::stop_unit(std::size_t k, bool intended, std::string message) {
  std::error_code ec;
  const bool none_shown = k == 0 && !fs::exists(folder_ / (held_[0].stamp + std::string(kPublishedExtension)), ec);
  if (!none_shown && intended) {
    watch_->left_unfinished();
    held_.clear();
  } else {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return fail(std::move(message));
}

// Drops the file being written and the files held back with it, and makes the pass fail.
bool OutboxWriter::fail(std::string message) {
  draft_.discard();
  for (const Part& part : held_) {
    std::string why;
    platform::remove_plain_file(folder_ / part.held, &why);
  }
  held_.clear();
  failed_ = true;
  error_ = cp1252(message);
  return false;
}

}  // namespace qir
