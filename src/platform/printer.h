// The line printer on the first parallel port. put() sends one byte and returns the
// printer status as an error code: 0 when the byte was accepted, 27 out of paper,
// 57 I/O error, 24 time-out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/wait_hook.h"

namespace quillary {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual int put(uint8_t byte) = 0;
  // Sends count bytes in order as put() would one at a time and stops at the first one
  // that is not accepted: returns its status (0 when all were accepted) and sets
  // *accepted to the number of bytes taken before it. The failing byte and the ones
  // after it are not taken.
  virtual int put(const uint8_t* bytes, size_t count, size_t* accepted);
  // Where count bytes can be written in place when put() would take them all at once
  // without sending anything on (a buffer with more room than that): the caller writes
  // them there and hands them over with take(count) before any other call. nullptr when
  // there is no such room; the bytes then go through put().
  virtual uint8_t* room(size_t count) {
    (void)count;
    return nullptr;
  }
  // Takes the count bytes written at room(count), as put() would have taken them.
  virtual void take(size_t count) { (void)count; }
  // Told before every call that may keep the program waiting on the device (nullptr:
  // none). A printer that buffers calls it only when bytes go out, not at every put().
  void set_wait_hook(WaitHook* hook) { wait_hook_ = hook; }
  // Sends what is buffered; returns the status as put() does. A printer that lost
  // bytes it had accepted (the write that carried them failed) keeps reporting that
  // failure here until the end of the run.
  virtual int flush() { return 0; }
  // The end of a printed run: sends what is buffered and lets go of the device, so
  // that the operator can take the printed pages away before the next run. Returns
  // the status as put() does; the next put() begins a new run.
  virtual int end_of_run() { return flush(); }

 protected:
  void before_wait() {
    if (wait_hook_ != nullptr) wait_hook_->before_wait();
  }

 private:
  WaitHook* wait_hook_ = nullptr;
};

// The printer as the file LPT1.PRN in the current directory, appended to and created
// owner-only. A run opens the file at its first byte and closes it at end_of_run();
// the bytes go out in blocks of kBlockBytes, and the status of a put() or flush() is
// that of the write that carries the block: a full disk is out of paper, EIO an I/O
// error, a file that cannot be opened or written for any other reason a time-out. After
// a failure the run's later bytes are refused with the same status (what was written
// before it stays in the file); end_of_run() reports it once more and clears it.
//
// A run holds an exclusive lock on the open file (FileSystem::lock_open_file) from its
// first byte to its end, so that no other printing run, of this program or of the
// tools, puts its lines into the middle of this one. A file whose lock another run
// holds, still after a short wait, is a printer that does not answer: a time-out, and
// in_use() tells why. Where
// the file cannot be locked at all (a device that takes no locks), the run prints
// without the lock. Reading the file takes no lock. The wait hook is told before the
// file is opened (a device may take its time to answer, and the lock may be waited for),
// before each write and before the file is closed.
// The printer file's name in the working directory.
inline constexpr char kPrinterFileName[] = "LPT1.PRN";

class FilePrinter : public Printer {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;

  explicit FilePrinter(FileSystem& fs, std::string path = kPrinterFileName)
      : fs_(fs), path_(std::move(path)) {}
  ~FilePrinter() override;
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  int put(uint8_t byte) override;
  int put(const uint8_t* bytes, size_t count, size_t* accepted) override;
  uint8_t* room(size_t count) override {
    return failure_ == 0 && fd_ >= 0 && count < kBlockBytes - used_ ? buffer_.get() + used_
                                                                    : nullptr;
  }
  void take(size_t count) override { used_ += count; }
  int flush() override;
  int end_of_run() override;
  // True when the last run's first byte found the file locked by another run.
  bool in_use() const { return in_use_; }
  // How long a run's first byte waits for another holder of the lock to let go (a
  // test form being spooled takes a few milliseconds) before it is a time-out. 0: not
  // at all, as a tool that must not print into a run wants.
  static constexpr int kDefaultLockWaitMs = 2000;
  void set_lock_wait_ms(int ms) { lock_wait_ms_ = ms; }

 private:
  int open_file();
  // put() of bytes that do not simply fit in the open block: the first of a run, one
  // that fills the block, or a run that already failed.
  int put_through_blocks(const uint8_t* bytes, size_t count, size_t* accepted);
  // Drops what is buffered, lets go of the file and keeps the status for the run.
  int fail(int status);

  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<uint8_t[]> buffer_;  // kBlockBytes, from the first open
  size_t used_ = 0;
  int fd_ = -1;
  int failure_ = 0;  // the status of the run's failure, until end_of_run()
  bool in_use_ = false;
  int lock_wait_ms_ = kDefaultLockWaitMs;
};

}  // namespace quillary
