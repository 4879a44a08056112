/*
 * Builds the 30-byte return body by writing the id, invoice number, series and item into a
 * template of blanks and bars.
 */
#include "transfers/return_line.h"

#include <fmt/format.h>

namespace qir::transfers {

std::string return_body(std::string_view id, std::string_view numnf, std::string_view serie, std::string_view item) {
  std::string body = "          |         |   |   |&";
  kRbId.put(body, id);
  kRbNumnf.put(body, numnf);
  kRbSerie.put(body, serie);
  kRbItem.put(body, item);
  return body;
}

// Place 7 gives "L007=" followed by the body.
std::string return_line(std::size_t place, std::string_view body) { return fmt::format("L{:03}={}", place, body); }

}  // namespace qir::transfers
