// Electronic issue throughput: runs of the transfers job's issue and notice steps over
// invoices of one item each, through our stand-ins ("fake" test authority, the document
// spool, the e-mail and SMS spools), 10 % of the invoices refused so that their notices
// go to the spools. Each run issues its own invoices (new numbers), as the job does.
// Prints the invoices issued, documents and notices spooled, and invoices per second.
//
//   bench_invoice_issue [RUNS [INVOICES]]      (defaults 1000 and 50)
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/common_area.h"
#include "common/program.h"
#include "common/settings.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/testing.h"
#include "outside/libraries.h"
#include "platform/forms/testing.h"
#include "platform/testing.h"
#include "transfers/invoice_issue.h"
#include "transfers/notices.h"

using namespace qir;
namespace fs = std::filesystem;
namespace nfs = layouts::notafis;
namespace nfi = layouts::notaite;

namespace {

// A window on the transfers frame whose job is one run's issue and notices.
class IssueRun : public transfers::JobFrame {
 public:
  IssueRun(Program& program, transfers::InvoiceTable& invoices, const std::string& par)
      : JobFrame(program, transfers::kTransfersFrame), invoices_(invoices), par_(par) {}

 protected:
  void job() override {
    transfers::StoreFile notafis(program().paths, nfs::layout());
    if (notafis.open(records::OpenMode::kUpdate).ok()) {
      transfers::issue_invoices(*this, notafis, invoices_);
      transfers::send_notices(*this, invoices_, par_);
    }
    notafis.close();
    close_form();
  }

 private:
  transfers::InvoiceTable& invoices_;
  const std::string& par_;
};

std::size_t files_in(const platform::Paths& paths, std::string_view folder) {
  const auto host = paths.host(folder);
  std::error_code ec;
  if (!host || !fs::is_directory(*host, ec)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(*host), fs::directory_iterator()));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int per_run = argc > 2 ? std::atoi(argv[2]) : 50;
  if (runs < 1 || per_run < 1 || per_run > 50) {
    fmt::print(stderr, "usage: bench_invoice_issue [RUNS [INVOICES (1-50)]]\n");
    return 2;
  }
  platform::testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  fs::create_directories(root / "C");
  platform::Paths paths{root};
  platform::ManualClock clock{2026, 3, 2, 8, 0, 0};
  forms::testing::RecordingFrontEnd front;
  forms::Runtime runtime{clock, paths, front};
  CommonArea common;
  Settings settings;
  settings.einvoice = "fake";
  settings.notice_sender = "monitor@loja.example";
  settings.notice_recipients_test = "teste@example.com;333333333;444444444";
  Program program{runtime, common, settings, paths, clock, Edition::kTornavi};
  common.w_ambiente = "TESTE";
  outside::register_libraries(program);

  std::string par = layouts::paramet::layout().initial;
  layouts::paramet::kParNomeemp.put(par, "LOJA CENTRO");
  layouts::paramet::kParCodiemp.put(par, "012");
  layouts::testing::make_store_file(paths, nfs::layout());
  layouts::testing::make_store_file(paths, nfi::layout());

  transfers::InvoiceTable invoices;
  runtime.register_window("05-TRANSFERENCIAS",
                          [&] { return std::make_unique<IssueRun>(program, invoices, par); });

  std::chrono::steady_clock::duration spent{};
  int number = 0;
  for (int run = 0; run < runs; ++run) {
    // The run's invoices, as the booking leaves them: headers and items stored, the table filled.
    invoices = transfers::InvoiceTable();
    {
      records::IndexedFile headers(paths.host(nfs::layout().path).value(), nfs::layout().attributes);
      records::IndexedFile items(paths.host(nfi::layout().path).value(), nfi::layout().attributes);
      headers.open(records::OpenMode::kUpdate);
      items.open(records::OpenMode::kUpdate);
      for (int k = 1; k <= per_run; ++k) {
        ++number;
        std::string h = nfs::layout().initial;
        nfs::kNfsChave.put(h, fmt::format("201{:09}1  00C{:06}", number, k));
        nfs::kNfsData.put(h, "20260302");
        headers.write(h);
        std::string item = nfi::layout().initial;
        nfi::kNfiNota.put(item, nfs::kNfsChave.in(std::string_view(h)));
        nfi::kNfiItem.put(item, "001");
        nfi::kNfiDescr1.put(item, "PRODUTO DE TESTE");
        items.write(item);
        put_padded(invoices.at(static_cast<std::size_t>(k), transfers::kTnfNumero), fmt::format("{:09}", number));
        put_padded(invoices.at(static_cast<std::size_t>(k), transfers::kTnfCliente), fmt::format("{:06}", k));
        put_padded(invoices.at(static_cast<std::size_t>(k), transfers::kTnfSerie), "1");
        if (number % 10 == 0) settings.einvoice_fake_refuse.push_back(fmt::format("{:09}", number));
      }
    }
    const auto start = std::chrono::steady_clock::now();
    runtime.call_form("05-TRANSFERENCIAS");
    spent += std::chrono::steady_clock::now() - start;
    settings.einvoice_fake_refuse.clear();
    front.status_lines.clear();
    front.console_lines.clear();
  }
  const double seconds = std::chrono::duration<double>(spent).count();
  const int issued = runs * per_run;
  fmt::print("runs {}, invoices {} ({} a run), {:.1f} s in the issue and notice steps\n", runs, issued, per_run,
             seconds);
  fmt::print("documents spooled {}, e-mails spooled {}, SMS spooled {}\n", files_in(paths, settings.danfe_spool),
             files_in(paths, settings.mail_spool), files_in(paths, settings.sms_spool));
  fmt::print("{:.0f} invoices per second\n", issued / seconds);
  return 0;
}
