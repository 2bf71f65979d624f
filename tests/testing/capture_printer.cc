#include "testing/capture_printer.h"

namespace quillary {

int CapturePrinter::put(uint8_t byte) {
  ++sent;
  if (fail_at_ > 0 && (sent == fail_at_ || (sticky_ && sent > fail_at_))) return fail_status_;
  bytes.push_back(byte);
  return 0;
}

}  // namespace quillary
