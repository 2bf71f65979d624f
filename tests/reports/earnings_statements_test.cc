// The earnings statements: what a statement shows of the social security number, a
// statement's lines against lines written from the layout, the statements read from a
// small payroll (the year to date added by hand, an employee without a name record),
// and the refusals: nothing to print, the program in the way, damaged files.
#include "reports/earnings_statements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/history.h"
#include "data/pager.h"
#include "platform/keys.h"
#include "reports/posting.h"
#include "testing/counting_file_system.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::transaction;
using testing::wages;
using testing::write_file_bytes;

TEST(MaskedSsn, ShowsTheLastFourDigitsAtMost) {
  struct Case {
    std::string ssn;
    std::string shown;
  };
  const Case cases[] = {
      {"123-45-6789", "XXX-XX-6789"},
      {"123456789", "XXX-XX-6789"},
      {"123-45-678 ", "XXX-XX-5678"},  // a blank at the end is passed over
      {"1-2-3-4-5", "XXX-XX-2345"},
      {"98765 4321X", "XXX-XX-4321"},
      {"12-3", "XXX-XX-X123"},  // fewer digits: only those there
      {"7", "XXX-XX-XXX7"},
      {"ABC-DE-FGHI", ""},  // no digit: nothing to show
      {"", ""},
      {std::string("\0\0\0", 3), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(masked_ssn(c.ssn), c.shown) << c.ssn;
}

EmployerData acme() {
  EmployerData e;
  e.employer_name = "ACME TOOL CO";
  e.employer_address = "1 MAIN ST";
  e.employer_city_state_zip = "SPRINGFIELD IL 62701";
  return e;
}

// The statement of transaction 4 for employee 001, as the reading makes it: the name
// record's texts at their widths, the reference blank-filled.
EarningsStatement smith_statement() {
  EarningsStatement s;
  s.transaction = 4;
  s.employee_number = "001";
  s.employee_found = true;
  s.name = "SMITH, JOHN         ";
  s.address = "12 ELM ST           ";
  s.city_state_zip = "SPRINGFIELD IL 62702     ";
  s.ssn_shown = "XXX-XX-6789";
  s.quarter = "2";
  s.reference = "WEEK 2";
  s.pay.regular_pay = 250.25;
  s.pay.fica = 19.14;
  s.pay.federal_wh = -2.5;
  s.pay.state_wh = 2.675;     // rounds to 2.68, as the printed runs round it
  s.pay.deduction_3 = 1e15;   // wider than its field: asterisks
  s.pay.net_pay = 1234567.8;  // no grouping
  s.year_to_date = s.pay;
  s.year_to_date.regular_pay = 1950.75;
  s.year_to_date.fica = 81.14;
  return s;
}

// The lines of a statement from the layout: the employer from column 5 (4 counted from
// 0), the transaction's labels from column 51 with their values ending in column 76, the
// employee's number in column 18 and texts from column 23, the amounts' labels from
// column 7 with dots to column 30, the pay's amounts ending in column 48 and the year
// to date's in column 66; lines 1 and 22 blank.
TEST(StatementLines, EveryPartInItsColumns) {
  //                     1         2         3         4         5         6         7
  //            1234567890123456789012345678901234567890123456789012345678901234567890123456
  const std::array<std::string, kStatementLines> expected = {
      "",
      "    EARNINGS STATEMENT                            Transaction No.          4",
      "    ACME TOOL CO                                  Quarter                  2",
      "    1 MAIN ST                                     Reference           WEEK 2",
      "    SPRINGFIELD IL 62701",
      "",
      "    Employee No. 001  SMITH, JOHN                 SSN            XXX-XX-6789",
      "                      12 ELM ST",
      "                      SPRINGFIELD IL 62702",
      "",
      "                                        THIS PAY      YEAR TO DATE",
      "      Regular pay ............            250.25           1950.75",
      "      Premium pay ............              0.00              0.00",
      "      FICA ...................             19.14             81.14",
      "      Federal withholding ....             -2.50             -2.50",
      "      State withholding ......              2.68              2.68",
      "      Local withholding ......              0.00              0.00",
      "      Deduction 1 ............              0.00              0.00",
      "      Deduction 2 ............              0.00              0.00",
      "      Deduction 3 ............  ****************  ****************",
      "      NET PAY ................        1234567.80        1234567.80",
      "",
  };
  const auto lines = statement_lines(acme(), smith_statement());
  for (int n = 0; n < kStatementLines; ++n) {
    EXPECT_EQ(lines[static_cast<size_t>(n)], expected[static_cast<size_t>(n)]) << "line " << n + 1;
  }
}

// An employee without a name record shows that instead of a name, and no SSN; employer
// texts longer than the screen takes (a damaged employer data file) stop a blank before
// the transaction's labels; a posting's date of report goes under them, cut to the 13
// characters its prompt takes.
TEST(StatementLines, NoMasterRecordOverlongTextsAndADateOfReport) {
  EarningsStatement s = smith_statement();
  s.employee_found = false;
  s.name = s.address = s.city_state_zip = s.ssn_shown = "";
  s.date_of_report = "APRIL 30, 2026";
  EmployerData e = acme();
  e.employer_name = std::string(60, 'N');
  e.employer_city_state_zip = std::string(100000, 'C');
  const auto lines = statement_lines(e, s);
  EXPECT_EQ(lines[2], "    " + std::string(45, 'N') + " Quarter                  2");
  EXPECT_EQ(lines[4], "    " + std::string(45, 'C') + " Report date  APRIL 30, 202");
  EXPECT_EQ(lines[6], "    Employee No. 001  NO MASTER RECORD");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "");
}

class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Amounts q1 = wages(1000);
    q1.fica = 62;
    rig_.employee("001", "SMITH, JOHN", {q1, wages(500.5), Amounts{}, Amounts{}}, "123-45-6789");
    rig_.employee("002", "\x90LISE", {wages(100), wages(100), wages(100), wages(100)},
                  "987-65-4321", "4 OAK AVE", "SHELBYVILLE IL");
    // An addition cut short after two quarter records.
    rig_.employee("003", "LEE", {wages(1), wages(2)}, "333-33-3333");
    close_master_files(rig_.t.s);
    Amounts second = wages(250.25);
    second.fica = 19.14;
    testing::write_transactions(rig_.t.s, {
                                              transaction("0011", wages(200), "WEEK 1"),
                                              transaction("0021", wages(300), "WEEK 1"),
                                              transaction("0011", wages(999), "OLD", "X"),
                                              transaction("0012", second, "WEEK 2"),
                                              transaction("0091", wages(10), "WEEK 2"),
                                              transaction("0034", wages(5), ""),
                                          });
    rig_.t.s.employer = acme();
    write_employer_data(rig_.t.s);
    // The program has ended.
    rig_.t.s.pager.detach_drive();
    dir_ = rig_.t.dir.path();
  }

  testing::PayrollRig rig_{nullptr};
  std::string dir_;
};

