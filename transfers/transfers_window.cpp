#include "transfers/transfers_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "common/places.h"
#include "common/text.h"
#include "common/zoned.h"
#include "layouts/cliente.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "layouts/usuario.h"
#include "platform/folders.h"
#include "platform/forms/runtime.h"
#include "platform/durable_file.h"
#include "platform/records/line_file.h"
#include "transfers/invoice_issue.h"
#include "transfers/notices.h"
#include "transfers/reply_reader.h"
#include "transfers/return_line.h"
#include "transfers/stock_run.h"

namespace qir::transfers {

using records::OpenMode;
namespace par = layouts::paramet;

namespace {

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

std::string return_line(const TransferTable& table, std::size_t k) {
  return transfers::return_line(k, return_body(table.at(k, kTrfId), table.at(k, kTrfNumnf), table.at(k, kTrfSerie),
                                               table.at(k, kTrfItem)));
}

TransfersWindow::TransfersWindow(Program& program)
    : JobFrame(program, kTransfersFrame),
      paramet_(program.paths, par::layout()),
      usuario_(program.paths, layouts::usuario::layout()),
      tabencm_(program.paths, layouts::tabencm::layout()),
      produto_(program.paths, layouts::produto::layout()),
      histmov_(program.paths, layouts::histmov::layout()),
      cliente_(program.paths, layouts::cliente::layout()),
      notafis_(program.paths, layouts::notafis::layout()),
      notaite_(program.paths, layouts::notaite::layout()),
      exchange_(*this, kTransfersExchange) {}

void TransfersWindow::job() {
  if (!start_up()) return;
  transfer_run();
  close_form();
}

void TransfersWindow::closed() { close_files(); }

void TransfersWindow::close_files() {
  for (StoreFile* f : {&paramet_, &usuario_, &tabencm_, &produto_, &histmov_, &cliente_, &notafis_, &notaite_})
    f->close();
}

// The ABRAR section; false when the job gave up (the window is closed then).
bool TransfersWindow::start_up() {
  const std::pair<StoreFile*, OpenMode> files[] = {
      {&paramet_, OpenMode::kUpdate}, {&usuario_, OpenMode::kInput},  {&tabencm_, OpenMode::kInput},
      {&produto_, OpenMode::kUpdate}, {&histmov_, OpenMode::kUpdate}, {&cliente_, OpenMode::kUpdate},
      {&notafis_, OpenMode::kUpdate}, {&notaite_, OpenMode::kUpdate}};
  for (const auto& [file, mode] : files) {
    if (!open_checked(*file, mode)) return false;
    if (file == &paramet_) paramet_->release();
    if (file == &usuario_) usuario_.close();
  }
  place_lock_panel();
  set_list_styles();
  if (blank(par::kParEmailrem.in(view(par_area)))) {
    give_up(cp1252("Preencha o email Remetente nos parâmetros do QIR !!!"), forms::MessageStyle::kExclamation);
    return false;
  }
  common().w_versao = "QIR 7.20";
  put_padded(common().lk(CommonArea::kLkUsuario), "MONITOR");
  return drive_letter();
}

bool TransfersWindow::drive_letter() {
  auto in_range = [](char c) { return c >= 'C' && c <= 'Z'; };
  cm_drive->take(program().paths);
  const std::string& text = cm_drive->drive();
  common().w_drivesis = text.empty() ? std::string_view(" ") : std::string_view(text).substr(0, 1);
  if (in_range(common().w_drivesis.view()[0])) return true;
  if (auto host = program().paths.host(places::kDriveFile)) {
    records::LineFile drive(*host);
    if (drive.open(OpenMode::kInput).ok()) {
      std::string line;
      if (drive.read(line).ok() && !line.empty()) common().w_drivesis = std::string_view(line).substr(0, 1);
    }
    drive.close();
  }
  if (in_range(common().w_drivesis.view()[0])) return true;
  give_up(cp1252("Erro na leitura do Drive, entrar em contato com a Vornel !!!"), forms::MessageStyle::kExclamation);
  return false;
}

TransferFiles TransfersWindow::files() { return {paramet_, tabencm_, produto_, histmov_, notafis_, notaite_}; }

void TransfersWindow::transfer_run() {
  summary_ = {};
  trf_.clear();
  nf_.clear();
  booked_now_.clear();
  lv_site.clear();
  add_line(cp1252("Buscando Transferências na nuvem ..."));
  const std::string code(par::kParCodiemp.in(view(par_area)));
  if (!requestable_code(code)) {
    say("{}: código da empresa \"{}\" com caractere fora de letras, dígitos e brancos: nada pedido ao site",
        kTransfersModule, code);
    return;
  }
  StockRun run(*this, kTransfersJournal, kTransfersModule, {produto_, histmov_, notaite_, &notafis_, &paramet_});
  if (!run.open()) return;
  RunJournal& journal = run.journal();
  settle_owed(journal);

  TransferLineReader reader(trf_);
  if (exchange_.download(code)) {
    const ReplySummary read = read_reply(
        exchange_.reply_file(), kTransferLine,
        [&](std::string_view record) {
          const std::string line = reader.store(record);
          if (!line.empty()) add_line(line);
        },
        [&](std::string_view line) { runtime().diagnostic_line(line); });
    if (lacks_end_tag(read))
      diagnose("{}: resposta do site sem FIM_FIM|: {} registro(s) inteiro(s) lido(s) até o fim do arquivo",
               kTransfersModule, read.records);
  }
  summary_.lines = reader.read();
  if (reader.ignored() != 0) {
    add_line(fmt::format(fmt::runtime(cp1252("{} linhas de transferência além da 50ª não lidas (o site as envia de novo)")),
                         reader.ignored()));
    say("{}: {} linhas de transferência além da 50ª não lidas (o site as envia de novo)", kTransfersModule,
        reader.ignored());
  }

  TransferBooking booking(*this, files(), journal,
                          {par::kParCodiemp.in(view(par_area)), par::kParArredonda.in(view(par_area)) == "S"});
  make_invoices(booking, journal);
  booking.close_invoice();

  // Every change of the run committed before anything is told to the site.
  const bool committed = records::flush_point().ok() && !journal.failed();
  std::string why;
  std::vector<std::string> invoices;
  for (std::size_t k = 1; k <= nf_.count(); ++k) invoices.emplace_back(kTnfInvoice.in(std::as_const(nf_).entry(k)));
  const bool finished = journal.finish(committed, invoices, &why);
  if (!committed) say("{}: alterações dos arquivos não gravadas: retorno não enviado ao site", kTransfersModule);
  if (!finished)
    say("{}: diário {} não gravado ({}): retorno não enviado ao site", kTransfersModule, places::kTransferJournal,
        why);
  // The invoices are issued once their bookings are on file, and before the site hears
  // of them; the notices of those that came back unauthorised end the run. Those of a
  // run that is to be taken back never go through the issue.
  if (committed && finished) {
    issue(nf_, journal);
    if (write_return()) post_return(journal);
  }
  // Notices only for invoices that went through the issue: those of a run that is to
  // be taken back never did.
  notify(committed && finished ? nf_ : InvoiceTable{}, journal, true);
  if (!journal.end_run(&why))
    say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
}

// What earlier runs owe: the invoices whose issue they did not get to, then the notices
// of the invoices that came back unauthorised, fifty at a time.
void TransfersWindow::settle_owed(RunJournal& journal) {
  for (const bool issue : {true, false}) {
    const std::vector<std::string> owed = issue ? journal.issue_owed() : journal.notice_owed();
    for (std::size_t from = 0; from < owed.size(); from += kTableEntries) {
      InvoiceTable table;
      for (std::size_t k = 1; k <= kTableEntries && from + k - 1 < owed.size(); ++k)
        kTnfInvoice.put(table.entry(k), owed[from + k - 1]);
      if (issue) this->issue(table, journal);
      notify(table, journal, false);
    }
  }
}

// ISSUE-NFE over `invoices`: the journal says of each what it still owes.
void TransfersWindow::issue(InvoiceTable& invoices, RunJournal& journal) {
  std::string why;
  issue_invoices(*this, notafis_, invoices, [&](std::size_t k) {
    const InvoiceTable& t = invoices;
    if (!journal.issued(kTnfInvoice.in(t.entry(k)), !blank(t.at(k, kTnfChave)), &why))
      say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
  });
}

// The notices of the invoices of `invoices` without an access key (SEND-NOTICES when
// `ends_run`); the journal forgets each once its notices have gone out.
void TransfersWindow::notify(const InvoiceTable& invoices, RunJournal& journal, bool ends_run) {
  std::string why;
  const auto sent = [&](std::size_t k) {
    if (!journal.noticed(kTnfInvoice.in(invoices.entry(k)), &why))
      say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
  };
  if (ends_run)
    send_notices(*this, invoices, par_area, sent);
  else
    send_owed_notices(*this, invoices, par_area, sent);
}

void TransfersWindow::make_invoices(TransferBooking& booking, const RunJournal& journal) {
  bool have_invoice = false;
  Decimal w_clidest = Decimal::of(0);
  for (std::size_t t = 1; t <= trf_.count(); ++t) {
    const std::string id(std::as_const(trf_).at(t, kTrfId));
    if (const std::string& why = trf_.unreadable(t); !why.empty()) {
      say("{}: transferência {} não lançada: {} com caractere que não é dígito", kTransfersModule, id, why);
      continue;
    }
    if (const std::string* stored = journal.booked(id)) {
      // Booked by an earlier run: its stored return line goes out again.
      kTrfNumnf.put(trf_.entry(t), kRbNumnf.in(*stored));
      kTrfSerie.put(trf_.entry(t), kRbSerie.in(*stored));
      kTrfItem.put(trf_.entry(t), kRbItem.in(*stored));
      ++summary_.resent;
      say("{}: transferência {} já lançada: o retorno dela vai de novo", kTransfersModule, id);
      continue;
    }
    if (auto it = booked_now_.find(id); it != booked_now_.end()) {
      // The same transfer twice in one reply: booked once, reported twice alike.
      kTrfBooking.put(trf_.entry(t), std::as_const(trf_).at(it->second, kTrfBooking));
      ++summary_.resent;
      say("{}: transferência {} repetida na resposta: lançada uma vez", kTransfersModule, id);
      continue;
    }
    // The destination compared as a number: " 00731" and "000731" are one customer.
    const std::string customer(std::as_const(trf_).at(t, kTrfCliente));
    const Decimal destination = read_zoned(customer, 0, false);
    if (!have_invoice || destination != w_clidest) {
      if (!booking.open_invoice(customer, nf_)) {
        say("{}: notas não geradas a partir da linha {}: as linhas restantes vão de volta sem nota",
            kTransfersModule, t);
        return;
      }
      have_invoice = true;
      w_clidest = destination;
      ++summary_.invoices;
    }
    const BookingOutcome b = booking.book_item(trf_, t);
    if (b == BookingOutcome::kBooked) {
      ++summary_.booked;
      booked_now_.emplace(id, t);
    }
    if (stops_booking(b)) {
      say("{}: lançamentos interrompidos na linha {}: as linhas restantes vão de volta sem nota", kTransfersModule,
          t);
      return;
    }
  }
}

// WRITE-RETURN: RETORNO.TXT written whole; false when it could not be (said). The
// post-back reads it at once and the next run writes it again: it need not be durable.
bool TransfersWindow::write_return() {
  std::string content;
  for (std::size_t k = 1; k <= trf_.count(); ++k) content += return_line(trf_, k);
  const auto file = program().paths.host(places::kTransfersReturn);
  std::string why = "caminho fora da raiz";
  if (file && platform::make_folder(file->parent_path(), &why) &&
      platform::write_whole_file(*file, content, &why)) {
    add_line(cp1252("Atualizando informações no site ..."));
    return true;
  }
  say("{}: {} não gravado ({}): retorno não enviado ao site", kTransfersModule, places::kTransfersReturn, why);
  return false;
}

// POST-RETURN: a post-back that ended with 0 clears the journal of the lines it took.
void TransfersWindow::post_return(RunJournal& journal) {
  summary_.posted = exchange_.post();
  if (!summary_.posted) return;
  std::vector<std::string> sent;
  for (std::size_t k = 1; k <= trf_.count(); ++k) sent.emplace_back(std::as_const(trf_).at(k, kTrfId));
  std::string why;
  if (!journal.clear_booked(sent, &why))
    say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
}

void register_transfers_window(Program& program) {
  program.runtime.register_window(kTransfersModule, [&program] { return std::make_unique<TransfersWindow>(program); });
}

}  // namespace qir::transfers
