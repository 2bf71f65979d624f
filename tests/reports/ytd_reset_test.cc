// The year-to-date reset: the confirmation, the walk in record order from record 2
// (deleted employees included, name records and record 1 untouched), the empty file,
// a failure part-way, and the W-2 runs after a reset.
#include "reports/ytd_reset.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "reports/w2_forms.h"
#include "reports/w2_register.h"
#include "testing/fault_file_system.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

// The confirmation at its prompt: frames green, the title brown, the warning red, the
// question green and its field black on light grey while it is edited.
const char kConfirmScreen[] = R"(




                         ╔═════════════════════════╗
                         ║  * * *  PAYROLL  * * *  ║
                         ║                         ║
                         ║    YEAR-TO-DATE RESET   ║
                         ╚═════════════════════════╝

                 ╔═════════════════════════════════════════╗
                 ║ THIS OPTION WILL SET ALL AMOUNTS IN THE ║
                 ║ EMPLOYEE MASTER FILES TO ZERO.          ║
                 ╚═════════════════════════════════════════╝
                      DO YOU WISH TO CONTINUE?  (Y/N)










)";
// Row 15 carries 31 letters for the question, a gap, then a single W: the answer field is one cell
// wide and sits two cells past the question's closing bracket.
const char kConfirmColours[] = R"(




                         ggggggggggggggggggggggggggg
                         g  bbbbbbbbbbbbbbbbbbbbb  g
                         g                         g
                         g    bbbbbbbbbbbbbbbbbb   g
                         ggggggggggggggggggggggggggg

                 ggggggggggggggggggggggggggggggggggggggggggg
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr g
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrr          g
                 ggggggggggggggggggggggggggggggggggggggggggg
                      ggggggggggggggggggggggggggggggg W










)";

// The confirmation once answered, the answer shown at '_' (the picture's only '_'), its
// field back in light grey.
const char kAnsweredScreen[] = R"(




                         ╔═════════════════════════╗
                         ║  * * *  PAYROLL  * * *  ║
                         ║                         ║
                         ║    YEAR-TO-DATE RESET   ║
                         ╚═════════════════════════╝

                 ╔═════════════════════════════════════════╗
                 ║ THIS OPTION WILL SET ALL AMOUNTS IN THE ║
                 ║ EMPLOYEE MASTER FILES TO ZERO.          ║
                 ╚═════════════════════════════════════════╝
                      DO YOU WISH TO CONTINUE?  (Y/N) _










)";

// Only the W of the prompt picture is gone. kLegend has no letter for light grey, so the answer's
// cell stays blank and this one picture serves whatever answer is shown there.
const char kAnsweredColours[] = R"(




                         ggggggggggggggggggggggggggg
                         g  bbbbbbbbbbbbbbbbbbbbb  g
                         g                         g
                         g    bbbbbbbbbbbbbbbbbb   g
                         ggggggggggggggggggggggggggg

                 ggggggggggggggggggggggggggggggggggggggggggg
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr g
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrr          g
                 ggggggggggggggggggggggggggggggggggggggggggg
                      ggggggggggggggggggggggggggggggg










)";

// The confirmation answered Y, and the cyan line while the amounts are reset.
const char kResettingScreen[] = R"(




                         ╔═════════════════════════╗
                         ║  * * *  PAYROLL  * * *  ║
                         ║                         ║
                         ║    YEAR-TO-DATE RESET   ║
                         ╚═════════════════════════╝

                 ╔═════════════════════════════════════════╗
                 ║ THIS OPTION WILL SET ALL AMOUNTS IN THE ║
                 ║ EMPLOYEE MASTER FILES TO ZERO.          ║
                 ╚═════════════════════════════════════════╝
                      DO YOU WISH TO CONTINUE?  (Y/N) Y

                      Amounts being reset...








)";
// Adds row 17 to the answered colours: 22 cyan letters, one for each character of the progress
// line, its inner space included.
const char kResettingColours[] = R"(




                         ggggggggggggggggggggggggggg
                         g  bbbbbbbbbbbbbbbbbbbbb  g
                         g                         g
                         g    bbbbbbbbbbbbbbbbbb   g
                         ggggggggggggggggggggggggggg

                 ggggggggggggggggggggggggggggggggggggggggggg
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr g
                 g rrrrrrrrrrrrrrrrrrrrrrrrrrrrrr          g
                 ggggggggggggggggggggggggggggggggggggggggggg
                      ggggggggggggggggggggggggggggggg

                      cccccccccccccccccccccc








)";

