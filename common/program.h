// What every window of a program gets in its constructor: the runtime, the common
// area, the settings, the paths, the clock and the edition.
#pragma once

#include "common/common_area.h"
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
};

}  // namespace qir
