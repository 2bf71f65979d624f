// Command keys, key dispatch and the four direction searches of the form engine.
#include "forms/navigation.h"

#include <algorithm>

#include "forms/form_engine.h"
#include "platform/keys.h"

namespace quillary {

namespace {

// Holds one NUL byte, so it differs from a zero-length string; is_command_key ends its scan on
// either.
const std::string kEmptySlot(1, '\0');

// Wraps the engine by reference with 1-based field numbers. The accessors check no range, so the
// searches call current_in_range first and stay within count().
struct Nav {
  const FormEngine& e;
  int row(int f) const { return e.nav[1][static_cast<size_t>(f)]; }
  int column(int f) const { return e.nav[2][static_cast<size_t>(f)]; }
  int length(int f) const { return e.nav[3][static_cast<size_t>(f)]; }
  // The last column is inclusive: column 10 with length 5 gives 14.
  int last_column(int f) const { return column(f) + length(f) - 1; }
  // The protected mark sits in the row entry itself, so each search tests it before comparing
  // rows; otherwise the mark would compete as a row number.
  bool skipped(int f) const { return row(f) == kNavProtected; }
  int count() const { return std::min(e.field_count, kMaxFormFields); }
  // The screen column the cursor had when the current field's edit ended.
  int cursor_column() const { return column(e.current_field) + e.cursor_position - 1; }
};

// Runs before Nav reads the current field, because a negative number cast to size_t would become a
// huge index.
bool current_in_range(const FormEngine& e) {
  return e.current_field >= 1 && e.current_field <= std::min(e.field_count, kMaxFormFields);
}

}  // namespace

// Slot 0 stays unused. The 21 named keys take slots 1-21, F1-F10 take 22-31, and the remaining
// slots get kEmptySlot.
void fill_command_keys(CommandKeys& slots) {
  const std::string table[] = {
      keys::kEsc,      keys::kTab,     keys::kBackspace, keys::kHome,      keys::kEnd,
      keys::kDel,      keys::kIns,     keys::kShiftTab,  keys::kEnter,     keys::kPgDn,
      keys::kPgUp,     keys::kLeft,    keys::kRight,     keys::kUp,        keys::kDown,
      keys::kCtrlHome, keys::kCtrlEnd, keys::kCtrlLeft,  keys::kCtrlRight, keys::kCtrlPgUp,
      keys::kCtrlPgDn,
  };
  slots[0].clear();
  size_t slot = 1;
  for (const std::string& k : table) slots[slot++] = k;
  for (int fk = 1; fk <= 10; ++fk) slots[slot++] = keys::function_key(fk);
  while (slot <= kCommandKeySlots) slots[slot++] = kEmptySlot;
}

bool is_command_key(const CommandKeys& slots, const std::string& key) {
  for (int i = 1; i <= kCommandKeySlots; ++i) {
    const std::string& slot = slots[static_cast<size_t>(i)];
    // Testing for an empty slot before the match means an empty key is never a command key.
    if (slot == kEmptySlot || slot.empty()) return false;
    if (slot == key) return true;
  }
  return false;
}

// One pass keeps the best field so far: the closest row above wins first, and fields sharing that
// row are then ranked by their position against the cursor column.
void move_up(FormEngine& e) {
  if (!current_in_range(e)) return;
  const Nav n{e};
  const int r = n.row(e.current_field);
  const int c = n.cursor_column();
  const int end = n.last_column(e.current_field);
  int best = 0;
  for (int f = 1; f <= n.count(); ++f) {
    if (n.skipped(f)) continue;
    if (best == 0) {
      if (n.row(f) < r) best = f;
    } else if (n.row(best) < n.row(f) && n.row(f) < r) {
      best = f;
    } else if (n.row(f) == n.row(best)) {
      const int cf = n.column(f);
      const int cb = n.column(best);
      // Both start at or left of the cursor, so the later start is closer: with the cursor at 20,
      // column 15 beats column 5.
      if (cf <= c && cb <= c) {
        if (cf > cb) best = f;
      } else if (cf >= c && cb >= c) {
        if (cf < cb) best = f;
      } else if (cf < cb) {
        // Here f starts left of the cursor and best right of it. With the cursor at 20 and the
        // current field ending at 25, an f covering 5-10 loses to a best starting at 22 but beats
        // one starting at 30.
        if (n.last_column(f) >= c || cb > end) best = f;
      } else {
        // The same choice with the sides swapped: f replaces best only if best stops short of the
        // cursor and f starts before the current field's end.
        if (n.last_column(best) < c && cf < end) best = f;
      }
    }
  }
  if (best != 0) e.current_field = best;
}

// Mirrors move_up by row, but ignores where the current field ends: with the cursor at 20, a field
// covering 5-10 loses to one starting at 60 on the same row.
void move_down(FormEngine& e) {
  if (!current_in_range(e)) return;
  const Nav n{e};
  const int r = n.row(e.current_field);
  const int c = n.cursor_column();
  int best = 0;
  for (int f = 1; f <= n.count(); ++f) {
    if (n.skipped(f)) continue;
    if (best == 0) {
      if (n.row(f) > r) best = f;
    } else if (r < n.row(f) && n.row(f) < n.row(best)) {
      best = f;
    } else if (n.row(f) == n.row(best)) {
      const int cf = n.column(f);
      const int cb = n.column(best);
      if (cf >= c && cb >= c) {
        if (cf < cb) best = f;
      } else if (cf <= c && cb <= c) {
        if (cf > cb) best = f;
      } else if (cf < cb) {
        if (n.last_column(f) >= c) best = f;
      } else {
        if (n.last_column(best) < c) best = f;
      }
    }
  }
  if (best != 0) e.current_field = best;
}

// Ignores the cursor and takes the largest (row, column) start below the current one, so table
// order does not matter. From (5,20), the candidates (3,70), (5,2) and (5,10) yield (5,10).
void previous_field(FormEngine& e) {
  if (!current_in_range(e)) return;
  const Nav n{e};
  const int r = n.row(e.current_field);
  const int start = n.column(e.current_field);
  int best = 0;
  for (int f = 1; f <= n.count(); ++f) {
    if (n.skipped(f)) continue;
    const bool precedes = n.row(f) < r || (n.row(f) == r && n.column(f) < start);
    if (!precedes) continue;
    if (best == 0 || n.row(f) > n.row(best) ||
        (n.row(f) == n.row(best) && n.column(f) > n.column(best))) {
      best = f;
    }
  }
  if (best != 0) e.current_field = best;
}

// From the last editable field nothing follows, so the field stays and the form does not end,
// unlike the plain advance in dispatch_key.
void next_field(FormEngine& e) {
  if (!current_in_range(e)) return;
  const Nav n{e};
  const int r = n.row(e.current_field);
  const int start = n.column(e.current_field);
  int best = 0;
  for (int f = 1; f <= n.count(); ++f) {
    if (n.skipped(f)) continue;
    const bool follows = n.row(f) > r || (n.row(f) == r && n.column(f) > start);
    if (!follows) continue;
    if (best == 0 || n.row(f) < n.row(best) ||
        (n.row(f) == n.row(best) && n.column(f) < n.column(best))) {
      best = f;
    }
  }
  if (best != 0) e.current_field = best;
}

void dispatch_key(FormEngine& e) {
  // This is a reference to form_exit_key, so a branch that rewrites the key also changes k; the
  // tests are over by then.
  const std::string& k = e.form_exit_key;
  if (k == keys::kUp || k == keys::kPgUp) {
    move_up(e);
  } else if (k == keys::kDown || k == keys::kPgDn) {
    move_down(e);
  } else if (k == keys::kLeft || k == keys::kCtrlLeft || k == keys::kBackspace ||
             k == keys::kShiftTab) {
    previous_field(e);
  } else if (k == keys::kRight || k == keys::kCtrlRight || k == keys::kTab) {
    next_field(e);
  } else if (k == keys::kCtrlPgUp || k == keys::kCtrlHome) {
    e.current_field = 1;
    e.form_exit_key.clear();
  } else if (k == keys::kCtrlPgDn || k == keys::kCtrlEnd) {
    e.current_field = e.field_count;
    e.form_exit_key = keys::kLeft;
  } else if (k == keys::kF1) {
    // The same field is edited again.
  } else if (k == keys::kF2 || k == keys::kF3 || k == keys::kF4 || k == keys::kF5 ||
             k == keys::kF6 || k == keys::kF7 || k == keys::kF9 || k == keys::kF10) {
    e.end_request = true;
  } else {
    // Enter and every other text, the empty one included.
    ++e.current_field;
  }
  // Stepping off the last field ends the form: with 12 fields, Enter on field 12 gives 13, which
  // sets end_request and puts current_field back to 12.
  if (e.current_field > e.field_count) {
    e.end_request = true;
    e.current_field = e.field_count;
  }
}

}  // namespace quillary
