/*
 * Builds the invoice item layout once, with no alternate key. It uses a table of blank-text and
 * zero-digit ranges that runs in byte order over bytes 1-1756 and starts with the invoice header's
 * 24 key bytes.
 */
#include "layouts/notaite.h"

namespace qir::layouts::notaite {
namespace {

using namespace fills;
// As in notafis.cpp, off(a, b) fills bytes a+1 to b+1. For example, off(193, 473) is bytes
// 194-474, right after DESCR3 (154-193).
constexpr auto off = offsets;

// Zoned fields enter by their .at byte range. So NFI-PRECO, with 15 digits and 8 decimals, is
// simply 15 zero bytes at 522-536. The last range, off(1534, 1755), ends at byte 1756.
constexpr ImageRange kImage[] = {
    {kNfiTipo, T},          {kNfiNumero, D},        {kNfiSerie, T},         {kNfiCompl, D},
    {kNfiTipocli, T},       {kNfiCliente, D},       {kNfiItem, D},          {kNfiProduto, D},
    {kNfiCodalt1, T},       {kNfiCodalt2, T},       {kNfiInd1, D},          {kNfiInd2, D},
    {kNfiUnidade, T},       {kNfiDescr1, T},        {kNfiDescr2, T},        {kNfiDescr3, T},
    {off(193, 473), T},     {off(474, 492), D},     {kNfiFlag1, T},         {kNfiCst, D},
    {kNfiGrupocfop, D},     {off(498, 498), T},     {kNfiFator.at, D},      {kNfiQtd.at, D},
    {kNfiPreco.at, D},      {off(536, 571), D},     {kNfiFlag2, T},         {kNfiFlag3, T},
    {kNfiFlag4, T},         {kNfiTotal.at, D},      {kNfiPreco2.at, D},     {kNfiPreco3.at, D},
    {kNfiValor1.at, D},     {off(617, 637), D},     {kNfiAliquota.at, D},   {kNfiBase.at, D},
    {kNfiIcms.at, D},       {kNfiValor2.at, D},     {kNfiDifbase.at, D},    {off(678, 762), D},
    {kNfiTrib, T},          {kNfiPercred.at, D},    {kNfiNcm, D},           {kNfiNcmEx, T},
    {kNfiValor3, D},        {off(782, 784), D},     {kNfiValor4, D},        {off(789, 815), D},
    {kNfiTotal2.at, D},     {kNfiFlag5, T},         {off(826, 869), D},     {off(870, 884), T},
    {off(885, 936), D},     {off(937, 1036), T},    {off(1037, 1054), D},   {off(1055, 1104), T},
    {off(1105, 1134), D},   {off(1135, 1184), T},   {off(1185, 1214), D},   {off(1215, 1264), T},
    {off(1265, 1294), D},   {off(1295, 1344), T},   {off(1345, 1398), D},   {off(1399, 1401), T},
    {off(1402, 1414), D},   {off(1415, 1417), T},   {off(1418, 1489), D},   {off(1490, 1490), T},
    {off(1491, 1502), D},   {off(1503, 1525), T},   {off(1526, 1533), D},   {off(1534, 1755), T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  // The prime key is bytes 1-27: the 24-byte invoice key followed by the 3-digit item number.
  static const Layout l = store_layout("NOTAITE", kLength, kNfiChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::notaite
