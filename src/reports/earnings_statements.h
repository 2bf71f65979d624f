// Earnings statements (pay stubs), one for each open transaction of a data directory, for
// quillary-stubs to put on paper: the employer's name and address; the employee's
// number, name and address and the social security number's last four digits only; the
// transaction's number, quarter and reference; the ten amounts of the pay and the year
// to date after it, labelled as the transaction screens label them.
//
// The year to date of a statement is the employee's four quarter records added together
// (as far as they are there) plus the employee's open transactions in file order, up to
// and including this one: what the quarter records will hold once posting has posted
// them. An open transaction is one that posting would post: any mark but "X".
//
// The statements of an earlier posting come from the pay history (data/history.h): one
// for each transaction that one posting entry posted, in record order, with the date of
// report typed for the run, and the year to date of the quarter records as they were
// right after that posting (posted_pays.h); the name and address are the name record's
// as it was then.
//
// Reading follows the export's rules (csv_export.h): a reader of the data drive, with the
// shared lock, refused while the program holds the drive or an interrupted change waits
// to be undone, and refused on files the program would refuse at its opening (a lost
// index, a master file missing beside an index with entries, a damaged index, a damaged
// record) and on files that are not regular files. Nothing is ever written.
//
// A statement is kStatementLines lines of at most 80 columns of code page 437 text, so
// that three fill a page of 66 lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/employer_file.h"
#include "data/master_file.h"
#include "platform/file_system.h"

namespace quillary {

inline constexpr int kStatementLines = 22;
inline constexpr int kStatementColumns = 80;

struct EarningsStatement {
  int transaction = 0;          // the transaction's number as the register shows it
  std::string employee_number;  // as the transaction's key holds it
  bool employee_found = false;  // the index leads to the employee's name record
  // The name record's texts (blank when it was not found).
  std::string name;
  std::string address;
  std::string city_state_zip;
  std::string ssn_shown;  // masked_ssn of the name record's number, never the number
  std::string quarter;    // the key's quarter digit
  std::string reference;
  std::string date_of_report;  // of a posting's statement, as typed; "" for an open pay
  Amounts pay;
  Amounts year_to_date;
};

struct StatementRun {
  int status = 0;       // 0 read, 1 refused or failed
  std::string message;  // why not (one line, no line end)
  EmployerData employer;
  std::vector<EarningsStatement> statements;
  // Statements that cannot be handed out as they are (an employee without a name
  // record), one line each.
  std::vector<std::string> warnings;
};

// What a statement shows of a social security number: "XXX-XX-" and its last four
// characters that are digits ("123-45-6789" gives "XXX-XX-6789"). A number with fewer
// digits shows the ones it has after X's ("12-3" gives "XXX-XX-X123"); one without any
// shows nothing. Only digits from the last four are ever shown.
std::string masked_ssn(std::string_view ssn);

// The statements of the open transactions of the data directory dir (a host path) on
// fs, in file order. A directory whose transactions are all posted (or that has no
// transaction file) gives status 1 with a message: there is nothing to print.
StatementRun read_open_statements(FileSystem& fs, const std::string& dir);
// The statements of the transactions that the posting entry with this sequence number
// of the pay history posted. No history, no such entry, an entry that is not a posting
// and a damaged history file give status 1 with a message.
StatementRun read_posted_statements(FileSystem& fs, const std::string& dir, uint64_t sequence);

// The lines of one statement, code page 437, each at most kStatementColumns long and
// without trailing blanks: the employer at the top left, the transaction at the top
// right (a posting's date of report under them), the employee below, then the ten
// amounts of the pay and of the year to date.
std::array<std::string, kStatementLines> statement_lines(const EmployerData& employer,
                                                         const EarningsStatement& statement);

}  // namespace quillary
