#include "transfers/invoice_issue.h"

#include <fmt/format.h>

#include <string>

#include "common/outside_windows.h"
#include "common/text.h"
#include "layouts/notafis.h"

namespace qir::transfers {
namespace nfs = layouts::notafis;
using records::Status;

namespace {

constexpr FieldDesc kLinkAfterKey{186, 81};  // L-LINK bytes 186-266: blank with each key

// The record area holding the key of invoice-table entry `k` (step 3).
void put_key(std::string& area, const InvoiceTable& invoices, std::size_t k) {
  nfs::kNfsTipo.put(area, "201");
  nfs::kNfsTipocli.put(area, "C");
  nfs::kNfsCliente.put(area, invoices.at(k, kTnfCliente));
  nfs::kNfsNumero.put(area, invoices.at(k, kTnfNumero));
  nfs::kNfsSerie.put(area, invoices.at(k, kTnfSerie));
}

// Reads the header of entry `k` with the lock wait and lets its lock go at once.
Status read_header(JobFrame& frame, StoreFile& notafis, std::string& area, const InvoiceTable& invoices,
                   std::size_t k) {
  const Status st = frame.lock_wait([&] {
    put_key(area, invoices, k);
    return notafis->read(area);
  });
  notafis->release();
  return st;
}

// A status line for the invoice of `area`: "NF number/series-customer: <what>".
void say_of_invoice(JobFrame& frame, std::string_view area, std::string_view utf8_what) {
  frame.add_line(fmt::format("NF {}/{}-{}: {}", nfs::kNfsNumero.in(area), nfs::kNfsSerie.in(area),
                             nfs::kNfsCliente.in(area), cp1252(utf8_what)));
}

// Opens the library window `name` for the header in `area`, with the acting user and the
// header's key in the common area as the library expects them; false, with a status
// line, when the window could not be opened.
bool open_library_window(JobFrame& frame, const outside_window::Name& name, std::string_view area,
                         std::string_view utf8_outcome) {
  CommonArea& common = frame.common();
  put_padded(common.le(CommonArea::kLeUsuario), "MONITOR");
  put_padded(common.lk(CommonArea::kLkChaveNfe), nfs::kNfsChave.in(area));
  put_padded(common.lk(kLinkAfterKey), "");
  const int result = outside_window::call(frame.runtime(), name);
  put_padded(common.le(CommonArea::kLeUsuario), "");
  if (result == 0) return true;
  say_of_invoice(frame, area, fmt::format("biblioteca {} sem a janela {}: {}", name.module_file, name.window, utf8_outcome));
  return false;
}

void issue_one(JobFrame& frame, StoreFile& notafis, InvoiceTable& invoices, std::size_t k) {
  const InvoiceTable& table = invoices;
  frame.add_line(fmt::format("Transmitindo NF {}/{}-{}", table.at(k, kTnfNumero), table.at(k, kTnfSerie),
                             table.at(k, kTnfCliente)));
  std::string area = notafis.image();
  Status st = read_header(frame, notafis, area, invoices, k);
  if (!st.ok()) {
    say_of_invoice(frame, area, fmt::format("cabeçalho não lido (status {}): não transmitida", st.str()));
    return;
  }
  if (!forms::trim_right(nfs::kNfsProtocolo.in(std::string_view(area))).empty()) {
    say_of_invoice(frame, area, "autorizada antes");
  } else {
    if (!open_library_window(frame, outside_window::kNfeEmitir, area, "não autorizada")) return;
    put_padded(nfs::kNfsProtocolo.in(area), "");
    put_padded(nfs::kNfsChaveAcesso.in(area), "");
    st = read_header(frame, notafis, area, invoices, k);
    if (!st.ok()) {
      say_of_invoice(frame, area, fmt::format("cabeçalho não relido (status {}): não autorizada", st.str()));
      return;
    }
  }
  if (forms::trim_right(nfs::kNfsProtocolo.in(std::string_view(area))).empty()) return;  // not authorised
  put_padded(invoices.at(k, kTnfChave), nfs::kNfsChaveAcesso.in(std::string_view(area)));
  open_library_window(frame, outside_window::kNfeDanfe, area, "documento não impresso");
}

}  // namespace

void issue_invoices(JobFrame& frame, StoreFile& notafis, InvoiceTable& invoices,
                    const std::function<void(std::size_t)>& issued) {
  const std::size_t count = invoices.count();
  for (std::size_t k = 1; k <= count; ++k) {
    issue_one(frame, notafis, invoices, k);
    if (issued) issued(k);
  }
}

}  // namespace qir::transfers
