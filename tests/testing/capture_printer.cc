#include "testing/capture_printer.h"

namespace quillary {

int CapturePrinter::put(uint8_t byte) {
  ++sent;
  run_open_ = true;
  if (fail_at_ > 0 && (sent == fail_at_ || (sticky_ && sent > fail_at_))) return fail_status_;
  bytes.push_back(byte);
  return 0;
}

int CapturePrinter::end_of_run() {
  if (run_open_) ++runs_ended;
  run_open_ = false;
  return flush();
}

}  // namespace quillary
