// Helpers of the catalogue tests: the work files made under a root and replies built
// from tagged records (store files made and read: layouts/testing.h). The root itself
// is a program under test's (common/testing.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/record_kinds.h"
#include "layouts/produto.h"
#include "layouts/testing.h"
#include "platform/paths.h"
#include "platform/records/indexed_file.h"
#include "platform/testing.h"

namespace qir::catalogue::testing {
using layouts::testing::all_records;
using layouts::testing::make_store_file;
using layouts::testing::read_record;
using platform::testing::write_file;
}  // namespace qir::catalogue::testing

namespace qir::catalogue::testing {

// Creates the eleven work files, empty.
inline void make_work_files(const platform::Paths& paths) {
  for (std::size_t i = 0; i < kWorkFiles; ++i) make_store_file(paths, layout_of(static_cast<WorkFile>(i)));
}

// A product as the store system holds it: its code, its first text line and a stock
// of 12.5; the rest as a new record starts.
inline std::string stored_product(std::string_view code, std::string_view description) {
  std::string record = layouts::produto::layout().initial;
  layouts::produto::kProCodigo.copy(record, code);
  layouts::produto::kProDescr1.put(record, description);
  layouts::produto::kProEstoque.copy(record, "0000125000@");
  return record;
}

// One record of a reply: a leading byte, the tag and the body.
inline std::string reply_record(std::string_view tag, std::string_view body) {
  return "\n" + std::string(tag) + std::string(body);
}

// A whole reply: two head bytes, the records, and the end tag unless told otherwise.
inline std::string reply(const std::vector<std::string>& records, bool end_tag = true) {
  std::string out = "\r\n";
  for (const auto& r : records) out += r;
  if (end_tag) out += "\nFIM_FIM";
  return out;
}

// Bodies of the catalogue's record kinds, with the fields that tests look at; the
// rest blank or zero as the site sends them. Numbers with decimals carry a ",".
inline std::string place(std::size_t length, std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
  std::string body(length, ' ');
  for (auto [pos, text] : parts) body.replace(pos - 1, text.size(), text);
  return body;
}

inline std::string code_table_body(std::string_view code, std::string_view description) {
  return place(29, {{1, code}, {4, description}});
}

// A product: code, first text line, NCM code, unit price with two decimals ("0000012,50").
inline std::string product_body(std::string_view code, std::string_view description, std::string_view ncm = "12345678",
                                std::string_view price = "0000012,50") {
  return place(336, {{1, code},          {43, description},     {163, "UN"},          {177, "0000010,0000"},
                     {189, "0000000,0000"}, {201, "SN"},        {203, "0"},           {204, "00"},
                     {206, "18,00"},     {211, "00,00"},        {216, "00,00"},       {221, "00"},
                     {223, "000"},       {226, ncm},            {236, price},         {246, "0000000,00"},
                     {256, "0000000,00"}, {266, "0000000,00"},  {276, "0000000,000"}, {287, "0000000,000"},
                     {298, "N"},         {299, "N"},            {300, "0000000"},     {307, "0000015,00"},
                     {317, "0000000,00"}, {327, "0000000,00"}});
}

// A customer of person type "F": code, CPF, name, city.
inline std::string customer_body(std::string_view code, std::string_view cpf, std::string_view name,
                                 std::string_view city = "SAO PAULO") {
  return place(615, {{1, code}, {7, "F"}, {26, cpf}, {90, name}, {150, "RUA UM"}, {185, "00010"},
                     {225, city}, {250, "SP"}, {252, "01310-100"}, {261, "3550308"}, {604, "SNSN"}});
}

// A supplier of person type "J": code, CNPJ, name.
inline std::string supplier_body(std::string_view code, std::string_view cnpj, std::string_view name) {
  return place(478, {{1, code}, {7, "J"}, {8, cnpj}, {26, "00000000000"}, {90, name}, {185, "00020"},
                     {225, "CAMPINAS"}, {250, "SP"}, {252, "13010-000"}, {261, "3509502"}, {468, "SSN"}});
}

inline std::string cfop_body(std::string_view code, std::string_view description) {
  return place(54, {{1, code}, {8, description}, {43, "SNSN"}, {47, "000"}, {50, "00"}, {52, "00"}, {54, "N"}});
}

// An NCM record: code and extension (10 characters) and description.
inline std::string ncm_body(std::string_view key, std::string_view description) {
  return place(72, {{1, key}, {11, description}, {46, "01,00"}, {51, "02,00"}, {56, "03,00"}, {61, "04,00"},
                    {66, "0000005"}});
}

// A state entry of an NCM record: key, state and the tax-base reduction ("012,500").
inline std::string state_body(std::string_view key, std::string_view uf, std::string_view percred) {
  return place(43, {{1, key}, {11, uf}, {13, "12,0"}, {17, "018,00"}, {23, "000,00"}, {29, "000,000"},
                    {36, percred}, {43, "S"}});
}


}  // namespace qir::catalogue::testing
