// The clock: local date as MM-DD-YYYY and time as HH:MM:SS. Tests use a fixed one.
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

}  // namespace quillary