TEST_F(StatementsTest, OneForEachOpenTransactionWithTheYearToDate) {
  const StatementRun run = read_open_statements(rig_.t.posix, dir_);
  ASSERT_EQ(run.status, 0) << run.message;
  EXPECT_EQ(run.employer.employer_name, "ACME TOOL CO");
  EXPECT_EQ(run.employer.employer_city_state_zip, "SPRINGFIELD IL 62701");
  ASSERT_EQ(run.statements.size(), 5u);  // the posted one left out

  struct Expected {
    int transaction;
    std::string number;
    std::string name;
    std::string ssn_shown;
    std::string quarter;
    double regular_pay;
    double ytd_regular_pay;
    double ytd_fica;
  };
  // By hand: 001's quarters hold 1000 + 500.50 regular pay and 62 FICA; its first open
  // transaction adds 200, its second 250.25 and 19.14. 002's four quarters hold 400,
  // its transaction adds 300. 003 has quarters 1 and 2 alone (1 + 2). 009 has no
  // records: its year is its transaction alone.
  const Expected expected[] = {
      {1, "001", "SMITH, JOHN", "XXX-XX-6789", "1", 200, 1700.5, 62},
      {2, "002", "\x90LISE", "XXX-XX-4321", "1", 300, 700, 0},
      {4, "001", "SMITH, JOHN", "XXX-XX-6789", "2", 250.25, 1950.75, 81.14},
      {5, "009", "", "", "1", 10, 10, 0},
      {6, "003", "LEE", "XXX-XX-3333", "4", 5, 8, 0},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const EarningsStatement& s = run.statements[i];
    SCOPED_TRACE("transaction " + std::to_string(e.transaction));
    EXPECT_EQ(s.transaction, e.transaction);
    EXPECT_EQ(s.employee_number, e.number);
    EXPECT_EQ(s.employee_found, !e.name.empty());
    EXPECT_EQ(s.name.substr(0, s.name.find_last_not_of(' ') + 1), e.name);
    EXPECT_EQ(s.ssn_shown, e.ssn_shown);
    EXPECT_EQ(s.quarter, e.quarter);
    EXPECT_EQ(s.pay.regular_pay, e.regular_pay);
    EXPECT_DOUBLE_EQ(s.year_to_date.regular_pay, e.ytd_regular_pay);
    EXPECT_DOUBLE_EQ(s.year_to_date.fica, e.ytd_fica);
  }
  EXPECT_EQ(run.statements[1].address, "4 OAK AVE           ");
  EXPECT_EQ(run.statements[2].reference, "WEEK 2");
  EXPECT_EQ(run.warnings, std::vector<std::string>{
                              "transaction 5: no master record for employee 009; its statement "
                              "shows no name"});
}

