// For the tests of the printed runs: printed output as lines, transactions, quarter
// amounts, and a rig with an employer and employees with given quarter records that runs one of
// these reports and returns what it printed.
#pragma once

#include <string>
#include <vector>

#include "testing/test_rig.h"

namespace quillary::testing {

// The 72-character rule of the registers.
inline const std::string kRule(72, '=');

// The ten lines of the W-2 register's heading for the rig's employer. The title goes out
// without a line end; the 72-character column heading after it does not fit behind its
// 46 characters, so the width rule ends the title's line.
const std::vector<std::string>& w2_register_heading();

// Joins lines with CR LF.
std::string joined(const std::vector<std::string>& lines);
// Joins lines with CR LF and completes the page with line ends to 66 lines.
std::string page(const std::vector<std::string>& lines);
// The printed bytes split at CR LF (the last line end ends the last line); a test
// failure when they do not end with CR LF.
std::vector<std::string> lines_of(const std::string& bytes);

// Appends more lines to lines.
void append(std::vector<std::string>& lines, const std::vector<std::string>& more);

// A transaction record with the given key, amounts, reference and posted flag.
TransactionRecord transaction(const std::string& key, const Amounts& amounts,
                              const std::string& reference, const std::string& flag = " ");
// Appends the transactions to the transaction file (opened and closed here).
void write_transactions(State& s, const std::vector<TransactionRecord>& list);

// Amounts with only regular and premium pay.
Amounts wages(double regular, double premium = 0);

// A test rig with the employer's data and the master files open for adding employees.
class PayrollRig {
 public:
  using Report = void (*)(PayrollStore&, ReportPrinter&, Desk&);

  // The employer is ACME TOOL CO, 1 MAIN ST, SPRINGFIELD IL 62701, federal id
  // 11-1111111, state withholding id WH1, state maximum 7000, FICA maximum 45000, state
  // name STATE and locality name CITY.
  explicit PayrollRig(Report report);

  // Adds an employee with the given quarter records (1 to 4; a shorter list leaves the
  // later quarters out, as an addition cut short by the capacity limit does).
  void employee(const std::string& number, const std::string& name,
                const std::vector<Amounts>& quarters, const std::string& ssn = "123-45-6789",
                const std::string& address = "12 ELM ST",
                const std::string& city = "SPRINGFIELD IL 62702");

  // Closes the files, queues the keys and runs the report; returns the printed bytes.
  std::string run(const std::string& keys = "");

  TestRig t;

 private:
  void add_record();

  Report report_;
};

}  // namespace quillary::testing
