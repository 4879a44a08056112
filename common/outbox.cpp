#include "common/outbox.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "common/text.h"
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

bool name_taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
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
  return open_file() || failed(why);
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
  if (!all_digits(date_.view())) return fail(fmt::format("Data do arquivo de sincronização inválida: {}", date_.view()));
  const auto folder = paths_.host(places::kOutboxFolder);
  if (!folder) return fail(fmt::format("Pasta {} fora da raiz", places::kOutboxFolder));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(fmt::format("Pasta {} não criada: {}", places::kOutboxFolder, ec.message()));

  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (!take_fresh_time()) return fail("Relógio não lido: arquivo de sincronização não aberto");
    const auto final_path = paths_.host(windows_name(".txt"));
    const auto temp_path = paths_.host(windows_name(".tmp"));
    if (!final_path || !temp_path) return fail(fmt::format("Arquivo {} fora da raiz", file_name()));
    if (name_taken(*final_path)) continue;  // never empty a file that exists: take the next hundredth
    std::string why;
    switch (draft_.create(*temp_path, kFileMode, &why)) {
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
    const auto final_path = paths_.host(windows_name(".txt"));
    if (!final_path) return fail(fmt::format("Arquivo {} fora da raiz", file_name()));
    const auto published = draft_.publish(*final_path, &why);
    if (published == platform::DraftFile::Result::kDone) break;
    if (published == platform::DraftFile::Result::kFailed || tries >= kMaxTries)
      return fail(fmt::format("Erro na gravação do arquivo {}: {}", file_name(), why));
    // The name was taken since the file was opened: the next hundredth names it.
    if (!take_fresh_time()) return fail("Relógio não lido: arquivo de sincronização não gravado");
  }
  lines_published_ += static_cast<std::uint64_t>(lines_in_file_);
  return true;
}

// Drops the file being written and makes the pass fail.
bool OutboxWriter::fail(std::string message) {
  draft_.discard();
  failed_ = true;
  error_ = cp1252(message);
  return false;
}

}  // namespace qir
