// Random-access files of fixed-length records numbered from 1 (record n starts at byte
// record_length x (n - 1)), shared by the index, the employee master file and the
// transaction file. A read past the end gives zero bytes. Every failure throws
// DeviceError with the program's error code, naming the file and record.
//
// The program's files go through the pager (cached, written at its commits). A record
// file made on a bare file system reads and writes it at once, uncached: the tools and
// tests that look at the bytes of one file use that.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "data/pager.h"
#include "platform/file_system.h"

namespace quillary {

// Record numbers are 16-bit: no file has more records than this.
inline constexpr int kMaxRecordNumber = 32767;

class RecordFile {
 public:
  RecordFile(FileSystem& fs, int record_length) : fs_(&fs), record_length_(record_length) {}
  RecordFile(Pager& pager, int record_length) : pager_(&pager), record_length_(record_length) {}
  // Closed at the end of its scope; a failure of the pager's checkpoint there is not
  // reported (what was committed stays in the log for the next start).
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the file named by a data-file name (drive prefix allowed), creating it empty
  // and owner-only when it does not exist. A missing drive directory is drive not ready.
  void open(const std::string& name);
  // Closes the file; harmless when it is not open.
  void close();
  bool is_open() const { return fd_ >= 0 || handle_ >= 0; }
  const std::string& name() const { return name_; }
  int record_length() const { return record_length_; }

  // Reads record recno (>= 1) into buf (record_length bytes); bytes past the end of
  // the file read as zero.
  void read(int recno, uint8_t* buf);
  // Record recno as read gives it, without a copy when the file goes through the pager
  // (the bytes stay until the next call on a file of the pager, Pager::view); a bare
  // file's record is read into scratch (record_length bytes).
  const uint8_t* view(int recno, uint8_t* scratch) {
    if (handle_ >= 0 && recno >= 1) return pager_->view(handle_, recno);
    read(recno, scratch);
    return scratch;
  }
  // Asks for record recno's bytes ahead of a read (Pager::prefetch); nothing on a bare
  // file.
  void prefetch(int recno, int count = 1) const {
    if (handle_ >= 0) pager_->prefetch(handle_, recno, count);
  }
  // Record recno's bytes when the pager has them cached (Pager::cached_view), else
  // nullptr; always nullptr on a bare file.
  const uint8_t* cached_view(int recno) const {
    return handle_ >= 0 ? pager_->cached_view(handle_, recno) : nullptr;
  }
  // Writes the first n bytes (n <= record_length) of record recno.
  void write(int recno, const uint8_t* buf, size_t n);
  void write(int recno, const uint8_t* buf) { write(recno, buf, record_length_); }
  // The same write of n bytes with the bytes put in place: encode(uint8_t* at) sets all n
  // bytes at at and no others, which are record recno's bytes in the pager's cache
  // (Pager::write_in_place) or, on a bare file or for a write that fails, scratch (n
  // bytes), written from there.
  template <class Encode>
  void write_in_place(int recno, size_t n, uint8_t* scratch, Encode&& encode) {
    if (handle_ >= 0 && recno >= 1 && n >= 1 && n <= static_cast<size_t>(record_length_)) {
      encode(pager_->write_in_place(handle_, recno, n));
      return;
    }
    encode(scratch);
    write(recno, scratch, n);
  }

  // The pager's stamp of record recno (Pager::stamp): the same number after a later read
  // means the same bytes. 0 when unknown, and always on a bare file system.
  uint64_t stamp(int recno) const { return handle_ >= 0 ? pager_->stamp(handle_, recno) : 0; }

  off_t length_bytes();
  // The record count: the length divided by the record length, rounded to the
  // nearest whole number with halves to the even neighbour, or 1 for a file shorter
  // than one record; at most 32767 (record numbers are 16-bit).
  int record_count();

 private:
  [[noreturn]] void fail(int err, const char* what, int recno);

  FileSystem* fs_ = nullptr;
  Pager* pager_ = nullptr;
  int record_length_;
  int fd_ = -1;
  int handle_ = -1;  // the pager's
  std::string name_;
};

// The record count rule on its own, for a length in bytes.
int record_count_for_length(off_t length, int record_length);

}  // namespace quillary
