// The clock: local date as MM-DD-YYYY and time as HH:MM:SS. Tests use a fixed clock.
#pragma once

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

class FixedClock : public Clock {
 public:
  FixedClock(std::string date = "12-22-2026", std::string time = "10:30:00")
      : date_(std::move(date)), time_(std::move(time)) {}
  std::string date() const override { return date_; }
  std::string time() const override { return time_; }
  void set(std::string date, std::string time) {
    date_ = std::move(date);
    time_ = std::move(time);
  }

 private:
  std::string date_;
  std::string time_;
};

}  // namespace quillary
