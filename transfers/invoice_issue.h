// ISSUE-NFE: the electronic issue of the run's invoices, one at a time in invoice-table
// order, through the e-invoice library's windows NFE-EMITIR and NFE-DANFE.
//
// For each invoice of the table: the status line "Transmitindo NF number/series-customer",
// a read of its header (waiting out another program's lock, the lock panel shown) and
// the lock let go at once; LE-USUARIO "MONITOR", LK-CHAVE-NFE the header's key (bytes
// 186-266 of L-LINK blank), NFE-EMITIR, LE-USUARIO blank; the header read again. A
// protocol in it means authorised: the access key goes into the table (blank when the
// library left it blank) and NFE-DANFE prints the document with the same common-area
// fields. No record lock is held while a library window runs.
//
// Beyond the job of old: only a read that finds the header counts. When the first read
// does not, the invoice is not sent to the library; when the read after the issue does
// not, or the library's window cannot be opened, the invoice counts as not authorised
// (the record area's protocol and key are blanked before the test, so a failed read
// never passes for an authorisation). Each of these adds a status line that says so;
// the invoice then gets its failure notices like every unauthorised one. A header that
// holds a protocol already (a run that ended during the issue authorised it) is not
// sent again: its key goes into the table and its document is printed.
#pragma once

#include <cstddef>
#include <functional>

#include "transfers/job_frame.h"
#include "transfers/store_file.h"
#include "transfers/transfer_table.h"

namespace qir::transfers {

// ISSUE-NFE over the invoices of `invoices`, whose headers lie in `notafis` (open for
// update); fills the access key of each authorised invoice in the table. `issued`, when
// given, is told the entry of each invoice once it has been through the issue.
void issue_invoices(JobFrame& frame, StoreFile& notafis, InvoiceTable& invoices,
                    const std::function<void(std::size_t)>& issued = {});

}  // namespace qir::transfers
