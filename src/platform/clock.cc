/*
 * Reads the system time afresh on each call, as local date or time text or as coarse monotonic
 * milliseconds.
 */
#include "platform/clock.h"

#include <time.h>

#include <ctime>

namespace quillary {

namespace {
std::string format_now(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  // A longer format must still fit buf with its terminator; otherwise its contents are
  // unspecified.
  std::strftime(buf, sizeof buf, format, &local);
  return buf;
}
}  // namespace

std::string SystemClock::date() const {
  return format_now("%m-%d-%Y");
}
std::string SystemClock::time() const {
  return format_now("%H:%M:%S");
}

int64_t CoarseMonotonicClock::milliseconds() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Fractions are dropped: 5 s and 1999999 ns give 5001.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const MonotonicClock& coarse_monotonic_clock() {
  // Static, so references kept by consoles stay valid after return.
  static const CoarseMonotonicClock clock;
  return clock;
}

}  // namespace quillary
