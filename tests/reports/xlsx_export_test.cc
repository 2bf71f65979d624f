// quillary-export --xlsx, run as the built program, its workbook opened as the zip of
// XML parts it is (unzip -p): the two sheets, the bold frozen header rows, texts as
// shared-string cells ("001", a social security number, a code page 437 letter, texts
// that begin as formulas do), amounts as numbers with two decimals, never a formula;
// an empty transaction table; an earlier workbook replaced and a changed one refused; a
// failure of the library's writing, which leaves no workbook behind; a full drive of
// employees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reports/printing.h"
#include "testing/full_files.h"
#include "testing/payroll_rig.h"
#include "testing/tool_run.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::ToolRun;
using testing::transaction;
using testing::wages;
using testing::write_file_bytes;

// Runs quillary-export with the arguments, after the shell commands before, in the
// current directory; anything on its standard output is a failure (the workbook goes
// to its file).
ToolRun run_tool(const std::string& arguments, const std::string& before = "") {
  ToolRun r = testing::run_tool(QUILLARY_EXPORT_TOOL, arguments, before);
  EXPECT_EQ(r.out, "");
  return r;
}

// A part of the workbook, as unzip gives it.
std::string part(const std::string& xlsx, const std::string& name) {
  return testing::output_of("unzip -p " + xlsx + " " + name);
}

// Every part of the workbook but the one that holds the time it was written
// (docProps/core.xml), in the order of the zip: two exports of the same data give the
// same text, whichever second each ran in.
std::string parts_but_the_time(const std::string& xlsx) {
  return testing::output_of("unzip -p " + xlsx + " -x docProps/core.xml");
}

std::string unescaped(const std::string& xml) {
  static const std::pair<std::string, std::string> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < xml.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (xml.compare(i, entity.size(), entity) == 0) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += xml[i++];
  }
  return out;
}

// The value of attribute name in the element text, or "" when it has none.
std::string attribute(const std::string& element, const std::string& name) {
  const size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  return element.substr(start, element.find('"', start) - start);
}

// Each element <tag ...> (or <tag .../>) of xml, its text up to and with the closing
// </tag> (or the /> of an empty one).
std::vector<std::string> elements(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  for (size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const char next = xml[at + tag.size() + 1];
    if (next != ' ' && next != '>' && next != '/') continue;  // <tagother
    const size_t gt = xml.find('>', at);
    size_t end = gt + 1;
    if (xml[gt - 1] != '/') end = xml.find("</" + tag + ">", at) + tag.size() + 3;
    out.push_back(xml.substr(at, end - at));
  }
  return out;
}

// A cell of a sheet: its type (t="s" for a shared string, none for a number), its style
// as its bold and its number format, and its value (the shared string's text for t="s").
struct Cell {
  std::string type;
  bool bold = false;
  std::string format;
  std::string value;
};

