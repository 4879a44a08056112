// ISSUE-NFE with scripted library windows: the order of the windows, what each sees in
// the common area, what the table keeps, and the reads that find no header.
#include "transfers/invoice_issue.h"

#include <gtest/gtest.h>

#include <utility>

#include <fmt/format.h>

#include <map>

#include "common/outside_windows.h"
#include "common/text.h"
#include "layouts/notafis.h"
#include "layouts/testing.h"
#include "transfers/testing.h"

namespace qir::transfers {
namespace {

namespace nfs = layouts::notafis;
using layouts::testing::make_store_file;

// The key of invoice `number` (series "1", customer 000012).
std::string key_of(int number) { return fmt::format("201{:09}1  00C000012", number); }

// Starts from the layout's initial NOTAFIS image and sets only the key, so the protocol and
// access-key fields hold whatever that image gives them until authorise writes them.
std::string header(int number) {
  std::string h = nfs::layout().initial;
  nfs::kNfsChave.put(h, key_of(number));
  return h;
}

// What a library window saw in the common area when it was opened.
struct Seen {
  std::string window;
  std::string chave;       // LK-CHAVE-NFE
  std::string link_after;  // L-LINK bytes 186-266
  std::string usuario;     // LE-USUARIO
};

// Base fixture with no library windows registered, which the test that expects AUXNFE.DLL to lack
// NFE-EMITIR relies on; InvoiceIssueTest adds the windows in its constructor.
class IssueTest : public testing::TransfersTest {
 protected:
  // Records each opening of the library's windows; NFE-EMITIR then answers from `answers`.
  void register_library() {
    // Both windows share one callback body; `name` is captured as a pointer so the address
    // comparison further down can tell NFE-EMITIR from NFE-DANFE.
    for (const auto* name : {&outside_window::kNfeEmitir, &outside_window::kNfeDanfe}) {
      runtime.register_library_window(std::string(name->window), std::string(name->module_file), [this, name] {
        // The snapshot is taken when the window opens, before authorise runs, so it records what
        // the job put into the common area, not what the scripted library writes afterwards.
        seen.push_back({std::string(name->window), std::string(std::as_const(common).lk(CommonArea::kLkChaveNfe)),
                        std::string(FieldDesc{186, 81}.in(common.l_link.view())),
                        std::string(std::as_const(common).le(CommonArea::kLeUsuario))});
        // Only NFE-EMITIR touches NOTAFIS; NFE-DANFE is only recorded.
        if (name == &outside_window::kNfeEmitir) authorise();
      });
    }
  }

  // The invoices `numbers` in the table and their headers in NOTAFIS.
  void invoices_of(std::vector<int> numbers) {
    // Table entries are numbered from 1, and invoice numbers are padded to nine digits so they
    // match the header's number field that authorise looks up in `answers`.
    std::vector<std::string> headers;
    for (std::size_t k = 1; k <= numbers.size(); ++k) {
      put_padded(invoices.at(k, kTnfNumero), fmt::format("{:09}", numbers[k - 1]));
      put_padded(invoices.at(k, kTnfCliente), "000012");
      put_padded(invoices.at(k, kTnfSerie), "1");
      headers.push_back(header(numbers[k - 1]));
    }
    make_store_file(paths, nfs::layout(), headers);
  }

  // The scripted authority: what it writes into the header of each invoice number.
  struct Answer {
    std::string protocol, key;
    bool erase = false;  // the header is erased instead
  };
  // Keyed by the nine-digit number read from the header; a number with no entry leaves the header
  // untouched, so that invoice finds no protocol and counts as not authorised.
  std::map<std::string, Answer> answers;

  // NFE-EMITIR's work, through a file of its own: the header that LK-CHAVE-NFE names.
  void authorise() {
    // A separate handle stands for another program. If the job still held a lock on the header,
    // the read below would fail and the test would stop there.
    records::IndexedFile f(host(nfs::layout().path), nfs::layout().attributes);
    ASSERT_TRUE(f.open(records::OpenMode::kUpdate).ok());
    std::string area = nfs::layout().initial;
    // The record key comes from LK-CHAVE-NFE, so the window works on the header the job named.
    nfs::kNfsChave.copy(area, std::as_const(common).lk(CommonArea::kLkChaveNfe));
    ASSERT_TRUE(f.read(area).ok()) << "the job holds the header during the window";
    const auto it = answers.find(std::string(nfs::kNfsNumero.in(std::string_view(area))));
    if (it == answers.end()) return;
    // Erasing the header makes the job's read after the issue find nothing, which is the case
    // where a failed read must not count as authorised.
    if (it->second.erase) {
      f.erase(area);
    } else {
      nfs::kNfsProtocolo.put(area, it->second.protocol);
      nfs::kNfsChaveAcesso.put(area, it->second.key);
      f.rewrite(area);
    }
    f.close();
  }

