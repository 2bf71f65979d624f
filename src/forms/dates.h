// Validation of the fetched field: date fields (type "D") hold mm/dd/yy, or dd/mm/yy
// with the "@E" option, with the year in the 1900s.
#pragma once

namespace quillary {

class Console;
struct FormEngine;

// Checks the fetched field and its field_text; sets e.valid, which is true exactly when
// no message is showing afterwards. Only date fields can fail.
void validate_field(Console& con, FormEngine& e);
// Tests the month and the day of a date text; on failure shows the month or the day
// message with the cursor returned to the field's first column.
void check_date(Console& con, FormEngine& e);

}  // namespace quillary
