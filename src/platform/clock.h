// The clock: local date as MM-DD-YYYY and time as HH:MM:SS. Tests use a fixed one.
// Beside it a monotonic clock for spacing things out in time (how often the console
// shows a busy run's screen), which tests drive by hand.
#pragma once

#include <cstdint>
#include <string>

namespace quillary {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string date() const = 0;  // 10 characters, MM-DD-YYYY
  virtual std::string time() const = 0;  // 8 characters, HH:MM:SS
};

class SystemClock : public Clock {
 public:
  std::string date() const override;
  std::string time() const override;
};

// Milliseconds since a fixed moment; never goes back, and tells nothing of the date.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t milliseconds() const = 0;
};

// CLOCK_MONOTONIC_COARSE: the time of the last timer tick (a few milliseconds old),
// read without a system call, cheap enough to look at after every change of the screen.
class CoarseMonotonicClock : public MonotonicClock {
 public:
  int64_t milliseconds() const override;
};

// The program's one coarse monotonic clock.
const MonotonicClock& coarse_monotonic_clock();

}  // namespace quillary
