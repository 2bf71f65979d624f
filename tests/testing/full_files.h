// Payroll files built straight through the data layer, fast (the index through a pager
// without durability): employees added in random order, name record first, as the
// new-employee screen does, and open transactions spread at random over their
// quarters. The benchmarks build their data directories with it, and the tests take
// a full drive from it: every employee the master file holds and every transaction
// the transaction file holds.
#pragma once

#include <functional>
#include <string>

#include "data/master_file.h"
#include "data/transaction_file.h"

namespace quillary::testing {

// Employee e's three-character number (0 is "000", 36 is "010").
std::string employee_number(int e);

// What the built files hold: the amounts of employee e's quarter q, and the amounts of
// transaction t (its key already set, for employee e and quarter q).
struct PayrollContents {
  int employees = 0;
  int transactions = 0;
  unsigned seed = 0;
  std::function<Amounts(int e, int q)> quarter;
  std::function<void(TransactionRecord& tr, int t, int e, int q)> transaction;
};

// Writes the index, the master file and the transaction file into dir.
void build_payroll_files(const std::string& dir, const PayrollContents& contents);

// The full drive: 6399 employees (a master file of 1 + 5 x 6399 = 31996 records, one
// employee more does not fit; the index holds their 31995 keys) and 32766 open
// transactions (records 2 to 32767, the transaction file's last), with the employer
// data of ACME TOOL CO.
//   employee e's quarter q: regular pay and net pay 100 x q + e % 50, nothing else
//   transaction t: regular pay and net pay t % 100 + 1, reference "R" and t
inline constexpr int kFullEmployees = 6399;
inline constexpr int kFullTransactions = 32766;
// Copies the files of the full drive into dir. They are built once per test binary,
// in a temporary folder of their own, on the first call.
void copy_full_drive(const std::string& dir);

}  // namespace quillary::testing
