// The CSV export: a small payroll written out and read back with a CSV reader, the
// rounding of the printed registers, quoting, texts a spreadsheet would take for
// formulas and code page 437 letters, the open transactions, the read-only guarantees,
// the refusals (the program in the way, files the program would refuse, outputs that
// must not be written) and the command line.
#include "reports/csv_export.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/pager.h"
#include "platform/version.h"
#include "reports/printing.h"
#include "testing/counting_file_system.h"
#include "testing/full_files.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::read_file_bytes;
using testing::transaction;
using testing::wages;
using testing::write_file_bytes;

// RFC 4180 read strictly: records end with CR LF, a quoted field may hold anything with
// its double quotes doubled, an unquoted one no double quote, CR or LF.
Rows parse_csv(const std::string& text) {
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  // Each pass reads one field and then the separator behind it, so an empty field between two
  // commas still adds an entry to the row. A row is stored only at its CR LF.
  while (i < text.size()) {
    if (text[i] == '"') {
      // The first ++i steps over the opening quote. The loop has no end condition because it stops
      // only at the closing quote or, as a failure, at the end of the text.
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return rows;
        }
        if (text[i] == '"') {
          // Two quotes in a row stand for one. The ++i here passes the first of the pair and the
          // loop's own ++i the second, so "12 ""OLD"" MILL" reads back as 12 "OLD" MILL.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            // Leaves i on the byte behind the closing quote. Anything there but a comma or CR LF
            // fails the separator check below.
            ++i;
            break;
          }
        } else {
          field += text[i];
        }
      }
    } else {
      // A lone CR or LF also ends the field, so that the CR LF check below reports it instead of
      // it slipping into the value.
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        if (text[i] == '"') ADD_FAILURE() << "double quote inside an unquoted field";
        field += text[i++];
      }
    }
    row.push_back(std::move(field));
    // A moved-from string has no specified value, so it is cleared before the next field is
    // appended to it.
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
    } else if (text.compare(i, 2, "\r\n") == 0) {
      i += 2;
      rows.push_back(std::move(row));
      row.clear();
    } else {
      ADD_FAILURE() << "record not ended by CR LF at byte " << i;
      return rows;
    }
  }
  // Fields are left over only when the text ends right after a comma. Empty text passes and gives
  // no rows.
  EXPECT_TRUE(row.empty()) << "last record without CR LF";
  return rows;
}

// n fields of 0.00.
std::vector<std::string> zeros(int n) {
  return std::vector<std::string>(static_cast<size_t>(n), "0.00");
}

// Joins the parts into one flat row, so that an expected record can be written as its identity
// columns followed by blocks of ten amounts.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Name, size, bytes and modification time of every file in a directory.
struct FileState {
  std::string bytes;
  long long mtime_ns = 0;
  // Compares both fields, so a file rewritten with the very same bytes still differs by its time.
  bool operator==(const FileState&) const = default;
};
// Keyed by the bare file name. Comparing two snapshots therefore also shows a file that was added
// or removed, and the order in which the directory lists its entries does not matter.
std::map<std::string, FileState> snapshot(const std::string& dir) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
    files[entry.path().filename()] = {read_file_bytes(entry.path()),
                                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

// Puts every file's times back to 2001, so that a write, however soon, shows.
void age_files(const std::string& dir) {
  // The first entry is the access time, the second the modification time; one billion seconds
  // after 1970 falls in September 2001.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
  }
}

// The command's workbook writer stands in for libxlsxwriter (whose workbooks the tests
// of the built tool read back): it writes the tables it is given as the two CSVs.
std::string fake_workbook(const std::string& file, const std::string&, const ExportTables& t) {
  write_file_bytes(file,
                   "WORKBOOK\n" + employee_csv(t.employees) + transaction_csv(t.transactions));
  return "";
}

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};
ToolRun run_tool_on(FileSystem& fs, std::vector<std::string> args) {
  args.insert(args.begin(), "quillary-export");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.status =
      run_export_tool(fs, static_cast<int>(argv.size()), argv.data(), out, err, fake_workbook);
  run.out = out.str();
  run.err = err.str();
  return run;
}
ToolRun run_tool(std::vector<std::string> args) {
  PosixFileSystem fs;
  return run_tool_on(fs, std::move(args));
}