class Workbook {
 public:
  explicit Workbook(const std::string& xlsx) {
    for (const std::string& si : elements(part(xlsx, "xl/sharedStrings.xml"), "si")) {
      const size_t t = si.find("<t");
      const size_t start = si.find('>', t) + 1;
      strings_.push_back(unescaped(si.substr(start, si.find("</t>") - start)));
    }
    const std::string styles = part(xlsx, "xl/styles.xml");
    std::map<std::string, std::string> formats = {{"0", "General"}, {"2", "0.00"}, {"49", "@"}};
    for (const std::string& f : elements(styles, "numFmt")) {
      formats[attribute(f, "numFmtId")] = unescaped(attribute(f, "formatCode"));
    }
    const std::vector<std::string> fonts = elements(styles, "font");
    const std::vector<std::string> cell_xfs = elements(styles, "cellXfs");
    if (cell_xfs.size() != 1) ADD_FAILURE() << "no cellXfs in styles.xml";
    for (const std::string& xf : cell_xfs.empty() ? cell_xfs : elements(cell_xfs[0], "xf")) {
      const size_t font = std::stoul(attribute(xf, "fontId"));
      styles_.push_back({font < fonts.size() && fonts[font].find("<b/>") != std::string::npos,
                         formats[attribute(xf, "numFmtId")]});
    }
    workbook_ = part(xlsx, "xl/workbook.xml");
    for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
      sheets_.push_back(part(xlsx, sheet));
      cells_.push_back(cells_of(sheets_.back()));
    }
  }

  const std::string& workbook_xml() const { return workbook_; }
  // Sheet 1 or 2, its XML and its cells by reference ("A1").
  const std::string& xml(int sheet) const { return sheets_[static_cast<size_t>(sheet - 1)]; }
  const std::map<std::string, Cell>& cells(int sheet) const {
    return cells_[static_cast<size_t>(sheet - 1)];
  }
  Cell cell(int sheet, const std::string& ref) const {
    const auto found = cells(sheet).find(ref);
    return found == cells(sheet).end() ? Cell{"missing", false, "", ""} : found->second;
  }

 private:
  std::map<std::string, Cell> cells_of(const std::string& xml) {
    std::map<std::string, Cell> cells;
    for (const std::string& c : elements(xml, "c")) {
      Cell cell;
      cell.type = attribute(c, "t");
      const std::string style = attribute(c, "s");
      const size_t s = style.empty() ? 0 : std::stoul(style);
      if (s < styles_.size()) {
        cell.bold = styles_[s].first;
        cell.format = styles_[s].second;
      }
      const size_t v = c.find("<v>");
      if (v != std::string::npos) cell.value = c.substr(v + 3, c.find("</v>") - v - 3);
      if (cell.type == "s") {
        const size_t i = std::stoul(cell.value);
        cell.value = i < strings_.size() ? strings_[i] : "(no such shared string)";
      }
      cells[attribute(c, "r")] = cell;
    }
    return cells;
  }

  std::vector<std::string> strings_;
  std::vector<std::pair<bool, std::string>> styles_;  // bold, number format
  std::string workbook_;
  std::vector<std::string> sheets_;
  std::vector<std::map<std::string, Cell>> cells_;
};

// Column letters: 1 is A, 27 AA.
std::string column(int c) {
  std::string letters;
  for (; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters;
}

int mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class XlsxExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Amounts q1 = wages(1234.125, 2.675);
    q1.fica = -12.345;
    rig_.employee("001", "SMITH, JOHN", {q1, wages(10.5), Amounts{}, Amounts{}});
    // 0x90 is E with acute accent.
    rig_.employee("002", "\x90MILE ZOLA", {wages(1)}, "222-22-2222", "=HYPERLINK(\"x\")", "+1+1");
    rig_.employee("003", "=1+2", {wages(2)}, "-2+3", "@A1", "");
    close_master_files(rig_.t.s);
    Amounts cheque;
    cheque.net_pay = -12.345;
    testing::write_transactions(
        rig_.t.s, {transaction("0011", wages(500.125), "=A1*2"),
                   transaction("0023", wages(7), "VOID", "X"), transaction("0014", cheque, "+X"),
                   transaction("0022", wages(1), "-Y"), transaction("0031", wages(2), "@Z")});
    rig_.t.s.pager.detach_drive();
    data_ = rig_.t.dir.path();
    // The rig works in its directory, the tool in the output's.
    ASSERT_EQ(::chdir(out_dir_.path().c_str()), 0);
  }

  testing::TempDir out_dir_;
  const std::string xlsx_ = out_dir_.path() + "/payroll.xlsx";
  testing::PayrollRig rig_{nullptr};
  std::string data_;
};

