/*
 * Writes one outbox line per customer or supplier record, both through one routine driven by a
 * PersonLine table that names the file, tag, log text and field lists. For each record that walk
 * hands over, the separator edit runs first. The line then gets the fields before, the four text
 * fields joined by blanks, and the fields after. Last comes the stored date rearranged by
 * iso_date, appended with no separator after the last flag. The walk stops at the first failed
 * write, and that failure becomes the return value.
 */
#include "uploader/person_lines.h"

#include <array>
#include <span>

#include "common/outbox_record.h"
#include "layouts/cliente.h"
#include "layouts/fornece.h"

namespace qir::uploader {
namespace {

namespace cli = layouts::cliente;
namespace frn = layouts::fornece;

// The shape of one file's line: the fields before the joined text, the four text lines
// it joins, the fields after it (the last one a flag) and the date behind that flag.
struct PersonLine {
  StoreFile file;
  std::string_view tag;
  std::string_view log_text;
  // Copied in this order, each as a field of its own.
  std::span<const FieldDesc> before;
  std::array<FieldDesc, 4> texts;
  std::span<const FieldDesc> after;
  // Read after the separator edit and appended directly to the last field of after, with no bar
  // between them.
  FieldDesc date;
};

// Listed in the line's field order. Customers carry a second address block that suppliers lack.
constexpr FieldDesc kCustomerBefore[] = {
    cli::kCliCodigo,    cli::kCliTipopessoa, cli::kCliCnpj,    cli::kCliCpf,    cli::kCliOutrodoc, cli::kCliTexto1,
    cli::kCliNome,      cli::kCliEndereco,   cli::kCliNumero,  cli::kCliCompl,  cli::kCliBairro,   cli::kCliCidade,
    cli::kCliUf,        cli::kCliCep,        cli::kCliCodmun,  cli::kCliTexto6, cli::kCliValor1,   cli::kCliEndereco2,
    cli::kCliNumero2,   cli::kCliCompl2,     cli::kCliBairro2, cli::kCliCidade2, cli::kCliUf2,     cli::kCliCep2,
    cli::kCliCodmun2,   cli::kCliTexto8,     cli::kCliTexto2,  cli::kCliTexto3, cli::kCliTexto4,   cli::kCliTexto5,
    cli::kCliTexto7,
};
constexpr FieldDesc kCustomerAfter[] = {cli::kCliCodtab1, cli::kCliCodtab2, cli::kCliFlag1,
                                        cli::kCliFlag2,   cli::kCliFlag3,   cli::kCliFlag4};

constexpr FieldDesc kSupplierBefore[] = {
    frn::kForCodigo, frn::kForTipopessoa, frn::kForCnpj,   frn::kForCpf,    frn::kForOutrodoc, frn::kForTexto1,
    frn::kForNome,   frn::kForEndereco,   frn::kForNumero, frn::kForCompl,  frn::kForBairro,   frn::kForCidade,
    frn::kForUf,     frn::kForCep,        frn::kForCodmun, frn::kForTexto6, frn::kForValor1,   frn::kForTexto2,
    frn::kForTexto3, frn::kForTexto4,     frn::kForTexto5, frn::kForTexto7,
};
constexpr FieldDesc kSupplierAfter[] = {frn::kForCodtab1, frn::kForCodtab2, frn::kForFlag1, frn::kForFlag2,
                                        frn::kForFlag3};

const PersonLine kCustomers{StoreFile::kCliente,
                            "CLIENTE",
                            " -> CLIENTES",
                            kCustomerBefore,
                            {cli::kCliObs1, cli::kCliObs2, cli::kCliObs3, cli::kCliObs4},
                            kCustomerAfter,
                            cli::kCliData};
const PersonLine kSuppliers{StoreFile::kFornece,
                            "FORNECE",
                            " -> FORNECEDORES",
                            kSupplierBefore,
                            {frn::kForObs1, frn::kForObs2, frn::kForObs3, frn::kForObs4},
                            kSupplierAfter,
                            frn::kForData};

// The separator goes before every field but the first, so four fields give three blanks: with
// 50-character fields, 4 × 50 + 3 = 203 characters.
std::string joined_text(std::string_view record, const std::array<FieldDesc, 4>& texts) {
  std::string joined;
  for (const FieldDesc& f : texts) {
    if (!joined.empty()) joined += ' ';
    joined += f.in(record);
  }
  return joined;
}

bool export_people(ExportContext& ctx, const PersonLine& shape) {
  ctx.log(shape.log_text);
  std::string area(ExportFiles::layout(shape.file).attributes.record_length, ' ');  // the code blank: from the first
  // Stays true when the file has no records, so an empty file counts as written.
  bool written = true;
  walk(ctx, shape.file, area, 0, Lock::kRelease, [&](std::string& record) {
    // The edit runs before any field is read, so the joined text and the date also see edited
    // characters.
    separator_edit(record);
    OutboxRecord line(ctx.area, shape.tag);
    line.fields(record, shape.before).field(joined_text(record, shape.texts)).fields(record, shape.after);
    line.append(iso_date(shape.date.in(std::string_view(record)))).end();
    written = ctx.write_line();
    // Returning false stops the walk, and written carries that failure out to the caller.
    return written;
  });
  return written;
}

}  // namespace

std::string iso_date(std::string_view d) {
  // Takes the characters by position with no check: "12345678" gives "5678-34-12" and "00000000"
  // gives "0000-00-00". The view needs at least 8 characters.
  return std::string(d.substr(4, 4)) + "-" + std::string(d.substr(2, 2)) + "-" + std::string(d.substr(0, 2));
}

bool export_customers(ExportContext& ctx) { return export_people(ctx, kCustomers); }

bool export_suppliers(ExportContext& ctx) { return export_people(ctx, kSuppliers); }

}  // namespace qir::uploader