TEST_F(StatementsTest, NeverWritesAFile) {
  CountingFileSystem counting(rig_.t.posix);
  const StatementRun run = read_open_statements(counting, dir_);
  EXPECT_EQ(run.status, 0) << run.message;
  EXPECT_EQ(counting.opens, 0);  // nothing opened for writing
  EXPECT_TRUE(counting.writes.empty());
}

// Nothing to print, the program in the way, and files the program would refuse or
// could not open as its files: status 1, the reason, no statement.
TEST_F(StatementsTest, RefusesWithTheReason) {
  const std::string idx = dir_ + "/QUILLRX.IDX";
  const std::string dat = dir_ + "/QUILLR.DAT";
  const std::string trn = dir_ + "/QUILLRTN.TRN";
  const std::string dta = dir_ + "/QUILLNAM.DTA";
  const std::string jnl = dir_ + "/QUILLR.JNL";
  std::map<std::string, std::string> saved;
  for (const std::string& path : {idx, dat, trn, dta}) saved[path] = read_file_bytes(path);
  const auto pipe_at = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  };
  const auto patch = [&](const std::string& path, size_t at, const std::string& bytes) {
    std::string contents = saved[path];
    contents.replace(at, bytes.size(), bytes);
    write_file_bytes(path, contents);
  };
  const std::string nothing = ": there is no earnings statement to print";
  // Every transaction marked posted: the X at byte 84 of records 2 to 7.
  const auto all_posted = [&] {
    std::string contents = saved[trn];
    for (int r = 2; r <= 7; ++r) contents[static_cast<size_t>((r - 1) * 93 + 84)] = 'X';
    write_file_bytes(trn, contents);
  };
  Pager program(rig_.t.posix);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string message;
  };
  const Case cases[] = {
      {"no transaction file", [&] { std::filesystem::remove(trn); },
       dir_ + ": no transaction file" + nothing},
      {"every transaction posted", all_posted, dir_ + ": no open transaction" + nothing},
      {"the program holds the drive",
       [&] { ASSERT_EQ(program.attach_drive(dir_ + "/QUILLR.LCK", jnl), 0); },
       dir_ + ": the payroll files are in use by the program; print the statements after it "
              "has ended"},
      {"a change waits to be undone",
       [&] {
         journal::Contents cut;
         cut.files.push_back({"QUILLR.DAT", static_cast<uint32_t>(saved[dat].size())});
         const std::vector<uint8_t> bytes = journal::encode(cut);
         write_file_bytes(jnl, std::string(bytes.begin(), bytes.end()));
       },
       dir_ + ": a change to the payroll files was interrupted; start the program once to "
              "undo it, then print the statements"},
      {"no employer data", [&] { std::filesystem::remove(dta); },
       dta + ": missing or incomplete; the statements need the employer's name and address "
             "(start the program once to enter them)"},
      {"employer data cut short", [&] { write_file_bytes(dta, "\"11-1111111\",\"WH1\"\r\n"); },
       dta + ": missing or incomplete; the statements need the employer's name and address "
             "(start the program once to enter them)"},
      {"employer data a pipe", [&] { pipe_at(dta); }, dta + ": not a regular file"},
      {"transactions a pipe", [&] { pipe_at(trn); }, trn + ": not a regular file"},
      {"master a directory",
       [&] {
         std::filesystem::remove(dat);
         std::filesystem::create_directory(dat);
       },
       dat + ": is a directory"},
      {"index through a link",
       [&] {
         std::filesystem::rename(idx, idx + ".real");
         std::filesystem::create_symlink(idx + ".real", idx);
       },
       idx + ": a symbolic link, which the program never opens"},
      {"index lost", [&] { std::filesystem::remove(idx); },
       idx + ": missing beside a master file with records"},
      {"master lost", [&] { std::filesystem::remove(dat); },
       dat + ": missing, while the index lists 13 entries"},
      {"a name record under another employee's key", [&] { patch(dat, 84, "002!"); },
       dat + ": record 2: key is not its entry's key"},
      {"an amount that is not a number",
       [&] { patch(trn, 93 + 4, std::string("\0\0\0\0\0\0\xF0\x7F", 8)); },
       trn + ": record 2: amounts that are not numbers"},
      {"the last transaction cut short",
       [&] { write_file_bytes(trn, saved[trn].substr(0, saved[trn].size() - 10)); },
       trn + ": record 7: cut short by the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const StatementRun run = read_open_statements(rig_.t.posix, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.message, c.message);
    EXPECT_TRUE(run.statements.empty());
    program.detach_drive();
    std::filesystem::remove(jnl);
    for (const auto& [path, bytes] : saved) {
      std::filesystem::remove_all(path);
      write_file_bytes(path, bytes);
    }
    std::filesystem::remove(idx + ".real");
  }
  EXPECT_EQ(read_open_statements(rig_.t.posix, dir_).status, 0);
  const StatementRun missing = read_open_statements(rig_.t.posix, dir_ + "/nowhere");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.message, dir_ + "/nowhere: no such directory");
}

