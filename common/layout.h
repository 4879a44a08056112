// Store record layouts: each store file's attributes, its fields and its initial
// record image, declared once as data and found by name (`vnl create --layout NAME`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/records/indexed_file.h"

namespace qir {

struct Layout {
  std::string_view name;      // "PRODUTO"
  std::string_view path;      // Windows path of the store file, e.g. "\VornelInformatica\QIR\Arquivos\PRODUTO.VNL"
  records::Attributes attributes;
  std::string initial;        // the record image a new record starts from (record_length bytes)
};

// The layout of that name, without regard to case; nullptr when there is none.
const Layout* find_layout(std::string_view name);

// Every layout the code defines, in name order.
std::vector<const Layout*> all_layouts();

}  // namespace qir
