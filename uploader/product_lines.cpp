#include "uploader/product_lines.h"

#include <array>

#include "common/outbox_record.h"
#include "common/zoned.h"
#include "layouts/produto.h"

namespace qir::uploader {
namespace {

using namespace layouts::produto;

// The fields of the PRODUTO line, in its order (not that of their places).
constexpr FieldDesc kProductFields[] = {
    kProCodigo,   kProCodalt1, kProCodalt2,  kProDescr1,  kProDescr2,   kProDescr3,  kProUnidade, kProCodtab1,
    kProCodtab2,  kProCodtab3, kProCodtab4,  kProValor1,  kProValor2,   kProFlag1,   kProFlag2,   kProOrigem,
    kProCst,      kProAliquota, kProValor15, kProValor4,  kProValor14,  kProNcm,     kProNcmEx,   kProPreco,
    kProValor6,   kProValor8,  kProValor7,   kProValor11, kProValor12,  kProFlag3,   kProVendido, kProValor13,
};
// The product's own fields of each ESTOQUE line, after the code, the store code and the quantity.
constexpr FieldDesc kStockFields[] = {kProPreco2, kProValor9, kProValor10};

// The store-code table; the quantity goes with the store of the uploader's company.
constexpr std::array<std::string_view, 3> kStoreCodes = {"167", "265", "296"};
constexpr std::string_view kOwnStore = "265";

constexpr ZonedField kEstoque{kProEstoque, 4, true};
constexpr ZonedField kEstoque2{kProEstoque2, 4, true};
constexpr ZonedSpec kQuantity{7, 4, false};

// One product's PRODUTO and ESTOQUE lines. False when the outbox could not be written.
bool write_product(ExportContext& ctx, std::string& record) {
  if (kProFlag1.in(std::string_view(record)) == "S") kProFlag2.put(record, "S");
  separator_edit(record);
  OutboxRecord(ctx.area, "PRODUTO").fields(record, kProductFields).end();
  if (!ctx.write_line()) return false;
  const std::string quantity = stock_quantity(record);
  for (std::string_view store : kStoreCodes) {
    OutboxRecord line(ctx.area, "ESTOQUE");
    line.field(kProCodigo.in(std::string_view(record))).field(store);
    line.field(store == kOwnStore ? std::string_view(quantity) : std::string_view("00000000000"));
    line.fields(record, kStockFields).end();
    if (!ctx.write_line()) return false;
  }
  return true;
}

}  // namespace

std::string stock_quantity(std::string_view product) {
  const Decimal stock = kEstoque.get(product);
  const Decimal sum = stock + kEstoque2.get(product);
  if (stock.negative() || sum.negative()) return zoned(Decimal{}, kQuantity);
  return zoned(sum, kQuantity);
}

bool export_products(ExportContext& ctx, bool sold_only) {
  ctx.log(" -> PRODUTO");
  std::string area = layout().initial;
  kProCodigo.put(area, "000000");
  bool written = true;
  walk(ctx, StoreFile::kProduto, area, 0, Lock::kRelease, [&](std::string& record) {
    if (sold_only && kProVendido.in(std::string_view(record)) == "N") return true;
    written = write_product(ctx, record);
    return written;
  });
  return written;
}

}  // namespace qir::uploader
