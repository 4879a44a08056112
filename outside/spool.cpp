#include "outside/spool.h"

#include <fmt/format.h>

#include <map>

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
  // Names taken in this run start where the last one of the same stem ended, so that a
  // burst of messages in one hundredth of a second does not try every name again.
  static std::map<std::string, int> last_taken;
  if (last_taken.size() > 1000) last_taken.clear();  // stems of the past: their hundredth is gone
  int& last = last_taken[(*host / stem).string()];
  const int first = last;
  std::string reason;
  const auto given = platform::publish_file(
      *host,
      [&](int n) {
        last = first + n - 1;
        return last == 0 ? fmt::format("{}{}", stem, extension) : fmt::format("{}-{}{}", stem, last + 1, extension);
      },
      kMostNames, bytes, &reason);
  if (given) return true;
  *why = fmt::format("pasta {}: {}", folder, reason);
  return false;
}

std::string_view trimmed(std::string_view field) { return forms::trim_right(field); }

}  // namespace qir::outside