  // NOTAFIS is opened for update inside the scripted job's window, and no `issued` callback is
  // given.
  void run() {
    in_window([this](testing::ScriptedJob& w) {
      StoreFile notafis(paths, nfs::layout());
      ASSERT_TRUE(notafis.open(records::OpenMode::kUpdate).ok());
      issue_invoices(w, notafis, invoices);
      notafis.close();
    });
  }

  // Window names in the order they were opened.
  std::vector<std::string> windows() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.window);
    return out;
  }
  std::string table_key(std::size_t k) const { return std::string(invoices.at(k, kTnfChave)); }

  InvoiceTable invoices;
  std::vector<Seen> seen;
  // The table key of an invoice that was not authorised is expected to be 44 blanks.
  const std::string blank44 = std::string(44, ' ');
};

class InvoiceIssueTest : public IssueTest {
 protected:
  InvoiceIssueTest() { register_library(); }
};

// Invoice 2 has no answer, so it gets NFE-EMITIR only, with no NFE-DANFE, and its table key stays
// blank.
TEST_F(InvoiceIssueTest, EachInvoiceIsIssuedInTableOrderWithItsKeyAndTheUserInTheCommonArea) {
  invoices_of({1, 2, 3});
  const std::string key1(44, '1'), key3(44, '3');
  answers["000000001"] = {"PROTOCOLO1", key1};
  answers["000000003"] = {"PROTOCOLO3", key3};
  // L-LINK is filled with 'x' so the check of bytes 186-266 shows that the job blanks them before
  // each window rather than finding them blank.
  put_padded(common.l_link.span(), std::string(332, 'x'));  // what an earlier step left there
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE", "NFE-EMITIR", "NFE-EMITIR", "NFE-DANFE"}));
  // Invoice number seen at each window opening, one per entry of the expected window list.
  const int numbers[] = {1, 1, 2, 3, 3};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].chave, key_of(numbers[i]));
    EXPECT_EQ(seen[i].link_after, std::string(81, ' '));
    // LE-USUARIO is 40 bytes: "MONITOR" plus 33 blanks.
    EXPECT_EQ(seen[i].usuario, "MONITOR" + std::string(33, ' '));
  }
  EXPECT_EQ(std::as_const(common).le(CommonArea::kLeUsuario), std::string(40, ' '));
  EXPECT_EQ(table_key(1), key1);
  EXPECT_EQ(table_key(2), blank44);
  EXPECT_EQ(table_key(3), key3);
  EXPECT_EQ(front.status_lines, (std::vector<std::string>{"Transmitindo NF 000000001/1  -000012",
                                                          "Transmitindo NF 000000002/1  -000012",
                                                          "Transmitindo NF 000000003/1  -000012"}));
}

// Invoice 1 has a protocol without a key, so NFE-DANFE runs but the table key stays blank. Invoice
// 2 has a key without a protocol, so there is no document and no key.
TEST_F(InvoiceIssueTest, OnlyAProtocolOpensTheDocumentAndOnlyAKeyWithItCountsAsAuthorised) {
  invoices_of({1, 2});
  answers["000000001"] = {"PROTOCOLO1", ""};        // protocol without key
  answers["000000002"] = {"", std::string(44, '2')};  // key without protocol
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE", "NFE-EMITIR"}));
  EXPECT_EQ(table_key(1), blank44);
  EXPECT_EQ(table_key(2), blank44);
}

// Invoice 2's header is erased during NFE-EMITIR. Its read afterwards finds nothing (status 23),
// while invoices 1 and 3 are still authorised.
TEST_F(InvoiceIssueTest, AHeaderThatCannotBeReadAgainIsNotAuthorisedAlthoughTheOneBeforeWas) {
  invoices_of({1, 2, 3});
  answers["000000001"] = {"PROTOCOLO1", std::string(44, '1')};
  answers["000000002"] = {"", "", true};  // erased by the library after the job wrote it
  answers["000000003"] = {"PROTOCOLO3", std::string(44, '3')};
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE", "NFE-EMITIR", "NFE-EMITIR", "NFE-DANFE"}));
  EXPECT_EQ(table_key(1), std::string(44, '1'));
  EXPECT_EQ(table_key(2), blank44);
  EXPECT_EQ(table_key(3), std::string(44, '3'));
  // Entry 0 is invoice 1's "Transmitindo" line, 1 is invoice 2's, and 2 is invoice 2's failure
  // line.
  EXPECT_EQ(front.status_lines[2], cp1252("NF 000000002/1  -000012: cabeçalho não relido (status 23): não autorizada"));
}

