/*
 * Gathers the layouts that the store modules define into one list. all_layouts returns a copy
 * sorted by name, and find_layout scans the list in registration order.
 */
#include "common/layout.h"

#include <algorithm>
#include <cctype>

#include "common/cliente.h"
#include "common/code_tables.h"
#include "common/fornece.h"
#include "common/histmov.h"
#include "common/paramet.h"
#include "common/produto.h"
#include "common/tabecfo.h"
#include "common/tabencm.h"

namespace qir {

// Each store layout's definition, one function per layout file.
// (Add new layouts here, one line each.)
static std::vector<const Layout*> registered() {
  // Each call builds a new vector of pointers to the layouts the modules return.
  return {
      &produto::layout(),
      &cliente::layout(),
      &fornece::layout(),
      &code_tables::layout(code_tables::Table::kTabemar),
      &code_tables::layout(code_tables::Table::kTabegru),
      &code_tables::layout(code_tables::Table::kTabecla),
      &code_tables::layout(code_tables::Table::kTabeccu),
      &code_tables::layout(code_tables::Table::kTaberam),
      &code_tables::layout(code_tables::Table::kTabezon),
      &tabecfo::layout(),
      &tabencm::layout(),
      &paramet::layout(),
      &histmov::layout(),
  };
}

std::vector<const Layout*> all_layouts() {
  auto list = registered();
  // Compares the string_view names byte by byte, so upper- and lower-case letters sort apart.
  std::sort(list.begin(), list.end(), [](const Layout* a, const Layout* b) { return a->name < b->name; });
  return list;
}

const Layout* find_layout(std::string_view name) {
  for (const Layout* l : registered()) {
    // Only the query is upper-cased, so a layout name containing lower-case letters never matches;
    // the sizes are compared first because std::equal reads name.size() characters of l->name.
    if (l->name.size() == name.size() &&
        std::equal(name.begin(), name.end(), l->name.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
      return l;
  }
  return nullptr;
}

}  // namespace qir
