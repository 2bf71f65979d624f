// Main-menu choice 12: zeroes the amounts of every quarter record.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;

void reset_year_to_date(PayrollStore& store, Desk& d);

}  // namespace quillary