// 1234.125, 2.675 and 0.5 tell this rounding from that of printf, which works on the exact binary
// value and by default takes ties to even: it would give 1234.12, 2.67 and 0.
TEST(DecimalText, RoundsAsThePrintTemplatesDo) {
  struct Case {
    double x;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0, 2, "0.00"},
      {1234.125, 2, "1234.13"},  // half away from zero on the decimal digits
      {2.675, 2, "2.68"},        // the double is just below 2.675; its 16 digits are not
      {-5, 2, "-5.00"},
      {-0.004, 2, "-0.00"},          // a negative value keeps its sign
      {999.995, 2, "1000.00"},       // the carry makes a new first digit
      {1234567.8, 2, "1234567.80"},  // no field width to overflow, no grouping
      {0.5, 0, "1"},
      {12, 0, "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_text(c.x, c.decimals), c.text) << c.x;
}

// Every text is quoted; one whose first character would start a formula gets an
// apostrophe in front of it (inside the quotes), and only the first character counts.
TEST(CsvTextField, QuotedWithAnApostropheBeforeWhatWouldBeAFormula) {
  struct Case {
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {"SMITH", "\"SMITH\""},
      {"", "\"\""},
      {"SMITH, JOHN", "\"SMITH, JOHN\""},
      {"12 \"OLD\" MILL", "\"12 \"\"OLD\"\" MILL\""},
      {"A\rB\nC", "\"A\rB\nC\""},
      {"=1+2", "\"'=1+2\""},
      {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
      {"+1+1", "\"'+1+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@A1", "\"'@A1\""},
      {"\tX", "\"'\tX\""},
      {"\rX", "\"'\rX\""},
      {"=\"A\"", "\"'=\"\"A\"\"\""},
      {"-", "\"'-\""},
      {"'=1", "\"'=1\""},      // an apostrophe already there is not doubled
      {"A=1+2", "\"A=1+2\""},  // nor is one put before a formula sign further in
      {"123-45-6789", "\"123-45-6789\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_text_field(c.text), c.field) << c.text;
}

TEST(CsvText, CodePage437ToUtf8WithoutTrailingBlanks) {
  EXPECT_EQ(csv_text("GR\x81N      "), "GR\xC3\xBCN");  // 0x81 is u with diaeresis
  // Only blanks at the end go; leading and inner ones belong to the value.
  EXPECT_EQ(csv_text("  A B  "), "  A B");
  // The length is given because the literal holds NUL bytes, at which a plain conversion would
  // stop. The two NULs at the end are dropped just as trailing blanks are.
  EXPECT_EQ(csv_text(std::string("\xE1\x9A\0\0", 4)), "\xC3\x9F\xC3\x9C");  // sharp s, U umlaut
  EXPECT_EQ(csv_text(std::string("\x01", 1)), "\xE2\x98\xBA");  // shown, not a control code
}

// Gives each test a fresh payroll of three employees and three transactions, with the master files
// closed and the drive released, which is the state in which an export is allowed.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added out of key order: the export follows the index.
    rig_.employee("002", "GR\x81N", {wages(100), wages(100), wages(100), wages(100)}, "222-22-2222",
                  "12 \"OLD\" MILL", "K\x94LN");
    // Amounts picked for their rounding: 1234.125 becomes 1234.13, 2.675 becomes 2.68, -0.004
    // becomes -0.00, 0.005 becomes 0.01 and 999999.995 carries through to 1000000.00.
    Amounts q1 = wages(1234.125, 2.675);
    q1.fica = -0.004;
    q1.federal_wh = 0.005;
    q1.net_pay = 999999.995;
    rig_.employee("001", "SMITH, JOHN", {q1, wages(10.5), wages(0.25), Amounts{}});
    // An addition cut short after two quarter records.
    rig_.employee("003", "LEE", {wages(1), wages(2)}, "333-33-3333", "", "");
    close_master_files(rig_.t.s);
    // Only the net pay is set, and it is negative, to show that halves round away from zero:
    // -12.345 becomes -12.35.
    Amounts cheque;
    cheque.net_pay = -12.345;
    // The first argument is the employee number followed by the quarter, so "0014" is employee 001
    // in quarter 4.
    testing::write_transactions(
        rig_.t.s, {transaction("0011", wages(500.125), "CHK1"),
                   transaction("0023", wages(7), "VOID", "X"), transaction("0014", cheque, "A,B")});
    // The program has ended.
    rig_.t.s.pager.detach_drive();
    dir_ = rig_.t.dir.path();
  }

  testing::PayrollRig rig_{nullptr};
  std::string dir_;
};

TEST_F(ExportTest, EmployeesReadBackWithTheirValues) {
  const ExportResult r = export_payroll(rig_.t.posix, dir_, ExportKind::kEmployees);
  ASSERT_EQ(r.status, 0) << r.message;
  // As bytes: the texts quoted, the amounts (a negative one too) plain numbers, the
  // line end.
  EXPECT_NE(r.csv.find("\r\n\"001\",\"123-45-6789\",\"SMITH, JOHN\",\"12 ELM ST\","
                       "\"SPRINGFIELD IL 62702\",1234.13,2.68,-0.00,0.01,"),
            std::string::npos)
      << r.csv;
  EXPECT_EQ(r.csv.rfind("\"Employee\",\"SSN\",\"Name\",\"Address\",\"City State Zip\",\"Q1 "
                        "Regular Pay\",\"Q1 Premium Pay\",\"Q1 FICA\",",
                        0),
            0u);

  const Rows rows = parse_csv(r.csv);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[0].size(), 55u);
  EXPECT_EQ(rows[0][14], "Q1 Net Pay");
  EXPECT_EQ(rows[0][15], "Q2 Regular Pay");
  EXPECT_EQ(rows[0][45], "Year Regular Pay");
  EXPECT_EQ(rows[0][54], "Year Net Pay");

  const std::vector<std::string> q1 = {"1234.13", "2.68", "-0.00", "0.01", "0.00",
                                       "0.00",    "0.00", "0.00",  "0.00", "1000000.00"};
  const std::vector<std::string> year = {"1244.88", "2.68", "-0.00", "0.01", "0.00",
                                         "0.00",    "0.00", "0.00",  "0.00", "1000000.00"};
  EXPECT_EQ(rows[1],
            concat({{"001", "123-45-6789", "SMITH, JOHN", "12 ELM ST", "SPRINGFIELD IL 62702"},
                    q1,
                    {"10.50"},
                    zeros(9),
                    {"0.25"},
                    zeros(9),
                    zeros(10),
                    year}));
  std::vector<std::string> hundred = concat({{"100.00"}, zeros(9)});
  EXPECT_EQ(rows[2],
            concat({{"002", "222-22-2222", "GR\xC3\xBCN", "12 \"OLD\" MILL", "K\xC3\xB6LN"},
                    hundred,
                    hundred,
                    hundred,
                    hundred,
                    {"400.00"},
                    zeros(9)}));
  EXPECT_EQ(rows[3], concat({{"003", "333-33-3333", "LEE", "", ""},
                             {"1.00"},
                             zeros(9),
                             {"2.00"},
                             zeros(9),
                             zeros(20),
                             {"3.00"},
                             zeros(9)}));
}

TEST_F(ExportTest, OpenTransactionsWithTheRegistersNumbers) {
  const ExportResult r = export_payroll(rig_.t.posix, dir_, ExportKind::kTransactions);
  ASSERT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(r.csv.substr(0, r.csv.find("\r\n") + 2),
            "\"Record No.\",\"Employee\",\"Quarter\",\"Reference\",\"Regular Pay\",\"Premium "
            "Pay\",\"FICA\",\"Federal WH\",\"State WH\",\"Local WH\",\"Deduction 1\",\"Deduction "
            "2\",\"Deduction 3\",\"Net Pay\"\r\n");
  // The record number and the amounts are numbers, a negative one with its minus.
  EXPECT_NE(r.csv.find("\r\n3,\"001\",\"4\",\"A,B\",0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,"
                       "-12.35\r\n"),
            std::string::npos)
      << r.csv;
  const Rows rows = parse_csv(r.csv);
  ASSERT_EQ(rows.size(), 3u);  // the one marked X is left out
  EXPECT_EQ(rows[1], concat({{"1", "001", "1", "CHK1", "500.13"}, zeros(9)}));
  EXPECT_EQ(rows[2], concat({{"3", "001", "4", "A,B"}, zeros(9), {"-12.35"}}));
}

// The rows hold the files' values: amounts as held (the exports round them), texts in
// UTF-8; the workbook's reading of both tables under one lock yields the same rows as
// each table read alone.
TEST_F(ExportTest, RowsHoldTheValuesAndBothTablesReadTogether) {
  const ExportRead both =
      read_export_tables(rig_.t.posix, dir_, {ExportKind::kEmployees, ExportKind::kTransactions});
  ASSERT_EQ(both.status, 0) << both.message;
  const ExportTables& t = both.tables;
  ASSERT_EQ(t.employees.size(), 3u);
  EXPECT_EQ(t.employees[0].number, "001");
  EXPECT_EQ(t.employees[0].quarters[0].regular_pay, 1234.125);
  EXPECT_EQ(t.employees[0].year.regular_pay, 1234.125 + 10.5 + 0.25);
  EXPECT_EQ(t.employees[1].name, "GR\xC3\xBCN");
  EXPECT_EQ(t.employees[2].quarters[2].regular_pay, 0);  // not found
  EXPECT_EQ(t.employees[2].year.regular_pay, 3);
  ASSERT_EQ(t.transactions.size(), 2u);
  EXPECT_EQ(t.transactions[1].number, 3);
  EXPECT_EQ(t.transactions[1].employee, "001");
  EXPECT_EQ(t.transactions[1].quarter, "4");
  EXPECT_EQ(t.transactions[1].reference, "A,B");
  EXPECT_EQ(t.transactions[1].amounts.net_pay, -12.345);

  EXPECT_EQ(employee_csv(t.employees),
            export_payroll(rig_.t.posix, dir_, ExportKind::kEmployees).csv);
  EXPECT_EQ(transaction_csv(t.transactions),
            export_payroll(rig_.t.posix, dir_, ExportKind::kTransactions).csv);
}

// The amounts of the workbook are the numbers the CSV writes.
TEST(ExportAmount, TheNumberTheCsvWrites) {
  struct Case {
    double x;
    double value;
  };
  const Case cases[] = {
      {1234.125, 1234.13}, {2.675, 2.68}, {-12.345, -12.35},
      {999.995, 1000},     {0.004, 0},    {1234567.8, 1234567.8},
  };
  for (const Case& c : cases) EXPECT_EQ(export_amount(c.x), c.value) << c.x;
}

TEST_F(ExportTest, NeverWritesAndLeavesEveryFileAsItWas) {
  age_files(dir_);
  const auto before = snapshot(dir_);
  ASSERT_TRUE(before.count("QUILLRX.IDX") && before.count("QUILLR.DAT") &&
              before.count("QUILLRTN.TRN") && before.count("QUILLR.WAL"));
  CountingFileSystem counting(rig_.t.posix);
  for (ExportKind kind : {ExportKind::kEmployees, ExportKind::kTransactions}) {
    const ExportResult r = export_payroll(counting, dir_, kind);
    EXPECT_EQ(r.status, 0) << r.message;
  }
  EXPECT_EQ(counting.opens, 0);  // nothing opened for writing
  EXPECT_TRUE(counting.writes.empty());
  EXPECT_EQ(snapshot(dir_), before);
}

TEST_F(ExportTest, ANameRecordUnderAnotherEmployeesKeyStopsTheExport) {
  // Employee 002's name record (record 2, added first) carries 001's key: the quarter
  // look-ups for 001 would take the walk back behind 002 for ever. The walk's read
  // through the index refuses the record.
  std::string master = read_file_bytes(dir_ + "/QUILLR.DAT");
  // Record 2's key starts at byte 84. Four bytes replace four, so the file length and the other
  // records stay as they were.
  master.replace(84, 4, "001!");
  write_file_bytes(dir_ + "/QUILLR.DAT", master);
  const ExportResult r = export_payroll(rig_.t.posix, dir_, ExportKind::kEmployees);
  EXPECT_EQ(r.status, 1);
  // A refused export hands back no partial text, not even the header.
  EXPECT_EQ(r.csv, "");
  EXPECT_EQ(r.message, dir_ + "/QUILLR.DAT: record 2: key is not its entry's key");
}

TEST_F(ExportTest, ADirectoryWithoutFilesExportsTheHeaderAlone) {
  testing::TempDir empty;
  for (ExportKind kind : {ExportKind::kEmployees, ExportKind::kTransactions}) {
    const ExportResult r = export_payroll(rig_.t.posix, empty.path(), kind);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(parse_csv(r.csv).size(), 1u);
  }
  for (const auto& entry : std::filesystem::directory_iterator(empty.path())) {
    EXPECT_EQ(entry.path().filename(), "QUILLR.LCK");  // only the readers' lock
  }
}

// What the program would refuse at its opening, or could not open as its file, the export
// refuses with the reason and no CSV: a lost or damaged index, a master file lost
// beside an index with entries, a pipe (never waited on), a directory or a link in a
// file's place.
TEST_F(ExportTest, RefusesFilesTheProgramWouldRefuse) {
  const std::string idx = dir_ + "/QUILLRX.IDX";
  const std::string dat = dir_ + "/QUILLR.DAT";
  const std::string trn = dir_ + "/QUILLRTN.TRN";
  const std::string jnl = dir_ + "/QUILLR.JNL";
  std::map<std::string, std::string> saved;
  for (const std::string& path : {idx, dat, trn, jnl}) saved[path] = read_file_bytes(path);
  const auto pipe_at = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  };
  struct Case {
    const char* name;
    ExportKind kind;
    std::function<void()> plant;
    std::string message;
  };
  const Case cases[] = {
      {"index lost", ExportKind::kEmployees, [&] { std::filesystem::remove(idx); },
       idx + ": missing beside a master file with records"},
      {"index emptied", ExportKind::kEmployees, [&] { write_file_bytes(idx, ""); },
       idx + ": damaged index at record 1: no nodes beside a master file with records"},
      {"index header wiped", ExportKind::kEmployees,
       [&] {
         std::string bytes = saved[idx];
         std::fill_n(bytes.begin(), 256, '\0');
         write_file_bytes(idx, bytes);
       },
       idx + ": damaged index at record 1: no signature over a file with nodes"},
      {"master lost", ExportKind::kEmployees, [&] { std::filesystem::remove(dat); },
       dat + ": missing, while the index lists 13 entries"},
      {"index a pipe", ExportKind::kEmployees, [&] { pipe_at(idx); }, idx + ": not a regular file"},
      {"journal a pipe", ExportKind::kEmployees, [&] { pipe_at(jnl); },
       jnl + ": not a regular file"},
      {"master a directory", ExportKind::kEmployees,
       [&] {
         std::filesystem::remove(dat);
         std::filesystem::create_directory(dat);
       },
       dat + ": is a directory"},
      {"master through a link", ExportKind::kEmployees,
       [&] {
         std::filesystem::rename(dat, dat + ".real");
         std::filesystem::create_symlink(dat + ".real", dat);
       },
       dat + ": a symbolic link, which the program never opens"},
      {"transactions a pipe", ExportKind::kTransactions, [&] { pipe_at(trn); },
       trn + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const ExportResult r = export_payroll(rig_.t.posix, dir_, c.kind);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.csv, "");
    EXPECT_EQ(r.message, c.message);
    for (const auto& [path, bytes] : saved) {
      std::filesystem::remove_all(path);
      write_file_bytes(path, bytes);
    }
    std::filesystem::remove(dat + ".real");
  }
  EXPECT_EQ(export_payroll(rig_.t.posix, dir_, ExportKind::kEmployees).status, 0);
}

