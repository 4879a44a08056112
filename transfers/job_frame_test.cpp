// The frame of the two job windows: FILE-CHECK with its lock tests, giving up, the lock
// wait under the lock panel, the status line and the window's controls.
#include "transfers/job_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/testing.h"
#include "common/text.h"
#include "layouts/notafis.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabencm.h"
#include "layouts/testing.h"
#include "layouts/usuario.h"

namespace qir::transfers {
namespace {

using layouts::testing::make_store_file;
using records::OpenMode;

// A job on the frame that opens its files one after the other, as a start-up does, and
// notes how far it came.
class ProbeJob : public JobFrame {
 public:
  ProbeJob(Program& program, std::vector<const layouts::Layout*> files)
      : JobFrame(program, kTransfersFrame), layouts_(std::move(files)) {}

  std::vector<std::string> opened;  // the files that FILE-CHECK let through, in order
  std::string parameter_read;       // the parameter record area after the checks
  int runs = 0;

  using JobFrame::lock_wait;

 protected:
  void job() override {
    ++runs;
    opened.clear();
    std::vector<std::unique_ptr<StoreFile>> files;
    for (const layouts::Layout* l : layouts_) {
      files.push_back(std::make_unique<StoreFile>(program().paths, *l));
      if (!open_checked(*files.back(), OpenMode::kUpdate)) return;
      opened.emplace_back(files.back()->name());
    }
    parameter_read = par_area;
    close_form();
  }

 private:
  std::vector<const layouts::Layout*> layouts_;
};

class JobFrameTest : public testing::ProgramTest {
 protected:
  JobFrameTest() : ProgramTest(Edition::kTornavi) {}

  void SetUp() override {
    parameter = layouts::paramet::layout().initial;
    layouts::paramet::kParChave.put(parameter, "1");
    layouts::paramet::kParCodiemp.put(parameter, "012");
    make_store_file(paths, layouts::paramet::layout(), {parameter});
    std::string user = layouts::usuario::layout().initial;
    layouts::usuario::kUsuChave.put(user, "MONITOR");
    make_store_file(paths, layouts::usuario::layout(), {user});
    make_store_file(paths, layouts::tabencm::layout());
    make_store_file(paths, layouts::produto::layout());
  }

  // Opens a probe on `files` and returns it once it has closed.
  ProbeJob& run(std::vector<const layouts::Layout*> files) {
    runtime.register_window("PROBE", [this, files] { return std::make_unique<ProbeJob>(program, files); });
    EXPECT_EQ(runtime.call_form("PROBE"), 0);
    return *static_cast<ProbeJob*>(runtime.window("PROBE"));
  }

  std::vector<const layouts::Layout*> four() {
    return {&layouts::paramet::layout(), &layouts::usuario::layout(), &layouts::tabencm::layout(),
            &layouts::produto::layout()};
  }

  std::string le_codigo() const { return std::string(common.le(CommonArea::kLeCodigo)); }

  std::string parameter;
};

TEST_F(JobFrameTest, EveryFileOpensAndTheParameterRecordStaysInItsArea) {
  put_padded(common.lk(CommonArea::kLkUsuario), "MONITOR");
  ProbeJob& job = run(four());
  EXPECT_EQ(job.opened, (std::vector<std::string>{"PARAMET", "USUARIO", "TABENCM", "PRODUTO"}));
  EXPECT_EQ(job.parameter_read, parameter);
  EXPECT_TRUE(front.message_boxes.empty());
  EXPECT_EQ(le_codigo(), "    ");
  EXPECT_FALSE(runtime.is_open("PROBE"));
}

TEST_F(JobFrameTest, AMissingFileGivesTheJobUpWithoutOpeningTheRest) {
  std::filesystem::remove(host(layouts::produto::layout().path));
  ProbeJob& job = run({&layouts::paramet::layout(), &layouts::usuario::layout(), &layouts::tabencm::layout(),
                       &layouts::produto::layout(), &layouts::notafis::layout()});
  EXPECT_EQ(job.opened, (std::vector<std::string>{"PARAMET", "USUARIO", "TABENCM"}));
  EXPECT_EQ(front.message_boxes, std::vector<std::string>{"Arquivo PRODUTO Inexistente !!!"});
  EXPECT_EQ(front.message_box_styles, std::vector<int>{forms::MessageStyle::kStop});
  EXPECT_EQ(le_codigo(), "0000");
  EXPECT_FALSE(runtime.is_open("PROBE"));
}

// After the message box, a diagnostic names the file and why it did not open (a file
// missing, or one cut short: its last used page past its end); the console says nothing.
TEST_F(JobFrameTest, AFileThatDoesNotOpenIsNamedWithWhyInADiagnostic) {
  std::filesystem::remove(host(layouts::produto::layout().path));
  run({&layouts::paramet::layout(), &layouts::produto::layout()});
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{"Arquivo \\VornelInformatica\\QIR\\Arquivos\\PRODUTO.VNL inexistente (status 35) !!!"});
  EXPECT_TRUE(front.console_lines.empty());

