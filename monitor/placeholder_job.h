// A job window that stands in for a job that this build does not carry: it opens,
// shows one console line that names the job (and the run asked for in `W-CHAMADA`),
// and closes, so that its callers go on with their next step.
#pragma once

#include <string>

#include "common/job_window.h"

namespace qir::monitor {

class PlaceholderJob : public JobWindow {
 public:
  PlaceholderJob(Program& program, std::string module);

 protected:
  void job() override;

 private:
  std::string module_;
};

}  // namespace qir::monitor
