/*
 * Builds, opens, reports and closes the export's thirteen indexed store files. They are held in an
 * array indexed by the `StoreFile` enum's order. The constructor creates each file from its
 * layout's host path and attributes. `open_all` tries every file in the mode chosen for it,
 * `open_failures` lists the ones left closed with their status, and `close_all` closes those that
 * are open.
 */
#include "uploader/export_files.h"

#include "layouts/autoite.h"
#include "layouts/cliente.h"
#include "layouts/code_tables.h"
#include "layouts/fornece.h"
#include "layouts/produto.h"
#include "layouts/tabecfo.h"
#include "layouts/tabencm.h"
#include "layouts/usuario.h"

namespace qir::uploader {
namespace {

using layouts::code_tables::Table;

records::OpenMode mode_of(StoreFile file) {
  // PRODUTO alone is opened for update, because the sold-flag marking rewrites its records. All
  // other files are opened for input only.
  return file == StoreFile::kProduto ? records::OpenMode::kUpdate : records::OpenMode::kInput;
}

}  // namespace

const layouts::Layout& ExportFiles::layout(StoreFile file) {
  switch (file) {
    case StoreFile::kUsuario: return layouts::usuario::layout();
    case StoreFile::kTaberam: return layouts::code_tables::layout(Table::kTaberam);
    case StoreFile::kTabezon: return layouts::code_tables::layout(Table::kTabezon);
    case StoreFile::kTabemar: return layouts::code_tables::layout(Table::kTabemar);
    case StoreFile::kTabegru: return layouts::code_tables::layout(Table::kTabegru);
    case StoreFile::kTabecla: return layouts::code_tables::layout(Table::kTabecla);
    case StoreFile::kTabeccu: return layouts::code_tables::layout(Table::kTabeccu);
    case StoreFile::kTabecfo: return layouts::tabecfo::layout();
    case StoreFile::kTabencm: return layouts::tabencm::layout();
    case StoreFile::kCliente: return layouts::cliente::layout();
    case StoreFile::kFornece: return layouts::fornece::layout();
    case StoreFile::kProduto: return layouts::produto::layout();
    case StoreFile::kAutoite: return layouts::autoite::layout();
  }
  // This is reached only by a value outside the enum, and it falls back to the USUARIO layout.
  return layouts::usuario::layout();
}

ExportFiles::ExportFiles(const platform::Paths& paths) {
  for (std::size_t i = 0; i < kStoreFiles; ++i) {
    // The cast relies on the enum's values running from 0 to kStoreFiles minus one, in array
    // order.
    const layouts::Layout& l = layout(static_cast<StoreFile>(i));
    // A path that the root refuses gives a file that never opens ("35").
    files_[i].emplace(paths.host(l.path).value_or(""), l.attributes);
  }
}

bool ExportFiles::open_all() {
  bool all = true;
  for (std::size_t i = 0; i < kStoreFiles; ++i)
    if (!files_[i]->open(mode_of(static_cast<StoreFile>(i))).ok()) all = false;
  return all;
}

void ExportFiles::open_failures(OpenFailures& out) const {
  for (std::size_t i = 0; i < kStoreFiles; ++i)
    if (!files_[i]->is_open()) out.add(layout(static_cast<StoreFile>(i)).path, files_[i]->status(), files_[i]->open_problem());
}

void ExportFiles::close_all() {
  // A file that never opened is skipped, not closed.
  for (auto& f : files_)
    if (f->is_open()) f->close();
}

}  // namespace qir::uploader
