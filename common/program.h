// What every window of a program gets in its constructor: the runtime, the common
// area, the settings, the paths, the clock and the edition; and the program run's one
// outbox writer, which every job that writes outbox files shares.
#pragma once

#include <memory>

#include "common/common_area.h"
#include "common/outbox.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "platform/forms/runtime.h"
#include "platform/paths.h"

namespace qir {

// Which program the windows run in.
enum class Edition {
  kValmera,   // edition A: MonitorValmeraQIR
  kTornavi,   // edition B: MonitorTornaviQIR
  kUploader,  // QirNuvemSubir
};

struct Program {
  forms::Runtime& runtime;
  CommonArea& common;
  const Settings& settings;
  const platform::Paths& paths;
  platform::Clock& clock;
  Edition edition;

  // The outbox writer of the program run, made at its first use and shared by every
  // job of the program that writes outbox files (the sales export, the register
  // export): it keeps the time of the file opened last from one job's run to the next,
  // so that no two outbox files of the program get the same name.
  OutboxWriter& outbox() {
    if (!outbox_writer) outbox_writer = std::make_shared<OutboxWriter>(clock, paths);
    return *outbox_writer;
  }
  std::shared_ptr<OutboxWriter> outbox_writer = nullptr;  // through outbox()
};

}  // namespace qir
