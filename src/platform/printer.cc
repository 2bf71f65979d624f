#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/errors.h"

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
}

int FilePrinter::put(uint8_t byte) {
  buffer_.push_back(byte);
  if (byte == '\n' || buffer_.size() >= 4096) return flush();
  return 0;
}

int FilePrinter::flush() {
  if (buffer_.empty()) return 0;
  // The file is opened for each line, so that the operator can take the printed pages
  // away (print and remove the file) between two reports while the program runs.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int status = printer_status_for_errno(errno);
    buffer_.clear();
    return status == error_code::kOutOfPaper ? status : error_code::kDeviceTimeout;
  }
  int status = 0;
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = printer_status_for_errno(errno);
      break;
    }
    if (n == 0) {
      status = error_code::kDeviceTimeout;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) < 0 && status == 0) status = printer_status_for_errno(errno);
  buffer_.clear();
  return status;
}

}  // namespace quillary
