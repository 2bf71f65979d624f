// quillary-log, run as the built program over a history made through the pager: the
// lines of `list` with the changed fields, the pays of `history` and their totals
// against the quarter records, both as CSV, `verify`, a closed year read with --file,
// the refusals while the program holds the drive, and the arguments.
#include <gtest/gtest.h>

#include <string>

#include "data/history.h"
#include "data/master_file.h"
#include "data/transaction_file.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"
#include "testing/test_rig.h"
#include "testing/tool_run.h"

namespace quillary {
namespace {

using testing::TempDir;
using testing::ToolRun;

// Runs quillary-log with the arguments in the current directory.
ToolRun run_log(const std::string& arguments) {
  return testing::run_tool(QUILLARY_LOG_TOOL, arguments);
}

// A payroll run's pager and history in the current directory.
struct Files {
  explicit Files(const Clock& clock) : history(pager, fs, clock) {
    EXPECT_EQ(pager.attach_drive(kLockFileName, kLogFileName), 0);
    history.open(".");
  }
  void write(const std::string& name, int length, int recno, const uint8_t* bytes, size_t n) {
    const int h = pager.open(name, length);
    pager.write(h, recno, bytes, n);
    pager.close(h);
  }
  void quarter(const std::string& key, int recno, const Amounts& a) {
    MasterRecord m;
    static_cast<Amounts&>(m) = a;
    m.master_key = key;
    uint8_t r[kMasterRecordLength];
    encode_quarter_record(m, r);
    write(kMasterFileName, kMasterRecordLength, recno, r, sizeof r);
  }
  void transaction(int recno, const Amounts& a, const std::string& posted) {
    TransactionRecord t;
    static_cast<Amounts&>(t) = a;
    t.trans_key = "0011";
    t.posted_flag = posted;
    t.reference = "A1";
    uint8_t r[kTransRecordLength] = {};
    encode_transaction(t, r);
    write(kTransFileName, kTransRecordLength, recno, r, kTransWritten);
  }
  void commit(HistoryKind kind, const std::string& employee, int trans_recno = 0,
              const std::string& text = "") {
    HistoryOperation op;
    op.kind = kind;
    op.employee = employee;
    op.trans_recno = trans_recno;
    op.text = text;
    history.note(op);
    pager.commit();
  }
  PosixFileSystem fs;
  Pager pager{fs};
  History history;
};

Amounts pay(double regular, double net) {
  Amounts a;
  a.regular_pay = regular;
  a.net_pay = net;
  return a;
}

// Employee 001 added, a transaction stored and corrected, then posted.
void make_history() {
  FixedClock clock("03-02-2026", "09:00:00");
  Files f(clock);
  MasterRecord name;
  name.master_key = "001!";
  name.ssn = "123-45-6789";
  name.employee_name = "ANNA SMITH";
  name.employee_address = "1 MAIN ST";
  name.employee_city_state_zip = "SPRINGFIELD IL";
  uint8_t r[kMasterRecordLength] = {};
  encode_name_record(name, r);
  f.write(kMasterFileName, kMasterRecordLength, 2, r, kNameRecordWritten);
  for (int q = 1; q <= 4; ++q) f.quarter("001" + std::to_string(q), 2 + q, Amounts{});
  f.commit(HistoryKind::kEmployeeAdded, "001");
  clock.set("03-05-2026", "14:10:00");
  f.transaction(2, pay(1200, 1000), " ");
  f.commit(HistoryKind::kTransactionStored, "001", 2);
  f.transaction(2, pay(12000, 1000), " ");
  f.commit(HistoryKind::kTransactionChanged, "001", 2);
  clock.set("03-06-2026", "16:00:00");
  f.quarter("0011", 3, pay(12000, 1000));
  f.transaction(2, pay(12000, 1000), "X");
  f.commit(HistoryKind::kPosting, "", 0, "03/06/26");
  f.pager.checkpoint();
}

TEST(LogTool, ListShowsEachEntryWithItsChangedFields) {
  TempDir dir;
  make_history();
  const ToolRun r = run_log("list .");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 03-02-2026 09:00:00 employee added employee 001 (the history starts): "
            "employee 001: SOCIAL SECURITY NO. \"\" -> \"123-45-6789\", NAME \"\" -> \"ANNA "
            "SMITH\", ADDRESS \"\" -> \"1 MAIN ST\", CITY-STATE-ZIP \"\" -> \"SPRINGFIELD IL\"\n"
            "2 03-05-2026 14:10:00 transaction stored employee 001 transaction 1: transaction 1 "
            "(employee 001 quarter 1): REGULAR PAY 0.00 -> 1200.00, NET PAY 0.00 -> 1000.00, "
            "REFERENCE \"\" -> \"A1\"\n"
            "3 03-05-2026 14:10:00 transaction changed employee 001 transaction 1: transaction 1 "
            "(employee 001 quarter 1): REGULAR PAY 1200.00 -> 12000.00\n"
            "4 03-06-2026 16:00:00 posting date of report \"03/06/26\": employee 001 quarter 1: "
            "REGULAR PAY 0.00 -> 12000.00, NET PAY 0.00 -> 1000.00; transaction 1 (employee 001 "
            "quarter 1): POSTED no -> yes\n");

