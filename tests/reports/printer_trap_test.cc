// A printer failure in every printed run. Out of paper under the transaction run's trap (the
// register) or the master run's trap (listing, quarterly and W-2 runs) shows the trap's message,
// waits for one key and goes back to the main menu with every file closed; any other code, and
// every code while posting (which has no trap), ends the program through the fatal-error
// stop. The runs go through the main menu from start-up, as the operator starts them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/main_menu.h"
#include "data/employer_file.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "reports/name_listing.h"
#include "reports/posting.h"
#include "reports/quarterly_forms.h"
#include "reports/quarterly_register.h"
#include "reports/transaction_register.h"
#include "reports/w2_forms.h"
#include "reports/w2_register.h"
#include "testing/counting_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;

enum class Trap { kA, kB, kNone };

const std::initializer_list<testing::ColourLetter> kLegend = {
    {'c', kCyan}, {'b', kBrown}, {'g', kGreen}, {'r', kRed}, {'W', kBlack | kLightGrey << 4}};

struct PrintedRun {
  const char* name;
  void (*run)(PayrollStore&, ReportPrinter&, Desk&);
  const char* menu_choice;
  // The keys the run reads before it starts printing.
  const char* keys;
  Trap trap;
  // The printer fails at this byte (counted from 1), somewhere inside the run.
  long fail_at;
  // The screen under the trap: the run's own screen as it stood when the printer
  // failed, with the trap's message in red.
  const char* screen;
  const char* colours;
};

std::ostream& operator<<(std::ostream& out, const PrintedRun& run) {
  return out << run.name;
}

// Trap A under the transaction register's line: the message in red right below it, no
// beep.
const char kTransactionRegisterScreen[] = R"(











                       Printing Transaction Register...
                       PRINTER ERROR DETECTED!
                       Press any key to continue.











)";
const char kTransactionRegisterColours[] = R"(











                       cccccccccccccccccccccccccccccccc
                       rrrrrrrrrrrrrrrrrrrrrrr
                       rrrrrrrrrrrrrrrrrrrrrrrrrr











)";

// Trap B, the message at row 21, under the listing's line.
const char kEmployeeListingScreen[] = R"(











                       Listing Master File Accounts...








                        PRINTER ERROR DETECTED!
                        Press any key to continue.



)";
const char kEmployeeListingColours[] = R"(











                       ccccccccccccccccccccccccccccccc








                        rrrrrrrrrrrrrrrrrrrrrrr
                        rrrrrrrrrrrrrrrrrrrrrrrrrr



)";