TEST_F(XlsxExportTest, TheTablesAsTextAndNumberCellsUnderABoldFrozenHeader) {
  const ToolRun run = run_tool("--xlsx " + xlsx_ + " " + data_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(mode_of(xlsx_), 0600);
  EXPECT_FALSE(std::filesystem::exists(xlsx_ + ".new"));
  const Workbook w(xlsx_);
  EXPECT_NE(w.workbook_xml().find("<sheet name=\"Employees\" sheetId=\"1\""), std::string::npos);
  EXPECT_NE(w.workbook_xml().find("<sheet name=\"Transactions\" sheetId=\"2\""), std::string::npos);

  struct Header {
    int sheet;
    int columns;
    std::vector<std::pair<int, std::string>> names;  // some of them, by column
  };
  const Header headers[] = {
      {1,
       55,
       {{1, "Employee"},
        {2, "SSN"},
        {5, "City State Zip"},
        {6, "Q1 Regular Pay"},
        {46, "Year Regular Pay"},
        {55, "Year Net Pay"}}},
      {2, 14, {{1, "Record No."}, {4, "Reference"}, {5, "Regular Pay"}, {14, "Net Pay"}}},
  };
  for (const Header& h : headers) {
    SCOPED_TRACE("sheet " + std::to_string(h.sheet));
    const std::string& xml = w.xml(h.sheet);
    EXPECT_NE(xml.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                       "state=\"frozen\"/>"),
              std::string::npos);
    EXPECT_EQ(xml.find("<f>"), std::string::npos);
    EXPECT_EQ(xml.find("<f "), std::string::npos);
    for (int c = 1; c <= h.columns; ++c) {
      const Cell cell = w.cell(h.sheet, column(c) + "1");
      EXPECT_EQ(cell.type, "s") << column(c);
      EXPECT_TRUE(cell.bold) << column(c);
    }
    EXPECT_EQ(w.cell(h.sheet, column(h.columns + 1) + "1").type, "missing");
    for (const auto& [c, name] : h.names) EXPECT_EQ(w.cell(h.sheet, column(c) + "1").value, name);
  }

  // Texts are shared strings as they are, without the CSV's apostrophe.
  struct Text {
    int sheet;
    const char* ref;
    std::string text;
  };
  const Text texts[] = {
      {1, "A2", "001"},
      {1, "B2", "123-45-6789"},
      {1, "C2", "SMITH, JOHN"},
      {1, "A3", "002"},
      {1, "C3", "\xC3\x89MILE ZOLA"},
      {1, "D3", "=HYPERLINK(\"x\")"},
      {1, "E3", "+1+1"},
      {1, "B4", "-2+3"},
      {1, "C4", "=1+2"},
      {1, "D4", "@A1"},
      {2, "B2", "001"},
      {2, "C2", "1"},
      {2, "D2", "=A1*2"},
      {2, "D3", "+X"},
      {2, "D4", "-Y"},
      {2, "B5", "003"},
      {2, "D5", "@Z"},
  };
  for (const Text& t : texts) {
    const Cell cell = w.cell(t.sheet, t.ref);
    EXPECT_EQ(cell.type, "s") << t.ref;
    EXPECT_EQ(cell.value, t.text) << t.ref;
    EXPECT_FALSE(cell.bold) << t.ref;
  }
  // Amounts are numbers rounded as the CSV rounds them, shown with two decimals; a
  // transaction's number is a plain number.
  struct Number {
    int sheet;
    const char* ref;
    const char* value;
    const char* format;
  };
  const Number numbers[] = {
      {1, "F2", "1234.13", "0.00"},   // Q1 regular pay, half away from zero
      {1, "G2", "2.68", "0.00"},      // held as just below 2.675
      {1, "H2", "-12.35", "0.00"},    // FICA
      {1, "I2", "0", "0.00"},         // federal withholding
      {1, "P2", "10.5", "0.00"},      // Q2 regular pay
      {1, "AT2", "1244.63", "0.00"},  // the year's regular pay
      {1, "F3", "1", "0.00"},        {1, "BC4", "0", "0.00"},  // the year's net pay
      {2, "A2", "1", "General"},     {2, "E2", "500.13", "0.00"},
      {2, "A3", "3", "General"},    // transaction 2 is posted
      {2, "N3", "-12.35", "0.00"},  // net pay
      {2, "A5", "5", "General"},
  };
  for (const Number& n : numbers) {
    const Cell cell = w.cell(n.sheet, n.ref);
    EXPECT_EQ(cell.type, "") << n.ref;
    EXPECT_EQ(cell.value, n.value) << n.ref;
    EXPECT_EQ(cell.format, n.format) << n.ref;
  }
  EXPECT_EQ(w.cell(1, "A5").type, "missing");
  EXPECT_EQ(w.cell(2, "A6").type, "missing");
}

