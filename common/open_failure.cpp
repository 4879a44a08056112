/*
 * Turns the reason a store file failed to open into one Portuguese diagnostic line, encoded as
 * Windows-1252, and gathers such lines for a failed open check. reason picks the wording by the
 * problem's kind, open_failure_line frames it with the path and status, and OpenFailures::add
 * appends it, letting only the first missing-folder failure through until clear() resets that
 * state.
 */
#include "common/open_failure.h"

#include <fmt/format.h>

#include "common/text.h"
#include "platform/records/record_format.h"

namespace qir {

using Kind = records::OpenProblem::Kind;

namespace {

// The folder part of a Windows path, its last backslash included.
std::string_view folder_of(std::string_view windows_path) {
  const std::size_t slash = windows_path.rfind('\\');
  // A path without any backslash gives an empty folder; "\X\PRODUTO.VNL" gives "\X\".
  return slash == std::string_view::npos ? std::string_view() : windows_path.substr(0, slash + 1);
}

std::string reason(std::string_view path, const records::OpenProblem& why) {
  switch (why.kind) {
    // kNone shares the wording of a missing file.
    case Kind::kNone:
    case Kind::kMissing: return "inexistente";
    case Kind::kFolderMissing:
      return fmt::format("inexistente: a pasta {} não existe na raiz (raiz vazia ou errada?)", folder_of(path));
    case Kind::kNotRecordFile: return "não é um arquivo de registros";
    case Kind::kOtherFormat:
      return fmt::format(
          "no formato de registros {}, e esta versão lê o formato {}: converta-o com vnl dump --hex da versão que o "
          "gravou, mova-o para outra pasta, depois vnl create e vnl put --hex (docs/operating.md, Upgrading from "
          "record format 1)",
          why.format, records::kRecordFormat);
    case Kind::kOtherAttributes: return "com outros atributos (tamanho do registro ou chaves)";
    case Kind::kShort:
      return fmt::format("danificado: tem {} bytes e sua última página usada termina no byte {} (cortado)", why.size,
                         why.needed);
    case Kind::kDamaged: return "danificado: páginas ilegíveis";
    case Kind::kZeroedHead: return "danificado: seu cabeçalho está zerado";
    case Kind::kDiskFull: return "não aberto: disco cheio";
    case Kind::kRefused: {
      // An empty detail falls back to a generic refusal by the system.
      const std::string reason = why.detail.empty() ? "recusado pelo sistema" : why.detail;
      return why.lock_file.empty() ? fmt::format("não aberto: {}", reason)
                                   : fmt::format("não aberto: seu arquivo de travas {}: {}", why.lock_file, reason);
    }
    case Kind::kNotRegular:
      // With a lock file named, the prefix ends in a blank so the shared wording follows it
      // directly.
      return fmt::format("{}não é um arquivo comum (uma pasta, um pipe, um dispositivo ou um socket)",
                         why.lock_file.empty() ? "" : fmt::format("não aberto: seu arquivo de travas {} ", why.lock_file));
  }
  // Reached for a kind value that no case above returns.
  return "não aberto";
}

}  // namespace

std::string open_failure_line(std::string_view windows_path, records::Status status,
                              const records::OpenProblem& why) {
  return cp1252(fmt::format("Arquivo {} {} (status {}) !!!", windows_path, reason(windows_path, why), status.str()));
}

void OpenFailures::add(std::string_view windows_path, records::Status status, const records::OpenProblem& why) {
  if (why.kind == Kind::kFolderMissing) {
    // Later missing-folder failures are dropped until clear() resets this flag.
    if (folder_said_) return;
    folder_said_ = true;
  }
  lines_.push_back(open_failure_line(windows_path, status, why));
}

}  // namespace qir
