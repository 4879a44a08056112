#include "transfers/entries_job.h"

#include <array>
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
#include "transfers/site_exchange.h"
#include "transfers/unfinished_booking.h"

namespace qir::transfers {
namespace {

using records::OpenMode;

constexpr std::size_t kAckWidth = 17;

// What settling the intent `e` came to, for the console (Windows-1252).
std::string settled_line(const EntryIntent& e, bool booked, const Settled& s) {
  std::string what;
  if (booked && s.stock_moved)
    what = fmt::format("completada: estoque do produto {} de {} para {}", e.product, e.stock_before, e.stock_after);
  else if (booked && s.stock_done)
    what = "estoque do produto já lançado";
  else if (booked)
    what = fmt::format("estoque do produto {} não acertado (produto {})", e.product, s.product_read ? "mudou desde então" : "não lido");
  else if (s.stock_moved)
    what = fmt::format("desfeita: estoque do produto {} de volta a {}", e.product, e.stock_before);
  else
    what = "nada a desfazer";
  if (s.history_changed) what += booked ? "; histórico gravado" : "; histórico apagado";
  return cp1252(fmt::format("entrada interrompida do item {} {}: {}", e.item_key, booked ? "gravado" : "não gravado", what));
}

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
    if (!begin_journal()) return close_form();
    records::set_before_commit([this] { return journal_->sync(); });
    entry_run();
    records::set_before_commit({});
    close_form();
  }

  void closed() override {
    for (StoreFile* f : {&produto_, &histmov_, &movimen_, &movitem_}) f->close();
  }

 private:
  bool begin_journal();
  bool settle_intents(std::string* why);
  void entry_run();
  void read_entries(SiteExchange& exchange);
  void book_entries();
  void make_durable();
  bool write_acknowledgements();

  StoreFile paramet_, usuario_, produto_, histmov_, movimen_, movitem_;
  std::optional<EntryJournal> journal_;
  GoodsEntryTable table_;
  std::array<EntryOutcome, kTableEntries> outcome_{};
};

// Before anything else: the journal read, what a run that ended halfway left of an
// entry settled and committed, and the journal begun afresh. False (said) when the job
// must not book: nothing is asked of the site either.
bool EntriesJob::begin_journal() {
  const auto file = program().paths.host(places::kEntriesJournal);
  std::string why = "caminho fora da raiz";
  if (file && platform::make_private_folder(file->parent_path(), &why)) {
    journal_.emplace(*file);
    if (journal_->load(&why) && settle_intents(&why) && journal_->begin(&why)) return true;
  }
  journal_.reset();
  say("{}: diário {} não acertado ({}): nenhuma entrada buscada nem lançada", kEntriesModule,
      places::kEntriesJournal, why);
  return false;
}

// The intents that follow the journal's last mark: booked when their item is on file.
// Those not booked are taken back first, latest first, then the booked ones completed in
// their order (a product's stock goes through each entry's stock in turn). A console
// line says what each came to.
bool EntriesJob::settle_intents(std::string* why) {
  const std::vector<EntryIntent>& pending = journal_->pending();
  if (pending.empty()) return true;
  std::vector<bool> booked;
  for (const EntryIntent& e : pending) {
    std::string item = movitem_.image();
    layouts::movitem::kMviChave.put(item, e.item_key);
    const records::Status st = lock_wait([&] { return movitem_->read(item); });
    movitem_->release();
    if (!st.ok() && st != records::kNotFound) {
      *why = fmt::format(fmt::runtime(cp1252("item {} não lido, status {}")), e.item_key, st.str());
      return false;
    }
    booked.push_back(st.ok());
  }
  std::vector<Settled> settled(pending.size());
  for (std::size_t k = pending.size(); k-- > 0;) {
    if (booked[k]) continue;
    const EntryIntent& e = pending[k];
    settled[k] = settle_booking(*this, produto_, histmov_, {e.product, e.stock_before, e.stock_after, e.history}, false,
                                kEntriesModule);
  }
  for (std::size_t k = 0; k < pending.size(); ++k) {
    if (!booked[k]) continue;
    const EntryIntent& e = pending[k];
    settled[k] = settle_booking(*this, produto_, histmov_, {e.product, e.stock_before, e.stock_after, e.history}, true,
                                kEntriesModule);
  }
  for (std::size_t k = 0; k < pending.size(); ++k) say("{}: {}", kEntriesModule, settled_line(pending[k], booked[k], settled[k]));
  if (const records::Status st = records::flush_point(); !st.ok()) {
    *why = fmt::format(fmt::runtime(cp1252("acertos não gravados, status {}")), st.str());
    return false;
  }
  return true;
}

