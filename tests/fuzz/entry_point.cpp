// The libFuzzer entry point of every fuzz target: the input as bytes of text.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qir::fuzz::one_input(std::string_view(reinterpret_cast<const char*>(data), size));
}

// The sanitizer's defaults for the fuzz targets: a small quarantine and no filling of
// new blocks, which keep runs several times faster and find the same faults.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:max_malloc_fill_size=0:malloc_context_size=5";
}
