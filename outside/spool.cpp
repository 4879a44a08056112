#include "outside/spool.h"

#include <fmt/format.h>

#include "platform/file_publish.h"
#include "platform/forms/front_end.h"

namespace qir::outside {

namespace {
constexpr int kMostNames = 10000;  // names tried in one folder before giving up
}  // namespace

bool spool(const platform::Paths& paths, std::string_view folder, std::string_view stem, std::string_view extension,
           std::string_view bytes, std::string* why) {
  const auto host = paths.host(folder);
  if (!host) {
    *why = fmt::format("pasta {} fora da raiz", folder);
    return false;
  }
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string name = n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{}-{}{}", stem, n, extension);
    std::string reason;
    switch (platform::publish_file(*host, name, bytes, &reason)) {
      case platform::Published::kDone: return true;
      case platform::Published::kTaken: continue;
      case platform::Published::kFailed:
        *why = fmt::format("pasta {}: {}", folder, reason);
        return false;
    }
  }
  *why = fmt::format("pasta {}: nomes esgotados para {}", folder, stem);
  return false;
}

std::string_view trimmed(std::string_view field) { return forms::trim_right(field); }

}  // namespace qir::outside
