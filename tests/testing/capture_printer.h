// A printer double that captures every byte and fails where a test asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace quillary {

// A test printer: captures every byte and can report a chosen status at the n-th byte
// (counted from 1 over the printer's life). The failing byte is not captured.
class CapturePrinter : public Printer {
 public:
  int put(uint8_t byte) override;
  int put(const uint8_t* data, size_t count, size_t* accepted) override;
  // Room for the bytes that put() would capture all (none of them is to fail), in a
  // buffer of its own: the lines written in place are captured at take().
  uint8_t* room(size_t count) override;
  void take(size_t count) override;
  // Takes the puts of spans only, never room(): the printer of a printer that has no
  // buffer to write into.
  void without_room() { without_room_ = true; }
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
  // Ends the run; a run is open from its first byte (failing or not) to this call.
  int end_of_run() override;
  bool run_open() const { return run_open_; }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
  std::vector<uint8_t> bytes;
  long sent = 0;
  long runs_ended = 0;  // end_of_run() calls that ended an open run

 private:
  long fail_at_ = 0;
  int fail_status_ = 0;
  bool sticky_ = false;
  int flush_status_ = 0;
  bool run_open_ = false;
  bool without_room_ = false;
  std::vector<uint8_t> room_;
};

}  // namespace quillary