// A transaction file that holds no open transaction, or none at all: the header alone.
TEST(XlsxExport, NoOpenTransactionsGiveTheHeaderAlone) {
  struct Case {
    const char* name;
    bool file;
  };
  for (const Case& c : {Case{"only a posted one", true}, Case{"no transaction file", false}}) {
    SCOPED_TRACE(c.name);
    testing::PayrollRig rig(nullptr);
    rig.employee("001", "SMITH", {wages(1)});
    close_master_files(rig.t.s);
    if (c.file) testing::write_transactions(rig.t.s, {transaction("0011", wages(1), "A", "X")});
    rig.t.s.pager.detach_drive();
    ASSERT_EQ(std::filesystem::exists(rig.t.dir.path() + "/QUILLRTN.TRN"), c.file);
    testing::TempDir out;
    const ToolRun run = run_tool("--xlsx out.xlsx " + rig.t.dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Workbook w("out.xlsx");
    EXPECT_EQ(w.cell(2, "A1").value, "Record No.");
    for (const auto& [ref, cell] : w.cells(2)) {
      EXPECT_EQ(ref.back(), '1') << ref;  // row 1 alone (14 columns: A1 to N1)
    }
    EXPECT_EQ(w.cells(2).size(), 14u);
    EXPECT_NE(w.xml(2).find("state=\"frozen\""), std::string::npos);
    EXPECT_EQ(w.cell(1, "A2").value, "001");
  }
}

// An earlier workbook of the export, of other data, is replaced without --force; one
// whose first part differs (as a spreadsheet program's save does) is not.
TEST_F(XlsxExportTest, AnEarlierWorkbookIsReplacedAndAChangedOneIsNot) {
  const std::string empty_drive = out_dir_.path() + "/empty";
  ASSERT_TRUE(std::filesystem::create_directory(empty_drive));
  ASSERT_EQ(run_tool("--xlsx " + xlsx_ + " " + empty_drive).status, 0);
  const std::string earlier = read_file_bytes(xlsx_);
  const ToolRun replaced = run_tool("--xlsx " + xlsx_ + " " + data_);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  const std::string now = read_file_bytes(xlsx_);
  EXPECT_NE(now, earlier);
  EXPECT_EQ(Workbook(xlsx_).cell(1, "A2").value, "001");

  std::string changed = now;
  changed[14] = static_cast<char>(changed[14] ^ 1);  // the first part's checksum
  write_file_bytes(xlsx_, changed);
  const ToolRun refused = run_tool("--xlsx " + xlsx_ + " " + data_);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quillary-export: " + xlsx_ +
                             ": already there and not a workbook of quillary-export; remove it "
                             "or give --force to replace it\n");
  EXPECT_EQ(read_file_bytes(xlsx_), changed);
  EXPECT_FALSE(std::filesystem::exists(xlsx_ + ".new"));
  EXPECT_EQ(run_tool("--force --xlsx " + xlsx_ + " " + data_).status, 0);
  const std::string now_copy = out_dir_.path() + "/now.xlsx";
  write_file_bytes(now_copy, now);
  EXPECT_EQ(parts_but_the_time(xlsx_), parts_but_the_time(now_copy));
  EXPECT_NE(parts_but_the_time(xlsx_), "");
}