// What the program opens as a new file set exports the header row alone: a master file
// without records beside no index, an index without entries beside no master file.
TEST(Export, ANewFileSetExportsTheHeaderAlone) {
  testing::PayrollRig rig(nullptr);  // the files made, no employee added
  close_master_files(rig.t.s);
  rig.t.s.pager.detach_drive();
  const std::string dir = rig.t.dir.path();
  for (const char* missing : {"QUILLRX.IDX", "QUILLR.DAT"}) {
    SCOPED_TRACE(missing);
    const std::string path = dir + "/" + missing;
    const std::string saved = read_file_bytes(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const ExportResult r = export_payroll(rig.t.posix, dir, ExportKind::kEmployees);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.csv, employee_header_row());
    write_file_bytes(path, saved);
  }
}

// Names typed as formulas come out as the texts they are, an apostrophe in front of
// each, so that a spreadsheet opening the file works none of them out.
TEST(Export, NamesThatLookLikeFormulasStayText) {
  testing::PayrollRig rig(nullptr);
  const std::vector<std::string> names = {"=1+2", "=cmd|' /C calc'!A0", "+1+1", "-2+3", "@A1"};
  for (size_t i = 0; i < names.size(); ++i) {
    rig.employee("00" + std::to_string(i + 1), names[i], {wages(1)});
  }
  close_master_files(rig.t.s);
  rig.t.s.pager.detach_drive();
  const ExportResult r = export_payroll(rig.t.posix, rig.t.dir.path(), ExportKind::kEmployees);
  ASSERT_EQ(r.status, 0) << r.message;
  const Rows rows = parse_csv(r.csv);
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rows[i + 1][2], "'" + names[i]);
    const std::string number = "00" + std::to_string(i + 1);
    EXPECT_NE(
        r.csv.find("\r\n\"" + number + "\",\"123-45-6789\",\"'" + names[i] + "\",\"12 ELM ST\","),
        std::string::npos)
        << names[i];
  }
}

