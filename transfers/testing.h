// Test support of the transfers and goods-entries jobs: a window on the jobs' frame that
// runs a step of a test's choosing, and a command hook that records every command and
// plays wget. Header-only, for tests and benchmarks.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/places.h"
#include "common/testing.h"
#include "layouts/paramet.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"
#include "platform/forms/testing.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/cliente.h"
#include "layouts/histmov.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/tabencm.h"
#include "transfers/job_frame.h"
#include "transfers/transfers_window.h"

namespace qir::transfers::testing {

using qir::testing::read_file;
using qir::testing::write_file;

// The start records of both jobs: PARAMET with its record "1" of company `codiemp`, and
// USUARIO with the record of `user`.
inline void make_start_files(const platform::Paths& paths, std::string_view codiemp, std::string_view user) {
  std::string parameter = layouts::paramet::layout().initial;
  layouts::paramet::kParChave.put(parameter, layouts::paramet::kRecordKey);
  layouts::paramet::kParCodiemp.put(parameter, codiemp);
  layouts::testing::make_store_file(paths, layouts::paramet::layout(), {parameter});
  std::string record = layouts::usuario::layout().initial;
  layouts::usuario::kUsuChave.put(record, user);
  layouts::testing::make_store_file(paths, layouts::usuario::layout(), {record});
}

// The parameter record of a shop that books transfers: company `code`, a sender
// address, series "1" and the invoice counter at `numnf`.
inline std::string parameter(std::string_view code = "036", std::string_view numnf = "000000100") {
  namespace par = layouts::paramet;
  std::string p = par::layout().initial;
  par::kParChave.put(p, par::kRecordKey);
  par::kParCodiemp.put(p, code);
  par::kParEmailrem.put(p, "loja@example.com");
  par::kParSerienf.put(p, "1");
  par::kParNumnf.put(p, numnf);
  return p;
}

// A product that the transfers book: `code`, CST "00" of origin 0, rate 18.00, NCM
// 12345678 "01", price 10.0000, stock `stock` (100.0000 by default).
inline std::string product(std::string_view code, std::string_view stock = "0000100000@") {
  namespace pro = layouts::produto;
  std::string p = pro::layout().initial;
  pro::kProCodigo.put(p, code);
  pro::kProDescr1.put(p, "PRODUTO");
  pro::kProOrigem.put(p, "0");
  pro::kProCst.put(p, "00");
  pro::kProAliquota.put(p, "1800");
  pro::kProNcm.put(p, "12345678");
  pro::kProNcmEx.put(p, "01");
  pro::kProPreco.put(p, "00000100000");
  pro::kProEstoque.put(p, stock);
  return p;
}

// A window on the frame of 05-TRANSFERENCIAS whose job runs `step` and closes.
class ScriptedJob : public JobFrame {
 public:
  ScriptedJob(Program& program, std::function<void(ScriptedJob&)> step)
      : JobFrame(program, kTransfersFrame), step_(std::move(step)) {}

  using JobFrame::add_line;
  using JobFrame::lock_wait;

 protected:
  void job() override {
    step_(*this);
    close_form();
  }

 private:
  std::function<void(ScriptedJob&)> step_;
};

// A program of edition B with the commands it runs recorded (trailing blanks cut) and
// answered by `on_command`, which by default plays wget and DEL: a DEL removes the
// file, a run of COMANDO.bat answers a download with `reply` written to RESPOSTA.TXT
// and keeps a post-back's file in `posted`; each returns `exit_code`.
class TransfersTest : public qir::testing::ProgramTest {
 protected:
  TransfersTest() : ProgramTest(Edition::kTornavi) {
    runtime.set_command_hook([this](std::string_view line) { return on_command(std::string(forms::trim_right(line))); });
    runtime.register_window("SCRIPTED", [this] {
      return std::make_unique<ScriptedJob>(program, [this](ScriptedJob& w) { step_(w); });
    });
  }

  // Runs `step` inside a window on the frame (opened and closed by call form).
  void in_window(std::function<void(ScriptedJob&)> step) {
    step_ = std::move(step);
    ASSERT_EQ(runtime.call_form("SCRIPTED"), 0);
  }

