#include "transfers/stock_run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/places.h"
#include "common/root_lock.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/records/indexed_file.h"
#include "platform/user.h"
#include "transfers/journal_verdict.h"

namespace qir::transfers {

StockRun::~StockRun() {
  if (hooked_) records::set_before_commit({});
  if (hooked_) keep_journal_name();
  journal_.reset();
  lock_.release();
  root_lock_.release();
}

bool StockRun::open() {
  if (!take_lock()) return false;
  const auto file = frame_.program().paths.host(kind_.path);
  std::string why = "caminho fora da raiz";
  if (!file || !platform::make_folder(file->parent_path(), &why)) {
    frame_.say("{}: diário {} não lido ({}): nada buscado nem lançado", module_, kind_.path, why);
    return false;
  }
  journal_.emplace(kind_, *file);
  const bool whole = journal_->load(&why);
  if (!whole && !journal_->parsed()) {
    if (journal_->damaged())
      frame_.say("{}: diário {} danificado ({}): nada buscado nem lançado ({})", module_, kind_.path, why, kWayOut);
    else
      frame_.say("{}: diário {} não lido ({}): nada buscado nem lançado ({})", module_, kind_.path, why, kWayOut);
    return false;
  }
  if ((!whole || journal_->torn_bytes() > 0 || !journal_->bookings().empty() || !journal_->headers().empty()) &&
      !settle(whole, why))
    return false;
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

// What the journal holds judged with the store files, settled and made durable before
// the journal forgets it. `whole`: the journal was read whole, else damaged for `why`.
bool StockRun::settle(bool whole, std::string_view why) {
  const LockWait wait = [this](const std::function<records::Status()>& read) { return frame_.lock_wait(read); };
  const ConsoleLine say = [this](std::string_view line) { frame_.runtime().console_line(line); };
  std::optional<std::string> last_return;
  std::string read_why;
  if (!read_last_return(kind_, frame_.program().paths, &last_return, &read_why)) {
    frame_.say("{}: {} não lido ({}): nada buscado nem lançado (a próxima rodada confere de novo)", module_,
               places::kTransfersReturn, read_why);
    return false;
  }
  const Verdict v = judge_journal(*journal_, files_, wait, {}, last_return);
  if (!v.failure.empty()) {
    frame_.say("{}: diário {}: {}: nada buscado nem lançado (a próxima rodada confere de novo)", module_, kind_.path,
               v.failure);
    return false;
  }
  if (!v.questions().empty()) {
    std::vector<std::string> said;
    for (const JudgedBooking& jb : v.bookings) {
      if (!jb.asks || std::find(said.begin(), said.end(), jb.asks_why) != said.end()) continue;
      said.push_back(jb.asks_why);
      if (v.of_build_before)
        frame_.say("{}: rodada da versão anterior: {}: nada acertado", module_, jb.asks_why);
      else
        frame_.say("{}: diário {}: {}: nada acertado", module_, kind_.path, jb.asks_why);
    }
    frame_.say("{}: diário {}: rodada interrompida {}que os arquivos não decidem: nada buscado nem lançado até que uma "
               "pessoa a acerte ({})",
               module_, kind_.path, v.of_build_before ? cp1252("da versão anterior ") : "", kWayOut);
    return false;
  }
  Settled settled;
  if (v.cut) {
    settled = settle_run(kind_, v, files_, wait, say, module_);
    if (settled.ok) {
      if (const records::Status st = records::flush_point(); !st.ok()) {
        frame_.say("{}: acerto da rodada interrompida não gravado (status {})", module_, st.str());
        settled.ok = false;
      }
    }
    if (!settled.ok) {
      frame_.say("{}: rodada interrompida não acertada: nada buscado nem lançado (a próxima rodada acerta de novo)",
                 module_);
      return false;
    }
  }
  for (const std::string& body : v.restored_booked) journal_->restore_booked(body);
  for (const std::string& invoice : v.restored_owed) journal_->restore_owed(invoice);
  if (!whole)
    frame_.say("{}: diário {} danificado ({}): os arquivos contam o destino de cada lançamento ({} lançamento(s) que o "
               "diário perdeu achado(s) nos arquivos; {} linha(s) lançada(s) e {} nota(s) a emitir refeita(s) dos "
               "arquivos): acertado pela rotina",
               module_, kind_.path, why, v.lost, v.restored_booked.size(), v.restored_owed.size());
  else if (journal_->torn_bytes() > 0 && v.lost == 0)
    frame_.say("{}: diário {}: {} byte(s) de uma entrada cortada no fim desprezados (a entrada não chegou ao disco, "
               "nem o que ela anunciava)",
               module_, kind_.path, journal_->torn_bytes());
  else if (journal_->torn_bytes() > 0)
    frame_.say("{}: diário {}: {} byte(s) cortados no fim, mas os arquivos mostram {} lançamento(s) deles: acertado(s) "
               "como os demais",
               module_, kind_.path, journal_->torn_bytes(), v.lost);
  if (v.cut) say(settled_line(module_, settled));
  return true;
}

}  // namespace qir::transfers