  const ToolRun since = run_log("list . --since 2026-03-05 --until 03-05-2026");
  EXPECT_EQ(since.status, 0);
  EXPECT_EQ(since.out.substr(0, 2), "2 ");
  EXPECT_EQ(std::count(since.out.begin(), since.out.end(), '\n'), 2);
  EXPECT_EQ(run_log("list . --employee 002").out, "");

  const ToolRun csv = run_log("list . --csv --since 03-06-2026");
  EXPECT_EQ(csv.out,
            "\"Sequence\",\"Date\",\"Time\",\"UTC\",\"Operation\",\"Employee\",\"Transaction\","
            "\"Text\",\"Record\",\"Field\",\"Before\",\"After\"\r\n"
            "4,\"03-06-2026\",\"16:00:00\",\"" +
                utc_text("03-06-2026", "16:00:00") +
                "\",\"posting\",\"\",,\"03/06/26\",\"employee 001 quarter 1\",\"REGULAR PAY\","
                "0.00,12000.00\r\n"
                "4,\"03-06-2026\",\"16:00:00\",\"" +
                utc_text("03-06-2026", "16:00:00") +
                "\",\"posting\",\"\",,\"03/06/26\",\"employee 001 quarter 1\",\"NET PAY\","
                "0.00,1000.00\r\n"
                "4,\"03-06-2026\",\"16:00:00\",\"" +
                utc_text("03-06-2026", "16:00:00") +
                "\",\"posting\",\"\",,\"03/06/26\",\"transaction 1 (employee 001 quarter 1)\","
                "\"POSTED\",\"no\",\"yes\"\r\n");
}

TEST(LogTool, HistoryListsThePaysAndComparesTheirTotals) {
  TempDir dir;
  make_history();
  const std::string amounts_1 =
      "    12000.00        0.00        0.00        0.00        0.00        0.00        0.00"
      "        0.00        0.00     1000.00";
  const std::string zeros =
      "        0.00        0.00        0.00        0.00        0.00        0.00        0.00"
      "        0.00        0.00        0.00";
  const ToolRun r = run_log("history . 001");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "employee 001, pays as posted\n"
            "ENTRY   POSTED      DATE OF REPORT  Q  TRANS Regular Pay Premium Pay        FICA"
            "  Federal WH    State WH    Local WH Deduction 1 Deduction 2 Deduction 3     Net Pay\n"
            "4       03-06-2026  03/06/26        1      1" +
                amounts_1 + "\nquarter 1 total" + std::string(29, ' ') + amounts_1 +
                "\nquarter 2 total" + std::string(29, ' ') + zeros + "\nquarter 3 total" +
                std::string(29, ' ') + zeros + "\nquarter 4 total" + std::string(29, ' ') + zeros +
                "\nyear total" + std::string(34, ' ') + amounts_1 +
                "\nthe totals agree with the employee's quarter records\n");
  EXPECT_EQ(run_log("history . 001 --csv").out,
            "\"Entry\",\"Posted\",\"Date of Report\",\"Quarter\",\"Transaction\",\"Regular "
            "Pay\",\"Premium Pay\",\"FICA\",\"Federal WH\",\"State WH\",\"Local WH\","
            "\"Deduction 1\",\"Deduction 2\",\"Deduction 3\",\"Net Pay\"\r\n"
            "4,\"03-06-2026\",\"03/06/26\",1,1,12000.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,"
            "0.00,1000.00\r\n");
  // Another year shows no pay, and its totals do not agree with the quarter records.
  const ToolRun other = run_log("history . 001 --year 2025");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("the totals do NOT agree"), std::string::npos) << other.out;
}