// An attribute keeps the foreground in the low four bits and the background above them, hence the
// shift for W. At namespace scope the list's backing array lasts for the whole program, so tests
// can pass it around freely.
const std::initializer_list<testing::ColourLetter> kLegend = {
    {'g', kGreen}, {'b', kBrown}, {'r', kRed}, {'c', kCyan}, {'W', kBlack | kLightGrey << 4}};

// The answered confirmation showing `shown` in the answer field (nothing when empty).
std::string answered_screen(const std::string& shown) {
  std::string screen = kAnsweredScreen;
  // The search takes in the blank before the placeholder, so an empty answer removes both and the
  // row ends at "(Y/N)", while "N" gives "(Y/N) N". If the picture lost its " _", replace would
  // throw out_of_range.
  const size_t at = screen.find(" _");
  screen.replace(at, 2, shown.empty() ? "" : " " + shown);
  return screen;
}

std::string record_bytes(const std::string& file, int recno) {
  // Record numbers start at 1 and records are 84 bytes long, so record 2 begins at byte 84 and
  // record 16 at byte 1260. A number well past the end makes substr throw.
  return file.substr(static_cast<size_t>(84 * (recno - 1)), 84);
}

MasterRecord quarter_at(const std::string& file, int recno) {
  MasterRecord m;
  // The string returned by record_bytes is a temporary that lives until this statement ends, which
  // is just long enough for the decoder. The decoder gets no length, so recno must name a complete
  // record.
  decode_quarter_record(reinterpret_cast<const uint8_t*>(record_bytes(file, recno).data()), m);
  return m;
}

// Compares exactly, with no tolerance: a leftover fraction of a cent fails, and so does a NaN,
// since NaN != 0 is true.
bool all_zero(const Amounts& a) {
  for (double v : a.values()) {
    if (v != 0) return false;
  }
  return true;
}

