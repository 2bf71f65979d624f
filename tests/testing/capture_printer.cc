#include "testing/capture_printer.h"

namespace quillary {

int CapturePrinter::put(uint8_t byte) {
  ++sent;
  run_open_ = true;
  if (fail_at_ > 0 && (sent == fail_at_ || (sticky_ && sent > fail_at_))) return fail_status_;
  bytes.push_back(byte);
  return 0;
}

// The bytes of the span up to the one that put() would fail, taken at once.
int CapturePrinter::put(const uint8_t* data, size_t count, size_t* accepted) {
  if (count == 0) {
    *accepted = 0;
    return 0;
  }
  run_open_ = true;
  size_t take = count;
  if (fail_at_ > 0) {
    // The span's bytes are numbered sent + 1 to sent + count.
    if (sticky_ && sent >= fail_at_) {
      take = 0;
    } else if (sent < fail_at_ && static_cast<size_t>(fail_at_ - sent) <= count) {
      take = static_cast<size_t>(fail_at_ - sent) - 1;
    }
  }
  bytes.insert(bytes.end(), data, data + take);
  sent += static_cast<long>(take);
  *accepted = take;
  if (take == count) return 0;
  ++sent;  // the failing byte
  return fail_status_;
}

uint8_t* CapturePrinter::room(size_t count) {
  if (without_room_) return nullptr;
  // The bytes would be numbered sent + 1 to sent + count; none of them may fail.
  if (fail_at_ > 0 && ((sticky_ && sent >= fail_at_) ||
                       (sent < fail_at_ && static_cast<size_t>(fail_at_ - sent) <= count))) {
    return nullptr;
  }
  if (room_.size() < count) room_.resize(count);
  return room_.data();
}

void CapturePrinter::take(size_t count) {
  if (count == 0) return;
  run_open_ = true;
  bytes.insert(bytes.end(), room_.begin(), room_.begin() + static_cast<long>(count));
  sent += static_cast<long>(count);
}

int CapturePrinter::end_of_run() {
  if (run_open_) ++runs_ended;
  run_open_ = false;
  return flush();
}

}  // namespace quillary
