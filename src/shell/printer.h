// The line printer on the first parallel port. put() sends one byte and returns the
// printer status as an error code: 0 when the byte was accepted, 27 out of paper,
// 57 I/O error, 24 time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillary {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual int put(uint8_t byte) = 0;
  // Sends what is buffered; returns the status as put() does.
  virtual int flush() { return 0; }
};

// The printer as the file LPT1.PRN in the current directory, appended to and created
// owner-only. Bytes are buffered up to a line end and the status is that of the write
// that carries them: a full disk is out of paper, EIO an I/O error, a file that
// cannot be opened or written for any other reason a time-out.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path = "LPT1.PRN") : path_(std::move(path)) {}
  ~FilePrinter() override;
  int put(uint8_t byte) override;
  int flush() override;

 private:
  std::string path_;
  std::vector<uint8_t> buffer_;
};

// A test printer: captures every byte and can report a chosen status at the n-th byte
// (counted from 1 over the printer's life). The failing byte is not captured.
class CapturePrinter : public Printer {
 public:
  int put(uint8_t byte) override;
  void fail_at(long nth_byte, int status) {
    fail_at_ = nth_byte;
    fail_status_ = status;
  }
  // Keeps failing every byte from the n-th on (a printer that stays out of paper).
  void fail_from(long nth_byte, int status) {
    fail_at(nth_byte, status);
    sticky_ = true;
  }
  // Makes flush() report a status (a printer that takes bytes but cannot pass on what
  // it holds).
  void fail_flush(int status) { flush_status_ = status; }
  int flush() override { return flush_status_; }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
  std::vector<uint8_t> bytes;
  long sent = 0;

 private:
  long fail_at_ = 0;
  int fail_status_ = 0;
  bool sticky_ = false;
  int flush_status_ = 0;
};

}  // namespace quillary
