/*
 * Collects every store layout in one list and finds a layout by name, comparing names without
 * regard to ASCII case. The list holds pointers to the objects that the files' layout() functions
 * return. listed() rebuilds the vector on each call, in declaration order, with the six code
 * tables last.
 */
#include "layouts/layout_list.h"

#include <algorithm>
#include <cctype>

#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/histmov.h"
#include "layouts/movimen.h"
#include "layouts/movitem.h"
#include "layouts/notafis.h"
#include "layouts/notaite.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"
#include "layouts/usuario.h"

namespace qir::layouts {
namespace {

// Every store layout: one line each.
std::vector<const Layout*> listed() {
  std::vector<const Layout*> list = {
      &autocom::layout(),
      &autoite::layout(),
      &cliente::layout(),
      &fornece::layout(),
      &histmov::layout(),
      &movimen::layout(),
      &movitem::layout(),
      &notafis::layout(),
      &notaite::layout(),
      &paramet::layout(),
      &produto::layout(),
      &tabecfo::layout(),
      &tabencm::layout(),
      &usuario::layout(),
  };
  // Each code table is added under its own name, in kTables order.
  for (code_tables::Table t : code_tables::kTables) list.push_back(&code_tables::layout(t));
  return list;
}

bool same_name(std::string_view a, std::string_view b) {
  // Lengths are compared first. toupper is given each byte as an unsigned char, because a negative
  // char other than EOF is undefined for it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<const Layout*> all_layouts() {
  auto list = listed();
  // The sort compares the string_views, so the order is byte order. It sorts a copy; find_layout
  // still scans in declaration order.
  std::sort(list.begin(), list.end(), [](const Layout* a, const Layout* b) { return a->name < b->name; });
  return list;
}

const Layout* find_layout(std::string_view name) {
  // This is a linear scan, and the first layout whose name matches is returned.
  for (const Layout* l : listed())
    if (same_name(l->name, name)) return l;
  return nullptr;
}

}  // namespace qir::layouts
