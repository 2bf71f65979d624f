/*
 * Gives access to a file of fixed-length records by record number, counted from 1, over one of two
 * routes. open takes the pager when one is set and otherwise a descriptor from the file system
 * layer; the later calls test handle_ first, then fd_. Errors from the bare route go through fail,
 * which throws a DeviceError naming the file, the action and any record number.
 */
#include "data/record_file.h"

#include <errno.h>

#include <cstring>

#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

// A length under one record, even 0, counts as 1. With 128-byte records, 320 bytes (2.5 records)
// give 2 and 448 bytes (3.5) give 4.
int record_count_for_length(off_t length, int record_length) {
  if (length < record_length) return 1;
  off_t whole = length / record_length;
  off_t rest = length % record_length;
  // Round to nearest, half to even.
  if (2 * rest > record_length || (2 * rest == record_length && (whole % 2) == 1)) ++whole;
  if (whole > kMaxRecordNumber) whole = kMaxRecordNumber;
  return static_cast<int>(whole);
}

void RecordFile::fail(int err, const char* what, int recno) {
  std::string where = name_ + ": " + what;
  if (recno > 0) where += " record " + std::to_string(recno);
  where += ": ";
  where += std::strerror(err);
  throw DeviceError{error_code_for_errno(err), where};
}

void RecordFile::open(const std::string& name) {
  close();
  name_ = name;
  const std::string path = host_path(name);
  if (pager_ != nullptr) {
    try {
      handle_ = pager_->open(path, record_length_);
    } catch (DeviceError& e) {
      e.where = name_ + ": " + e.where;
      throw;
    }
    return;
  }
  int fd = -1;
  int err = fs_->open_rw(path, &fd);
  // ENOENT is kept for a file missing from an existing directory; a missing directory becomes
  // ENXIO, so callers can tell them apart.
  if (err == ENOENT && !fs_->directory_exists(directory_of(path))) err = ENXIO;
  if (err != 0) fail(err, "open", 0);
  fd_ = fd;
}

RecordFile::~RecordFile() {
  // An exception leaving a destructor would end the program, so a DeviceError from close is
  // dropped here.
  try {
    close();
  } catch (const DeviceError&) {
  }
}

void RecordFile::close() {
  // Closed even when the pager's close fails (its checkpoint).
  const int handle = handle_;
  handle_ = -1;
  if (handle >= 0) pager_->close(handle);
  if (fd_ >= 0) fs_->close(fd_);
  fd_ = -1;
}

void RecordFile::read(int recno, uint8_t* buf) {
  if (!is_open() || recno < 1) {
    // Zeroed before the throw, so a caller that catches the error finds no stale record in buf.
    std::memset(buf, 0, record_length_);
    fail(is_open() ? EINVAL : EBADF, "read", recno);
  }
  // The pager fills the whole record; a short read of a bare file leaves zeros.
  if (handle_ >= 0) {
    pager_->read(handle_, recno, buf);
    return;
  }
  std::memset(buf, 0, record_length_);
  size_t got = 0;
  const off_t offset = static_cast<off_t>(recno - 1) * record_length_;
  if (int err = fs_->pread(fd_, buf, record_length_, offset, &got); err != 0) {
    fail(err, "read", recno);
  }
}

void RecordFile::write(int recno, const uint8_t* buf, size_t n) {
  if (!is_open()) fail(EBADF, "write", recno);
  if (recno < 1 || n > static_cast<size_t>(record_length_)) fail(EINVAL, "write", recno);
  if (handle_ >= 0) {
    pager_->write(handle_, recno, buf, n);
    return;
  }
  // Record 3 of 128 bytes starts at offset 256.
  const off_t offset = static_cast<off_t>(recno - 1) * record_length_;
  if (int err = fs_->pwrite(fd_, buf, n, offset); err != 0) fail(err, "write", recno);
}

off_t RecordFile::length_bytes() {
  if (handle_ >= 0) return pager_->length(handle_);
  if (fd_ < 0) fail(EBADF, "size", 0);
  off_t size = 0;
  if (int err = fs_->file_size(fd_, &size); err != 0) fail(err, "size", 0);
  return size;
}

int RecordFile::record_count() {
  return record_count_for_length(length_bytes(), record_length_);
}

}  // namespace quillary
