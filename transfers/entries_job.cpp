#include "transfers/entries_job.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/places.h"
#include "common/text.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/usuario.h"
#include "platform/folders.h"
#include "platform/forms/runtime.h"
#include "platform/records/byte_file.h"
#include "transfers/entry_booking.h"
#include "transfers/entry_table.h"
#include "transfers/job_frame.h"
#include "transfers/reply_reader.h"
#include "transfers/site_exchange.h"
#include "transfers/stock_run.h"

namespace qir::transfers {
namespace {

using records::OpenMode;

constexpr std::size_t kAckWidth = 17;

class EntriesJob : public JobFrame {
 public:
  explicit EntriesJob(Program& program)
      : JobFrame(program, kEntriesFrame),
        paramet_(program.paths, layouts::paramet::layout()),
        usuario_(program.paths, layouts::usuario::layout()),
        produto_(program.paths, layouts::produto::layout()),
        histmov_(program.paths, layouts::histmov::layout()),
        movimen_(program.paths, layouts::movimen::layout()),
        movitem_(program.paths, layouts::movitem::layout()) {}

 protected:
  // Edition A: the tick stops after W-ACAO is set.
  void on_timer(forms::Timer& timer) override {
    if (program().edition == Edition::kTornavi) return JobFrame::on_timer(timer);
    timer.set_enabled(false);
    w_acao = "ABRAR";
  }

  void job() override {
    if (!open_checked(paramet_, OpenMode::kInput)) return;
    paramet_.close();
    if (!open_checked(usuario_, OpenMode::kInput)) return;
    usuario_.close();
    for (StoreFile* f : {&produto_, &histmov_, &movimen_, &movitem_})
      if (!open_checked(*f, OpenMode::kUpdate)) return;
    place_lock_panel();
    set_list_styles();
    StockRun run(*this, kEntriesJournal, kEntriesModule, {produto_, histmov_, movitem_});
    if (run.open()) entry_run(run.journal());
    close_form();
  }

  void closed() override {
    for (StoreFile* f : {&produto_, &histmov_, &movimen_, &movitem_}) f->close();
  }

 private:
  void entry_run(RunJournal& journal);
  void read_entries(SiteExchange& exchange);
  void book_entries(RunJournal& journal);
  void make_durable(RunJournal& journal);
  bool write_acknowledgements();