// Record 1 holds what looks like a quarter record with amounts: the reset must not
// touch it.
std::string placeholder_record() {
  MasterRecord m;
  m.master_key = "0991";
  // The amounts must not be zero: a walk that wrongly began at record 1 would then change these
  // bytes and be noticed.
  m.regular_pay = 123.45;
  m.net_pay = 99;
  // Sized to a full record beforehand, because the encoder writes through a bare pointer and
  // cannot grow the string. The zero fill also gives a fixed value to whatever the encoder leaves
  // alone.
  std::string bytes(84, '\0');
  encode_quarter_record(m, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// Removes one entry from the index and nothing else: the record it pointed to stays in the master
// file. The key and the command have to be set before index_request runs them.
void delete_key(State& s, const std::string& key) {
  s.index.entry_key = key;
  s.index.index_command = "D";
  s.index.index_request();
}

// Employees 001 (records 2-6), 002 (7-11, then deleted: no index entries) and 003
// (12-16), every quarter record holding amounts.
void build_file(TestRig& t) {
  // Written before the files are opened, so that record 1 is already taken and the first employee
  // starts at record 2.
  write_file_bytes("QUILLR.DAT", placeholder_record());
  State& s = t.s;
  s.employer.employer_name = "ACME TOOL CO";
  open_employees(s, s.store);
  for (const std::string number : {"001", "002", "003"}) {
    testing::add_employee_records(s, number, "EMPLOYEE " + number);
    for (int q = 1; q <= 4; ++q) {
      // Each employee adds a name record and then four quarter records, so the last four records
      // are the new quarters. After employee 001 the count is 6, and q from 1 to 4 gives records 3
      // to 6.
      s.master_recno = s.master_count - 4 + q;
      // The record is read first so that its key survives: only the amounts are overwritten, with
      // 10.25 in quarter 1 up to 40.25 in quarter 4.
      read_quarter_record(s);
      for (double* f : s.master.fields()) *f = 10.0 * q + 0.25;
      write_quarter_record(s);
    }
  }
  // An employee has five index entries, the name under "002!" and the quarters under "0021" to
  // "0024". All must go for the employee to count as deleted.
  delete_key(s, "002!");
  for (int q = 1; q <= 4; ++q) delete_key(s, "002" + std::to_string(q));
  close_master_files(s);
}

TEST(YtdReset, ZeroesEveryQuarterRecordInRecordOrder) {
  TestRig t;
  build_file(t);
  const std::string before = read_file_bytes("QUILLR.DAT");
  // One placeholder plus three employees of five records each. The checks below cut records out by
  // number, so a wrong size stops the test here.
  ASSERT_EQ(before.size(), 16u * 84u);

  t.keys.type("y\r");
  reset_year_to_date(t.s.store, t.s);

  const std::string after = read_file_bytes("QUILLR.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(record_bytes(after, 1), record_bytes(before, 1));
  for (int r = 2; r <= 16; ++r) {
    // Name records fall on 2, 7 and 12. Records 8 to 11 are the deleted employee's quarters and go
    // through the zero check like the others, which a walk through the index would not reach.
    const bool name_record = (r - 2) % 5 == 0;
    if (name_record) {
      EXPECT_EQ(record_bytes(after, r), record_bytes(before, r)) << "record " << r;
      continue;
    }
    const MasterRecord m = quarter_at(after, r);
    EXPECT_EQ(m.master_key, quarter_at(before, r).master_key) << "record " << r;
    EXPECT_TRUE(all_zero(m)) << "record " << r;
  }
  EXPECT_TRUE(screen_is(t.screen_text(), kResettingScreen));
  EXPECT_TRUE(screen_is(screen_colours(t.con, kLegend), kResettingColours));
  EXPECT_EQ(t.keys.beep_count(), 0);
  EXPECT_FALSE(t.s.index_file.is_open());
  EXPECT_FALSE(t.s.master_file.is_open());
}

TEST(YtdReset, ConfirmationAtItsPrompt) {
  TestRig t;
  EXPECT_THROW(reset_year_to_date(t.s.store, t.s), OutOfKeys);
  EXPECT_TRUE(screen_is(t.screen_text(), kConfirmScreen));
  EXPECT_TRUE(screen_is(screen_colours(t.con, kLegend), kConfirmColours));
  // The question starts in column 23 and is 31 characters long, so column 54 is the gap and 55 the
  // answer field.
  EXPECT_EQ(t.con.cursor().row, 15);
  EXPECT_EQ(t.con.cursor().column, 55);
}

TEST(YtdReset, AnyAnswerButYChangesNothing) {
  // A blank is not taken by the upper-case field, so it answers like Enter alone.
  struct Case {
    std::string answer;
    std::string shown;
  };
  const Case cases[] = {{"N", "N"}, {"n", "N"}, {"", ""}, {" ", ""}, {"X", "X"}, {"1", "1"}};
  for (const auto& [answer, shown] : cases) {
    TestRig t;
    build_file(t);
    const std::string before = read_file_bytes("QUILLR.DAT");
    t.keys.type(answer + "\r");
    reset_year_to_date(t.s.store, t.s);
    EXPECT_EQ(read_file_bytes("QUILLR.DAT"), before) << "answer '" << answer << "'";
    EXPECT_EQ(t.keys.beep_count(), 0);
    // The confirmation as it was drawn, and no reset line under it.
    EXPECT_TRUE(screen_is(t.screen_text(), answered_screen(shown))) << "answer '" << answer << "'";
    EXPECT_TRUE(screen_is(screen_colours(t.con, kLegend), kAnsweredColours))
        << "answer '" << answer << "'";
  }
}

TEST(YtdReset, EmptyFileBeeps) {
  TestRig t;
  // The prompt appears even without any data, as ConfirmationAtItsPrompt shows, so an answer has
  // to be queued here too.
  t.keys.type("Y\r");
  reset_year_to_date(t.s.store, t.s);
  EXPECT_EQ(t.keys.beep_count(), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), "");
  EXPECT_FALSE(t.s.master_file.is_open());
}

TEST(YtdReset, NameRecordsOnlyAreReadThrough) {
  TestRig t;
  open_employees(t.s, t.s.store);
  for (const std::string number : {"001", "002"}) {
    t.s.master.master_key = number + "!";
    t.s.master.ssn = "123-45-6789";
    t.s.master.employee_name = "NAME " + number;
    // Moves master_recno on to the new record, which the write below then fills, so a refusal must
    // end the test.
    ASSERT_TRUE(take_master_record(t.s));
    write_name_record(t.s);
  }
  close_master_files(t.s);
  const std::string before = read_file_bytes("QUILLR.DAT");
  t.keys.type("Y\r");
  reset_year_to_date(t.s.store, t.s);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), before);
  // Silence separates this case from the empty file: records exist, though none of them holds
  // amounts.
  EXPECT_EQ(t.keys.beep_count(), 0);
}

