/*
 * Builds the movement-header layout once, from a table of blank-text and zero-digit ranges that
 * runs in byte order over all 466 bytes.
 */
#include "layouts/movimen.h"

namespace qir::layouts::movimen {
namespace {

using namespace fills;

// The two unnamed ranges end the record, since 375 + 92 - 1 = 466.
constexpr ImageRange kImage[] = {
    {kMvmTipo, T},     {kMvmDocumento, D}, {kMvmData, D},  {kMvmTexto1, T}, {kMvmLinhas, T},
    {kMvmUsuario1, T}, {kMvmData1, D},     {kMvmHora1, D}, {kMvmUsuario2, T}, {kMvmData2, D},
    {kMvmHora2, D},    {{367, 8}, D},      {{375, 92}, T},
};

}  // namespace

std::span<const ImageRange> image_ranges() { return kImage; }

const Layout& layout() {
  static const Layout l = store_layout("MOVIMEN", kLength, kMvmChave, {}, build_image(kImage, kLength));
  return l;
}

}  // namespace qir::layouts::movimen
