// The list of every store layout, found by name: how `vnl create --layout NAME` and the
// tests make a store file. A new layout is one file pair and one line of the list in
// layout_list.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "layouts/layout.h"

namespace qir::layouts {

// The layout of that name, without regard to case; nullptr when there is none.
const Layout* find_layout(std::string_view name);

// Every layout, in name order.
std::vector<const Layout*> all_layouts();

}  // namespace qir::layouts
