// Main-menu choice 12: zeroes the amounts of every quarter record.
#pragma once

namespace quillary {

struct Desk;

void reset_year_to_date(Desk& d);

}  // namespace quillary
