/*
 * Serves the two e-invoice windows from the NOTAFIS header whose key LK-CHAVE-NFE holds.
 * issue_invoice chooses by the einvoice setting and W-AMBIENTE, and only the fake test path goes
 * on to authorise_in_test. That function reads the header for update through
 * read_requested_header, fills its access key and protocol from fake_access_key and fake_protocol,
 * rewrites it and releases it. print_document reads the header for input, gathers its NOTAITE
 * items, renders them with document_text and spools the text. Failures come out as console lines
 * through say, and nothing is returned.
 */
#include "outside/einvoice.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "common/zoned.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "outside/spool.h"
#include "outside/store.h"

namespace qir::outside {
namespace nfs = layouts::notafis;
namespace nfi = layouts::notaite;
using records::OpenMode;
using records::Status;

namespace {

// The digits of `field`, each other character taken as "0".
std::string digits_of(std::string_view field) {
  // Keeps the field's length, so the fixed key positions hold: series "1  " becomes "100", and an
  // all-blank field becomes all zeros, which stoull can parse.
  std::string out(field);
  for (char& c : out)
    if (c < '0' || c > '9') c = '0';
  return out;
}

// The invoice that LK-CHAVE-NFE names, as a header record area holding that key.
std::string requested_header(const Program& program) {
  // Starts from the layout's initial record; only the key matters to the keyed read that follows.
  std::string area = nfs::layout().initial;
  nfs::kNfsChave.copy(area, std::as_const(program.common).lk(CommonArea::kLkChaveNfe));
  return area;
}

// "000000101/1  " for the console lines.
std::string invoice_name(std::string_view header) {
  // Number 000000101 with series "1  " gives "000000101/1".
  return fmt::format("{}/{}", nfs::kNfsNumero.in(header), trimmed(nfs::kNfsSerie.in(header)));
}

bool test_environment(const Program& program) { return program.common.w_ambiente == "TESTE"; }

bool refused(const Program& program, std::string_view header) {
  // The whole number field must match, so list entries carry all nine digits, e.g. "000000002" and
  // not "2".
  const auto& list = program.settings.einvoice_fake_refuse;
  return std::find(list.begin(), list.end(), nfs::kNfsNumero.in(header)) != list.end();
}

// Opens NOTAFIS in `mode` and reads the header that LK-CHAVE-NFE names into `area`,
// waiting out another program's lock; null, after the console line `failure` + ": " +
// the reason, when it cannot.
std::unique_ptr<records::IndexedFile> read_requested_header(Program& program, OpenMode mode, std::string& area,
                                                            std::string_view utf8_failure) {
  area = requested_header(program);
  // Converted to Windows-1252 before the name fills its {}. The name comes from the requested key,
  // so it is known even when the read fails.
  const std::string failure = fmt::format(fmt::runtime(cp1252(utf8_failure)), invoice_name(area));
  std::string why;
  auto file = open_store(program, nfs::layout(), mode, &why);
  if (!file) {
    say(program, "{}: {}", failure, cp1252(why));
    return nullptr;
  }
  // read_waiting waits out another program's lock; any other failed status, such as a missing key,
  // ends here.
  const Status st = read_waiting(program, *file, area);
  if (!st.ok()) {
    say(program, "{}: cabeçalho não lido (status {})", failure, st.str());
    return nullptr;
  }
  // The file comes back with the header just read in `area`; authorise_in_test releases it on both
  // of its paths.
  return file;
}

void authorise_in_test(Program& program) {
  std::string area;
  auto file = read_requested_header(program, OpenMode::kUpdate, area, "NFE-EMITIR: NF {} não autorizada");
  if (!file) return;
  const std::string name = invoice_name(area);
  if (refused(program, area)) {
    file->release();
    say(program, "NFE-EMITIR: NF {} recusada pela autorização de teste", name);
    return;
  }
  // Only these two fields of the record just read change, so the rewrite keeps all the others as
  // stored.
  nfs::kNfsChaveAcesso.put(area, fake_access_key(area));
  nfs::kNfsProtocolo.put(area, fake_protocol(area));
  const Status written = file->rewrite(area);
  // Released before the status is checked, so a failed rewrite does not leave the record held.
  file->release();
  if (!written.ok()) say(program, "NFE-EMITIR: NF {} não autorizada: cabeçalho não gravado (status {})", name, written.str());
}

// A amount of a zoned field, "1234.50".
std::string amount(std::string_view record, const ZonedField& f) { return f.get(record).str(); }

}  // namespace

char key_check_digit(std::string_view digits43) {
  // Weights run 2 to 9 from the last digit leftwards, then restart at 2. A remainder of 0 or 1
  // gives 11 or 10, both written '0'; a remainder of 5 gives '6'.
  int sum = 0, weight = 2;
  for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int dv = 11 - sum % 11;
  return static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

std::string fake_access_key(std::string_view header) {
  const std::string date = digits_of(nfs::kNfsData.in(header));        // YYYYMMDD
  const std::string number = digits_of(nfs::kNfsNumero.in(header));    // 9
  const std::string series = digits_of(nfs::kNfsSerie.in(header));     // 3
  const std::string customer = digits_of(nfs::kNfsCliente.in(header)); // 6
  // The code: the number and the customer folded into 8 digits.
  const unsigned long long code = (std::stoull(number) * 7919ULL + std::stoull(customer) * 104729ULL) % 100000000ULL;
  // For the tests' header(101), the code is (101 × 7919 + 12 × 104729) mod 10^8 = 2056567, printed
  // 02056567. The key then reads 35, 2603, the customer zero-padded to 14, 55, 100, 000000101, 1
  // and that code: 43 digits.
  const std::string key43 = fmt::format("35{}{:0>14}55{}{}1{:08}", date.substr(2, 4), customer, series, number, code);
  return key43 + key_check_digit(key43);
}

std::string fake_protocol(std::string_view header) {
  const std::string date = digits_of(nfs::kNfsData.in(header));
  // The year takes two digits: 20260302, number 000000101 and series "1  " give 13526000000101100,
  // which is 17 digits.
  return fmt::format("135{}{}{}", date.substr(2, 2), digits_of(nfs::kNfsNumero.in(header)),
                     digits_of(nfs::kNfsSerie.in(header)));
}

void issue_invoice(Program& program) {
  // Read only to name the invoice in console lines; the authorising path reads the record again
  // from the file.
  const std::string header = requested_header(program);
  if (program.settings.einvoice == "fake" && test_environment(program)) {
    authorise_in_test(program);
    return;
  }
  // Any einvoice value other than "fake" gets the switched-off line.
  if (program.settings.einvoice == "fake")
    say(program, "NFE-EMITIR: ambiente \"{}\" não é o de teste: NF {} não autorizada (einvoice = \"fake\")",
        trimmed(program.common.w_ambiente.view()), invoice_name(header));
  else
    say(program, "NFE-EMITIR: emissão eletrônica desligada (einvoice = \"off\"): NF {} não autorizada",
        invoice_name(header));
}

void print_document(Program& program) {
  std::string area;
  auto headers = read_requested_header(program, OpenMode::kInput, area, "NFE-DANFE: documento da NF {} não gerado");
  if (!headers) return;
  const std::string name = invoice_name(area);
  std::string why;
  auto items_file = open_store(program, nfi::layout(), OpenMode::kInput, &why);
  if (!items_file) {
    say(program, "NFE-DANFE: documento da NF {} não gerado: {}", name, cp1252(why));
    return;
  }
  std::vector<std::string> items;
  std::string item = nfi::layout().initial;
  const std::string_view header = area;
  // The start key is this invoice's key with item "000". Reading goes in key order and stops at
  // another invoice's item; if start fails, no item lines are printed.
  nfi::kNfiNota.copy(item, nfs::kNfsChave.in(header));
  nfi::kNfiItem.put(item, "000");
  if (items_file->start(item, 0, nfi::kNfiNota.len).ok()) {
    while (items_file->read_next(item).ok() && nfi::kNfiNota.in(std::string_view(item)) == nfs::kNfsChave.in(header))
      items.push_back(item);
  }
  // The series becomes part of the file name: "1  " trims to "1", giving 000000001-1.txt.
  std::string series(trimmed(nfs::kNfsSerie.in(header)));
  for (char& c : series)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';  // the file name takes letters and digits only
  if (!spool(program.paths, program.settings.danfe_spool, fmt::format("{}-{}", nfs::kNfsNumero.in(header), series),
             ".txt", document_text(header, items), &why))
    say(program, "NFE-DANFE: documento da NF {} não gerado: {}", name, cp1252(why));
}

std::string document_text(std::string_view header, const std::vector<std::string>& items) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  const std::string_view date = nfs::kNfsData.in(header);
  std::string key;
  // Groups of four digits separated by blanks; the tests' key starts "3526 0300".
  for (std::size_t i = 0; i < nfs::kNfsChaveAcesso.len; i += 4)
    key += fmt::format("{}{}", i ? " " : "", nfs::kNfsChaveAcesso.in(header).substr(i, 4));
  line("DANFE - DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRONICA");
  line(fmt::format("NF {}  SERIE {}  MODELO {}", nfs::kNfsNumero.in(header), nfs::kNfsSerie.in(header),
                   trimmed(nfs::kNfsModelo.in(header))));
  // Date 20260302 and time 0800 print as 02/03/2026 08:00.
  line(fmt::format("EMISSAO {}/{}/{} {}:{}  DESTINATARIO {}", date.substr(6, 2), date.substr(4, 2), date.substr(0, 4),
                   nfs::kNfsHora.in(header).substr(0, 2), nfs::kNfsHora.in(header).substr(2, 2),
                   nfs::kNfsCliente.in(header)));
  line(fmt::format("NATUREZA DA OPERACAO {}", trimmed(nfs::kNfsOperacao.in(header))));
  line(fmt::format("CHAVE DE ACESSO {}", key));
  line(fmt::format("PROTOCOLO DE AUTORIZACAO {}", trimmed(nfs::kNfsProtocolo.in(header))));
  line("");
  // Uses the same widths as the item lines below, so each title stands over its column.
  line(fmt::format("{:<4}{:<7}{:<41}{:>3} {:>12} {:>16} {:>12}", "ITEM", "CODIGO", "DESCRICAO", "UN", "QUANTIDADE",
                   "VALOR UNITARIO", "VALOR TOTAL"));
  for (const std::string& item : items)
    line(fmt::format("{:<4}{:<7}{:<41}{:>3} {:>12} {:>16} {:>12}", nfi::kNfiItem.in(item), nfi::kNfiProduto.in(item),
                     trimmed(nfi::kNfiDescr1.in(item)), trimmed(nfi::kNfiUnidade.in(item)), amount(item, nfi::kNfiQtd),
                     amount(item, nfi::kNfiPreco), amount(item, nfi::kNfiTotal)));
  line("");
  line(fmt::format("VALOR DOS PRODUTOS {}  BASE DO ICMS {}  VALOR DO ICMS {}", amount(header, nfs::kNfsTotitens2),
                   amount(header, nfs::kNfsTotbase), amount(header, nfs::kNfsTotIcms)));
  return out;
}

}  // namespace qir::outside