TEST(LogTool, VerifyAndDamage) {
  TempDir dir;
  make_history();
  ToolRun r = run_log("verify .");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "QUILLR.LOG: 4 entries, 1 to 4\nthe chain holds\n");
  std::string bytes = testing::read_file_bytes(kHistoryFileName);
  bytes[300] ^= 1;  // inside the first entry
  testing::write_file_bytes(kHistoryFileName, bytes);
  r = run_log("verify .");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("QUILLR.LOG: at byte 0: entry 1 was changed"), std::string::npos) << r.out;
  r = run_log("list .");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("at byte 0"), std::string::npos) << r.err;
}

TEST(LogTool, AClosedYearIsReadWithFile) {
  TempDir dir;
  FixedClock clock("12-30-2026", "17:00:00");
  {
    Files f(clock);
    f.quarter("0011", 2, pay(500, 400));
    f.commit(HistoryKind::kYearEndReset, "");
    f.quarter("0011", 2, Amounts{});
    f.commit(HistoryKind::kEmployeeChanged, "001");
    f.pager.checkpoint();
  }
  const ToolRun r = run_log("list --file QUILLR.LOG.2026");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 12-30-2026 17:00:00 year-to-date reset (the history starts) (closes the year "
            "2026): employee 001 quarter 1: REGULAR PAY 0.00 -> 500.00, NET PAY 0.00 -> 400.00\n");
  EXPECT_EQ(run_log("verify --file QUILLR.LOG").out,
            "QUILLR.LOG: 1 entry, 2 to 2\nthe chain holds\n");
  const ToolRun all = run_log("verify .");
  EXPECT_EQ(all.out,
            "QUILLR.LOG.2026: 1 entry, 1 to 1, closed by a year-to-date reset\n"
            "QUILLR.LOG: 1 entry, 2 to 2\nthe chain holds\n");
}

TEST(LogTool, RefusesWhileTheProgramHoldsTheDriveAndWrongArguments) {
  TempDir dir;
  make_history();
  PosixFileSystem fs;
  int lock = -1;
  ASSERT_EQ(fs.lock(kLockFileName, true, &lock), 0);
  const ToolRun held = run_log("list .");
  EXPECT_EQ(held.status, 2);
  EXPECT_NE(held.err.find("in use by the program"), std::string::npos);
  fs.close(lock);
  const char* const wrong[] = {"",
                               "lists .",
                               "list",
                               "list . .",
                               "history .",
                               "history . 1234",
                               "list . --year 2026",
                               "list . --since 2026",
                               "verify . --csv",
                               "list . --file"};
  for (const char* args : wrong) {
    const ToolRun r = run_log(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage: quillary-log"), std::string::npos) << args;
  }
  EXPECT_EQ(run_log("--version").status, 0);
}

}  // namespace
}  // namespace quillary