// A failure at any write or sync of the reset's commit or of the checkpoint after it
// leaves, once the program is started again, every amount as it was or every amount
// reset: the reset is all or nothing.
TEST(YtdReset, FailureAtAnyStepIsAllOrNothing) {
  // The reference result of a run without faults. It can be compared with later runs because
  // build_file writes the same contents every time.
  std::string after;
  {
    TestRig t;
    build_file(t);
    t.keys.type("Y\r");
    reset_year_to_date(t.s.store, t.s);
    after = read_file_bytes("QUILLR.DAT");
  }
  for (int err : {EIO, ENOSPC}) {
    for (auto op : {FaultFileSystem::Op::kWrite, FaultFileSystem::Op::kSync}) {
      // No upper bound is needed: n moves the fault one operation further each time, until it lies
      // beyond the last one the reset performs and the run completes.
      for (int n = 1;; ++n) {
        TestRig t;
        build_file(t);
        const std::string before = read_file_bytes("QUILLR.DAT");
        t.keys.type("Y\r");
        // Armed only after build_file, so that n counts the operations of the reset and not those
        // of the setup.
        t.fs.arm(op, n, err);
        bool failed = false;
        try {
          reset_year_to_date(t.s.store, t.s);
        } catch (const DeviceError&) {
          failed = true;
        }
        // Must come before the recovery below, which would otherwise risk meeting a fault still
        // armed.
        t.fs.disarm();
        if (!failed) {
          EXPECT_TRUE(all_zero(quarter_at(read_file_bytes("QUILLR.DAT"), 3)));
          // Guards against an empty proof: leaving the loop with n above 3 means that at least the
          // first three operations of this kind were each made to fail.
          EXPECT_GT(n, 3);
          break;
        }
        // The start of the next run: what was committed is applied, what was not is not.
        close_all_files(t.s);
        // The old pager lets go of the drive before the next one attaches to the same lock file
        // and log.
        t.s.pager.detach_drive();
        Pager next(t.posix);
        ASSERT_EQ(next.attach_drive("QUILLR.LCK", "QUILLR.WAL"), 0);
        next.recover(data_file_names(t.s));
        const std::string now = read_file_bytes("QUILLR.DAT");
        // A file with some records reset and others not matches neither image, so a partial reset
        // fails here.
        EXPECT_TRUE(now == before || now == after) << "fault " << err << " at " << n;
      }
    }
  }
}

TEST(YtdReset, W2RunsAfterAResetPrintZeros) {
  TestRig t;
  build_file(t);
  t.keys.type("Y\r");
  reset_year_to_date(t.s.store, t.s);

  print_w2_register(t.s.store, t.s.print, t.s);
  std::vector<std::string> lines = testing::w2_register_heading();
  // The totals follow the heading directly: employees 001 and 003 are still in the index, but with
  // zero amounts they get no line and are not counted.
  const std::vector<std::string> totals = {
      "",
      testing::kRule,
      "  TOTALS              0 EMPLOYEES                        0.00       0.00",
      "                                   0.00       0.00       0.00       0.00",
      "                                   0.00       0.00       0.00       0.00",
  };
  lines.insert(lines.end(), totals.begin(), totals.end());
  const std::string expected = testing::page(lines);
  EXPECT_EQ(t.printer.text(), expected);

  // Drops the register's output so that the checks below see the forms alone.
  t.printer.bytes.clear();
  t.keys.type("\r");
  print_w2_forms(t.s.store, t.s.print, t.s);
  const std::string forms = t.printer.text();
  EXPECT_EQ(forms.find("          001"), std::string::npos);
  EXPECT_NE(forms.find("        TOTAL W2 PRINTED       0\r\n"), std::string::npos);
  // The total line is 32 characters plus CR and LF, 34 in all, so this proves that nothing is
  // printed after it.
  EXPECT_EQ(forms.size(), forms.find("        TOTAL W2 PRINTED       0\r\n") + 34);
}

}  // namespace
}  // namespace quillary