// The library's writing fails (the file size limit stops its writes: EFBIG): status 1,
// the library's failure in the message, the earlier workbook or no file, and no folder.
TEST_F(XlsxExportTest, AFailedWriteLeavesNoPartialWorkbook) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier workbook" : "a new workbook");
    std::filesystem::remove(xlsx_);
    std::string before;
    if (earlier) {
      ASSERT_EQ(run_tool("--xlsx " + xlsx_ + " " + data_).status, 0);
      before = read_file_bytes(xlsx_);
    }
    const ToolRun run = run_tool("--xlsx " + xlsx_ + " " + data_, "ulimit -f 4; trap '' XFSZ; ");
    EXPECT_EQ(run.status, 1);
    // The library says more before it on standard error; the tool's message comes last.
    ASSERT_FALSE(run.err.empty());
    const size_t last_line = run.err.rfind('\n', run.err.size() - 2) + 1;
    EXPECT_EQ(run.err.substr(last_line).rfind(
                  "quillary-export: cannot write " + xlsx_ + ": libxlsxwriter: ", 0),
              0u)
        << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(std::filesystem::exists(xlsx_), earlier);
    if (earlier) {
      EXPECT_EQ(read_file_bytes(xlsx_), before);
    }
    EXPECT_FALSE(std::filesystem::exists(xlsx_ + ".new"));
  }
}

// As many employees as the numbers 001 to 999 give, each with a year's amounts.
TEST(XlsxExport, AFullDriveOfEmployees) {
  testing::PayrollRig rig(nullptr);
  char number[4];
  for (int i = 1; i <= 999; ++i) {
    std::snprintf(number, sizeof number, "%03d", i);
    rig.employee(number, "EMPLOYEE " + std::string(number),
                 {wages(i), wages(i), wages(i), wages(i + 0.25)});
  }
  close_master_files(rig.t.s);
  rig.t.s.pager.detach_drive();
  testing::TempDir out;
  const ToolRun run = run_tool("--xlsx out.xlsx " + rig.t.dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const Workbook w("out.xlsx");
  EXPECT_EQ(w.cells(1).size(), 1000u * 55);
  struct Row {
    int row;
    const char* number;
    const char* year_regular_pay;
  };
  for (const Row& r :
       {Row{2, "001", "4.25"}, Row{500, "499", "1996.25"}, Row{1000, "999", "3996.25"}}) {
    const std::string row = std::to_string(r.row);
    EXPECT_EQ(w.cell(1, "A" + row).type, "s");
    EXPECT_EQ(w.cell(1, "A" + row).value, r.number);
    EXPECT_EQ(w.cell(1, "AT" + row).value, r.year_regular_pay);
  }
  EXPECT_EQ(w.xml(1).find("<f>"), std::string::npos);
}

// A full drive: the employees' sheet a header row and 6399 rows, the transactions'
// sheet a header row and 32766.
TEST(XlsxExport, AFullDriveGivesARowForEachEmployeeAndEachTransaction) {
  testing::TempDir data;
  testing::copy_full_drive(data.path());
  testing::TempDir out;
  const ToolRun run = run_tool("--xlsx out.xlsx " + data.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = [](const std::string& xml) {
    size_t n = 0;
    for (size_t at = xml.find("<row "); at != std::string::npos; at = xml.find("<row ", at + 1)) {
      ++n;
    }
    return n;
  };
  const std::string employees = part("out.xlsx", "xl/worksheets/sheet1.xml");
  const std::string transactions = part("out.xlsx", "xl/worksheets/sheet2.xml");
  EXPECT_EQ(rows(employees), 1u + 6399);
  EXPECT_EQ(rows(transactions), 1u + 32766);
  EXPECT_NE(employees.find("<row r=\"6400\""), std::string::npos);
  EXPECT_NE(transactions.find("<row r=\"32767\""), std::string::npos);
}

}  // namespace
}  // namespace quillary
