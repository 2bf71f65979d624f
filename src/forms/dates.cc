// Date validation. The tests are done on the two-character texts as typed: a month is
// valid when it occurs in the list of months, a day when it lies between "01" and the
// highest day of the month, compared character by character.
#include "forms/dates.h"

#include <cmath>
#include <string>

#include "forms/catalogue.h"
#include "forms/field_editor.h"
#include "forms/form_engine.h"
#include "platform/conversions.h"

namespace quillary {

namespace {

constexpr const char* kBlankDate = "  /  /  ";
constexpr const char* kMonths = "01,02,03,04,05,06,07,08,09,10,11,12";
constexpr const char* kThirtyDayMonths = "04,06,09,11";

bool leap_year(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

void check_date(Console& con, FormEngine& e) {
  std::string t = e.field_text;
  if (t.size() < 8) t.resize(8, ' ');
  const bool day_first = has_option(e.field.options, "@E");
  const std::string first = t.substr(0, 2);
  const std::string second = t.substr(3, 2);
  const std::string& month = day_first ? second : first;
  const std::string& day = day_first ? first : second;
  const std::string year = t.substr(6, 2);

  const char* message = nullptr;
  if (std::string(kMonths).find(month) == std::string::npos) {
    message = "Invalid MONTH in date entered. Please re-enter.";
  } else {
    std::string highest =
        std::string(kThirtyDayMonths).find(month) != std::string::npos ? "30" : "31";
    if (month == "02") {
      // Two characters hold at most a small number, so the cast is safe.
      const long y = static_cast<long>(std::trunc(text_to_number(year))) + 1900;
      highest = leap_year(y) ? "29" : "28";
    }
    if (day < "01" || day > highest) message = "Invalid DAY in date entered.  Please re-enter.";
  }
  if (message != nullptr) show_message(con, e, message, e.field.field_row, e.field.field_column);
}

void validate_field(Console& con, FormEngine& e) {
  if (e.field.field_type == "D" && e.field_text != kBlankDate) check_date(con, e);
  e.valid = !e.message_flag;
}

}  // namespace quillary
