// The libFuzzer entry point of every fuzz target: the input as bytes of text.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qir::fuzz::one_input(std::string_view(reinterpret_cast<const char*>(data), size));
}
