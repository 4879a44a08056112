/*
 * JobFrame builds the shared controls of a job window from a FrameLayout, then gives its job three
 * services: opening store files under FILE-CHECK, waiting out record locks behind the lock panel,
 * and adding status lines. open_checked opens a file, records its name in w_arq and, on success,
 * dispatches by that name to the lock tests of the parameter and user records, which leave the
 * records they read in par_area and usu_area. Every give-up path goes through give_up, which shows
 * w_msg in a message box and closes the form. FILE-CHECK failures also set LE-CODIGO to "0000".
 */
#include "transfers/job_frame.h"

#include <fmt/format.h>

#include <utility>

#include "common/lock_wait.h"
#include "common/open_failure.h"
#include "common/status_list.h"
#include "common/text.h"
#include "layouts/paramet.h"
#include "layouts/usuario.h"
#include "platform/forms/runtime.h"

namespace qir::transfers {

using records::OpenMode;
using records::Status;

namespace {
constexpr std::string_view kLockPanelCaption = "Aguardando a liberação do registro !!!";
}  // namespace

const FrameLayout kTransfersFrame{
    .window = {"QIR - Transferências", {340, 274, 686, 283}},
    .frm_bloq = {193, 119, 300, 45},
    .lv_site = {10, 10, 663, 260},
    .cm_timer = {595, 44, 38, 38},
    .cm_drive = forms::Geometry{57, 89, 50, 30},
};

const FrameLayout kEntriesFrame{
    .window = {"QIR - Entradas", {281, 246, 709, 298}},
    .frm_bloq = {204, 127, 300, 45},
    .lv_site = {23, 18, 663, 260},
    .cm_timer = {35, 81, 38, 38},
    .cm_drive = std::nullopt,
};

JobFrame::JobFrame(Program& program, const FrameLayout& layout)
    : JobWindow(program, layout.window, StartTimer{"Cm_Timer", layout.cm_timer}),
      frm_bloq(*this, "Frm_Bloq", layout.frm_bloq, std::string(kLockPanelCaption), false),
      lv_site(*this, "Lv_SITE", layout.lv_site, "Texto", 640),
      layout_(layout) {
  frm_bloq.set_font({"Verdana", 8.25, true});
  lv_site.set_font({"Courier New", 9.75});
  // The entries layout has no drive-list geometry, so cm_drive stays null there and callers must
  // check it before use.
  if (layout.cm_drive) {
    cm_drive = std::make_unique<forms::DriveList>(*this, "Cm_Drive", *layout.cm_drive);
    cm_drive->set_font({"Verdana", 9, true});
    cm_drive->hide_at_design();  // only read, never seen
  }
}

bool JobFrame::open_checked(StoreFile& file, OpenMode mode) {
  const Status st = file.open(mode);
  // The name is taken before the status is looked at, so the failure message names the file, and
  // it is also what the dispatch below compares.
  w_arq = file.name();
  // FILE-CHECK.
  w_msg = "";
  if (!st.ok()) {
    // Only kFileMissing gives "Inexistente". Every other failed open is "Danificado" with its
    // status, e.g. "39" for a file made with other attributes.
    give_up_at_file_check(st == records::kFileMissing
                              ? fmt::format("Arquivo {} Inexistente !!!", w_arq.view())
                              : fmt::format("Arquivo {} Danificado !!! Erro.: {}", w_arq.view(), st.str()));
    // Beyond the message box of old, a diagnostic says which file it is and why.
    runtime().diagnostic_line(open_failure_line(file.layout().path, st, file.open_problem()));
    return false;
  }
  // Files other than PARAMET and USUARIO pass with no record read.
  if (w_arq == layouts::paramet::layout().name) return check_parameter_record(file);
  if (w_arq == layouts::usuario::layout().name) return check_user_record(file);
  return true;
}

// The lock test of the parameter record: read record "1" (a read of a file open for
// update also locks it, until the start-up lets it go).
bool JobFrame::check_parameter_record(StoreFile& file) {
  par_area = file.image();
  // The key goes into a copy of the file's initial image, so the rest of the area is blank before
  // the read fills it.
  layouts::paramet::kParChave.put(par_area, layouts::paramet::kRecordKey);
  const Status st = file->read(par_area);
  if (st.ok()) return true;
  // The file is closed before giving up, so this job holds no lock on it afterwards.
  file.close();
  if (st == records::kLocked) {
    give_up_at_file_check(cp1252("Arquivo de Parâmetros sendo acessado !!!"));
  } else {
    // A failure other than a lock also writes a console line with the status, e.g. "23" when
    // record "1" is absent.
    say("{}: registro de parâmetros não lido (status {}): a rotina não roda sem ele", module(), st.str());
    give_up_at_file_check(fmt::format("{} Erro.: {}", cp1252("Registro de Parâmetros não lido !!!"), st.str()));
  }
  return false;
}

// The lock test of the acting user: bytes 313-332 of L-LINK are the key. A user without
// a record does not stop the job.
bool JobFrame::check_user_record(StoreFile& file) {
  usu_area = file.image();
  // std::as_const picks the const overload of common(), which only reads the user key.
  layouts::usuario::kUsuChave.put(usu_area, std::as_const(common()).lk(CommonArea::kUserKey));
  // Any status but kLocked, including a record not found, lets the job go on.
  if (file->read(usu_area) != records::kLocked) return true;
  file.close();
  give_up_at_file_check(cp1252("Usuário sendo acessado !!!"));
  return false;
}

void JobFrame::give_up_at_file_check(std::string_view text) {
  give_up(text, forms::MessageStyle::kStop);
  // This runs after the form is closed by give_up.
  put_padded(common().le(CommonArea::kLeCodigo), "0000");
}

void JobFrame::give_up(std::string_view text, int style) {
  w_msg = text;
  runtime().message_box(w_msg.view(), style);
  close_form();
}

Status JobFrame::lock_wait(const std::function<Status()>& read, std::optional<std::chrono::milliseconds> limit) {
  LockPause how{[this] { runtime().pause(kLockPause); }};
  // The limit becomes a count of tries, e.g. 300 ms / 100 ms + 1 = 4 reads with three pauses
  // between them.
  if (limit) how.most_tries = limit->count() / kLockPause.count() + 1;
  const Status st = wait_out_lock(read, [this] { frm_bloq.set_visible(true); }, how);
  // The panel is hidden on every return, whether or not the wait ever showed it.
  frm_bloq.set_visible(false);
  return st;
}

void JobFrame::add_line(std::string_view text) {
  // Passing through w_linha cuts or pads the text to 200 characters, e.g. 250 'x' becomes 200.
  w_linha = text;
  add_status_line(lv_site, w_linha.view());
}

void JobFrame::place_lock_panel() {
  frm_bloq.set_left(layout_.frm_bloq.left);
  frm_bloq.set_top(layout_.frm_bloq.top);
}

void JobFrame::set_list_styles() { prepare_status_list(lv_site); }

}  // namespace qir::transfers
