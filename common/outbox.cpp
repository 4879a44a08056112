#include "common/outbox.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "common/text.h"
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

// Whether `name` is one that a writer gives: a date and time (16 digits), then ".txt" or
// ".tmp" in any case; a name of another case still stands for the same file to the
// store's programs.
bool writer_name(std::string_view name) {
  if (name.size() != 20 || !all_digits(name.substr(0, 16)) || name[16] != '.') return false;
  const std::string extension = lower_ascii(name.substr(17));
  return extension == "txt" || extension == "tmp";
}

}  // namespace

OutboxWriter::OutboxWriter(platform::Clock& clock, const platform::Paths& paths) : clock_(clock), paths_(paths) {}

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

std::string OutboxWriter::host_name(std::string_view extension) const {
  return fmt::format("{}{}{}", date_.view(), hora_arq_.view(), extension);
}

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
  return (find_folder() && open_file()) || failed(why);
}

// The pass reads its folder once: the names that a file of its own could meet are kept
// (in lower case), and the drafts that writers now gone left behind are removed, their
// names kept as taken all the same. A draft that a live writer holds, in this program
// or another, stays.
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
    if (!writer_name(name)) continue;
    if (name.ends_with(".tmp")) platform::remove_abandoned(folder_ / name);
    taken_.insert(lower_ascii(name));
  }
  return true;
}

bool OutboxWriter::taken(std::string_view extension) const { return taken_.contains(host_name(extension)); }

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
  if (!all_digits(date_.view())) return fail(fmt::format("Data do arquivo de sincronização inválida: {}", date_.view()));
  // Names of the writer's own making: no search of the folder, which the pass has read.
  // A name taken since by another program is met by the exclusive create here, or by
  // the publish's rename, which never replaces a file.
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (!take_fresh_time()) return fail("Relógio não lido: arquivo de sincronização não aberto");
    if (taken(".txt") || taken(".tmp")) continue;  // never empty a file that exists: take the next hundredth
    std::string why;
    switch (draft_.create(folder_ / host_name(".tmp"), kFileMode, &why)) {
      case platform::DraftFile::Result::kDone: return true;
      case platform::DraftFile::Result::kTaken: continue;  // another writer's file of the same hundredth
      case platform::DraftFile::Result::kFailed:
        return fail(fmt::format("Erro na abertura do arquivo {}: {}", file_name(), why));
    }
  }
  return fail(fmt::format("Nenhum nome livre para arquivo de sincronização em {}", places::kOutboxFolder));
}

bool OutboxWriter::write_line(Record& area, std::string* why) { return put_line(area) || failed(why); }

bool OutboxWriter::put_line(Record& area) {
  if (failed_) return false;
  if (!draft_.is_open()) return fail("Nenhum arquivo de sincronização aberto");
  if (lines_in_file_ > kLinesPerFile - 1 && !(publish() && open_file())) return false;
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
  ++lines_written_;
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

// Puts the current file on disk and shows it in the outbox under its name.
bool OutboxWriter::publish() {
  std::string why;
  if (!draft_.sync(&why)) return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
  // The store files' changes made so far are made durable before the file shows.
  if (const records::Status st = records::flush_point(); !st.ok())
    return fail(fmt::format("Erro na gravação dos arquivos de dados (STATUS {}): arquivo {} não gravado", st.str(),
                            file_name()));
  // The moment of publishing: the file shows under its final name.
  for (int tries = 0;; ++tries) {
    auto published = platform::DraftFile::Result::kTaken;
    if (!taken(".txt")) {
      if (watch_ && !watch_->before_publish(host_name(".txt"), draft_.temp(), &why))
        return fail(fmt::format("Arquivo {} não gravado: {}", file_name(), why));
      published = draft_.publish(folder_ / host_name(".txt"), &why);
    }
    if (published == platform::DraftFile::Result::kDone) break;
    if (published == platform::DraftFile::Result::kFailed)
      return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
    if (tries >= kMaxTries)
      return fail(fmt::format("Nenhum nome livre para arquivo de sincronização em {}", places::kOutboxFolder));
    // The name was taken since the file was opened: the next hundredth names it.
    if (!take_fresh_time()) return fail("Relógio não lido: arquivo de sincronização não gravado");
  }
  taken_.insert(host_name(".txt"));
  lines_published_ += static_cast<std::uint64_t>(lines_in_file_);
  if (watch_) watch_->published(host_name(".txt"));
  return true;
}

bool OutboxWriter::keep_together(int lines, std::string* why) {
  if (failed_) return failed(why);
  if (lines_in_file_ == 0 || lines_in_file_ + lines <= kLinesPerFile) return true;
  return (publish() && open_file()) || failed(why);
}

// Drops the file being written and makes the pass fail.
bool OutboxWriter::fail(std::string message) {
  draft_.discard();
  failed_ = true;
  error_ = cp1252(message);
  return false;
}

}  // namespace qir