TEST_F(ExportTest, RefusesWhileTheProgramHoldsTheDriveOrAChangeWaitsToBeUndone) {
  testing::TempDir out_dir;
  const std::string workbook = out_dir.path() + "/payroll.xlsx";
  const std::string dat = dir_ + "/QUILLR.DAT";
  const std::string jnl = dir_ + "/QUILLR.JNL";
  struct Case {
    const char* name;
    bool hold_drive;
    bool hot_journal;
    std::string message;
  };
  const Case cases[] = {
      {"program running", true, false,
       ": the payroll files are in use by the program; export them after it has ended\n"},
      {"hot journal", false, true,
       ": a change to the payroll files was interrupted; start the program once to undo it, "
       "then export again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pager program(rig_.t.posix);
    if (c.hold_drive) {
      ASSERT_EQ(program.attach_drive(dir_ + "/QUILLR.LCK", jnl), 0);
    }
    const std::string old_journal = read_file_bytes(jnl);
    if (c.hot_journal) {
      journal::Contents cut;
      cut.files.push_back({"QUILLR.DAT", static_cast<uint32_t>(read_file_bytes(dat).size())});
      const std::vector<uint8_t> bytes = journal::encode(cut);
      write_file_bytes(jnl, std::string(bytes.begin(), bytes.end()));
    }
    const auto before = snapshot(dir_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir_}, {dir_, "--transactions"}, {dir_, "--xlsx", workbook}}) {
      const ToolRun run = run_tool(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "quillary-export: " + dir_ + c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(workbook));
    EXPECT_EQ(snapshot(dir_), before);  // the journal is left for the program to undo
    write_file_bytes(jnl, old_journal);
  }
}

