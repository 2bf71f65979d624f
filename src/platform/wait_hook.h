// What is told before the program may wait on something other than a key: a write to
// the printer (a slow device takes its bytes at its own pace), the wait for the
// printer's lock, a sync of the payroll files. The program is one thread, so nothing
// can be shown while the wait lasts: the console shows its grid here first, so that
// the operator sees how far a run has come.
#pragma once

namespace quillary {

class WaitHook {
 public:
  virtual ~WaitHook() = default;
  virtual void before_wait() = 0;
};

}  // namespace quillary
