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
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/forms/runtime.h"
#include "platform/records/line_file.h"
#include "transfers/history.h"
#include "transfers/invoice_issue.h"
#include "transfers/item_booking.h"
#include "transfers/notices.h"
#include "transfers/reply_reader.h"
#include "transfers/unfinished_booking.h"

namespace qir::transfers {

using records::OpenMode;
using records::Status;
using namespace layouts::notafis;
using namespace layouts::notaite;
namespace par = layouts::paramet;
namespace pro = layouts::produto;
namespace ncm = layouts::tabencm;

namespace {

// The stock-history record as first tried, with sequence 000.
void history_seq_zero(std::string& history) { layouts::histmov::kHisSeq.put(history, "000"); }

// The header's CFOP entries 1 to 3 (entry 4 keeps its initial zeros).
struct CfopEntry {
  const char* code;
  const char* ind;
};
constexpr CfopEntry kCfops[] = {{"5409", "08"}, {"5152", "08"}, {"5151", "08"}};

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

std::string transfer_header(std::string_view number, std::string_view series, std::string_view customer,
                            std::string_view datref, std::string_view hhmm) {
  std::string h = layouts::notafis::layout().initial;
  kNfsCliente.put(h, customer);
  kNfsTipo.put(h, "201");
  kNfsTipocli.put(h, "C");
  kNfsNumero.put(h, number);
  kNfsSerie.put(h, series);
  kNfsModelo.put(h, "55");
  kNfsData.put(h, yyyymmdd(datref));
  kNfsData2.put(h, datref);
  kNfsData3.put(h, datref);
  const std::pair<FieldDesc, const char*> flags[] = {
      {kNfsFlag1, "S"}, {kNfsFlag2, "N"}, {kNfsFlag3, "N"},  {kNfsFlag4, "N"},  {kNfsFlag5, "N"},  {kNfsFlag6, "R"},
      {kNfsFlag7, "1"}, {kNfsFlag8, "N"}, {kNfsFlag9, "S"}, {kNfsFlag10, "S"}, {kNfsFlag11, "N"}, {kNfsFlag12, "N"},
      {kNfsValor1, "999999"}, {kNfsValor2, "999"}, {kNfsUsuario, "MONITOR"}};
  for (const auto& [f, v] : flags) f.put(h, v);
  kNfsHora.put(h, hhmm);
  kNfsHora2.put(h, hhmm);
  for (std::size_t g = 1; g <= 3; ++g) {
    kNfsCfop.field(g, kNfsCfopCodigo).put(h, kCfops[g - 1].code);
    kNfsCfop.field(g, kNfsCfopInd).put(h, kCfops[g - 1].ind);
  }
  kNfsOperacao.put(h, "TRANSFERENCIA");
  return h;
}

std::string next_number(std::string_view number) {
  const Decimal n = read_zoned(number, 0, false) + Decimal::of(1);
  std::string out(9, '0');
  write_zoned(std::span<char>(out), n, 0, false);  // cut to 9 digits: 999999999 + 1 is 0
  return out == "000000000" ? "000000001" : out;
}

std::string return_line(const TransferTable& table, std::size_t k) {
  return fmt::format("L{:03}={}|{}|{}|{}|&", k, table.at(k, kTrfId), table.at(k, kTrfNumnf), table.at(k, kTrfSerie),
                     table.at(k, kTrfItem));
}

TransfersWindow::TransfersWindow(Program& program)
    : JobFrame(program, kTransfersFrame),
      paramet_(program.paths, par::layout()),
      usuario_(program.paths, layouts::usuario::layout()),
      tabencm_(program.paths, ncm::layout()),
      produto_(program.paths, pro::layout()),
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

bool TransfersWindow::open_journal() {
  const auto file = program().paths.host(places::kTransferJournal);
  std::string why = "caminho fora da raiz";
  if (file && platform::make_private_folder(file->parent_path(), &why)) {
    journal_.emplace(*file);
    if (journal_->load(&why)) {
      // A run that ended before its changes were all committed, or before it knew they
      // were: the site has heard of none of its lines, so it is taken back whole, latest
      // first (a product's stock goes back through each line's stock in turn), and what
      // was taken back is committed before the journal forgets it.
      const auto& pending = journal_->pending();
      for (std::size_t k = pending.size(); k-- > 0;) undo_pending(pending[k]);
      const auto& headers = journal_->headers();
      for (std::size_t k = headers.size(); k-- > 0;) undo_header(headers[k]);
      if (!pending.empty() || !headers.empty()) {
        if (const Status st = records::flush_point(); !st.ok()) {
          why = fmt::format("desfazer a rodada interrompida não gravado (status {})", st.str());
          journal_.reset();
          say("{}: diário {}: {}: nenhuma transferência lançada", kTransfersModule, places::kTransferJournal, why);
          return false;
        }
        say("{}: rodada interrompida desfeita: {} linha(s), {} nota(s)", kTransfersModule, pending.size(),
            headers.size());
      }
      journal_->drop_unknown();
      if (journal_->begin(&why)) return true;
    }
  }
  journal_.reset();
  say("{}: diário {} não lido ({}): nenhuma transferência lançada", kTransfersModule, places::kTransferJournal, why);
  return false;
}

// Takes back the line `e` of a run that ended before its changes were all committed:
// its item, its stock (when the product holds the stock after it) and its history
// record, where they reached the files.
void TransfersWindow::undo_pending(const PendingEntry& e) {
  std::string item = notaite_.image();
  kNfiChave.put(item, e.item_key);
  if (done(lock_wait([&] { return notaite_->read(item); }))) {
    const Status st = notaite_->erase(item);
    if (!done(st)) say("{}: item {} não desfeito (status {})", kTransfersModule, e.item_key, st.str());
  }
  notaite_->release();
  settle_booking(*this, produto_, histmov_, {e.product, e.stock_before, e.stock_after, e.history}, false,
                 kTransfersModule);
}

// Takes back a header that a run which ended early wrote: erased when no item is on
// file under it, and the counter set back when it still holds the header's number.
void TransfersWindow::undo_header(const OpenedHeader& h) {
  std::string item = notaite_.image();
  kNfiNota.put(item, h.key);
  kNfiItem.put(item, "000");
  bool has_items = false;
  if (done(notaite_->start(item))) {
    std::string found = item;
    const Status st = lock_wait([&] { return notaite_->read_next(found); });
    has_items = done(st) && kNfiNota.in(view(found)) == h.key;
  }
  notaite_->release();
  std::string header = notafis_.image();
  kNfsChave.put(header, h.key);
  if (!has_items && done(lock_wait([&] { return notafis_->read(header); }))) {
    const Status st = notafis_->erase(header);
    if (!done(st)) say("{}: nota {} não desfeita (status {})", kTransfersModule, h.key, st.str());
  }
  notafis_->release();
  std::string parameter = paramet_.image();
  par::kParChave.put(parameter, par::kRecordKey);
  if (done(lock_wait([&] { return paramet_->read(parameter); }, kHeaderWait))) {
    if (par::kParNumnf.in(view(parameter)) == kNfsNumero.in(view(header))) {
      par::kParNumnf.put(parameter, h.number_before);
      const Status st = paramet_->rewrite(parameter);
      if (!done(st)) say("{}: número das notas não desfeito (status {})", kTransfersModule, st.str());
    }
  }
  paramet_->release();
}

void TransfersWindow::transfer_run() {
  summary_ = {};
  trf_.clear();
  nf_.clear();
  ind_nf_ = 0;
  booked_now_.clear();
  lv_site.clear();
  add_line(cp1252("Buscando Transferências na nuvem ..."));
  const std::string code(par::kParCodiemp.in(view(par_area)));
  if (!requestable_code(code)) {
    say("{}: código da empresa \"{}\" com caractere fora de letras, dígitos e brancos: nada pedido ao site",
        kTransfersModule, code);
    return;
  }
  if (!open_journal()) return;
  records::set_before_commit([this] { return journal_->sync(); });
  struct Unhook {
    ~Unhook() { records::set_before_commit({}); }
  } unhook;
  // Invoices of a run that ended before it had issued them all come first.
  for (const std::string& invoice : journal_->to_issue()) {
    ++ind_nf_;
    kTnfInvoice.put(nf_.entry(ind_nf_), invoice);
  }

  TransferLineReader reader(trf_);
  if (exchange_.download(code)) {
    read_reply(exchange_.reply_file(), kTransferLine,
               [&](std::string_view record) {
                 const std::string line = reader.store(record);
                 if (!line.empty()) add_line(line);
               },
               [this](std::string_view line) { runtime().console_line(line); });
  }
  summary_.lines = reader.read();
  if (reader.ignored() != 0) {
    const std::string text = fmt::format("{} linhas de transferência além da 50ª não lidas (o site as envia de novo)",
                                         reader.ignored());
    add_line(cp1252(text));
    say("{}: {}", kTransfersModule, text);
  }

  make_invoices();

  // Every change of the run committed before anything is told to the site.
  const bool committed = records::flush_point().ok() && !journal_->failed();
  std::string why;
  std::vector<std::string> invoices;
  for (std::size_t k = 1; k <= nf_.count(); ++k)
    invoices.emplace_back(kTnfInvoice.in(std::as_const(nf_).entry(k)));
  const bool settled = journal_->settle(committed, invoices, &why);
  if (!committed) say("{}: alterações dos arquivos não gravadas: retorno não enviado ao site", kTransfersModule);
  if (!settled) say("{}: diário {} não gravado ({}): retorno não enviado ao site", kTransfersModule,
                    places::kTransferJournal, why);
  // The invoices are issued once their bookings are on file, and before the site hears
  // of them; the notices of those that came back unauthorised end the run.
  if (committed && settled)
    issue_invoices(*this, notafis_, nf_, [&](std::size_t k) {
      if (!journal_->issued(kTnfInvoice.in(std::as_const(nf_).entry(k)), &why))
        say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
    });
  if (committed && settled && write_return()) post_return();
  journal_.reset();
  // Notices only for invoices that went through the issue: those of a run that is to be
  // taken back never did.
  send_notices(*this, committed && settled ? nf_ : InvoiceTable{}, par_area);
}

void TransfersWindow::make_invoices() {
  have_invoice_ = false;
  w_clidest_ = "000000";
  ind_item_ = 0;
  for (std::size_t t = 1; t <= trf_.count(); ++t) {
    const std::string id(std::as_const(trf_).at(t, kTrfId));
    if (const std::string* stored = journal_->booked(id)) {
      // Booked by an earlier run: its stored return line goes out again.
      const std::string_view body(*stored);
      put_padded(trf_.at(t, kTrfNumnf), body.substr(11, 9));
      put_padded(trf_.at(t, kTrfSerie), body.substr(21, 3));
      put_padded(trf_.at(t, kTrfItem), body.substr(25, 3));
      ++summary_.resent;
      say("{}: transferência {} já lançada: o retorno dela vai de novo", kTransfersModule, id);
      continue;
    }
    if (auto it = booked_now_.find(id); it != booked_now_.end()) {
      // The same transfer twice in one reply: booked once, reported twice alike.
      std::copy_n(std::as_const(trf_).at(it->second, kTrfBooking).begin(), kTrfBooking.len,
                  trf_.at(t, kTrfBooking).begin());
      ++summary_.resent;
      say("{}: transferência {} repetida na resposta: lançada uma vez", kTransfersModule, id);
      continue;
    }
    const std::string customer(std::as_const(trf_).at(t, kTrfCliente));
    if (!have_invoice_ || customer != w_clidest_) {
      if (!open_invoice(t)) {
        say("{}: notas não geradas a partir da linha {}: as linhas restantes vão de volta sem nota",
            kTransfersModule, t);
        return;
      }
    }
    const Booking b = book_item(t);
    if (b == Booking::kBooked) {
      ++summary_.booked;
      booked_now_.emplace(id, t);
    }
    if (b == Booking::kStop) {
      say("{}: lançamentos interrompidos na linha {}: as linhas restantes vão de volta sem nota", kTransfersModule,
          t);
      return;
    }
  }
}

// Opens the invoice of the line `t`: a new number, its header written, the counter
// rewritten; false when the invoicing must stop (said on the console).
bool TransfersWindow::open_invoice(std::size_t t) {
  const std::string customer(std::as_const(trf_).at(t, kTrfCliente));
  std::string parameter = paramet_.image();
  par::kParChave.put(parameter, par::kRecordKey);
  const Status pst = lock_wait([&] { return paramet_->read(parameter); }, kHeaderWait);
  if (!done(pst)) {
    paramet_->release();
    say("{}: registro de parâmetros não lido (status {}): numeração parada", kTransfersModule, pst.str());
    return false;
  }
  std::string time = "00000000";
  program().clock.read_time(time);
  const std::string series(par::kParSerienf.in(view(parameter)));
  const std::string number_before(par::kParNumnf.in(view(parameter)));
  std::string number = number_before;
  auto stop = [&](std::string_view what, const Status& st) {
    notafis_->release();
    paramet_->release();
    say("{}: {} (status {}) na busca do número {}/{}: numeração parada", kTransfersModule, what, st.str(), number,
        series);
    return false;
  };
  std::string why;
  auto journal_stop = [&] {
    notafis_->release();
    paramet_->release();
    say("{}: diário {} não gravado ({}): numeração parada", kTransfersModule, places::kTransferJournal, why);
    return false;
  };
  for (int tries = 0; tries < kMostNumbers; ++tries) {
    number = next_number(number);
    // The header with this invoice's own key: any answer but "23" means taken.
    std::string area = notafis_.image();
    kNfsTipo.put(area, "201");
    kNfsNumero.put(area, number);
    kNfsSerie.put(area, series);
    kNfsCompl.put(area, "00");
    kNfsTipocli.put(area, "C");
    kNfsCliente.put(area, customer);
    Status st = notafis_->read(area);
    notafis_->release();
    if (done(st) || st == records::kLocked) continue;
    if (st != records::kNotFound) return stop(cp1252("leitura da nota"), st);
    // Any header of this number and series that counts takes the number.
    kNfsTipocli.put(area, " ");
    kNfsCliente.put(area, "000000");
    bool taken = false;
    st = notafis_->start(area, kAlternateKeyNumero);
    if (done(st)) {
      for (;;) {
        std::string found = area;
        st = lock_wait([&] { return notafis_->read_next(found); }, kHeaderWait);
        if (st == records::kEnd) break;
        if (!done(st)) return stop(st == records::kLocked ? "nota presa por outro programa" : "leitura das notas", st);
        if (kNfsNumero.in(view(found)) != number || kNfsSerie.in(view(found)) != series) break;
        const std::string_view f1 = kNfsFlag1.in(view(found)), f3 = kNfsFlag3.in(view(found));
        if (f1 == "S" && f3 != "S" && f3 != "D" && kNfsTipo.in(view(found)) != "803") {
          taken = true;
          break;
        }
      }
      notafis_->release();
    } else if (st != records::kNotFound) {
      return stop(cp1252("posição nas notas"), st);
    }
    if (taken) continue;
    // Free: the header, then the counter.
    std::string header = transfer_header(number, series, customer, common().w_datref.view(), time.substr(0, 4));
    if (!journal_->add_header({std::string(kNfsChave.in(view(header))), number_before}, &why)) return journal_stop();
    st = notafis_->write(header);
    notafis_->release();
    if (!done(st) && !journal_->void_header(&why)) return journal_stop();
    if (st == records::kDuplicateKey) continue;  // written by another program meanwhile
    if (!done(st)) return stop(cp1252("gravação da nota"), st);
    par::kParNumnf.put(parameter, number);
    const Status rst = paramet_->rewrite(parameter);
    paramet_->release();
    if (!done(rst))
      say("{}: número {} não gravado nos parâmetros (status {})", kTransfersModule, number, rst.str());
    nfs_ = std::move(header);
    have_invoice_ = true;
    w_clidest_ = customer;
    ind_item_ = 0;
    ++ind_nf_;
    ++summary_.invoices;
    put_padded(nf_.at(ind_nf_, kTnfNumero), number);
    put_padded(nf_.at(ind_nf_, kTnfCliente), customer);
    put_padded(nf_.at(ind_nf_, kTnfSerie), series);
    add_line(fmt::format("Gerada NF (1) {}/{}-{}", number, series, customer));
    return true;
  }
  notafis_->release();
  paramet_->release();
  say("{}: {} números tentados sem achar um livre depois de {}: numeração parada", kTransfersModule, kMostNumbers,
      number);
  return false;
}

TransfersWindow::Booking TransfersWindow::book_item(std::size_t t) {
  const std::string id(std::as_const(trf_).at(t, kTrfId));
  std::string product = produto_.image();
  pro::kProCodigo.put(product, std::as_const(trf_).at(t, kTrfProduto));
  if (!done(lock_wait([&] { return produto_->read(product); }))) return Booking::kDropped;
  std::string ncm_record = tabencm_.image();
  ncm::kNcmCodigo.put(ncm_record, pro::kProNcm.in(view(product)));
  ncm::kNcmEx.put(ncm_record, pro::kProNcmEx.in(view(product)));
  if (!done(lock_wait([&] { return tabencm_->read(ncm_record); }))) {
    produto_->release();
    return Booking::kDropped;
  }
  // Every new value first: a line that cannot be booked whole writes nothing.
  const BookingParameters p{par::kParCodiemp.in(view(par_area)), par::kParArredonda.in(view(par_area)) == "S"};
  std::string why;
  std::string header = nfs_, new_product = product;
  const std::optional<std::string> item = make_item(nfs_, ind_item_ + 1, product, sp_reduction(ncm_record),
                                                    kTrfQtd.get(std::as_const(trf_).entry(t)), p, &why);
  if (!item || !add_item_to_header(header, *item, &why) || !lower_stock(new_product, kNfiQtd.get(*item), &why)) {
    produto_->release();
    say("{}: transferência {} não lançada: {}", kTransfersModule, id, why);
    return Booking::kDropped;
  }
  std::string history = transfer_history(*item, header);
  const std::string body = fmt::format("{}|{}|{}|{}|&", id, kNfiNumero.in(view(*item)), kNfiSerie.in(view(*item)),
                                       kNfiItem.in(view(*item)));
  history_seq_zero(history);
  const PendingEntry entry{body,
                           std::string(kNfiChave.in(view(*item))),
                           std::string(pro::kProCodigo.in(view(product))),
                           std::string(pro::kProEstoque.in(view(product))),
                           std::string(pro::kProEstoque.in(view(new_product))),
                           history};
  if (!journal_->add_pending(entry, &why)) {
    produto_->release();
    say("{}: diário {} não gravado ({}): transferência {} não lançada", kTransfersModule, places::kTransferJournal,
        why, id);
    return Booking::kStop;
  }
  Status st = notaite_->write(*item);
  notaite_->release();
  if (!done(st)) {
    produto_->release();
    say("{}: item da transferência {} não gravado (status {}): não lançada", kTransfersModule, id, st.str());
    return st == records::kIoError ? Booking::kStop : Booking::kDropped;
  }
  st = notafis_->rewrite(header);
  notafis_->release();
  if (!done(st))
    say("{}: totais da nota {}/{} não gravados (status {}) com o item {}", kTransfersModule, kNfsNumero.in(view(header)),
        kNfsSerie.in(view(header)), st.str(), kNfiItem.in(view(*item)));
  nfs_ = std::move(header);
  st = produto_->rewrite(new_product);
  produto_->release();
  if (!done(st))
    say("{}: estoque do produto {} não gravado (status {}) com a nota {}/{} item {}", kTransfersModule,
        pro::kProCodigo.in(view(product)), st.str(), kNfiNumero.in(view(*item)), kNfiSerie.in(view(*item)), kNfiItem.in(view(*item)));
  const HistoryWrite hw = write_history(*histmov_, history);
  if (!hw.written) say("{}: {}", kTransfersModule, history_failure(history, hw));
  journal_->last_pending().state = PendingEntry::State::kBooked;
  ++ind_item_;
  add_line(fmt::format("Gerada NF (2) {}/{}-{} Item {} {}", kNfiNumero.in(view(*item)), kNfiSerie.in(view(*item)),
                       kNfiCliente.in(view(*item)), kNfiItem.in(view(*item)), kNfiProduto.in(view(*item))));
  put_padded(trf_.at(t, kTrfNumnf), kNfiNumero.in(view(*item)));
  put_padded(trf_.at(t, kTrfSerie), kNfiSerie.in(view(*item)));
  put_padded(trf_.at(t, kTrfItem), kNfiItem.in(view(*item)));
  return Booking::kBooked;
}

// WRITE-RETURN: RETORNO.TXT written whole; false when it could not be (said).
bool TransfersWindow::write_return() {
  std::string content;
  for (std::size_t k = 1; k <= trf_.count(); ++k) content += return_line(trf_, k);
  const auto file = program().paths.host(places::kTransfersReturn);
  std::string why = "caminho fora da raiz";
  if (!file || !platform::make_private_folder(file->parent_path(), &why) ||
      !platform::replace_file(*file, content, &why)) {
    say("{}: {} não gravado ({}): retorno não enviado ao site", kTransfersModule, places::kTransfersReturn, why);
    return false;
  }
  add_line(cp1252("Atualizando informações no site ..."));
  return true;
}

// POST-RETURN: a post-back that ended with 0 clears the journal of the lines it took.
void TransfersWindow::post_return() {
  summary_.posted = exchange_.post();
  if (!summary_.posted) return;
  std::vector<std::string> sent;
  for (std::size_t k = 1; k <= trf_.count(); ++k) sent.emplace_back(std::as_const(trf_).at(k, kTrfId));
  std::string why;
  if (!journal_->clear_booked(sent, &why))
    say("{}: diário {} não gravado ({})", kTransfersModule, places::kTransferJournal, why);
}

void register_transfers_window(Program& program) {
  program.runtime.register_window(kTransfersModule, [&program] { return std::make_unique<TransfersWindow>(program); });
}

}  // namespace qir::transfers