// A drive whose employee files are a new set's (no index beside a master file without
// records) prints its transactions' statements without names.
TEST(Statements, TransactionsWithoutEmployeeFiles) {
  testing::PayrollRig rig(nullptr);
  close_master_files(rig.t.s);
  testing::write_transactions(rig.t.s, {transaction("0011", wages(10), "A")});
  rig.t.s.employer = acme();
  write_employer_data(rig.t.s);
  rig.t.s.pager.detach_drive();
  const std::string dir = rig.t.dir.path();
  ASSERT_EQ(::unlink((dir + "/QUILLRX.IDX").c_str()), 0);
  const StatementRun run = read_open_statements(rig.t.posix, dir);
  ASSERT_EQ(run.status, 0) << run.message;
  ASSERT_EQ(run.statements.size(), 1u);
  EXPECT_FALSE(run.statements[0].employee_found);
  EXPECT_EQ(run.warnings.size(), 1u);
}

// Two postings, the employee's address changed between them: the statements of each
// come from the pay history as it was right after it, whatever came later.
class PostedStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Amounts q1 = wages(1000);
    q1.fica = 62;
    rig_.employee("001", "SMITH, JOHN", {q1, wages(500.5), Amounts{}, Amounts{}}, "123-45-6789");
    rig_.employee("002", "LEE", {wages(100), wages(100), wages(100), wages(100)}, "987-65-4321");
    close_master_files(rig_.t.s);
    rig_.t.s.employer = acme();
    write_employer_data(rig_.t.s);
    Amounts second = wages(250.25);
    second.fica = 19.14;
    post({transaction("0011", wages(200), "WEEK 1"), transaction("0021", wages(300), "WEEK 1"),
          transaction("0012", second, "WEEK 2")},
         "06-30-2026");
    PayrollStore& store = rig_.t.s.store;
    store.open_employees();
    EmployeeName smith = *store.find_employee_name("001");
    smith.address = "99 NEW RD";
    store.change_employee(smith);
    store.commit();
    store.close_employees();
    post({transaction("0011", wages(100), "WEEK 3")}, "JULY 7TH");
    rig_.t.s.pager.detach_drive();
    dir_ = rig_.t.dir.path();
    log_ = dir_ + "/" + kHistoryFileName;
    HistoryReader reader(rig_.t.posix, log_);
    ASSERT_EQ(reader.open(), 0);
    HistoryEntry e;
    while (reader.next(&e)) {
      if (e.kind == static_cast<int>(HistoryKind::kPosting)) postings_.push_back(e.sequence);
      if (e.sequence == 1) first_kind_ = e.kind;
    }
    ASSERT_EQ(reader.damage(), HistoryDamage::kNone);
    ASSERT_EQ(postings_.size(), 2u);
  }

  // Stores the transactions and posts them with the date of report.
  void post(const std::vector<TransactionRecord>& list, const std::string& date) {
    testing::write_transactions(rig_.t.s, list);
    rig_.t.keys.type(date);
    rig_.t.keys.key(keys::kEnter);
    post_transactions(rig_.t.s.store, rig_.t.s.print, rig_.t.s);
  }

  testing::PayrollRig rig_{nullptr};
  std::string dir_;
  std::string log_;
  std::vector<uint64_t> postings_;  // the posting entries' sequence numbers
  int first_kind_ = -1;
};

