/*
 * Describes the customer file: its image ranges are the shared person head followed by this file's
 * own, joined at compile time, and layout() builds the record from them once, on first call. The
 * own ranges start at 185, where the head's 184 bytes end, and meet end to end up to byte 2039.
 * CLI-LISTA enters as one text range, 5 × 105 = 525 bytes from 1375 to 1899, so every entry starts
 * blank.
 */
#include "layouts/cliente.h"

namespace qir::layouts::cliente {
namespace {

// Short aliases keep the range table in even columns.
constexpr auto T = Fill::kText;
constexpr auto D = Fill::kDigits;

// Every range of the record after the shared head, in order: text blank, digits zeros.
constexpr auto kOwnImage = std::to_array<ImageRange>({
    {{185, 20}, T},      {kCliEndereco, T},   {kCliNumero, D},     {kCliCompl, T},
    {kCliBairro, T},     {kCliCidade, T},     {kCliUf, T},         {kCliCep, D},
    {kCliTexto2, T},     {kCliTexto3, T},     {kCliTexto4, T},     {kCliTexto5, T},
    {kCliTexto6, T},     {kCliValor1, D},     {kCliCodmun, D},     {kCliEndereco3, T},
    {kCliNumero3, D},    {kCliCompl3, T},     {kCliBairro3, T},    {kCliCidade3, T},
    {kCliUf3, T},        {kCliCep3, D},       {kCliTexto9, T},     {kCliTexto10, T},
    {kCliTexto11, T},    {kCliTexto12, T},    {kCliCnpj3, T},      {kCliCpf3, D},
    {kCliOutrodoc3, T},  {kCliTexto13, T},    {kCliEndereco2, T},  {kCliNumero2, D},
    {kCliCompl2, T},     {kCliBairro2, T},    {kCliCidade2, T},    {kCliUf2, T},
    {kCliCep2, D},       {{858, 20}, T},      {{878, 20}, T},      {{898, 20}, T},
    {{918, 50}, T},      {kCliTexto8, T},     {{982, 11}, D},      {{993, 20}, T},
    {{1013, 17}, T},     {kCliCodmun2, D},    {kCliCodtab1, T},    {{1040, 3}, T},
    {kCliCodtab2, T},    {{1046, 3}, T},      {{1049, 6}, D},      {{1055, 6}, D},
    {{1061, 3}, D},      {kCliCodcopia3, D},  {kCliFlag1, T},      {kCliFlag4, T},
    {kCliFlag3, T},      {{1073, 1}, T},      {{1074, 8}, D},      {{1082, 8}, D},
    {{1090, 8}, D},      {{1098, 3}, D},      {{1101, 3}, D},      {{1104, 6}, D},
    {{1110, 6}, D},      {{1116, 9}, D},      {kCliObs1, T},       {kCliObs2, T},
    {kCliObs3, T},       {kCliObs4, T},       {kCliTexto7, T},     {kCliLista.whole(), T},
    {kCliData, D},       {{1908, 10}, T},     {{1918, 4}, D},      {{1922, 10}, T},
    {{1932, 8}, D},      {{1940, 50}, T},     {{1990, 9}, D},      {{1999, 1}, T},
    {{2000, 10}, T},     {kCliFlag2, T},      {{2011, 1}, T},      {{2012, 2}, T},
    {{2014, 1}, T},      {{2015, 1}, T},      {{2016, 6}, D},      {{2022, 11}, T},
    {{2033, 1}, T},      {{2034, 1}, T},      {{2035, 4}, T},      {{2039, 1}, T},
});

// Head first, so the joined array runs in byte order from byte 1, as image_ranges() promises its
// callers.
constexpr auto kImage = joined(person::kHeadImage, kOwnImage);

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  // No key list is passed here, unlike the store files; the name, length and built image go to the
  // shared person setup.
  static const Layout l = person::person_layout("CLIENTE", kLength, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::cliente
