// The root's locks: what keeps one monitor, one sales export, one transfers run and one
// goods-entries run on a root at a time, whatever happens to the files in the temporary
// folder meanwhile.
//
// Each of those holds a named lock in the temporary folder (the monitor lock, the marks
// journal, the run locks), which a person may remove or the temporary folder lose while
// it is held (a temporary folder emptied by hand): a second program would then make the
// name anew, lock it, and run beside the first. So each holds, after its named lock, the
// lock of its own byte of the root's lock file C:\VornelInformatica\TRAVAS.LCK, outside
// the temporary folder; a second program that got the name waits for the byte, and
// gives up as it gives up for a name that another holds. The file holds no data.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/locked_file.h"
#include "platform/paths.h"

namespace qir {

// Takes the root's lock behind the named lock `place` (places::kMonitorLock,
// kMarksJournal, kTransfersRunLock or kEntriesRunLock) under `paths` into `lock`,
// waiting up to `wait` for another holder; the folder of the lock file is made when
// missing. Anything but kDone, with the reason in `why` (naming the lock file), when it
// is not held.
platform::ByteLock::Taken take_root_lock(const platform::Paths& paths, std::string_view place,
                                         std::chrono::milliseconds wait, platform::ByteLock& lock, std::string* why);

}  // namespace qir