TEST_F(PostedStatementsTest, TheYearToDateRightAfterEachPosting) {
  struct Expected {
    int transaction;
    std::string number;
    std::string address;
    double regular_pay;
    double ytd_regular_pay;
    double ytd_fica;
  };
  // By hand: the first posting added 200 and 250.25 (FICA 19.14) to 001's quarters of
  // 1000 (FICA 62) and 500.50, and 300 to 002's four quarters of 100; the second 100 more
  // to 001, after its address changed. Posting removed the transaction file, so the
  // second posting's transaction is record 2 again: transaction 1.
  const std::vector<Expected> first = {
      {1, "001", "12 ELM ST", 200, 1950.75, 81.14},
      {2, "002", "12 ELM ST", 300, 700, 0},
      {3, "001", "12 ELM ST", 250.25, 1950.75, 81.14},
  };
  const std::vector<Expected> second = {{1, "001", "99 NEW RD", 100, 2050.75, 81.14}};
  struct Case {
    uint64_t sequence;
    std::string date_of_report;
    std::vector<Expected> statements;
  };
  for (const Case& c :
       {Case{postings_[0], "06-30-2026", first}, Case{postings_[1], "JULY 7TH", second}}) {
    SCOPED_TRACE("entry " + std::to_string(c.sequence));
    const StatementRun run = read_posted_statements(rig_.t.posix, dir_, c.sequence);
    ASSERT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(run.employer.employer_name, "ACME TOOL CO");
    EXPECT_TRUE(run.warnings.empty());
    ASSERT_EQ(run.statements.size(), c.statements.size());
    for (size_t i = 0; i < c.statements.size(); ++i) {
      const Expected& e = c.statements[i];
      const EarningsStatement& s = run.statements[i];
      SCOPED_TRACE("transaction " + std::to_string(e.transaction));
      EXPECT_EQ(s.transaction, e.transaction);
      EXPECT_EQ(s.employee_number, e.number);
      EXPECT_TRUE(s.employee_found);
      EXPECT_EQ(s.address.substr(0, e.address.size()), e.address);
      EXPECT_EQ(s.date_of_report, c.date_of_report);
      EXPECT_EQ(s.pay.regular_pay, e.regular_pay);
      EXPECT_DOUBLE_EQ(s.year_to_date.regular_pay, e.ytd_regular_pay);
      EXPECT_DOUBLE_EQ(s.year_to_date.fica, e.ytd_fica);
    }
  }
  EXPECT_EQ(read_posted_statements(rig_.t.posix, dir_, postings_[0]).statements[0].ssn_shown,
            "XXX-XX-6789");
}

// An entry that is not there or is no posting, no history and a damaged one: status 1,
// the reason, no statement.
TEST_F(PostedStatementsTest, RefusesWithTheReason) {
  const std::string saved = read_file_bytes(log_);
  struct Case {
    const char* name;
    uint64_t sequence;
    std::function<void()> plant;
    std::string message;
  };
  const Case cases[] = {
      {"no such entry", 999, [] {}, "the pay history has no entry 999"},
      {"not a posting", 1, [] {},
       "entry 1 of the pay history is not a posting (it is: " + history_kind_text(first_kind_) +
           ")"},
      {"no history", postings_[0], [&] { std::filesystem::remove(log_); },
       dir_ + ": no pay history (QUILLR.LOG): the statements of a posting are made from it"},
      {"a history through a link", postings_[0],
       [&] {
         std::filesystem::rename(log_, log_ + ".real");
         std::filesystem::create_symlink(log_ + ".real", log_);
       },
       log_ + ": a symbolic link, which the program never opens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const StatementRun run = read_posted_statements(rig_.t.posix, dir_, c.sequence);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.message, c.message);
    EXPECT_TRUE(run.statements.empty());
    std::filesystem::remove(log_);
    std::filesystem::remove(log_ + ".real");
    write_file_bytes(log_, saved);
  }

  // A history cut short at its end or with an entry changed: whatever later change it
  // does not show could be in the master file's records now, so nothing is printed.
  std::string altered = saved;
  altered[saved.size() / 2] ^= 1;
  for (const std::string& bytes : {saved.substr(0, saved.size() - 3), altered}) {
    write_file_bytes(log_, bytes);
    const StatementRun run = read_posted_statements(rig_.t.posix, dir_, postings_[0]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.message.rfind(log_ + ": at byte ", 0), 0u) << run.message;
    EXPECT_NE(run.message.find("(quillary-check tells more)"), std::string::npos) << run.message;
  }
}

}  // namespace
}  // namespace quillary
