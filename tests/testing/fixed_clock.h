// A clock that shows the date and time a test sets.
#pragma once

#include <string>
#include <utility>

#include "platform/clock.h"

namespace quillary {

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
