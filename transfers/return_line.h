// The return line of a transfer line (RETORNO.TXT, 35 bytes, no line end): "L", the
// line's place in the transfer table (001-050), "=", then the body that says how it was
// booked. The body (30 bytes) is also what the transfers journal keeps of a booked line:
//
//   bytes  1-10  transfer id            digits, as downloaded
//          11    "|"
//          12-20 invoice number         digits; "000000000" when the line was not booked
//          21    "|"
//          22-24 invoice series         text; blanks when not booked
//          25    "|"
//          26-28 item number            digits; "000" when not booked
//          29-30 "|&"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/field.h"

namespace qir::transfers {

inline constexpr std::size_t kReturnBodyWidth = 30;
inline constexpr std::size_t kReturnLineWidth = 5 + kReturnBodyWidth;
inline constexpr FieldDesc kRbId{1, 10};
inline constexpr FieldDesc kRbNumnf{12, 9};
inline constexpr FieldDesc kRbSerie{22, 3};
inline constexpr FieldDesc kRbItem{26, 3};
// The body inside its return line.
inline constexpr FieldDesc kRetBody{6, kReturnBodyWidth};

// The body for the transfer `id` booked as item `item` of invoice `numnf`/`serie`.
std::string return_body(std::string_view id, std::string_view numnf, std::string_view serie, std::string_view item);

// The return line of the line at `place` (1-50) with the body `body`.
std::string return_line(std::size_t place, std::string_view body);

}  // namespace qir::transfers
