#include "transfers/stock_run.h"

#include <fmt/format.h>
#include <unistd.h>

#include "common/root_lock.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/records/indexed_file.h"
#include "platform/user.h"
#include "transfers/stock_note.h"

namespace qir::transfers {

StockRun::~StockRun() {
  if (hooked_) records::set_before_commit({});
  if (hooked_) keep_journal_name();
  journal_.reset();
  lock_.release();
  root_lock_.release();
}

bool StockRun::open(const std::function<bool(const RunJournal&)>& settle_more) {
  if (!take_lock()) return false;
  const auto file = frame_.program().paths.host(kind_.path);
  std::string why = "caminho fora da raiz";
  if (!file || !platform::make_folder(file->parent_path(), &why)) {
    frame_.say("{}: diário {} não lido ({}): nada buscado nem lançado", module_, kind_.path, why);
    return false;
  }
  journal_.emplace(kind_, *file);
  if (!journal_->load(&why)) {
    if (journal_->damaged())
      say_damaged(why);
    else
      frame_.say("{}: diário {} não lido ({}): nada buscado nem lançado ({})", module_, kind_.path, why, kWayOut);
    return false;
  }
  if (journal_->torn_bytes() > 0 && !torn_tail_holds_nothing_done()) return false;
  if (journal_->torn_bytes() > 0)
    frame_.say("{}: diário {}: {} byte(s) de uma entrada cortada no fim desprezados (a entrada não chegou ao disco, "
               "nem o que ela anunciava)",
               module_, kind_.path, journal_->torn_bytes());
  if (!settle(settle_more)) return false;
  if (!journal_->begin(&why)) {
    frame_.say("{}: diário {} não gravado ({}): nada buscado nem lançado", module_, kind_.path, why);
    return false;
  }
  records::set_before_commit([this] { return keep_journal_name() && journal_->sync(); });
  hooked_ = true;
  return true;
}

// A journal removed under the run (a temporary folder emptied by hand) is put back
// under its name, with everything the run wrote, before the run's next change is
// committed and as the run ends: the next run finds what this one booked (a line whose
// return did not reach the site, which the site sends again, is not booked again; a
// notice owed still goes), and a cut of this run finds what to settle. When it cannot
// be, no further change of the run is committed (the hook fails), as for a journal that
// cannot be written; said once.
bool StockRun::keep_journal_name() {
  if (name_lost_) return false;
  bool remade = false;
  std::string why;
  if (!journal_->keep_name(&remade, &why)) {
    name_lost_ = true;
    frame_.diagnose("{}: diário {} removido durante a rodada e não refeito ({})", module_, kind_.path, why);
    return false;
  }
  if (remade) frame_.diagnose("{}: diário {} removido durante a rodada: refeito com o que ele tinha", module_, kind_.path);
  return true;
}

void StockRun::say_damaged(std::string_view why) {
  frame_.say("{}: diário {} danificado ({}): nada buscado nem lançado ({})", module_, kind_.path, why, kWayOut);
}

// A torn tail holds nothing that was synced: a booking in it whose stock note says its
// move was made proves the bytes before it damaged, not torn by a power cut.
bool StockRun::torn_tail_holds_nothing_done() {
  for (const RunJournal::TornBooking& torn : journal_->torn_bookings()) {
    const Booking& b = torn.booking;
    std::string note;
    const records::Status read = files_.produto->read_note(stock_note_name(kind_, b.product), note);
    if (!read.ok() && read != records::kNotFound) {
      frame_.say("{}: diário {}: nota do estoque do produto {} não lida (status {}): nada buscado nem lançado",
                 module_, kind_.path, b.product, read.str());
      return false;
    }
    if (!note_holds(note, torn.run, b.seq)) continue;
    say_damaged(cp1252(fmt::format("bytes ilegíveis seguidos do lançamento {:03}, que o estoque do produto {} já tem: "
                                   "nada aplicado, deixado para conferência",
                                   b.seq, b.product)));
    return false;
  }
  return true;
}

bool StockRun::take_lock() {
  const auto file = frame_.program().paths.host(kind_.lock);
  std::string why = "caminho fora da raiz";
  using Written = platform::LockedFile::Written;
  Written written = Written::kFailed;
  if (file && platform::make_folder(file->parent_path(), &why))
    written = lock_.write(*file, fmt::format("{}\n", ::getpid()), kLockWaitSeconds, &why);
  if (written == Written::kBusy) why = fmt::format("{}: {}", kind_.lock, why);
  if (written == Written::kDone) {
    // A name made anew, where another run's lock stood before it was removed: that run
    // still holds the root's lock (the reason names its file).
    switch (take_root_lock(frame_.program().paths, kind_.lock, std::chrono::seconds(kLockWaitSeconds), root_lock_,
                           &why)) {
      case platform::ByteLock::Taken::kDone: return true;
      case platform::ByteLock::Taken::kBusy: written = Written::kBusy; break;
      case platform::ByteLock::Taken::kFailed: lock_.release(); break;
    }
  }
  if (written == Written::kBusy) {
    lock_.release();
    frame_.say("{}: outra rodada desta rotina nesta raiz não terminou em {} s ({}): nada buscado nem lançado", module_,
               kLockWaitSeconds, why);
    return false;
  }
  frame_.say("{}: trava da rodada {} não feita ({}; usuário {}): nada buscado nem lançado", module_, kind_.lock, why,
             platform::effective_user());
  return false;
}

// What a cut run left, settled and made durable before the journal forgets it.
bool StockRun::settle(const std::function<bool(const RunJournal&)>& settle_more) {
  if (journal_->bookings().empty() && journal_->headers().empty()) return true;
  const LockWait wait = [this](const std::function<records::Status()>& read) { return frame_.lock_wait(read); };
  const ConsoleLine say = [this](std::string_view line) { frame_.runtime().console_line(line); };
  const Settled settled = settle_bookings(*journal_, files_, kind_.take_back_whole, wait, say, module_);
  if (settled.undecided) {
    frame_.say("{}: diário {}: rodada interrompida da versão anterior que os arquivos não decidem: nada buscado nem "
               "lançado até que uma pessoa a acerte ({})",
               module_, kind_.path, kWayOut);
    return false;
  }
  bool ok = settled.ok && (!settle_more || settle_more(*journal_));
  if (ok) {
    if (const records::Status st = records::flush_point(); !st.ok()) {
      frame_.say("{}: acerto da rodada interrompida não gravado (status {})", module_, st.str());
      ok = false;
    }
  }
  if (!ok) {
    frame_.say("{}: rodada interrompida não acertada: nada buscado nem lançado (a próxima rodada acerta de novo)",
               module_);
    return false;
  }
  say(settled_line(module_, settled));
  return true;
}

}  // namespace qir::transfers
