// The record kinds of the catalogue reply, declared as data.
//
// Each kind has its 7-character tag, the width of the body that follows the tag, the
// map of body bytes into the store record, the fields that the catalogue owns (an
// update overwrites them whole and keeps every other field of the stored record), and
// the fields that the kind derives from the others (code copies, the document key,
// the copied address block), set on the record that is about to be stored.
//
// Numbers with decimals travel as integer digits, one separator byte and decimal
// digits: the map copies the two runs of digits into their places in the field and
// skips the separator; decimals the body does not carry stay zero.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/field.h"
#include "layouts/layout.h"

namespace qir::catalogue {

// The store files that the import keeps, in the order the job opens them.
enum class WorkFile {
  kProduto, kCliente, kFornece, kTabemar, kTabegru, kTabecla, kTabeccu, kTaberam, kTabezon,
  kTabecfo, kTabencm,
};
inline constexpr std::size_t kWorkFiles = 11;

// The layout of a work file.
const layouts::Layout& layout_of(WorkFile f);

// Body bytes `from` .. `from + to.len - 1` (counting from 1 after the tag) go into `to`.
struct BodyCopy {
  std::size_t from;
  FieldDesc to;
};

// Edition setting of the import.
struct ImportOptions {
  // Edition A copies PRO-CODIGO into the tails of alternate keys 3 and 4; edition B
  // puts zeros there.
  bool copy_product_code = true;
};

struct RecordKind {
  std::string_view tag;            // e.g. "PRODUTO"
  std::size_t body_length;         // body bytes after the tag, separators included
  std::size_t dropped;             // bytes after the body, read and dropped once the record is stored
  WorkFile file;
  std::span<const BodyCopy> body;  // where the stored body bytes go
  std::span<const FieldDesc> owned;  // the catalogue's fields: overwritten whole on an update
  // Sets the derived fields of `record` from its other fields.
  void (*derive)(std::string& record, const ImportOptions& options);
};

// The kinds stored by the update rule, in the order the reader tests their tags.
std::span<const RecordKind> record_kinds();

// The state record "TABENCU": its body and where its bytes go inside one state entry.
inline constexpr std::string_view kStateTag = "TABENCU";
inline constexpr std::size_t kStateBodyLength = 43;
inline constexpr FieldDesc kStateKey{1, 10};  // NCM-CODIGO and NCM-EX of the record to update
inline constexpr FieldDesc kStateUf{11, 2};   // the state: chooses the entry
std::span<const BodyCopy> state_entry_map();  // `to` is a field of the entry (1-28)

// The end tag of the reply.
inline constexpr std::string_view kEndTag = "FIM_FIM";

// A fresh record of `kind` from `body` (body_length bytes): the initial image with the
// body bytes in place. Derived fields are not set yet.
std::string build_record(const RecordKind& kind, std::string_view body);

}  // namespace qir::catalogue
