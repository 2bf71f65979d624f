#include "platform/printer.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/errors.h"

namespace quillary {

namespace {
int printer_status_for_errno(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return error_code::kOutOfPaper;
  if (err == EIO) return error_code::kDeviceIo;
  return error_code::kDeviceTimeout;
}

// A printer file that cannot be opened is a time-out, unless the disk is full.
int open_status_for_errno(int err) {
  const int status = printer_status_for_errno(err);
  return status == error_code::kOutOfPaper ? status : error_code::kDeviceTimeout;
}
}  // namespace

int Printer::put(const uint8_t* bytes, size_t count, size_t* accepted) {
  for (size_t i = 0; i < count; ++i) {
    if (const int status = put(bytes[i]); status != 0) {
      *accepted = i;
      return status;
    }
  }
  *accepted = count;
  return 0;
}

FilePrinter::~FilePrinter() {
  end_of_run();
}

int FilePrinter::open_file() {
  int fd = -1;
  in_use_ = false;
  before_wait();
  if (const int err = fs_.open_append(path_, &fd); err != 0) {
    return fail(open_status_for_errno(err));
  }
  // Another run holds the file; any other failure of the lock (a device that cannot be
  // locked) leaves the run to print without it.
  constexpr int kRetryMs = 20;
  int waited = 0;
  int err = fs_.lock_open_file(fd);
  for (; err == EWOULDBLOCK && waited < lock_wait_ms_; waited += kRetryMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    err = fs_.lock_open_file(fd);
  }
  if (err == EWOULDBLOCK) {
    fs_.close(fd);
    in_use_ = true;
    return fail(error_code::kDeviceTimeout);
  }
  fd_ = fd;
  if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
  return 0;
}

int FilePrinter::fail(int status) {
  used_ = 0;
  if (fd_ >= 0) fs_.close(fd_);
  fd_ = -1;
  failure_ = status;
  return status;
}

int FilePrinter::put(uint8_t byte) {
  if (failure_ != 0) return failure_;
  if (fd_ < 0) {
    if (const int status = open_file(); status != 0) return status;
  }
  buffer_[used_++] = byte;
  if (used_ >= kBlockBytes) return flush();
  return 0;
}

int FilePrinter::put(const uint8_t* bytes, size_t count, size_t* accepted) {
  if (uint8_t* const at = room(count); count > 0 && at != nullptr) {
    std::memcpy(at, bytes, count);
    used_ += count;
    *accepted = count;
    return 0;
  }
  return put_through_blocks(bytes, count, accepted);
}

// The bytes go into the buffer a block's room at a time; a block that fills up goes out
// at once, so that the writes are those of put() byte by byte. When that write fails,
// the byte that filled the block is the one not accepted.
int FilePrinter::put_through_blocks(const uint8_t* bytes, size_t count, size_t* accepted) {
  *accepted = 0;
  if (count == 0) return 0;
  if (failure_ != 0) return failure_;
  if (fd_ < 0) {
    if (const int status = open_file(); status != 0) return status;
  }
  size_t done = 0;
  while (done < count) {
    const size_t take = std::min(kBlockBytes - used_, count - done);
    std::memcpy(buffer_.get() + used_, bytes + done, take);
    used_ += take;
    done += take;
    if (used_ >= kBlockBytes) {
      if (const int status = flush(); status != 0) {
        *accepted = done - 1;
        return status;
      }
    }
  }
  *accepted = count;
  return 0;
}

int FilePrinter::flush() {
  if (failure_ != 0) return failure_;
  if (used_ == 0) return 0;
  before_wait();
  if (const int err = fs_.append(fd_, buffer_.get(), used_); err != 0) {
    return fail(printer_status_for_errno(err));
  }
  used_ = 0;
  return 0;
}

int FilePrinter::end_of_run() {
  int status = flush();
  if (fd_ >= 0) {
    before_wait();
    const int err = fs_.close(fd_);
    fd_ = -1;
    if (err != 0 && status == 0) status = printer_status_for_errno(err);
  }
  used_ = 0;
  failure_ = 0;
  return status;
}

}  // namespace quillary
