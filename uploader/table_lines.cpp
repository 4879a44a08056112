#include "uploader/table_lines.h"

#include <array>
#include <span>
#include <string>

#include "common/outbox_record.h"
#include "layouts/code_tables.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"

namespace qir::uploader {
namespace {

namespace ct = layouts::code_tables;
namespace cfo = layouts::tabecfo;
namespace ncm = layouts::tabencm;

// One table of the step: its file, the tag of its lines and the fields they carry.
struct TableLine {
  StoreFile file;
  std::string_view tag;
  std::span<const FieldDesc> fields;
};

constexpr FieldDesc kCodeTableFields[] = {ct::kTabCodigo, ct::kTabDescricao};
constexpr FieldDesc kCfopFields[] = {cfo::kCfoCodigo, cfo::kCfoCompl,  cfo::kCfoDescricao, cfo::kCfoFlag1, cfo::kCfoFlag2,
                                     cfo::kCfoFlag3,  cfo::kCfoFlag4,  cfo::kCfoValor1,    cfo::kCfoValor2, cfo::kCfoValor3};
constexpr FieldDesc kNcmFields[] = {ncm::kNcmCodigo, ncm::kNcmEx,     ncm::kNcmDescricao, ncm::kNcmValor1,
                                    ncm::kNcmValor2, ncm::kNcmValor3, ncm::kNcmValor4,    ncm::kNcmValor5};
// The fields of a state entry in the ESTANCM line, after the NCM key: not in the
// order of their places in the entry.
constexpr FieldDesc kStateFields[] = {ncm::kNcmUf,      ncm::kNcmUfval3, ncm::kNcmUfval1, ncm::kNcmUfval2,
                                      ncm::kNcmUfval4,  ncm::kNcmPercred, ncm::kNcmUfflag};

constexpr std::array<TableLine, 8> kTables = {{
    {StoreFile::kTabemar, "TABEMAR", kCodeTableFields},
    {StoreFile::kTabegru, "TABEGRU", kCodeTableFields},
    {StoreFile::kTabecla, "TABECLA", kCodeTableFields},
    {StoreFile::kTabeccu, "TABECCU", kCodeTableFields},
    {StoreFile::kTaberam, "TABERAM", kCodeTableFields},
    {StoreFile::kTabezon, "TABEZON", kCodeTableFields},
    {StoreFile::kTabecfo, "TABECFO", kCfopFields},
    {StoreFile::kTabencm, "TABENCM", kNcmFields},
}};

// The ESTANCM lines of the NCM record `record`, one per filled state entry.
bool write_state_lines(ExportContext& ctx, std::string_view record) {
  for (std::size_t n = 1; n <= ncm::kNcmEstados.count; ++n) {
    if (ncm::kNcmEstados.field(n, ncm::kNcmUf).in(record) == "  ") continue;  // a free entry
    OutboxRecord line(ctx.area, "ESTANCM");
    line.field(ncm::kNcmCodigo.in(record)).field(ncm::kNcmEx.in(record));
    for (const FieldDesc& f : kStateFields) line.field(ncm::kNcmEstados.field(n, f).in(record));
    line.end();
    if (!ctx.write_line()) return false;
  }
  return true;
}

// The lines of one table. False when the outbox could not be written.
bool write_table(ExportContext& ctx, const TableLine& table) {
  const layouts::Layout& layout = ExportFiles::layout(table.file);
  std::string area(layout.attributes.record_length, ' ');  // the prime key blank: from the first record
  bool written = true;
  walk(ctx, table.file, area, 0, Lock::kRelease, [&](std::string& record) {
    separator_edit(record);
    OutboxRecord line(ctx.area, table.tag);
    line.fields(record, table.fields).end();
    written = ctx.write_line() && (table.file != StoreFile::kTabencm || write_state_lines(ctx, record));
    return written;
  });
  return written;
}

}  // namespace

bool export_tables(ExportContext& ctx) {
  ctx.log(" -> TABELAS");
  for (const TableLine& table : kTables)
    if (!write_table(ctx, table)) return false;
  ctx.log(" -> Tabelas atualizadas !!!");
  return true;
}

}  // namespace qir::uploader
