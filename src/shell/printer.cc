/*
 * Gathers printer bytes and appends them to a file by the line, or by 4096 bytes if no line end
 * comes first, turning write failures into printer status codes. A byte that is only buffered
 * returns 0, so a failure shows up at the byte that triggers the flush. CapturePrinter instead
 * keeps bytes in memory and fails on request.
 */
#include "shell/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "shell/errors.h"

namespace quillary {

namespace {
int printer_status_for_errno(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return error_code::kOutOfPaper;
  if (err == EIO) return error_code::kDeviceIo;
  return error_code::kDeviceTimeout;
}
}  // namespace

FilePrinter::~FilePrinter() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

int FilePrinter::put(uint8_t byte) {
  buffer_.push_back(byte);
  if (byte == '\n' || buffer_.size() >= 4096) return flush();
  return 0;
}

int FilePrinter::flush() {
  if (buffer_.empty()) return 0;
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      int status = printer_status_for_errno(errno);
      buffer_.clear();
      return status == error_code::kOutOfPaper ? status : error_code::kDeviceTimeout;
    }
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int status = printer_status_for_errno(errno);
      // Dropping the whole buffer keeps a later flush from repeating the part already written.
      buffer_.clear();
      return status;
    }
    if (n == 0) {
      buffer_.clear();
      return error_code::kDeviceTimeout;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return 0;
}

int CapturePrinter::put(uint8_t byte) {
  ++sent;
  // Failing bytes count in sent too: with fail_at_ 3 the third call fails and the fourth is
  // captured, unless sticky_ is set.
  if (fail_at_ > 0 && (sent == fail_at_ || (sticky_ && sent > fail_at_))) return fail_status_;
  bytes.push_back(byte);
  return 0;
}

}  // namespace quillary