// The register fails in its first page heading, which it prints before it shows the
// progress line: the start screen with its answers, and the master run's trap.
const char kQuarterlyRegisterScreen[] = R"(



                        ╔════════════════════════════╗
                        ║ QUARTERLY PAYROLL REGISTER ║
                        ╚════════════════════════════╝

                      ╔════════════════════════════════╗
                      ║   QUARTER NO.       3          ║
                      ║   DATE OF REPORT:   12/31/26   ║
                      ╚════════════════════════════════╝

                      ╔════════════════════════════════╗
                      ║ PRESS ENTER TO PRINT REPORT    ║
                      ║    OR ` C ' TO CANCEL:         ║
                      ╚════════════════════════════════╝




                        PRINTER ERROR DETECTED!
                        Press any key to continue.



)";
const char kQuarterlyRegisterColours[] = R"(



                        cccccccccccccccccccccccccccccc
                        c bbbbbbbbbbbbbbbbbbbbbbbbbb c
                        cccccccccccccccccccccccccccccc

                      cccccccccccccccccccccccccccccccccc
                      c   ccccccccccc                  c
                      c   ccccccccccccccc              c
                      cccccccccccccccccccccccccccccccccc

                      cccccccccccccccccccccccccccccccccc
                      c cccccccccccccccccccccccccccc   c
                      c    ccccccccccccccccccc         c
                      cccccccccccccccccccccccccccccccccc




                        rrrrrrrrrrrrrrrrrrrrrrr
                        rrrrrrrrrrrrrrrrrrrrrrrrrr



)";

// The forms fail at the first employee: the start screen, the progress line and the master run's
// trap.
const char kQuarterlyFormsScreen[] = R"(



                        ╔════════════════════════════╗
                        ║   QUARTERLY PAYROLL FORM   ║
                        ╚════════════════════════════╝

                      ╔════════════════════════════════╗
                      ║   QUARTER NO.       3          ║
                      ║   DATE OF REPORT:   12/31/26   ║
                      ╚════════════════════════════════╝

                      ╔════════════════════════════════╗
                      ║ INSERT FORMS AND PRESS ENTER   ║
                      ║    OR ` C ' TO CANCEL:         ║
                      ╚════════════════════════════════╝
                        Processing Employee No. 007



                        PRINTER ERROR DETECTED!
                        Press any key to continue.



)";
const char kQuarterlyFormsColours[] = R"(



                        cccccccccccccccccccccccccccccc
                        c rrrrrrrrrrrrrrrrrrrrrrrrrr c
                        cccccccccccccccccccccccccccccc

                      cccccccccccccccccccccccccccccccccc
                      c   ccccccccccc                  c
                      c   ccccccccccccccc              c
                      cccccccccccccccccccccccccccccccccc

                      cccccccccccccccccccccccccccccccccc
                      c cccccccccccccccccccccccccccc   c
                      c    ccccccccccccccccccc         c
                      cccccccccccccccccccccccccccccccccc
                        ggggggggggggggggggggggggbbb



                        rrrrrrrrrrrrrrrrrrrrrrr
                        rrrrrrrrrrrrrrrrrrrrrrrrrr



)";

// The W-2 register fails at the first employee: its two lines and the master run's trap.
const char kW2RegisterScreen[] = R"(











                   Printing W2 Register.

                   Processing Employee No. 007






                        PRINTER ERROR DETECTED!
                        Press any key to continue.



)";
const char kW2RegisterColours[] = R"(











                   ccccccccccccccccccccc

                   ccccccccccccccccccccccccbbb






                        rrrrrrrrrrrrrrrrrrrrrrr
                        rrrrrrrrrrrrrrrrrrrrrrrrrr



)";

