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

}  // namespace quillary
