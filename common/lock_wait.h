// The lock wait: a read of a record that another program holds (status "99") is issued
// again until the record is free.
//
// While it waits, the window's lock panel is shown; between two tries the process makes
// its pending record-file changes durable (a flush point: the other program may be
// waiting for one of them) and sleeps a little, a millisecond at first and longer as
// the wait goes on. The read that ends the wait, whatever its status, hides the panel.
// The wait has no limit: it lasts as long as the other program holds the record.
#pragma once

#include <functional>

#include "platform/forms/controls.h"
#include "platform/forms/runtime.h"
#include "platform/records/status.h"

namespace qir {

class LockWait {
 public:
  // `panel` is the window's lock panel (`Frm_Bloq`).
  LockWait(forms::Runtime& runtime, forms::Frame& panel) : runtime_(runtime), panel_(panel) {}

  // Issues `read` until it reports anything but "99"; that last status.
  records::Status read(const std::function<records::Status()>& read);

  // How many times a read met "99" since the wait was made (for tests and benchmarks).
  long waits() const { return waits_; }

 private:
  forms::Runtime& runtime_;
  forms::Frame& panel_;
  long waits_ = 0;
};

}  // namespace qir