// The W-2 forms fail in the first form: the start screen, the progress line and the master run's
// trap.
const char kW2FormsScreen[] = R"(




                        ╔════════════════════════════╗
                        ║     PAYROLL W2 FORMS       ║
                        ╚════════════════════════════╝





                      ╔════════════════════════════════╗
                      ║ INSERT FORMS AND PRESS ENTER   ║
                      ║    OR ` C ' TO CANCEL:         ║
                      ╚════════════════════════════════╝
                        Processing Employee No. 007



                        PRINTER ERROR DETECTED!
                        Press any key to continue.



)";
const char kW2FormsColours[] = R"(




                        cccccccccccccccccccccccccccccc
                        c     rrrrrrrrrrrrrrrr       c
                        cccccccccccccccccccccccccccccc





                      cccccccccccccccccccccccccccccccccc
                      c cccccccccccccccccccccccccccc   c
                      c    ccccccccccccccccccc         c
                      cccccccccccccccccccccccccccccccccc
                        bbbbbbbbbbbbbbbbbbbbbbbbggg



                        rrrrrrrrrrrrrrrrrrrrrrr
                        rrrrrrrrrrrrrrrrrrrrrrrrrr



)";

// The transaction run's trap for the register, the master run's for the others.
const PrintedRun kTrappedRuns[] = {
    {"TransactionRegister", print_transaction_register, "2", "", Trap::kA, 500,
     kTransactionRegisterScreen, kTransactionRegisterColours},
    {"EmployeeListing", print_name_listing, "6", "", Trap::kB, 400, kEmployeeListingScreen,
     kEmployeeListingColours},
    {"QuarterlyRegister", print_quarterly_register, "8", "3\r12/31/26\r\r", Trap::kB, 300,
     kQuarterlyRegisterScreen, kQuarterlyRegisterColours},
    {"QuarterlyForms", print_quarterly_forms, "9", "9000\r3\r12/31/26\r\r", Trap::kB, 400,
     kQuarterlyFormsScreen, kQuarterlyFormsColours},
    {"W2Register", print_w2_register, "10", "", Trap::kB, 500, kW2RegisterScreen,
     kW2RegisterColours},
    {"W2Forms", print_w2_forms, "11", "\r", Trap::kB, 200, kW2FormsScreen, kW2FormsColours},
};

// Posting prints the journal without a trap. Heading 383 bytes, employee line 30: the
// printer fails 10 bytes into the first amount lines.
const PrintedRun kPosting = {"Posting",   post_transactions, "4", "12-31-2026\r",
                             Trap::kNone, 383 + 30 + 10 + 1, "",  ""};

const char kEmployerLine[] =
    "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL CO\","
    "\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";

const char* const kDataFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN"};

// A data drive with the employer, two employees with wages in every quarter and two
// open transactions: enough for every run to print past its first page heading.
void make_data_drive(State& s) {
  testing::write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  testing::write_file_bytes("QUILLNAM.DTA", kEmployerLine);
  open_employees(s, s.store);
  testing::add_employee_records(s, "007", "SMITH JOHN");
  testing::add_employee_records(s, "012", "JONES MARY");
  for (const char* key : {"0071", "0072", "0073", "0074", "0121", "0122", "0123", "0124"}) {
    ASSERT_TRUE(index_find(s.index, key));
    s.master_recno = s.index.entry_recno;
    read_quarter_record(s);
    static_cast<Amounts&>(s.master) = testing::wages(2000, 100);
    write_quarter_record(s);
  }
  close_master_files(s);
  testing::write_transactions(s, {testing::transaction("0072", testing::wages(100), "W1"),
                                  testing::transaction("0122", testing::wages(50), "W1")});
}

// Queues the menu choice of the run and the keys it reads before printing.
void choose(TestRig& rig, const PrintedRun& run) {
  rig.keys.type(run.menu_choice);
  rig.keys.key(keys::kEnter);
  rig.keys.type(run.keys);
}

void expect_all_files_closed(const TestRig& rig) {
  EXPECT_FALSE(rig.s.index_file.is_open());
  EXPECT_FALSE(rig.s.trans_file.is_open());
  EXPECT_FALSE(rig.s.master_file.is_open());
}

std::string run_name(const ::testing::TestParamInfo<PrintedRun>& info) {
  return info.param.name;
}

class PrinterTrap : public ::testing::TestWithParam<PrintedRun> {};

TEST_P(PrinterTrap, OutOfPaperShowsTheTrapAndWaitsForOneKey) {
  const PrintedRun& run = GetParam();
  TestRig rig;
  make_data_drive(rig.s);
  ASSERT_TRUE(read_employer_data(rig.s));
  rig.keys.type(run.keys);
  rig.keys.key("x");  // the key the trap waits for
  rig.printer.fail_from(run.fail_at, error_code::kOutOfPaper);
  EXPECT_THROW(run.run(rig.s.store, rig.s.print, rig.s), BackToMenu);

  // Everything before the failing byte went out, nothing after it.
  EXPECT_EQ(rig.printer.bytes.size(), static_cast<size_t>(run.fail_at - 1));
  EXPECT_TRUE(screen_is(rig.screen_text(), run.screen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), run.colours));
  // The master run's trap beeps before its message; the transaction run's does not.
  EXPECT_EQ(rig.keys.beep_count(), run.trap == Trap::kA ? 0 : 1);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  expect_all_files_closed(rig);
  // The run let go of the printer before its trap.
  EXPECT_FALSE(rig.printer.run_open());
}

void expect_trap_message(const TestRig& rig, Trap trap) {
  const int row = trap == Trap::kA ? 13 : 21;
  const int column = trap == Trap::kA ? 24 : 25;
  EXPECT_EQ(rig.text_at(row, column, 23), "PRINTER ERROR DETECTED!") << rig.screen();
  EXPECT_EQ(rig.text_at(row + 1, column, 26), "Press any key to continue.") << rig.screen();
}

// The printer file takes the run's bytes but cannot write them: the run is shorter
// than a block, so the failure comes only when the run ends its printing, after the
// last line; the trap is the same.
TEST_P(PrinterTrap, FailureOnlyAtTheRunsEndShowsTheTrap) {
  const PrintedRun& run = GetParam();
  TestRig rig;
  make_data_drive(rig.s);
  ASSERT_TRUE(read_employer_data(rig.s));
  MemoryFileSystem memory;
  CountingFileSystem printer_files(memory);
  printer_files.arm(FaultFileSystem::Op::kWrite, 1, ENOSPC);
  FilePrinter file_printer(printer_files);
  ReportPrinter print(file_printer);
  rig.keys.type(run.keys);
  rig.keys.key("x");
  EXPECT_THROW(run.run(rig.s.store, print, rig.s), BackToMenu);

  expect_trap_message(rig, run.trap);
  EXPECT_EQ(rig.keys.beep_count(), run.trap == Trap::kA ? 0 : 1);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  expect_all_files_closed(rig);
  // One write, at the end, which failed: the file was made and let go, and is empty.
  EXPECT_EQ(printer_files.writes.size(), 1u);
  EXPECT_EQ(printer_files.opens, 1);
  EXPECT_EQ(printer_files.closes, 1);
  EXPECT_TRUE(memory.exists("LPT1.PRN"));
  EXPECT_TRUE(memory.contents("LPT1.PRN").empty());
}

TEST_P(PrinterTrap, AfterTheKeyTheMenuAsksForTheNextChoice) {
  TestRig rig;
  make_data_drive(rig.s);
  rig.printer.fail_from(GetParam().fail_at, error_code::kOutOfPaper);
  choose(rig, GetParam());
  rig.keys.key("x");
  // The script ends while the menu waits for a choice.
  EXPECT_THROW(start_up(rig.s), OutOfKeys);
  EXPECT_EQ(rig.text_at(5, 28, 23), "* * *  MAIN MENU  * * *") << rig.screen();
  expect_all_files_closed(rig);

  // The program goes on: choice 13 ends it normally.
  rig.keys.type("13");
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(main_menu(rig.s), 0);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PrintedRuns, PrinterTrap, ::testing::ValuesIn(kTrappedRuns), run_name);

class PrinterFatal : public ::testing::TestWithParam<PrintedRun> {};

// Codes other than out of paper, and every code while posting: the fatal-error stop
// with its screen alone, every file closed, exit status 1.
TEST_P(PrinterFatal, EndsTheProgramThroughTheFatalStop) {
  const PrintedRun& run = GetParam();
  for (int code : {error_code::kDeviceIo, error_code::kDeviceTimeout, error_code::kOutOfPaper}) {
    if (code == error_code::kOutOfPaper && run.trap != Trap::kNone) continue;
    SCOPED_TRACE("code " + std::to_string(code));
    TestRig rig;
    make_data_drive(rig.s);
    std::string before[3];
    for (int i = 0; i < 3; ++i) before[i] = testing::read_file_bytes(kDataFiles[i]);
    // A later time, so that a committed opening stamp would show in the index file.
    rig.clock.set("12-22-2026", "11:45:00");
    rig.printer.fail_at(run.fail_at, code);
    choose(rig, run);
    EXPECT_EQ(start_up(rig.s), 1);
    EXPECT_EQ(rig.screen(),
              "     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE." + std::string(25, '\n'));
    EXPECT_EQ(rig.printer.bytes.size(), static_cast<size_t>(run.fail_at - 1));
    EXPECT_EQ(rig.keys.keys_left(), 0u);
    expect_all_files_closed(rig);
    // A printed run changes no data file: what opening the files stamped is dropped.
    // (What posting committed is checked with posting.)
    if (run.trap != Trap::kNone) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testing::read_file_bytes(kDataFiles[i]), before[i]) << kDataFiles[i];
      }
    }
    EXPECT_TRUE(testing::data_files_consistent());
  }
}

INSTANTIATE_TEST_SUITE_P(TrappedRuns, PrinterFatal, ::testing::ValuesIn(kTrappedRuns), run_name);
INSTANTIATE_TEST_SUITE_P(Journal, PrinterFatal, ::testing::Values(kPosting), run_name);

// A printer file planted as a link to another file is refused when the run opens it: a
// time-out, which the listing's trap passes on to the fatal stop. The linked file gets
// none of the listing's bytes and keeps its mode.
TEST(PrinterFileLink, ListingRefusesALinkToAFileAndLeavesItAlone) {
  TestRig rig;
  make_data_drive(rig.s);
  testing::write_file_bytes("notes.txt", "MY NOTES\n");
  ASSERT_EQ(chmod("notes.txt", 0644), 0);
  ASSERT_EQ(symlink("notes.txt", "LPT1.PRN"), 0);
  rig.s.pager.detach_drive();  // the run below is a program of its own
  FilePrinter file_printer(rig.posix);
  State s{rig.con, file_printer, rig.clock, rig.fs};
  rig.keys.type("6");
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(start_up(s), 1);
  EXPECT_EQ(rig.screen(),
            "     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE." + std::string(25, '\n'));
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(testing::read_file_bytes("notes.txt"), "MY NOTES\n");
  struct stat st {};
  ASSERT_EQ(stat("notes.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(lstat("LPT1.PRN", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(testing::data_files_consistent());
}

// What a run prints, through a capturing printer.
std::string captured_run(const PrintedRun& run) {
  TestRig rig;
  make_data_drive(rig.s);
  EXPECT_TRUE(read_employer_data(rig.s));
  rig.keys.type(run.keys);
  run.run(rig.s.store, rig.s.print, rig.s);
  // Each run ends its printing once, and lets go of the printer.
  EXPECT_EQ(rig.printer.runs_ended, 1);
  EXPECT_FALSE(rig.printer.run_open());
  return rig.printer.text();
}

class PrintedRunEnd : public ::testing::TestWithParam<PrintedRun> {};

// Through the printer file, a run's bytes go out in one open of the file, in as few
// writes as the run's blocks (posting adds the one before its commit), and the file is
// closed at the run's end; the file holds exactly what the run printed.
TEST_P(PrintedRunEnd, TheFileGetsTheRunsBytesInOneOpen) {
  const PrintedRun& run = GetParam();
  const std::string printed = captured_run(run);
  ASSERT_LT(printed.size(), FilePrinter::kBlockBytes);

  TestRig rig;
  make_data_drive(rig.s);
  ASSERT_TRUE(read_employer_data(rig.s));
  MemoryFileSystem memory;
  CountingFileSystem printer_files(memory);
  FilePrinter file_printer(printer_files);
  ReportPrinter print(file_printer);
  rig.keys.type(run.keys);
  run.run(rig.s.store, print, rig.s);

  const std::vector<uint8_t>& file = memory.contents("LPT1.PRN");
  EXPECT_EQ(std::string(file.begin(), file.end()), printed);
  EXPECT_EQ(printer_files.opens, 1);
  EXPECT_EQ(printer_files.closes, 1);
  EXPECT_EQ(printer_files.writes.size(), run.trap == Trap::kNone ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(TrappedRuns, PrintedRunEnd, ::testing::ValuesIn(kTrappedRuns), run_name);
INSTANTIATE_TEST_SUITE_P(Journal, PrintedRunEnd, ::testing::Values(kPosting), run_name);

// Posting writes the journal before its last commit and once more for the totals when
// it ends its printing. A failure of that last write is the fatal stop, as a failure
// of a byte is; the transactions committed before it stay posted, and the file keeps
// the journal as far as the commit.
TEST(PostingRunEnd, FailureOfTheLastWriteLeavesThePostedTransactionsAndThrows) {
  const std::string printed = captured_run(kPosting);
  TestRig rig;
  make_data_drive(rig.s);
  ASSERT_TRUE(read_employer_data(rig.s));
  MemoryFileSystem memory;
  CountingFileSystem printer_files(memory);
  printer_files.arm(FaultFileSystem::Op::kWrite, 2, ENOSPC);
  FilePrinter file_printer(printer_files);
  ReportPrinter print(file_printer);
  rig.keys.type(kPosting.keys);
  try {
    post_transactions(rig.s.store, print, rig.s);
    ADD_FAILURE() << "no printer fault";
  } catch (const PrinterFault& fault) {
    EXPECT_EQ(fault.code, error_code::kOutOfPaper);
  }
  close_all_files(rig.s);

  ASSERT_EQ(printer_files.writes.size(), 2u);
  const std::vector<uint8_t>& file = memory.contents("LPT1.PRN");
  EXPECT_EQ(file.size(), printer_files.writes[0]);
  EXPECT_EQ(std::string(file.begin(), file.end()), printed.substr(0, file.size()));
  EXPECT_LT(file.size(), printed.size());
  EXPECT_EQ(printer_files.closes, 1);
  open_trans_file(rig.s);
  for (int r = 2; r <= rig.s.trans_count; ++r) {
    rig.s.trans_recno = r;
    read_transaction(rig.s);
    EXPECT_EQ(rig.s.trans.posted_flag, "X") << "record " << r;
  }
  close_trans_file(rig.s);
  EXPECT_TRUE(testing::data_files_consistent());
}

// A journal longer than a block whose first block cannot be written: the put that
// fills it fails, the lines the printer had taken are lost with it, so the group that
// printed them is not committed and every transaction stays open for the next run.
TEST(PostingRunEnd, LostBlockLeavesItsGroupOpen) {
  TestRig rig;
  make_data_drive(rig.s);
  ASSERT_TRUE(read_employer_data(rig.s));
  std::vector<TransactionRecord> more(400, testing::transaction("0073", testing::wages(10), "W2"));
  testing::write_transactions(rig.s, more);
  MemoryFileSystem memory;
  CountingFileSystem printer_files(memory);
  printer_files.arm(FaultFileSystem::Op::kWrite, 1, ENOSPC);
  FilePrinter file_printer(printer_files);
  ReportPrinter print(file_printer);
  rig.keys.type(kPosting.keys);
  try {
    post_transactions(rig.s.store, print, rig.s);
    ADD_FAILURE() << "no printer fault";
  } catch (const PrinterFault& fault) {
    EXPECT_EQ(fault.code, error_code::kOutOfPaper);
  }
  close_all_files(rig.s);

  EXPECT_EQ(printer_files.writes, std::vector<size_t>{FilePrinter::kBlockBytes});
  EXPECT_TRUE(memory.contents("LPT1.PRN").empty());
  EXPECT_EQ(printer_files.closes, 1);
  open_trans_file(rig.s);
  EXPECT_EQ(rig.s.trans_count, 403);
  for (int r = 2; r <= rig.s.trans_count; ++r) {
    rig.s.trans_recno = r;
    read_transaction(rig.s);
    EXPECT_EQ(rig.s.trans.posted_flag, " ") << "record " << r;
  }
  close_trans_file(rig.s);
  EXPECT_TRUE(testing::data_files_consistent());
}

}  // namespace
}  // namespace quillary
