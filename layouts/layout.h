// A store file's layout: its name and path, its record length and keys, and the record
// image that a new record starts from, declared once as data.
//
// Each store file has a file pair here (`produto.h` and `produto.cpp`, ...) with its
// fields, its keys built from those fields, and its initial image; `layout_list.h` finds
// them all by name.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/field.h"
#include "platform/records/indexed_file.h"

namespace qir::layouts {

// A key of a store file, declared from the field (or the adjacent fields, `adjacent()`)
// that it covers.
struct KeyDesc {
  FieldDesc field;
  bool duplicates = false;  // alternate keys only; the prime key is unique
};

inline constexpr bool kDuplicates = true;

struct Layout {
  std::string_view name;          // "PRODUTO"
  std::string path;               // Windows path of the store file, e.g. "\VornelInformatica\QIR\Arquivos\PRODUTO.VNL"
  records::Attributes attributes; // record length and keys, as the record files take them
  std::string initial;            // the record image a new record starts from (record_length bytes)

  // The prime key as a field of the record.
  FieldDesc prime_key() const { return {attributes.prime.pos, attributes.prime.len}; }
};

// The layout of the store file `name` (`name`.VNL in the store folder): records of
// `length` bytes, prime key `prime`, the alternate keys in their order, and the image
// `initial`.
Layout store_layout(std::string_view name, std::size_t length, FieldDesc prime,
                    std::initializer_list<KeyDesc> alternates, std::string initial);

}  // namespace qir::layouts
