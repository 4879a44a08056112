#include "uploader/sold_marking.h"

#include <set>
#include <string>

#include "common/zoned.h"
#include "layouts/autoite.h"
#include "layouts/produto.h"

namespace qir::uploader {
namespace {

namespace pro = layouts::produto;
namespace aui = layouts::autoite;

using SoldCodes = std::set<std::string>;

// The product codes of every sale item, each as the key of a product record (the
// item's code moved as a number: its last character a plain digit). Nothing when
// AUTOITE could not be read to its end.
bool gather_sold(ExportContext& ctx, SoldCodes& sold) {
  std::string area(aui::kLength, ' ');  // the key blank: from the first item
  return walk(ctx, StoreFile::kAutoite, area, 0, Lock::kRelease, [&](std::string& item) {
           std::string code(aui::kAuiProduto.in(std::string_view(item)));
           make_last_plain(code);
           sold.insert(std::move(code));
           return true;
         }) == WalkEnd::kEnd;
}

// Sets the sold flag of the product just read into `record` to `flag`: a rewrite when
// it changes, else the read's lock released. False when the rewrite failed.
bool set_flag(ExportContext& ctx, std::string& record, char flag) {
  records::IndexedFile& produto = ctx.files[StoreFile::kProduto];
  if (pro::kProVendido.in(record)[0] == flag) {
    produto.release();
    return true;
  }
  pro::kProVendido.in(record)[0] = flag;
  const records::Status st = produto.rewrite(record);
  if (st.ok()) return true;
  ctx.console(failure_line(StoreFile::kProduto, "ERRO NA MARCACAO DE VENDA EM", st));
  return false;
}

// First pass: "N" on every product that is not sold. True when every product was
// reached; `any` tells whether there was one.
bool mark_unsold(ExportContext& ctx, const SoldCodes& sold, bool& any) {
  std::string area(pro::kLength, '\0');  // the lowest key: every product, whatever its code
  bool marked = true;
  any = false;
  const WalkEnd end = walk(ctx, StoreFile::kProduto, area, 0, Lock::kKeep, [&](std::string& record) {
    any = true;
    if (sold.contains(std::string(pro::kProCodigo.in(std::string_view(record))))) {
      ctx.files[StoreFile::kProduto].release();  // the second pass marks it
      return true;
    }
    marked = set_flag(ctx, record, 'N');
    return marked;
  });
  return marked && end == WalkEnd::kEnd;
}

// Second pass: "S" on every sold product that the file holds.
bool mark_sold_products(ExportContext& ctx, const SoldCodes& sold) {
  records::IndexedFile& produto = ctx.files[StoreFile::kProduto];
  std::string record = pro::layout().initial;
  for (const std::string& code : sold) {
    pro::kProCodigo.put(record, code);
    const records::Status st = ctx.read_waiting([&] { return produto.read(record); });
    if (st == records::kNotFound) continue;  // a sale item of a product that the store does not hold
    if (!record_read(st)) {
      ctx.console(failure_line(StoreFile::kProduto, "ERRO NA LEITURA DE", st));
      return false;
    }
    if (!set_flag(ctx, record, 'S')) return false;
  }
  return true;
}

}  // namespace

bool mark_sold(ExportContext& ctx) {
  ctx.log(" -> ZERANDO PRODUTOS");
  SoldCodes sold;
  bool any = false;
  if (!gather_sold(ctx, sold) || !mark_unsold(ctx, sold, any)) return false;
  if (any) {
    ctx.log(" -> VERIFICANDO VENDAS");
    if (!mark_sold_products(ctx, sold)) return false;
  }
  // The flags are on disk before anything is exported by them.
  const records::Status committed = ctx.program.runtime.flush_point();
  if (committed.ok()) return true;
  ctx.console(failure_line(StoreFile::kProduto, "MARCACAO DE VENDA NAO GRAVADA EM", committed));
  return false;
}

}  // namespace qir::uploader
