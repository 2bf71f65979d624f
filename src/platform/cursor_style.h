// How a terminal is told to show the console's cursor. The PC gives the cursor as scan
// lines of the cell: a thin line at the bottom in overwrite mode, the lower half in
// insert mode. A terminal's own cursor is usually a block drawn in the cell's colours
// reversed, which hides a one-cell field completely; a terminal that can set its cursor
// style (the Ss capability, the DECSCUSR sequence CSI n SP q) shows a steady underline
// for the thin shape and a steady bar for the tall one instead. A terminal without it
// gets the library's normal and very visible cursors.
#pragma once

#include "platform/console_backend.h"

namespace quillary {

// Ss parameters (DECSCUSR).
inline constexpr int kStyleNone = -1;            // send no style
inline constexpr int kStyleTerminalDefault = 0;  // the terminal's own cursor
inline constexpr int kStyleSteadyUnderline = 4;
inline constexpr int kStyleSteadyBar = 6;

struct CursorCommand {
  int visibility;  // the curs_set() argument: 0 hidden, 1 normal, 2 very visible
  int style;       // the Ss parameter to send, or kStyleNone to leave the style as it is
  bool operator==(const CursorCommand&) const = default;
};

// The command for a cursor on a terminal with (has_style) or without the Ss capability.
// A shape of three or more scan lines between start and stop is the tall one; a hidden
// cursor keeps whatever style the terminal has.
CursorCommand cursor_command(const CursorState& cursor, bool has_style);

}  // namespace quillary
