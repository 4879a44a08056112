#include "common/root_lock.h"

#include <array>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>

#include "common/places.h"
#include "platform/folders.h"

namespace qir {
namespace {

// Each named lock's byte in the root's lock file: never to change, since programs of
// two builds may share one root.
constexpr std::array<std::string_view, 4> kByteOf = {places::kMonitorLock, places::kMarksJournal,
                                                     places::kTransfersRunLock, places::kEntriesRunLock};

}  // namespace

platform::ByteLock::Taken take_root_lock(const platform::Paths& paths, std::string_view place,
                                         std::chrono::milliseconds wait, platform::ByteLock& lock, std::string* why) {
  using Taken = platform::ByteLock::Taken;
  std::uint32_t byte = 0;
  while (byte < kByteOf.size() && kByteOf[byte] != place) ++byte;
  const auto file = paths.host(places::kRootLocks);
  std::string reason = byte < kByteOf.size() ? "fora da raiz" : "trava desconhecida";
  Taken taken = Taken::kFailed;
  std::error_code ec;
  // The folders below the root are made when missing, never the root.
  if (!std::filesystem::is_directory(paths.root(), ec)) {
    reason = "raiz inexistente";
  } else if (byte < kByteOf.size() && file && platform::make_folder(file->parent_path(), &reason)) {
    taken = lock.take(*file, byte, wait, &reason);
  }
  if (taken != Taken::kDone) *why = fmt::format("{}: {}", places::kRootLocks, reason);
  return taken;
}

}  // namespace qir
