/*
 * Holds both editions' monitor settings as function-local statics and returns the one asked for.
 * They differ in start window, caption, company code, control placement, whether forced and
 * general sales are offered, and which modules the manual general update opens.
 */
#include "monitor/edition.h"

namespace qir::monitor {

const MonitorEdition& monitor_edition(Edition edition) {
  // The wait panel's negative left edge keeps it off-screen until start-up moves it to wait_left
  // and wait_top.
  static const MonitorEdition kValmera{
      .edition = Edition::kValmera,
      .module = "MonitorValmeraQIR",
      .caption = "Valmera - Monitor (25.06b)",
      .codiemp = "000265",
      .list = {8, 9, 518, 218},
      .timer = {239, 243, 0, 0},
      .wait_panel = {-448, 300, 518, 116},
      .wait_text = {198, 44, 121, 26},
      .wait_left = 8,
      .wait_top = 226,
      .forced_sales = true,
      .general_update = {"01-IMPORTAR"},
  };
  // This edition's general update opens three modules, against one for Valmera.
  static const MonitorEdition kTornavi{
      .edition = Edition::kTornavi,
      .module = "MonitorTornaviQIR",
      .caption = "Di Brusvet - Monitor (24.09a)",
      .codiemp = "000036",
      .list = {8, 8, 518, 218},
      .timer = {468, 64, 0, 0},
      .wait_panel = {-456, 294, 518, 339},
      .wait_text = {198, 130, 121, 26},
      .wait_left = 8,
      .wait_top = 8,
      .forced_sales = false,
      .general_update = {"01-IMPORTAR", "04-ENTRADAS", "05-TRANSFERENCIAS"},
  };
  // Any value other than kTornavi gets the Valmera settings.
  return edition == Edition::kTornavi ? kTornavi : kValmera;
}

}  // namespace qir::monitor