  // The one line of COMANDO.BAT (without its line end).
  std::string batch_line() const {
    std::string content = read_file(host(places::kExchangeBatch));
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
  }

  virtual int on_command(const std::string& line) {
    commands.push_back(line);
    if (line.starts_with("CMD.EXE /C DEL ")) {
      std::string file = line.substr(15);
      if (file.ends_with(" /Q")) file.resize(file.size() - 3);
      std::error_code ec;
      return std::filesystem::remove(host(file), ec) ? 0 : 1;
    }
    const std::string batch = batch_line();
    batch_lines.push_back(batch);
    if (batch.find("--post-file") != std::string::npos) {
      if (kill_at_post) ::raise(SIGKILL);  // killed while wget posts
      posted.push_back(read_file(host(batch.find("RETOENT") != std::string::npos ? places::kEntriesReturn
                                                                                 : places::kTransfersReturn)));
      write_file(host(places::kExchangeReply), "OK");
      if (post_exit_code) return *post_exit_code;
    } else {
      write_file(host(places::kExchangeReply), reply);
    }
    return exit_code;
  }

  std::vector<std::string> commands;     // every command line run, in order
  std::vector<std::string> batch_lines;  // COMANDO.BAT's line at each run of it
  std::vector<std::string> posted;       // the posted file's content at each post-back
  std::string reply;                     // what a download writes into RESPOSTA.TXT
  int exit_code = 0;                     // what each run of COMANDO.bat returns
  std::optional<int> post_exit_code;     // what a post-back returns, when not `exit_code`
  bool kill_at_post = false;             // the process is killed at a post-back's start

 private:
  std::function<void(ScriptedJob&)> step_;
};

// The transfers job in a shop of company 036 whose counter stands at 100, with the
// products 000123, 000124 and 000125 and their NCM record, on 15 March 2024.
class TransfersJobTest : public TransfersTest {
 protected:
  void SetUp() override {
    using layouts::testing::make_store_file;
    register_transfers_window(program);
    common.w_datref = "15032024";
    common.w_ambiente = "OFICIAL";
    parameter = transfers::testing::parameter();
    layouts::paramet::kParNomeemp.put(parameter, "LOJA");
    make_store_file(paths, layouts::paramet::layout(), {parameter});
    make_store_file(paths, layouts::usuario::layout());
    std::string ncm = layouts::tabencm::layout().initial;
    layouts::tabencm::kNcmChave.put(ncm, "1234567801");
    make_store_file(paths, layouts::tabencm::layout(), {ncm});
    make_store_file(paths, layouts::produto::layout(), {product("000123"), product("000124"), product("000125")});
    for (const layouts::Layout* l : {&layouts::histmov::layout(), &layouts::cliente::layout(),
                                     &layouts::notafis::layout(), &layouts::notaite::layout()})
      make_store_file(paths, *l);
  }

  TransfersWindow& run() {
    EXPECT_EQ(runtime.call_form(kTransfersModule), 0);
    return *static_cast<TransfersWindow*>(runtime.window(kTransfersModule));
  }

  std::vector<std::string> headers() { return layouts::testing::all_records(paths, layouts::notafis::layout()); }
  std::vector<std::string> items() { return layouts::testing::all_records(paths, layouts::notaite::layout()); }
  std::vector<std::string> history() { return layouts::testing::all_records(paths, layouts::histmov::layout()); }
  std::string stock(std::string_view code) {
    return std::string(layouts::produto::kProEstoque.in(
        layouts::testing::read_record(paths, layouts::produto::layout(), std::string(code))));
  }
  std::string returned() { return posted.empty() ? "" : posted.back(); }

  // The e-invoice library's test authority under W-AMBIENTE "TESTE", refusing `refuse`,
  // with the notices' sender and test recipients (the libraries registered by the test).
  void use_test_authority(std::vector<std::string> refuse) {
    settings.einvoice = "fake";
    settings.einvoice_fake_refuse = std::move(refuse);
    settings.notice_sender = "monitor@example.com";
    settings.notice_recipients_test = "fiscal@example.com;999999999;988888888";
    common.w_ambiente = "TESTE";
  }

  std::string parameter;
};

}  // namespace qir::transfers::testing