void EntriesJob::entry_run() {
  table_.clear();
  outcome_.fill(EntryOutcome::kRefused);
  add_line("Buscando Entradas na nuvem ...");
  SiteExchange exchange(*this, kEntriesExchange);
  read_entries(exchange);
  book_entries();
  make_durable();
  const bool written = write_acknowledgements();
  add_line(cp1252("Atualizando informações no site ..."));
  if (written) exchange.post();
}

void EntriesJob::read_entries(SiteExchange& exchange) {
  const std::string_view code = layouts::paramet::kParCodiemp.in(std::string_view(par_area));
  if (!requestable_code(code)) {
    say("{}: código da empresa \"{}\" não cabe no pedido: entradas não buscadas", kEntriesModule, code);
    return;
  }
  if (!exchange.download(code)) return;
  EntryLineReader reader(table_);
  read_reply(
      exchange.reply_file(), kEntryLine,
      [&](std::string_view record) {
        if (std::string line = reader.store(record); !line.empty()) add_line(line);
      },
      [&](std::string_view line) { say("{}: {}", kEntriesModule, line); });
  if (reader.ignored() > 0) {
    add_line(fmt::format(fmt::runtime(cp1252("{} entradas além da 50ª não lidas")), reader.ignored()));
    say("{}: {} entradas além da 50ª não lidas: o site as envia de novo", kEntriesModule, reader.ignored());
  }
}

void EntriesJob::book_entries() {
  EntryBooking booking(*this, {produto_, histmov_, movimen_, movitem_}, *journal_,
                       std::string(layouts::usuario::kUsuCodigo.in(std::string_view(usu_area))));
  const std::size_t n = table_.count();
  for (std::size_t k = 1; k <= n; ++k) {
    std::string why;
    outcome_[k - 1] = booking.book(std::as_const(table_).entry(k), &why);
    if (outcome_[k - 1] == EntryOutcome::kBooked || outcome_[k - 1] == EntryOutcome::kBookedBefore) continue;
    const std::string_view id = kEntId.in(std::as_const(table_).entry(k));
    add_line(fmt::format("{} {}", cp1252("Entrada não lançada:"), id));
    say("{}: entrada {} não lançada nem confirmada ao site: {}", kEntriesModule, id, why);
    if (outcome_[k - 1] == EntryOutcome::kUnsure || outcome_[k - 1] == EntryOutcome::kStopped) {
      say("{}: lançamento interrompido na entrada {}", kEntriesModule, id);
      break;
    }
  }
}

// Every change of the run made durable before any entry is acknowledged; then the
// journal's intents are settled (a mark that cannot be written leaves them for the next
// run, which finds them settled). When that fails, no entry of this run is acknowledged:
// the site sends them again, and the next run finds them booked.
void EntriesJob::make_durable() {
  if (const records::Status st = records::flush_point(); !st.ok()) {
    say("{}: alterações não confirmadas no disco (status {}): entradas não confirmadas ao site", kEntriesModule,
        st.str());
    for (EntryOutcome& o : outcome_)
      if (o == EntryOutcome::kBooked || o == EntryOutcome::kBookedBefore) o = EntryOutcome::kUnsure;
    return;
  }
  std::string ignored;
  journal_->mark_settled(&ignored);
}

bool EntriesJob::write_acknowledgements() {
  records::ByteFile file(program().paths.host(places::kEntriesReturn).value(), kAckWidth);
  records::Status st = file.open(OpenMode::kOutput);
  for (std::size_t k = 1; st.ok() && k <= table_.count(); ++k) {
    if (outcome_[k - 1] != EntryOutcome::kBooked && outcome_[k - 1] != EntryOutcome::kBookedBefore) continue;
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
