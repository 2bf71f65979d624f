// Main-menu choice 12: zeroes the amounts of every quarter record.
#pragma once

namespace quillary {

struct State;

void reset_year_to_date(State& s);

}  // namespace quillary
