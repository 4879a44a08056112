// The frame that the two job windows of the store's stock movements share: the
// transfers job 05-TRANSFERENCIAS and the goods-entries job 04-ENTRADAS.
//
// Each window runs its job once, from the first tick of its 1 ms timer (the ABRAR
// section of its start-up), shows its progress as lines of its status list Lv_SITE and
// closes itself when the job ends or gives up. The frame gives what both jobs share:
//
//   FILE-CHECK   after every open of a store file: a missing file ("35") or any other
//                failed open gives the job up; the opens of PARAMET and USUARIO also
//                read their record, and give the job up when another program holds it
//   giving up    a message box (style 16 for a failed open or a locked start record,
//                48 for a start check) and close form; FILE-CHECK also sets LE-CODIGO
//                to "0000". Nothing is written and the site is not asked.
//   lock wait    a read that finds its record held by another program ("99") shows the
//                lock panel Frm_Bloq and is tried again every 100 ms, until it gets any
//                other answer (or, where a limit is given, until the limit has passed)
//   ADD-LINE     a new line of the status list, brought into view
//
// Beyond the job of old, FILE-CHECK gives the job up when the parameter record cannot be
// read for any reason but a lock ("23" when there is none): every run needs its company
// code, and the transfers their invoice series and counter.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/field.h"
#include "common/job_window.h"
#include "common/program.h"
#include "platform/forms/controls.h"
#include "platform/records/status.h"
#include "transfers/store_file.h"

namespace qir::transfers {

// The layout of one of the two job windows.
struct FrameLayout {
  forms::WindowLayout window;               // caption and place of the form
  forms::Geometry frm_bloq;                 // the lock panel; start-up puts it at its own place again
  forms::Geometry lv_site;                  // the status list
  forms::Geometry cm_timer;                 // the 1 ms timer that starts the job
  std::optional<forms::Geometry> cm_drive;  // the hidden drive list (transfers only)
};

// 05-TRANSFERENCIAS and 04-ENTRADAS.
extern const FrameLayout kTransfersFrame;
extern const FrameLayout kEntriesFrame;

class JobFrame : public JobWindow {
 public:
  JobFrame(Program& program, const FrameLayout& layout);

  // The controls, by their designer names.
  forms::Frame frm_bloq;                     // the lock panel
  forms::ListView lv_site;                   // the status list
  std::unique_ptr<forms::DriveList> cm_drive;  // transfers only

  // How long a lock wait tries before it looks again (the pause between two reads).
  static constexpr std::chrono::milliseconds kLockPause{100};

  // The lock wait: `read` is tried until it reports anything but "99"; meanwhile the
  // lock panel is shown, and hidden again before the answer is handed back (also when
  // it was never shown). With a `limit`, the wait gives up once that much time of
  // tries has passed and hands back the "99".
  records::Status lock_wait(const std::function<records::Status()>& read,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // ADD-LINE: `text` (Windows-1252, cut or padded to the 200 characters of W-LINHA) as a
  // new line of the status list, brought into view.
  void add_line(std::string_view text);

  using JobWindow::say;
  using JobWindow::diagnose;
  using JobWindow::common;
  using JobWindow::program;

 protected:
  // Opens `file` in `mode` and performs FILE-CHECK. True when the job may use the file;
  // false when the job has given up (see above). The lock tests of PARAMET and USUARIO
  // leave the record they read in `par_area` and `usu_area`.
  bool open_checked(StoreFile& file, records::OpenMode mode);

  // Gives the job up: a message box with `text` (Windows-1252) and `style`, then close
  // form. The caller returns from its job at once.
  void give_up(std::string_view text, int style);

  // Puts the lock panel at its place of the layout (start-up).
  void place_lock_panel();
  // Gives the status list its extended styles, empty (start-up).
  void set_list_styles();

  std::string par_area;  // the parameter record, as the lock test read it
  std::string usu_area;  // the acting user's record, as the lock test read it

  // The window's own items.
  Field<7> w_arq{'\0'};     // W-ARQ: the store file opened last
  Field<120> w_msg{'\0'};   // W-MSG: the next message box's text
  Field<200> w_linha{'\0'};  // W-LINHA: the next status line

 private:
  bool check_parameter_record(StoreFile& file);
  bool check_user_record(StoreFile& file);
  void give_up_at_file_check(std::string_view text);

  const FrameLayout& layout_;
};

}  // namespace qir::transfers
