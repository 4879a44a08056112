// Records of the sales export's tests and benchmark: stock movements, sales and items
// built from the fields that they look at, numbers given as decimal text. Header-only;
// the programs do not use it.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/decimal.h"
#include "common/field.h"
#include "common/zoned.h"
#include "layouts/autocom.h"
#include "layouts/autoite.h"
#include "layouts/histmov.h"
#include "layouts/paramet.h"
#include "layouts/produto.h"

namespace qir::sales::testing {

// `value` ("-2.5") into the zoned field `f` of `record`.
inline void put_number(std::string& record, const ZonedField& f, std::string_view value) {
  f.put(record, Decimal::parse(value).value());
}

// Each text into its field of `record`, padded with blanks.
inline void put_texts(std::string& record, std::initializer_list<std::pair<FieldDesc, std::string_view>> texts) {
  for (const auto& [field, text] : texts) field.put(record, text);
}

// A stock movement: the fields that the history pass reads, numbers as decimal text.
struct Movement {
  std::string product = "000123", date = "20240229", time = "0800", seq = "001", type = "201";
  std::string quantity = "2.5", price = "3.3333", factor = "1", value4 = "4";
  char flag1 = ' ', flag2 = ' ', sent = ' ';

  std::string key() const { return product + date + time + seq; }
  std::string record() const {
    using namespace layouts::histmov;
    std::string r = layout().initial;
    put_texts(r, {{kHisProduto, product}, {kHisData, date}, {kHisHora, time}, {kHisSeq, seq}, {kHisTipo, type}});
    put_number(r, {kHisQtd, 4, true}, quantity);
    put_number(r, {kHisPreco, 4, false}, price);
    put_number(r, {kHisFator, 4, false}, factor);
    put_number(r, {kHisValor4, 4, false}, value4);
    kHisFlag1.in(r)[0] = flag1;
    kHisFlag2.in(r)[0] = flag2;
    kHisEnviado.in(r)[0] = sent;
    return r;
  }
};

// A point-of-sale sale; amounts as decimal text with 2 decimals, payments by slot code.
struct Sale {
  std::string number = "00000101", date = "20240229", time = "1435", status = "P", chave1 = "AB12345678";
  std::string total = "150.00";
  std::map<std::string, std::string> payments = {};  // "01" -> "100.00"
  std::string pag03_compl = "CRT";
  char flag1 = ' ', mark = ' ';
  std::string texto1 = "X", texto2 = "CX0001", texto3 = "000001234", texto4 = "ABCD1234";

  std::string record() const {
    using namespace layouts::autocom;
    std::string r = layout().initial;
    put_texts(r, {{kAucVenda, number}, {kAucChave1, chave1}, {kAucData, date}, {kAucSituacao, status},
                  {kAucHora, time}, {kAucPag03Compl, pag03_compl}, {kAucTexto1, texto1}, {kAucTexto2, texto2},
                  {kAucTexto3, texto3}, {kAucTexto4, texto4}});
    put_number(r, {kAucTotal, 2, true}, total);
    const std::map<std::string, FieldDesc> slots = {{"01", kAucPag01}, {"02", kAucPag02}, {"03", kAucPag03},
                                                    {"04", kAucPag04}, {"05", kAucPag05}, {"06", kAucPag06},
                                                    {"90", kAucPag90}, {"91", kAucPag91}};
    for (const auto& [slot, amount] : payments) put_number(r, {slots.at(slot), 2, true}, amount);
    kAucFlag1.in(r)[0] = flag1;
    kAucExportado.in(r)[0] = mark;
    // The store system's own bytes, which a mark must keep.
    FieldDesc{120, 108}.put(r, "store system's bytes 120-227");
    FieldDesc{1061, 99}.put(r, "store system's bytes 1061-1159");
    return r;
  }
};

// A sale item; amount with 2 decimals, rate in percent ("18.00").
struct Item {
  std::string sale = "00000101", item = "001", product = "000123";
  std::string amount = "10.00", rate = "18.00";
  char cancelled = ' ', sittrib = ' ';
  std::string texto1 = "00000000200", texto2 = "00000000500", texto3 = "00000001000";

  std::string record() const {
    using namespace layouts::autoite;
    std::string r = layout().initial;
    put_texts(r, {{kAuiVenda, sale}, {kAuiItem, item}, {kAuiProduto, product}, {kAuiTexto1, texto1},
                  {kAuiTexto2, texto2}, {kAuiTexto3, texto3}});
    put_number(r, {kAuiValor, 2, true}, amount);
    put_number(r, {kAuiAliquota, 2, true}, rate);
    kAuiCancelado.in(r)[0] = cancelled;
    kAuiSittrib.in(r)[0] = sittrib;
    return r;
  }
};

// The parameter record "1" of the company `codiemp`.
inline std::string parameter(std::string_view codiemp) {
  std::string r = layouts::paramet::layout().initial;
  layouts::paramet::kParChave.put(r, layouts::paramet::kRecordKey);
  layouts::paramet::kParCodiemp.put(r, codiemp);
  return r;
}

// A product record with its code.
inline std::string product(std::string_view code) {
  std::string r = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.put(r, code);
  return r;
}

template <typename T>
std::vector<std::string> records_of(const std::vector<T>& all) {
  std::vector<std::string> out;
  for (const T& x : all) out.push_back(x.record());
  return out;
}

}  // namespace qir::sales::testing