  front.diagnostic_lines.clear();
  make_store_file(paths, layouts::produto::layout());
  const auto produto = host(layouts::produto::layout().path);
  const auto whole = std::filesystem::file_size(produto);
  std::filesystem::resize_file(produto, whole - 4096);
  run({&layouts::paramet::layout(), &layouts::produto::layout()});
  EXPECT_EQ(front.message_boxes.back(), "Arquivo PRODUTO Danificado !!! Erro.: 30");
  EXPECT_TRUE(front.console_lines.empty());
  EXPECT_EQ(front.diagnostic_lines,
            std::vector<std::string>{fmt::format("Arquivo \\VornelInformatica\\QIR\\Arquivos\\PRODUTO.VNL danificado: tem {} "
                                                 "bytes e sua \xFAltima p\xE1gina usada termina no byte {} (cortado) "
                                                 "(status 30) !!!",
                                                 whole - 4096, whole)});
}

TEST_F(JobFrameTest, AFileWithOtherAttributesIsDamagedWithItsStatusInPositions39And40) {
  make_store_file(paths, layouts::notafis::layout());
  {
    // NOTAFIS.VNL made with another record length.
    records::IndexedFile wrong(host(layouts::notafis::layout().path), {100, {1, 24}, {}});
    std::filesystem::remove(host(layouts::notafis::layout().path));
    ASSERT_TRUE(wrong.open(OpenMode::kOutput).ok());
    wrong.close();
  }
  run({&layouts::notafis::layout()});
  ASSERT_EQ(front.message_boxes.size(), 1u);
  const std::string& text = front.message_boxes[0];
  EXPECT_EQ(text, "Arquivo NOTAFIS Danificado !!! Erro.: 39");
  EXPECT_EQ(text.size(), 40u);
  EXPECT_EQ(text.substr(38, 2), "39");
  EXPECT_EQ(le_codigo(), "0000");
}

// The lock tests of the start records: a record held by another program gives the job up
// at once (no second try), and its file is closed.
TEST_F(JobFrameTest, AStartRecordHeldByAnotherProgramGivesTheJobUp) {
  struct Case {
    const layouts::Layout* layout;
    std::string key;
    std::string message;  // UTF-8
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {&layouts::paramet::layout(), "1", "Arquivo de Parâmetros sendo acessado !!!", {}},
      {&layouts::usuario::layout(), "MONITOR", "Usuário sendo acessado !!!", {"PARAMET"}},
  };
  put_padded(common.lk(CommonArea::kLkUsuario), "MONITOR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout->name);
    front.message_boxes.clear();
    records::IndexedFile holder(host(c.layout->path), c.layout->attributes);
    ASSERT_TRUE(holder.open(OpenMode::kUpdate).ok());
    std::string area = c.layout->initial;
    c.layout->prime_key().put(area, c.key);
    ASSERT_TRUE(holder.read(area).ok());
    ProbeJob& job = run(four());
    EXPECT_EQ(job.opened, c.opened);
    EXPECT_EQ(front.message_boxes, std::vector<std::string>{cp1252(c.message)});
    EXPECT_EQ(front.message_box_styles.back(), forms::MessageStyle::kStop);
    EXPECT_EQ(le_codigo(), "0000");
    // The checked file was closed: the holder's lock is the only one, and it can let go.
    EXPECT_TRUE(holder.release().ok());
    holder.close();
  }
}

// The acting user without a record goes on; a parameter file without its record does
// not, since the run needs its fields (a text of ours, with the status, and a console line).
TEST_F(JobFrameTest, AMissingUserGoesOnAMissingParameterRecordGivesUp) {
  put_padded(common.lk(CommonArea::kLkUsuario), "NINGUEM");
  EXPECT_EQ(run(four()).opened.size(), 4u);
  EXPECT_TRUE(front.message_boxes.empty());

  make_store_file(paths, layouts::paramet::layout());  // no record "1"
  ProbeJob& job = run(four());
  EXPECT_TRUE(job.opened.empty());
  EXPECT_EQ(front.message_boxes, std::vector<std::string>{cp1252("Registro de Parâmetros não lido !!! Erro.: 23")});
  EXPECT_EQ(front.message_box_styles, std::vector<int>{forms::MessageStyle::kStop});
  EXPECT_EQ(le_codigo(), "0000");
  ASSERT_EQ(front.console_lines.size(), 1u);
  EXPECT_NE(front.console_lines[0].find("status 23"), std::string::npos);
}

// The lock wait: the panel is shown while the record is held and hidden with the answer;
// the pause between tries is a flush point, and the other program lets go meanwhile.
TEST_F(JobFrameTest, LockWaitShowsThePanelUntilTheRecordIsLetGo) {
  ProbeJob& job = run(four());
  records::IndexedFile holder(host(layouts::produto::layout().path), layouts::produto::layout().attributes);
  ASSERT_TRUE(holder.open(OpenMode::kUpdate).ok());
  std::string product = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.put(product, "000123");
  ASSERT_TRUE(holder.write(product).ok());
  ASSERT_TRUE(holder.read(product).ok());

  StoreFile mine(paths, layouts::produto::layout());
  ASSERT_TRUE(mine.open(OpenMode::kUpdate).ok());
  std::vector<bool> panel_at_pause;
  runtime.set_flush_point([&] {
    panel_at_pause.push_back(job.frm_bloq.visible());
    if (panel_at_pause.size() == 3) holder.release();
  });
  int reads = 0;
  std::string area = product;
  const records::Status st = job.lock_wait([&] {
    ++reads;
    return mine->read(area);
  });
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(panel_at_pause, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(job.frm_bloq.visible());

  // A wait with a limit hands back the "99" once the limit has passed.
  mine->release();
  ASSERT_TRUE(holder.read(product).ok());
  runtime.set_flush_point({});
  reads = 0;
  const auto before = clock.millis();
  EXPECT_EQ(job.lock_wait([&] { ++reads; return mine->read(area); }, std::chrono::milliseconds(300)),
            records::kLocked);
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(clock.millis() - before, 300);
  EXPECT_FALSE(job.frm_bloq.visible());
}

TEST_F(JobFrameTest, StatusLinesAndControls) {
  ProbeJob& job = run(four());
  EXPECT_EQ(job.layout().caption, "QIR - Transferências");
  EXPECT_EQ(job.frm_bloq.caption(), "Aguardando a liberação do registro !!!");
  EXPECT_FALSE(job.frm_bloq.visible());
  ASSERT_NE(job.cm_drive, nullptr);
  EXPECT_EQ(job.cm_drive->drive(), "C:");
  EXPECT_FALSE(job.cm_drive->visible());  // read by the start-up, never seen
  job.add_line(cp1252("Buscando Transferências na nuvem ..."));
  job.add_line(std::string(250, 'x'));
  ASSERT_EQ(job.lv_site.lines().size(), 2u);
  EXPECT_EQ(job.lv_site.lines()[0].size(), 200u);
  EXPECT_EQ(job.lv_site.lines()[1], std::string(200, 'x'));
  EXPECT_EQ(job.lv_site.scrolled_to(), 2);
  EXPECT_EQ(front.status_lines.back(), std::string(200, 'x'));
}

}  // namespace
}  // namespace qir::transfers
