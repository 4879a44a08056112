// The CRC-32 of a run of bytes (the IEEE polynomial, as zlib, PNG and Ethernet compute
// it): the check that a file's entries carry, so that a reader knows an entry whose
// bytes changed after it was written.
#pragma once

#include <cstdint>
#include <string_view>

namespace qir {

// CRC-32 of `bytes`; crc32("123456789") is 0xCBF43926.
std::uint32_t crc32(std::string_view bytes);

}  // namespace qir