TEST_F(ExportTest, CommandLine) {
  const ToolRun help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: quillary-export [-o FILE [--force]] [--transactions] DIRECTORY\n"
                           "       quillary-export --xlsx FILE [--force] DIRECTORY\n",
                           0),
            0u);
  EXPECT_EQ(help.err, "");
  const ToolRun version = run_tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("quillary-export ") + kVersion + "\n");

  const std::vector<std::vector<std::string>> wrong = {{},
                                                       {"-x", dir_},
                                                       {dir_, dir_},
                                                       {dir_, "-o"},
                                                       {"-o", "a", "-o", "b", dir_},
                                                       {""},
                                                       {"--force", dir_},
                                                       {dir_, "--xlsx"},
                                                       {"--xlsx", "", dir_},
                                                       {"--xlsx", "a", "--xlsx", "b", dir_},
                                                       {"-o", "a", "--xlsx", "b", dir_},
                                                       {"--xlsx", "a", "-o", "b", dir_},
                                                       {"--xlsx", "a", "--transactions", dir_}};
  for (const auto& args : wrong) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("quillary-export: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nusage: quillary-export "), std::string::npos) << run.err;
  }

  const ToolRun missing = run_tool({dir_ + "/nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quillary-export: " + dir_ + "/nowhere: no such directory\n");

  // -o: the same bytes as on standard output, in a file only its owner may read.
  const ToolRun to_stdout = run_tool({dir_});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  testing::TempDir out_dir;
  const std::string out_file = out_dir.path() + "/payroll.csv";
  const ToolRun to_file = run_tool({"-o", out_file, dir_});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file_bytes(out_file), to_stdout.out);
  struct stat st {};
  ASSERT_EQ(::stat(out_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(out_file + ".new"));
}

