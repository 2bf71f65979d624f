/*
 * Builds the payroll index, master and transaction files from a seed and two callbacks, and keeps
 * one complete set per process for tests to copy. The builder writes records through one pager,
 * enters each master record in the index as it goes, then closes everything and commits. A single
 * random generator drives both the order of the employees and the choice of transactions, so the
 * sequence of draws is part of what a seed means. The complete set lives in a function static
 * whose destructor removes its folder.
 */
#include "testing/full_files.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"

namespace quillary::testing {

std::string employee_number(int e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Three base-36 digits, highest first: 1371 = 1 x 1296 + 2 x 36 + 3 gives "123". The numbers
  // repeat from 46656 on, and e must not be negative.
  return {digits[e / 36 / 36 % 36], digits[e / 36 % 36], digits[e % 36]};
}

void build_payroll_files(const std::string& dir, const PayrollContents& contents) {
  PosixFileSystem fs;
  Pager pager{fs};
  pager.set_durability(Pager::Durability::kNone);
  RecordFile index_file{pager, kIndexNodeSize};
  RecordFile master{pager, kMasterRecordLength};
  RecordFile trans{pager, kTransRecordLength};
  index_file.open(dir + "/QUILLRX.IDX");
  master.open(dir + "/QUILLR.DAT");
  trans.open(dir + "/QUILLRTN.TRN");
  FixedClock clock;
  // The fixed clock keeps the day of the run out of anything the index takes from its clock.
  KeyedIndex index{index_file, clock};

  std::mt19937 rng(contents.seed);
  std::vector<int> order(static_cast<size_t>(contents.employees));
  for (int e = 0; e < contents.employees; ++e) order[static_cast<size_t>(e)] = e;
  std::shuffle(order.begin(), order.end(), rng);

  // Record 1 is the placeholder.
  int recno = 1;
  // Raises recno before writing, so the first record added is number 2. A true result from
  // index_insert is taken as a key that is already there and ends the build.
  auto add = [&](const std::string& key, const uint8_t* record, size_t n) {
    master.write(++recno, record, n);
    if (index_insert(index, key, recno)) throw std::runtime_error("duplicate key " + key);
  };
  // Each employee takes five records in a row: the first one shuffled to the front gets record 2
  // for its name and 3 to 6 for its quarters.
  for (int e : order) {
    const std::string number = employee_number(e);
    MasterRecord m;
    m.master_key = number + "!";
    // The remainder keeps the last group at four digits, 1000 to 9999.
    m.ssn = "123-45-" + std::to_string(1000 + e % 9000);
    m.employee_name = "EMPLOYEE " + number;
    m.employee_address = std::to_string(e + 1) + " MAIN ST";
    m.employee_city_state_zip = "SPRINGFIELD IL 62701";
    uint8_t record[kMasterRecordLength] = {};
    encode_name_record(m, record);
    add(m.master_key, record, kNameRecordWritten);
    for (int q = 1; q <= 4; ++q) {
      m.master_key = number + std::to_string(q);
      // Assigning through the Amounts base replaces only the amounts and keeps the key set just
      // before.
      static_cast<Amounts&>(m) = contents.quarter(e, q);
      encode_quarter_record(m, record);
      add(m.master_key, record, kMasterRecordLength);
    }
  }

  // The range needs at least one employee, even when no transactions are wanted.
  std::uniform_int_distribution<int> employee(0, contents.employees - 1);
  std::uniform_int_distribution<int> quarter(1, 4);
  for (int t = 1; t <= contents.transactions; ++t) {
    TransactionRecord tr;
    // Employee first, then quarter: swapping the two draws would change the data every seed gives.
    const int e = employee(rng);
    const int q = quarter(rng);
    tr.trans_key = employee_number(e) + std::to_string(q);
    contents.transaction(tr, t, e, q);
    tr.posted_flag = " ";
    tr.reference = "R" + std::to_string(t % 100000);
    uint8_t record[kTransRecordLength] = {};
    encode_transaction(tr, record);
    // Transaction 1 goes to record 2, so record 1 is not written here.
    trans.write(t + 1, record);
  }
  index_close(index);
  master.close();
  trans.close();
  // The commit comes after the closes, so that anything they still hand to the pager is included.
  pager.commit();
}

namespace {

// The first three names must match those build_payroll_files opens; the constructor below writes
// the fourth. A name without a file would make copy_to throw.
const char* const kDriveFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN", "QUILLNAM.DTA"};

// The full drive's files in a temporary folder, removed when the test binary ends.
class FullDrive {
 public:
  FullDrive() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillary-full-drive-XXXXXX";
    // mkdtemp replaces the X's inside tmpl itself, so dir_ can only be taken from it afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp " + tmpl);
    dir_ = tmpl;
    PayrollContents contents;
    contents.employees = kFullEmployees;
    contents.transactions = kFullTransactions;
    contents.seed = 20270101;
    contents.quarter = [](int e, int q) {
      Amounts a;
      // Employee 7's quarter 3 gets 300 + 7 = 307.
      a.regular_pay = 100 * q + e % 50;
      a.net_pay = a.regular_pay;
      return a;
    };
    contents.transaction = [](TransactionRecord& tr, int t, int, int) {
      tr.regular_pay = t % 100 + 1;
      tr.net_pay = tr.regular_pay;
    };
    build_payroll_files(dir_, contents);
    std::ofstream(dir_ + "/QUILLNAM.DTA", std::ios::binary)
        << "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL "
           "CO\",\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";
  }
  ~FullDrive() { std::filesystem::remove_all(dir_); }
  FullDrive(const FullDrive&) = delete;
  FullDrive& operator=(const FullDrive&) = delete;

  void copy_to(const std::string& dir) const {
    for (const char* name : kDriveFiles) {
      std::filesystem::copy_file(dir_ + "/" + name, dir + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

 private:
  std::string dir_;
};

}  // namespace

void copy_full_drive(const std::string& dir) {
  // Built by the first call and shared by later ones; if the constructor throws, the next call
  // tries again.
  static const FullDrive drive;
  drive.copy_to(dir);
}

}  // namespace quillary::testing
