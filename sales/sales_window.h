// The sales export window, 02-VENDAS.
//
// A plain window that shows nothing while it works; the job starts from its opened
// event (the run asked for in W-CHAMADA in edition A), then close form; the closed
// event closes the store files. Its one control is the hidden date field Ed_DTINV
// (data format yyyyMMdd), which gives today's date: the base date of the history pass.
#pragma once

#include "common/program.h"

namespace qir::sales {

inline constexpr const char* kSalesModule = "02-VENDAS";

// Registers the window 02-VENDAS for `program` (replacing a placeholder of that name).
void register_sales_window(Program& program);

}  // namespace qir::sales
