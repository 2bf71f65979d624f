// Feeds arbitrary bytes to the screen-image reader as the content of QUILLIN.SCR.
#include <cstddef>
#include <cstdint>
#include <span>

#include "forms/screen_image.h"
#include "platform/console.h"
#include "testing/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillary::HeadlessBackend backend;
  quillary::Console con(backend);
  const int code = quillary::apply_screen_image(con, std::span<const uint8_t>(data, size));
  if (code != 0 && code != 54 && code != 62) __builtin_trap();
  // Touch every cell so a bad copy shows up under the sanitizers.
  unsigned sum = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) sum += con.char_at(r, c) + con.attr_at(r, c);
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
