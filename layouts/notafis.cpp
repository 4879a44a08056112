/*
 * Builds the invoice header layout once, with two alternate keys that allow duplicates, from a
 * range table assembled at compile time. The table joins a flat head, the four 330-byte CFOP
 * entries (each holding five 40-byte rate entries), a flat middle, twenty 22-byte blocks and a
 * flat tail. Entry- and block-relative fields are moved to record positions through the
 * RepeatedGroup helpers, so the ranges run in byte order from 1 to 6118.
 */
#include "layouts/notafis.h"

#include <array>

namespace qir::layouts::notafis {
namespace {

using namespace fills;
// Read against the named fields, off(a, b) fills bytes a+1 to b+1. For example, off(32, 36) is
// bytes 33-37, between NFS-DATA (25-32) and the first flag at 38.
constexpr auto off = offsets;

// Bytes 1-2076, where off(2058, 2075) stops just before the first CFOP entry at 2077.
constexpr ImageRange kHead[] = {
    {kNfsTipo, T},          {kNfsNumero, D},        {kNfsSerie, T},         {kNfsCompl, D},
    {kNfsTipocli, T},       {kNfsCliente, D},       {kNfsData, D},          {off(32, 36), D},
    {kNfsFlag1, T},         {kNfsFlag2, T},         {kNfsFlag3, T},         {kNfsFlag4, T},
    {kNfsFlag5, T},         {kNfsFlag6, T},         {kNfsFlag7, T},         {kNfsFlag8, T},
    {kNfsFlag9, T},         {kNfsFlag10, T},        {kNfsValor1, D},        {kNfsValor2, D},
    {kNfsOperacao, T},      {off(106, 108), T},     {off(109, 117), D},     {off(118, 120), T},
    {off(121, 122), D},     {kNfsTextos.whole(), T}, {off(1723, 1742), T},  {off(1743, 1748), D},
    {off(1749, 1758), T},   {off(1759, 1759), D},   {kNfsTotvalor1.at, D},  {kNfsTotvalor2.at, D},
    {off(1782, 1793), D},   {off(1794, 1859), T},   {kNfsData2, D},         {kNfsHora, D},
    {off(1872, 1892), D},   {off(1893, 1912), T},   {off(1913, 1956), D},   {off(1957, 1957), T},
    {off(1958, 1975), D},   {off(1976, 1976), T},   {off(1977, 2046), D},   {kNfsTotitens1.at, D},
    {off(2056, 2057), T},   {off(2058, 2075), D},
};

// One CFOP entry, field by field (positions inside the entry).
constexpr ImageRange kCfopHead[] = {
    {kNfsCfopCodigo, D}, {kNfsCfopTexto, T},      {kNfsCfopInd, D},   {{9, 5}, D},
    {kNfsCfopTotal1.at, D}, {{23, 81}, D},        {kNfsCfopTotal2.at, D}, {{113, 18}, D},
};
// Positions are relative to one rate entry. The five entries fill bytes 131-330 of a CFOP entry,
// right after kCfopHead ends at 113 + 18 - 1 = 130.
constexpr ImageRange kRateEntry[] = {
    {kNfsAliq.at, D}, {kNfsAliqBase.at, D}, {kNfsAliqIcms.at, D}, {{23, 9}, D}, {kNfsAliqValor4.at, D},
};

// Bytes 3397-3622: the middle starts at 2077 + 4 × 330 = 3397, after the last CFOP entry, and ends
// with flag 11 just before the blocks.
constexpr ImageRange kMiddle[] = {
    {kNfsTotbase.at, D},    {kNfsTotIcms.at, D},    {off(3414, 3422), D},   {kNfsTotdifbase.at, D},
    {off(3432, 3529), D},   {off(3530, 3530), T},   {off(3531, 3559), D},   {off(3560, 3562), T},
    {off(3563, 3564), D},   {off(3565, 3567), T},   {off(3568, 3572), D},   {kNfsTotitens2.at, D},
    {off(3582, 3590), D},   {kNfsTotitens3.at, D},  {off(3600, 3608), D},   {off(3609, 3609), T},
    {off(3610, 3618), D},   {off(3619, 3620), T},   {kNfsFlag11, T},
};

// One of the 20 blocks: two text bytes, twenty digits.
constexpr ImageRange kBlock[] = {{{1, 2}, T}, {{3, 20}, D}};

constexpr ImageRange kTail[] = {
    {off(4062, 4545), T},   {off(4546, 4565), D},   {off(4566, 4597), T},   {off(4598, 4650), D},
    {off(4651, 4672), T},   {off(4673, 4680), D},   {off(4681, 4690), T},   {off(4691, 4721), D},
    {off(4722, 4761), T},   {off(4762, 4770), D},   {off(4771, 4780), T},   {off(4781, 4853), D},
    {off(4854, 4897), T},   {off(4898, 4916), D},   {off(4917, 4923), T},   {off(4924, 4942), D},
    {off(4943, 4960), T},   {kNfsUsuario, T},       {kNfsData3, D},         {kNfsHora2, D},
    {off(4983, 4992), T},   {off(4993, 5004), D},   {off(5005, 5014), T},   {off(5015, 5026), D},
    {off(5027, 5036), T},   {off(5037, 5048), D},   {kNfsChaveAcesso, T},   {off(5093, 5106), D},
    {kNfsProtocolo, T},     {off(5124, 5137), D},   {off(5138, 5191), T},   {off(5192, 5203), D},
    {off(5204, 5244), T},   {kNfsModelo, T},        {off(5248, 5248), T},   {kNfsFlag12, T},
    {off(5250, 5260), D},   {off(5261, 5354), T},   {kNfsTexto500, T},      {off(5855, 5917), D},
    {off(5918, 6117), T},
};

// Each CFOP entry has 8 ranges of its own plus 5 × 5 for its rate entries, which makes 33.
constexpr std::size_t kCfopRanges = std::size(kCfopHead) + kNfsAliquotas.count * std::size(kRateEntry);

constexpr auto kImage = [] {
  // The size must count exactly what the loops write: 46 + 4 × 33 + 19 + 20 × 2 + 41 = 278. One
  // extra write would fall outside the array and stop the constant evaluation from compiling.
  std::array<ImageRange, std::size(kHead) + kNfsCfop.count * kCfopRanges + std::size(kMiddle) +
                             kNfsBlocos.count * std::size(kBlock) + std::size(kTail)>
      all{};
  std::size_t i = 0;
  for (const auto& r : kHead) all[i++] = r;
  for (std::size_t g = 1; g <= kNfsCfop.count; ++g) {
    // Each field moves by whole entries. The CFOP code of entry 2 starts at 2077 + 330 = 2407.
    for (const auto& r : kCfopHead) all[i++] = {kNfsCfop.field(g, r.field), r.fill};
    // A rate field passes through both groups. Rate 2 of entry 1 starts at 2077 + (131 + 40) - 1 =
    // 2247.
    for (std::size_t a = 1; a <= kNfsAliquotas.count; ++a)
      for (const auto& r : kRateEntry) all[i++] = {rate_field(g, a, r.field), r.fill};
  }
  for (const auto& r : kMiddle) all[i++] = r;
  // Block b starts at 3623 + (b - 1) × 22. Block 20 ends at byte 4062, just before the tail.
  for (std::size_t b = 1; b <= kNfsBlocos.count; ++b)
    for (const auto& r : kBlock) all[i++] = {kNfsBlocos.field(b, r.field), r.fill};
  for (const auto& r : kTail) all[i++] = r;
  return all;
}();

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  // The alternate keys are listed in the order of kAlternateKeyNumero (1, bytes 4-24) and
  // kAlternateKeyData (2, NFS-DATA).
  static const Layout l = store_layout("NOTAFIS", kLength, kNfsChave,
                                       {{kNfsChaveNumero, kDuplicates}, {kNfsData, kDuplicates}},
                                       build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::notafis
