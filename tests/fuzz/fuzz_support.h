// What every fuzz target shares: a scratch folder that lives as long as the fuzzing
// process (in memory where the machine has /dev/shm, so that synced writes cost
// little), and the check of a property, which stops the run with a message when it
// fails, so that libFuzzer keeps the input that broke it.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qir::fuzz {

// A fresh folder for this process, removed at its normal end.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    std::string tmpl = (base / "qir-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

// Stops the run with `what`: a property of the target did not hold.
[[noreturn]] inline void property_failed(const std::string& what) {
  std::fprintf(stderr, "PROPERTY FAILED: %s\n", what.c_str());
  std::abort();
}

// A property of the target: when `holds` is false, the run stops with the message
// that the rest of the arguments format (formatted only then).
#define QIR_REQUIRE(holds, ...)                                             \
  do {                                                                     \
    if (!(holds)) ::qir::fuzz::property_failed(fmt::format(__VA_ARGS__));  \
  } while (0)

// Bytes shown in a message: printable ones as they are, the rest in hex.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02X}", c);
  return out;
}

// The fuzz target's own work on one input; the libFuzzer entry point that every target
// shares (entry_point.cpp) hands the bytes over.
int one_input(std::string_view input);

}  // namespace qir::fuzz
