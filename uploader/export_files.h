// The thirteen store files of the register export, opened in this order and mode:
// USUARIO (input, never read), the six small code tables, TABECFO, TABENCM, CLIENTE and
// FORNECE (input), PRODUTO (update: the sold-flag marking rewrites it) and AUTOITE
// (input).
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "common/open_failure.h"
#include "layouts/layout.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"

namespace qir::uploader {

enum class StoreFile {
  kUsuario,
  kTaberam,
  kTabezon,
  kTabemar,
  kTabegru,
  kTabecla,
  kTabeccu,
  kTabecfo,
  kTabencm,
  kCliente,
  kFornece,
  kProduto,
  kAutoite,
};
inline constexpr std::size_t kStoreFiles = 13;

class ExportFiles {
 public:
  explicit ExportFiles(const platform::Paths& paths);

  // The layout of `file`.
  static const layouts::Layout& layout(StoreFile file);

  // Opens the thirteen files in their order; every open is attempted, also after one
  // has failed. True when all of them opened.
  bool open_all();
  // After open_all() failed: a line for each file that did not open, and why.
  void open_failures(OpenFailures& out) const;
  // Closes the thirteen files, in their order, whether or not they opened.
  void close_all();

  records::IndexedFile& operator[](StoreFile file) { return *files_[static_cast<std::size_t>(file)]; }

 private:
  std::array<std::optional<records::IndexedFile>, kStoreFiles> files_;
};

}  // namespace qir::uploader