// -o follows the tools' output rules: never a payroll file (by its name, or by another
// name of the same file), an earlier export replaced, any other file only with --force,
// a temporary file in the way named and left alone, a full disk a failure, a directory
// that cannot be synced after the rename a warning.
TEST_F(ExportTest, OutputFileRules) {
  const auto data_before = snapshot(dir_);
  testing::TempDir out_dir;
  const std::string out = out_dir.path() + "/payroll.csv";
  const std::string employees = run_tool({dir_}).out;
  const std::string transactions = run_tool({"--transactions", dir_}).out;
  ASSERT_FALSE(employees.empty());
  ASSERT_FALSE(transactions.empty());
  const auto refused = [&](const std::vector<std::string>& args, const std::string& message) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quillary-export: " + message + "\n");
  };

  refused({dir_, "--force", "-o", dir_ + "/QUILLR.DAT"},
          dir_ + "/QUILLR.DAT: the name of one of the program's files; choose another name");
  refused({dir_, "-o", out_dir.path() + "/quillrtn.trn"},
          out_dir.path() +
              "/quillrtn.trn: the name of one of the program's files; choose another "
              "name");
  ASSERT_EQ(::link((dir_ + "/QUILLR.DAT").c_str(), "copy.csv"), 0);
  refused({dir_, "--force", "-o", "copy.csv"}, "copy.csv: the same file as " + dir_ +
                                                   "/QUILLR.DAT, which the tool reads; choose "
                                                   "another name");
  EXPECT_EQ(snapshot(dir_), data_before);

  write_file_bytes(out, "NOTES\r\n");
  refused({dir_, "-o", out}, out +
                                 ": already there and not a CSV file of quillary-export; remove "
                                 "it or give --force to replace it");
  EXPECT_EQ(read_file_bytes(out), "NOTES\r\n");
  EXPECT_EQ(run_tool({dir_, "--force", "-o", out}).status, 0);
  EXPECT_EQ(read_file_bytes(out), employees);
  // An earlier export, of either kind, is replaced without --force.
  EXPECT_EQ(run_tool({dir_, "--transactions", "-o", out}).status, 0);
  EXPECT_EQ(read_file_bytes(out), transactions);
  EXPECT_EQ(run_tool({dir_, "-o", out}).status, 0);
  EXPECT_EQ(read_file_bytes(out), employees);

  write_file_bytes(out + ".new", "HALF");
  refused({dir_, "--transactions", "-o", out},
          out +
              ".new: already there (left by a run that did not finish, or another run's); "
              "remove it, then try again");
  EXPECT_EQ(read_file_bytes(out + ".new"), "HALF");
  EXPECT_EQ(read_file_bytes(out), employees);
  ASSERT_EQ(::unlink((out + ".new").c_str()), 0);

  PosixFileSystem posix;
  FaultFileSystem full(posix);
  full.arm(FaultFileSystem::Op::kWrite, 1, ENOSPC);
  const ToolRun run = run_tool_on(full, {dir_, "--transactions", "-o", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillary-export: cannot write " + out + ": No space left on device\n");
  EXPECT_EQ(read_file_bytes(out), employees);
  EXPECT_FALSE(std::filesystem::exists(out + ".new"));
  // The file renamed into place, its directory not made durable: written, with a warning.
  full.arm(FaultFileSystem::Op::kSync, 2, EIO);
  const ToolRun unsynced = run_tool_on(full, {dir_, "--transactions", "-o", out});
  EXPECT_EQ(unsynced.status, 0);
  EXPECT_EQ(unsynced.err, "quillary-export: warning: " + out +
                              " is written, but its directory could not be made durable "
                              "(Input/output error): a power loss now may lose it\n");
  EXPECT_EQ(read_file_bytes(out), transactions);
  EXPECT_EQ(snapshot(dir_), data_before);
}

// --xlsx: both tables through the workbook writer, in a file only its owner may read,
// by the same output rules as -o. What nothing overrides (a payroll file's name,
// another name of a file the tool reads) is refused before anything is read; an earlier
// workbook is replaced, any other file (an export's CSV too) only with --force.
TEST_F(ExportTest, WorkbookOutputRules) {
  const auto data_before = snapshot(dir_);
  testing::TempDir out_dir;
  const std::string out = out_dir.path() + "/payroll.xlsx";
  const std::string workbook =
      "WORKBOOK\n" + run_tool({dir_}).out + run_tool({"--transactions", dir_}).out;
  const ToolRun written = run_tool({"--xlsx", out, dir_});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(read_file_bytes(out), workbook);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(out + ".new"));
  EXPECT_EQ(run_tool({"--xlsx", out, dir_}).status, 0);  // over the earlier one

  ASSERT_EQ(::link((dir_ + "/QUILLRTN.TRN").c_str(), "copy.xlsx"), 0);
  struct Case {
    const char* name;
    std::string existing;  // what is at out before, "" for nothing there
    std::vector<std::string> args;
    std::string message;  // "" when written
  };
  const std::string not_a_workbook =
      out +
      ": already there and not a workbook of quillary-export; remove it or give --force "
      "to replace it";
  const Case cases[] = {
      {"a payroll file's name",
       "",
       {"--force", "--xlsx", dir_ + "/QUILLNAM.DTA", dir_},
       dir_ + "/QUILLNAM.DTA: the name of one of the program's files; choose another name"},
      {"another name of the transaction file",
       "",
       {"--force", "--xlsx", "copy.xlsx", dir_},
       "copy.xlsx: the same file as " + dir_ +
           "/QUILLRTN.TRN, which the tool reads; choose another name"},
      {"an export's CSV", employee_header_row(), {"--xlsx", out, dir_}, not_a_workbook},
      {"another file", "NOTES", {"--xlsx", out, dir_}, not_a_workbook},
      {"another file, forced", "NOTES", {"--xlsx", out, "--force", dir_}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    if (!c.existing.empty()) write_file_bytes(out, c.existing);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.message.empty() ? 0 : 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message.empty() ? "" : "quillary-export: " + c.message + "\n");
    if (!c.existing.empty()) {
      EXPECT_EQ(read_file_bytes(out), c.message.empty() ? workbook : c.existing);
    }
    EXPECT_FALSE(std::filesystem::exists(out + ".new"));
  }
  EXPECT_EQ(snapshot(dir_), data_before);
}