TEST_F(InvoiceIssueTest, AHeaderThatIsNotThereIsNotSentToTheLibrary) {
  invoices_of({1, 2});
  // NOTAFIS is written again with only header 2, so invoice 1's first read finds nothing and it
  // never reaches the library.
  make_store_file(paths, nfs::layout(), {header(2)});
  answers["000000002"] = {"PROTOCOLO2", std::string(44, '2')};
  run();
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE"}));
  // With invoice 1 skipped, the first window opening belongs to invoice 2.
  EXPECT_EQ(seen[0].chave, key_of(2));
  EXPECT_EQ(table_key(1), blank44);
  EXPECT_EQ(table_key(2), std::string(44, '2'));
  EXPECT_EQ(front.status_lines, (std::vector<std::string>{
                                    "Transmitindo NF 000000001/1  -000012",
                                    cp1252("NF 000000001/1  -000012: cabeçalho não lido (status 23): não transmitida"),
                                    "Transmitindo NF 000000002/1  -000012"}));
}

// With no window known, every invoice gets its status line and a console line, and the run still
// reaches the next invoice and blanks LE-USUARIO at the end.
TEST_F(IssueTest, ALibraryThatCannotBeOpenedLeavesTheInvoiceUnauthorisedAndTheRunGoesOn) {
  invoices_of({1, 2});
  run();  // no window of AUXNFE.DLL is known
  EXPECT_EQ(table_key(1), blank44);
  EXPECT_EQ(table_key(2), blank44);
  EXPECT_EQ(front.status_lines,
            (std::vector<std::string>{
                "Transmitindo NF 000000001/1  -000012",
                cp1252("NF 000000001/1  -000012: biblioteca AUXNFE.DLL sem a janela NFE-EMITIR: não autorizada"),
                "Transmitindo NF 000000002/1  -000012",
                cp1252("NF 000000002/1  -000012: biblioteca AUXNFE.DLL sem a janela NFE-EMITIR: não autorizada")}));
  EXPECT_EQ(front.console_lines,
            (std::vector<std::string>{"Janela NFE-EMITIR de AUXNFE.DLL inexistente",
                                      "Janela NFE-EMITIR de AUXNFE.DLL inexistente"}));
  EXPECT_EQ(std::as_const(common).le(CommonArea::kLeUsuario), std::string(40, ' '));
}

TEST_F(InvoiceIssueTest, AHeaderHeldByAnotherProgramIsWaitedForUnderTheLockPanelThenIssued) {
  invoices_of({1});
  answers["000000001"] = {"PROTOCOLO1", std::string(44, '1')};
  records::IndexedFile other(host(nfs::layout().path), nfs::layout().attributes);
  ASSERT_TRUE(other.open(records::OpenMode::kUpdate).ok());
  std::string held = header(1);
  ASSERT_TRUE(other.read(held).ok());
  // The flush-point hook only counts pauses taken while the job's window is open and its lock
  // panel is visible. On the third pause the other handle lets go.
  int shown = 0;  // flush points (each pause of the lock wait) with the lock panel shown
  runtime.set_flush_point([&] {
    auto* w = static_cast<testing::ScriptedJob*>(runtime.window("SCRIPTED"));
    if (!w || !w->is_open() || !w->frm_bloq.visible()) return;
    if (++shown == 3) other.release();  // the other program lets go during the wait
  });
  run();
  // Exactly three counted pauses: the job went on waiting until the release and showed the panel
  // no more after it.
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(windows(), (std::vector<std::string>{"NFE-EMITIR", "NFE-DANFE"}));
  EXPECT_EQ(table_key(1), std::string(44, '1'));
}

// An empty table: no header is read, no window is opened and no status line is written.
TEST_F(InvoiceIssueTest, ARunWithoutInvoicesOpensNoWindow) {
  invoices_of({});
  run();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(front.status_lines.empty());
}

}  // namespace
}  // namespace qir::transfers