  StoreFile paramet_, usuario_, produto_, histmov_, movimen_, movitem_;
  GoodsEntryTable table_;
  std::array<BookingOutcome, kTableEntries> outcome_{};
};

void EntriesJob::entry_run(RunJournal& journal) {
  table_.clear();
  outcome_.fill(BookingOutcome::kRefused);
  add_line("Buscando Entradas na nuvem ...");
  SiteExchange exchange(*this, kEntriesExchange);
  read_entries(exchange);
  book_entries(journal);
  make_durable(journal);
  const bool written = write_acknowledgements();
  add_line(cp1252("Atualizando informações no site ..."));
  if (written) exchange.post();
}

// The download and the reading of the reply into the table: every whole entry up to
// the end tag, or up to the end of the file where the tag is missing.
void EntriesJob::read_entries(SiteExchange& exchange) {
  const std::string_view code = layouts::paramet::kParCodiemp.in(std::string_view(par_area));
  if (!requestable_code(code)) {
    say("{}: código da empresa \"{}\" não cabe no pedido: entradas não buscadas", kEntriesModule, code);
    return;
  }
  if (!exchange.download(code)) return;
  EntryLineReader reader(table_);
  const ReplySummary read = read_reply(
      exchange.reply_file(), kEntryLine,
      [&](std::string_view record) {
        if (std::string line = reader.store(record); !line.empty()) add_line(line);
      },
      [&](std::string_view line) { diagnose("{}: {}", kEntriesModule, line); });
  if (lacks_end_tag(read))
    diagnose("{}: resposta do site sem FIM_FIM|: {} registro(s) inteiro(s) lido(s) até o fim do arquivo", kEntriesModule,
             read.records);
  if (reader.ignored() > 0) {
    add_line(fmt::format(fmt::runtime(cp1252("{} entradas além da 50ª não lidas")), reader.ignored()));
    say("{}: {} entradas além da 50ª não lidas: o site as envia de novo", kEntriesModule, reader.ignored());
  }
}

void EntriesJob::book_entries(RunJournal& journal) {
  EntryBooking booking(*this, {produto_, histmov_, movimen_, movitem_}, journal,
                       std::string(layouts::usuario::kUsuCodigo.in(std::string_view(usu_area))));
  const GoodsEntryTable& table = table_;
  const std::size_t n = table.count();
  std::map<std::string, std::size_t, std::less<>> first_of;  // id -> its first entry
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string_view id = kEntId.in(table.entry(k));
    // The same entry twice in one reply: booked once, its outcome given to both places.
    if (const auto it = first_of.find(id); it != first_of.end()) {
      outcome_[k - 1] = outcome_[it->second - 1] == BookingOutcome::kBooked ? BookingOutcome::kBookedBefore
                                                                             : outcome_[it->second - 1];
      say("{}: entrada {} repetida na resposta (lugares {} e {}): lançada uma vez", kEntriesModule, id, it->second, k);
      continue;
    }
    first_of.emplace(id, k);
    std::string why = table.unreadable(k);
    if (!why.empty())
      why += cp1252(" com caractere que não é dígito");
    else
      outcome_[k - 1] = booking.book(table.entry(k), &why);
    if (booked(outcome_[k - 1])) continue;
    add_line(fmt::format("{} {}", cp1252("Entrada não lançada:"), id));
    say("{}: entrada {} não lançada nem confirmada ao site: {}", kEntriesModule, id, why);
    if (stops_booking(outcome_[k - 1])) {
      say("{}: lançamento interrompido na entrada {}", kEntriesModule, id);
      break;
    }
  }
  // A full table of refused entries holds back the entries behind it: the site sends
  // the same fifty again until one of them is acknowledged.
  if (n == kTableEntries && std::none_of(outcome_.begin(), outcome_.end(), booked)) {
    add_line(cp1252("As 50 entradas recebidas foram recusadas: as seguintes esperam no site"));
    say("{}: as 50 entradas recebidas foram recusadas: as entradas seguintes esperam no site até que uma delas "
        "seja confirmada",
        kEntriesModule);
  }
}

// Every change of the run made durable before any entry is acknowledged; then the
// journal forgets the run's bookings (a journal that cannot be written keeps them for
// the next run, which finds them whole). When that fails, no entry of this run is
// acknowledged: the site sends them again, and the next run settles the bookings first.
void EntriesJob::make_durable(RunJournal& journal) {
  const records::Status st = records::flush_point();
  const bool committed = st.ok() && !journal.failed();
  std::string why;
  if (!journal.finish(committed, {}, &why) && committed)
    say("{}: diário {} não gravado ({}): a próxima rodada o confere", kEntriesModule, places::kEntriesJournal, why);
  if (committed) return;
  say("{}: alterações não confirmadas no disco (status {}): entradas não confirmadas ao site", kEntriesModule,
      st.ok() ? "diário" : st.str());
  for (BookingOutcome& o : outcome_)
    if (booked(o)) o = BookingOutcome::kUnsure;
}

bool EntriesJob::write_acknowledgements() {
  records::ByteFile file(program().paths.host(places::kEntriesReturn).value(), kAckWidth);
  records::Status st = file.open(OpenMode::kOutput);
  for (std::size_t k = 1; st.ok() && k <= table_.count(); ++k) {
    if (!booked(outcome_[k - 1])) continue;
    st = file.write(fmt::format("L{:03}={}|&", k, kEntId.in(std::as_const(table_).entry(k))));
  }
  const records::Status closed = file.close();
  if (st.ok()) st = closed;
  if (st.ok()) return true;
  say("{}: {} não gravado (status {}): confirmações não enviadas", kEntriesModule, places::kEntriesReturn, st.str());
  return false;
}

}  // namespace

void register_entries_window(Program& program) {
  program.runtime.register_window(kEntriesModule, [&program] { return std::make_unique<EntriesJob>(program); });
}

}  // namespace qir::transfers