// A full drive: every employee the master file holds and every transaction slot used,
// each table its header first and a row for each, with the sums of the amounts the
// drive was built with (testing/full_files.h).
TEST(Export, AFullDriveExportsEveryEmployeeAndEveryTransaction) {
  testing::TempDir dir;
  testing::copy_full_drive(dir.path());
  // The cents of a column of rows 1 on.
  const auto cents = [](const Rows& rows, size_t column) {
    long long sum = 0;
    for (size_t i = 1; i < rows.size(); ++i) sum += std::llround(std::stod(rows[i][column]) * 100);
    return sum;
  };

  const ToolRun employees = run_tool({dir.path()});
  ASSERT_EQ(employees.status, 0) << employees.err;
  const Rows e = parse_csv(employees.out);
  ASSERT_EQ(e.size(), 1u + 6399);
  EXPECT_EQ(e[0][0], "Employee");
  std::set<std::string> numbers;
  for (size_t i = 1; i < e.size(); ++i) numbers.insert(e[i][0]);
  std::set<std::string> all;
  for (int n = 0; n < 6399; ++n) all.insert(testing::employee_number(n));
  EXPECT_EQ(numbers, all);
  // Employee n's quarter q holds 100 x q + n % 50: the n % 50 over 0 to 6398 make
  // 127 x (0 + ... + 49) + (0 + ... + 48) = 155575 + 1176 = 156751.
  EXPECT_EQ(e[0][5], "Q1 Regular Pay");
  EXPECT_EQ(cents(e, 5), (6399LL * 100 + 156751) * 100);
  EXPECT_EQ(e[0][45], "Year Regular Pay");
  EXPECT_EQ(cents(e, 45), (6399LL * 1000 + 4 * 156751) * 100);

  const ToolRun transactions = run_tool({"--transactions", dir.path()});
  ASSERT_EQ(transactions.status, 0) << transactions.err;
  const Rows t = parse_csv(transactions.out);
  ASSERT_EQ(t.size(), 1u + 32766);
  EXPECT_EQ(t[0][0], "Record No.");
  EXPECT_EQ(t[1][0], "1");
  EXPECT_EQ(t[1][3], "R1");
  EXPECT_EQ(t[32766][0], "32766");
  EXPECT_EQ(t[32766][3], "R32766");
  // Transaction n pays n % 100 + 1: 327 times 1 + ... + 100 up to 32700, then 2 to 67.
  EXPECT_EQ(t[0][4], "Regular Pay");
  EXPECT_EQ(cents(t, 4), (327LL * 5050 + 2277) * 100);
}

}  // namespace
}  // namespace quillary
