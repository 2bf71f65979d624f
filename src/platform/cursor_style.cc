/*
 * Turns the cursor's visibility and scan-line height into one terminal command.
 */
#include "platform/cursor_style.h"

namespace quillary {

CursorCommand cursor_command(const CursorState& cursor, bool has_style) {
  if (!cursor.visible) return {0, kStyleNone};
  const bool tall = cursor.shape_stop - cursor.shape_start >= 3;
  if (has_style) return {1, tall ? kStyleSteadyBar : kStyleSteadyUnderline};
  return {tall ? 2 : 1, kStyleNone};
}

}  // namespace quillary
