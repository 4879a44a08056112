// The edition settings of the monitor's main window: what differs between edition A
// (Valmera) and edition B (Tornavi).
#pragma once

#include <string>
#include <vector>

#include "common/program.h"
#include "platform/forms/controls.h"

namespace qir::monitor {

struct MonitorEdition {
  Edition edition;
  std::string module;   // window name: the program's start window
  std::string caption;  // window caption (UTF-8)
  std::string codiemp;  // L-CODIEMP set at start-up
  forms::Geometry list;             // Lv_Proc
  forms::Geometry timer;            // Cm_Timer
  forms::Geometry wait_panel;       // Frm_Aguarde at design (outside the visible area)
  forms::Geometry wait_text;        // CmStatic2 inside the panel
  int wait_left = 0, wait_top = 0;  // where start-up moves the panel
  bool forced_sales = false;        // FORÇAR (Ctrl+F5) and GERAL (Ctrl+F8)
  std::vector<std::string> general_update;  // modules that the manual general update opens
};

// The settings of the edition (kValmera or kTornavi).
const MonitorEdition& monitor_edition(Edition edition);

}  // namespace qir::monitor
