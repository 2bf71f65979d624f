/*
 * Formats the current local time; date() and time() each read the clock anew, so a pair taken
 * around midnight can straddle two days.
 */
#include "platform/clock.h"

#include <ctime>

namespace quillary {

namespace {
std::string format_now(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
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

}  // namespace quillary
