// The goods-entries job, 04-ENTRADAS, on the frame of the transfers and goods-entries
// jobs (job_frame.h).
//
// Start-up (the first tick of the window's timer): PARAMET and USUARIO opened for input
// and closed again after their checks (the company code and the acting user's record
// stay in the window), PRODUTO, HISTMOV, MOVIMEN and MOVITEM opened for update, the lock
// panel placed, the status list prepared. Edition A carries the window but never runs
// it: its tick only switches the timer off and sets W-ACAO.
//
// The run, ENTRY-RUN:
//   1. the entry table cleared; "Buscando Entradas na nuvem ..." (the list is kept);
//   2. the download exchange with GET_ENTRADA.php; the reply read into the table, each
//      entry listed as "Entrada: id/document/item/product/quantity";
//   3. the entries booked one after the other (entry_booking.h);
//   4. RETOENT.TXT written anew: one 17-byte record per acknowledged entry, without line
//      ends, "L" + its place in the table (001-050) + "=" + its id + "|&";
//   5. "Atualizando informações no site ..." and the post-back of RETOENT.TXT to
//      WRT_ENTRADA.php (RESPOSTA.TXT is not deleted before it), also when it is empty.
//
// Beyond the job of old, which acknowledged every entry of its table: only entries booked
// in this run, or found booked by an earlier one, are acknowledged, each under its place
// in the table (so the numbers may have gaps); a refused entry gets a status line and a
// console line that name it, and the site sends it again. A RETOENT.TXT that cannot be
// written whole is not posted (the site would take a part for the whole).
#pragma once

#include "common/program.h"

namespace qir::transfers {

inline constexpr const char* kEntriesModule = "04-ENTRADAS";

// Registers the window 04-ENTRADAS for `program` (replacing a placeholder of that name).
void register_entries_window(Program& program);

}  // namespace qir::transfers
