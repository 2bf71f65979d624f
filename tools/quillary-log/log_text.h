// What quillary-log prints of the history's entries: each changed record's fields with
// their old and new values, the pays an employee was posted, and both as CSV in the
// export's conventions (reports/csv_export.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/history.h"
#include "data/master_file.h"

namespace quillary::log_text {

// One field of a record that an entry changed, as the screens name it: "REGULAR PAY",
// "NAME", "FEDERAL ID". Amounts have two decimals; texts are UTF-8, trailing blanks
// dropped.
struct FieldChange {
  std::string record;  // "employee 001 quarter 1", "transaction 5", "employer data"
  std::string field;
  std::string before;
  std::string after;
  bool amount = false;  // before and after are numbers
  bool flag = false;    // before and after are "yes" or "no"
};

// The employee number a change's record belongs to ("" for the employer data, and for
// a record with no key before or after).
std::string change_employee(const HistoryChange& change);
// The fields that differ between a change's bytes before and after. A record that was
// not there before (or is no longer there) shows its fields against blanks and zeros.
std::vector<FieldChange> field_changes(const HistoryEntry& entry, const std::string& employee);

// The entry's description: its time, operation, employee, transaction, text and flags.
std::string entry_heading(const HistoryEntry& entry);
// One line of `quillary-log list` (no line end).
std::string list_line(const HistoryEntry& entry, const std::vector<FieldChange>& fields);
// The CSV header row of `list --csv`, and the rows of one entry (one a field; one row
// with empty field columns when no field changed), CR LF each.
std::string list_csv_header();
std::string list_csv_rows(const HistoryEntry& entry, const std::vector<FieldChange>& fields);

// A pay as a posting entry holds it: the transaction, before posting, with the date the
// posting ran and the date of report typed for it.
struct PostedPay {
  uint64_t sequence = 0;
  std::string posted;       // the entry's local date, MM-DD-YYYY
  std::string report_date;  // as typed
  int transaction = 0;
  int quarter = 0;
  Amounts amounts;
};
// The pays of employee that the entry posted: each transaction that went from open to
// posted in a posting (or in an undescribed commit that also changed quarter records,
// as a posting does).
std::vector<PostedPay> posted_pays(const HistoryEntry& entry, const std::string& employee);
// The quarter records of employee as the changes leave them (their after-images), or as
// they were before (their before-images), by quarter 1 to 4; false where none changed.
void quarter_records(const HistoryEntry& entry, const std::string& employee, bool before,
                     std::array<Amounts, 5>* quarters, std::array<bool, 5>* found);

// The lines of `quillary-log history`: a heading, one line a pay, the totals of each
// quarter; and the CSV rows.
std::string pays_heading();
std::string pay_line(const PostedPay& pay);
std::string totals_line(const std::string& label, const Amounts& amounts);
std::string pays_csv_header();
std::string pay_csv_row(const PostedPay& pay);

}  // namespace quillary::log_text
