// quillary-pdf, run as the built program: the pages and the text read back from its PDF
// (poppler's pdfinfo and pdftotext) for a register, a W-2 forms run and the test forms,
// where each character lands (offsets, line ends, form feeds, overprinting), the code
// page 437 characters and their substitutes, the refused inputs (empty, nothing
// printed, a pipe), the outputs it never writes, the spool kept out of a run that
// prints, and the arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/version.h"
#include "reports/printing.h"
#include "reports/quarterly_forms.h"
#include "reports/transaction_register.h"
#include "reports/w2_forms.h"
#include "testing/payroll_rig.h"
#include "testing/pdf_text.h"
#include "testing/tool_run.h"

namespace quillary {
namespace {

using testing::normalized;
using testing::page_count;
using testing::pdf_text;
using testing::TempDir;
using testing::TestRig;
using testing::ToolRun;

// Runs quillary-pdf with the arguments in the current directory.
ToolRun run_tool(const std::string& arguments) {
  return testing::run_tool(QUILLARY_PDF_TOOL, arguments);
}

void write_printer_file(const std::string& bytes) {
  testing::write_file_bytes("LPT1.PRN", bytes);
}

// A word of pdftotext -bbox with the page, column and line its left top corner is at:
// where each character lands, which the normalized text of pdftotext -layout does not
// show (it starts its lines at the leftmost text of the page).
struct Word {
  int page;
  int column;
  int line;
  std::string text;
  bool operator==(const Word&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Word& w) {
  return os << "{" << w.page << ", " << w.column << ", " << w.line << ", \"" << w.text << "\"}";
}

// Courier 12 pt glyph boxes start 1.452 pt below the top of their 12-pt line band.
constexpr double kGlyphTop = 1.452;

std::vector<Word> words_of(const std::string& pdf) {
  const std::string html = testing::output_of("pdftotext -bbox " + pdf + " - 2>/dev/null");
  std::vector<Word> words;
  int page = 0;
  const std::regex item("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      ++page;
      continue;
    }
    const double x = std::stod(m[1]);
    const double y = std::stod(m[2]);
    words.push_back({page, static_cast<int>(std::lround((x - 18) / 7.2)),
                     static_cast<int>(std::lround((y - kGlyphTop) / 12)), m[3]});
  }
  return words;
}

TEST(PdfTool, TransactionRegisterPagesAndText) {
  TestRig rig;
  std::vector<TransactionRecord> list;
  Amounts a;
  a.regular_pay = 1234.5;
  a.fica = 94.44;
  a.net_pay = 1140.06;
  for (int i = 0; i < 19; ++i) list.push_back(testing::transaction("1002", a, "WEEK"));
  testing::write_transactions(rig.s, list);
  print_transaction_register(rig.s.store, rig.s.print, rig.s);
  const std::string bytes = rig.printer.text();
  write_printer_file(bytes);

  const ToolRun r = run_tool("LPT1.PRN register.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Eighteen transactions fill the first page; the last goes on a continuation page.
  EXPECT_EQ(page_count("register.pdf"), 2);
  EXPECT_EQ(normalized(pdf_text("register.pdf")), normalized(bytes));
}

TEST(PdfTool, W2FormsRunPagesAndText) {
  testing::PayrollRig rig(print_w2_forms);
  for (const char* number : {"001", "002", "003", "004"}) {
    Amounts q = testing::wages(9000, 250);
    q.fica = 700;
    q.federal_wh = 1100;
    q.state_wh = 210;
    q.local_wh = 45;
    rig.employee(number, std::string("EMPLOYEE ") + number, {q, q, q, q});
  }
  const std::string bytes = rig.run("\r");
  ASSERT_EQ(testing::lines_of(bytes).size(), 5u * 22 - 1);
  write_printer_file(bytes);

  const ToolRun r = run_tool("LPT1.PRN w2.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  // Five 22-line forms (the totals form one line shorter) on 66-line pages.
  EXPECT_EQ(page_count("w2.pdf"), 2);
  EXPECT_EQ(normalized(pdf_text("w2.pdf")), normalized(bytes));
}

// A printer file with nothing to print, or none to read, gives no PDF: empty, only
// carriage returns and form feeds (no line, no page), missing, a directory, or a pipe
// (refused at once, never waited on).
TEST(PdfTool, APrinterFileWithNothingToPrintIsRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("PIPE.PRN", 0600), 0);
  ASSERT_EQ(::mkdir("DIR.PRN", 0700), 0);
  const std::string kNoLine =
      " holds no printed line, only carriage returns or form feeds: nothing was printed\n";
  struct Case {
    std::string in;
    std::string bytes;  // written to LPT1.PRN
    std::string err;
  };
  const Case cases[] = {
      {"LPT1.PRN", "", "quillary-pdf: LPT1.PRN is empty: nothing was printed\n"},
      {"LPT1.PRN", "\f", "quillary-pdf: LPT1.PRN" + kNoLine},
      {"LPT1.PRN", "\r\r\r", "quillary-pdf: LPT1.PRN" + kNoLine},
      {"LPT1.PRN", "\f\r\f\f\r", "quillary-pdf: LPT1.PRN" + kNoLine},
      {"NONE.PRN", "", "quillary-pdf: cannot read NONE.PRN: No such file or directory\n"},
      {"DIR.PRN", "", "quillary-pdf: cannot read DIR.PRN: Is a directory\n"},
      {"PIPE.PRN", "", "quillary-pdf: cannot read PIPE.PRN: not a regular file\n"},
  };
  for (const Case& c : cases) {
    write_printer_file(c.bytes);
    const ToolRun r = run_tool(c.in + " out.pdf");
    EXPECT_EQ(r.status, 1) << c.in << " " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists("out.pdf"));
  }

  write_printer_file("X\r\n");
  const ToolRun r = run_tool("LPT1.PRN NODIR/out.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillary-pdf: cannot write NODIR/out.pdf: No such file or directory\n");
}

// The PDF never lands on one of the program's files, whether it is there or not (the
// arguments swapped included), nor on the printer file it is made from; an existing
// file that is not a PDF only with --force; a PDF of an earlier run is replaced; a
// temporary file in the way is named and left alone.
TEST(PdfTool, OutputNeverOverwritesTheProgramsFilesOrTheInput) {
  TempDir dir;
  write_printer_file("X\r\n");
  testing::write_file_bytes("QUILLR.DAT", "MASTER");
  testing::write_file_bytes("notes.txt", "NOTES");
  ASSERT_EQ(::link("LPT1.PRN", "hard.pdf"), 0);
  ASSERT_EQ(::mkdir("B", 0700), 0);
  const std::string kName = ": the name of one of the program's files; choose another name\n";
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"LPT1.PRN QUILLR.DAT", 1, "quillary-pdf: QUILLR.DAT" + kName},
      {"--force LPT1.PRN QUILLR.DAT", 1, "quillary-pdf: QUILLR.DAT" + kName},
      {"LPT1.PRN out.pdf", 0, ""},
      {"out.pdf LPT1.PRN", 1, "quillary-pdf: LPT1.PRN" + kName},
      {"--align w2 B/quillnam.dta", 1, "quillary-pdf: B/quillnam.dta" + kName},
      {"--align w2 QUILLR.JNL", 1, "quillary-pdf: QUILLR.JNL" + kName},
      {"--force LPT1.PRN hard.pdf", 1,
       "quillary-pdf: hard.pdf: the same file as LPT1.PRN, which the tool reads; choose another "
       "name\n"},
      {"LPT1.PRN notes.txt", 1,
       "quillary-pdf: notes.txt: already there and not a PDF; remove it or give --force to "
       "replace it\n"},
      {"--align quarterly out.pdf", 0, ""},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err, c.err) << c.arguments;
  }
  EXPECT_EQ(testing::read_file_bytes("LPT1.PRN"), "X\r\n");
  EXPECT_EQ(testing::read_file_bytes("QUILLR.DAT"), "MASTER");
  EXPECT_EQ(testing::read_file_bytes("notes.txt"), "NOTES");
  EXPECT_FALSE(std::filesystem::exists("B/quillnam.dta"));
  EXPECT_FALSE(std::filesystem::exists("QUILLR.JNL"));
  EXPECT_EQ(page_count("out.pdf"), 1);

  ToolRun r = run_tool("--force LPT1.PRN notes.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(page_count("notes.txt"), 1);

  testing::write_file_bytes("out.pdf.new", "%PDF-HALF");
  r = run_tool("LPT1.PRN out.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillary-pdf: out.pdf.new: already there (left by a run that did not finish, or "
            "another run's); remove it, then try again\n");
  EXPECT_EQ(testing::read_file_bytes("out.pdf.new"), "%PDF-HALF");
  EXPECT_EQ(page_count("out.pdf"), 1);
}

// Whatever bytes a damaged printer file holds, they are laid out: every byte value, and a
// line far wider than the page.
TEST(PdfTool, AnyBytesAreLaidOut) {
  TempDir dir;
  std::string bytes;
  for (int round = 0; round < 20; ++round) {
    for (int code = 0; code < 256; ++code) bytes += static_cast<char>(code);
  }
  bytes += std::string(5000, 'A');
  write_printer_file(bytes);
  const ToolRun r = run_tool("LPT1.PRN out.pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(page_count("out.pdf"), 1);
}

std::string lines(int n, const std::string& text = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += text + "\r\n";
  return out;
}

// Where the characters land: line ends, form feeds, overprinting, the offset and what it
// pushes off the page.
TEST(PdfTool, CharactersLandOnTheirColumnsLinesAndPages) {
  // Page 1: ABCDEFGH on line 2, WXYZ in columns 77-80 of line 66; page 2: PAGE2 on top.
  const std::string two_pages =
      lines(1) + lines(1, "ABCDEFGH") + lines(63) + std::string(76, ' ') + "WXYZ\r\n" + "PAGE2\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    std::string offset;
    int pages;
    std::vector<Word> words;
  };
  const std::vector<Case> cases = {
      {"no offset",
       two_pages,
       "",
       2,
       {{1, 0, 1, "ABCDEFGH"}, {1, 76, 65, "WXYZ"}, {2, 0, 0, "PAGE2"}}},
      {"right and down: the last line falls off",
       two_pages,
       "2,1",
       2,
       {{1, 2, 2, "ABCDEFGH"}, {2, 2, 1, "PAGE2"}}},
      {"right: columns past 80 fall off",
       two_pages,
       "3,0",
       2,
       {{1, 3, 1, "ABCDEFGH"}, {1, 79, 65, "W"}, {2, 3, 0, "PAGE2"}}},
      {"left and up", two_pages, "-3,-1", 2, {{1, 0, 0, "DEFGH"}, {1, 73, 64, "WXYZ"}}},
      {"up: the top line falls off", two_pages, "0,-2", 2, {{1, 76, 63, "WXYZ"}}},
      {"66 lines are one page", lines(65) + "LAST\r\n", "", 1, {{1, 0, 65, "LAST"}}},
      {"the 67th line starts a page", lines(66) + "NEXT\r\n", "", 2, {{2, 0, 0, "NEXT"}}},
      {"line feed alone keeps the column", "AB\nCD\r\n", "", 1, {{1, 0, 0, "AB"}, {1, 2, 1, "CD"}}},
      {"carriage return overprints; blanks erase nothing",
       "ABC\rX\r   \r\n",
       "",
       1,
       {{1, 0, 0, "XBC"}}},
      {"form feed starts a page", "A\r\n\fB\r\n", "", 2, {{1, 0, 0, "A"}, {2, 0, 0, "B"}}},
      {"form feeds on an empty page add none", "\fA\f\fB", "", 2, {{1, 0, 0, "A"}, {2, 0, 0, "B"}}},
      {"a page of line ends alone counts", lines(66) + lines(1), "", 2, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_printer_file(c.bytes);
    const std::string offset = c.offset.empty() ? "" : "--offset " + c.offset + " ";
    const ToolRun r = run_tool(offset + "LPT1.PRN out.pdf");
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(page_count("out.pdf"), c.pages) << c.name;
    EXPECT_EQ(words_of("out.pdf"), c.words) << c.name;
  }
}

TEST(PdfTool, CodePage437CharactersAndSubstitutes) {
  struct Case {
    uint8_t code;
    std::string shown;  // UTF-8
  };
  const Case cases[] = {
      {'A', "A"},       {'~', "~"},       {0x80, "\u00C7"},  // Ç
      {0x82, "\u00E9"}, {0x94, "\u00F6"}, {0x9C, "\u00A3"},  // é ö £
      {0x9F, "\u0192"}, {0xA4, "\u00F1"}, {0xA8, "\u00BF"},  // ƒ ñ ¿
      {0xAB, "\u00BD"}, {0xE1, "\u00DF"}, {0xF1, "\u00B1"},  // ½ ß ±
      {0xF8, "\u00B0"}, {0xFD, "\u00B2"}, {0x07, "\u2022"},  // ° ² •
      {0x14, "\u00B6"}, {0x15, "\u00A7"},                    // ¶ §
      {0xC4, "-"},      {0xCD, "-"},      {0xB3, "|"},       // ─ ═ │
      {0xBA, "|"},      {0xDA, "+"},      {0xBC, "+"},       // ║ ┌ ╝
      {0xC5, "+"},      {0xCE, "+"},      {0xB4, "+"},       // ┼ ╬ ┤
      {0xB0, "?"},      {0xDB, "?"},      {0xE0, "?"},       // ░ █ α
      {0xE3, "?"},      {0x9E, "?"},      {0x7F, "?"},       // π ₧ ⌂
      {0x01, "?"},      {0xFE, "?"},      {0xF9, "?"},       // ☺ ■ ∙
      {0x00, "[ ]"},    {0xFF, "[ ]"},                       // blanks
  };
  std::string bytes;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    bytes += "[";
    bytes += static_cast<char>(c.code);
    bytes += "]\r\n";
    expected.push_back(c.shown.size() > 1 && c.shown[0] == '[' ? c.shown : "[" + c.shown + "]");
  }
  TempDir dir;
  write_printer_file(bytes);
  const ToolRun r = run_tool("LPT1.PRN out.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> shown = normalized(pdf_text("out.pdf"));
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i], expected[i]) << "code " << static_cast<int>(cases[i].code);
  }
}

std::string test_form(void (*print)(ReportPrinter&)) {
  CapturePrinter printer;
  ReportPrinter p(printer);
  print(p);
  return printer.text();
}

TEST(PdfTool, AlignmentFormsAsPdf) {
  TempDir dir;
  struct Case {
    std::string form;
    void (*print)(ReportPrinter&);
  };
  for (const Case& c :
       {Case{"quarterly", print_quarterly_test_form}, Case{"w2", print_w2_test_form}}) {
    const ToolRun r = run_tool("--align " + c.form + " form.pdf");
    ASSERT_EQ(r.status, 0) << c.form << ": " << r.err;
    EXPECT_EQ(page_count("form.pdf"), 1) << c.form;
    EXPECT_EQ(normalized(pdf_text("form.pdf")), normalized(test_form(c.print))) << c.form;
  }
  EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));

  // The W-2 form's employee number (columns 11-13 of line 3) moved by the offset.
  const ToolRun r = run_tool("--offset 10,5 --align w2 form.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Word> words = words_of("form.pdf");
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], (Word{1, 20, 7, "XXX"}));
}

TEST(PdfTool, AlignmentFormIntoThePrinterFile) {
  TempDir dir;
  write_printer_file("EARLIER\r\n");
  ToolRun r = run_tool("--align quarterly --spool");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_tool("--spool --align w2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file_bytes("LPT1.PRN"),
            "EARLIER\r\n" + test_form(print_quarterly_test_form) + test_form(print_w2_test_form));

  // A run that prints holds the printer file's lock (here the test's own): the spool is
  // refused and the run's pages keep their bytes; once it has ended the form goes in.
  const std::string printed = testing::read_file_bytes("LPT1.PRN");
  const int holder = ::open("LPT1.PRN", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  r = run_tool("--align w2 --spool");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillary-pdf: the printer file LPT1.PRN: a run of the program is printing; spool "
            "the test form after it has ended\n");
  EXPECT_EQ(testing::read_file_bytes("LPT1.PRN"), printed);
  ::close(holder);
  r = run_tool("--align w2 --spool");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file_bytes("LPT1.PRN"), printed + test_form(print_w2_test_form));

  // A printer file on a full disk is out of paper.
  std::filesystem::remove("LPT1.PRN");
  std::filesystem::create_symlink("/dev/full", "LPT1.PRN");
  r = run_tool("--align w2 --spool");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillary-pdf: the printer file LPT1.PRN: out of paper (the disk is full)\n");
}

TEST(PdfTool, HelpVersionAndWrongArguments) {
  TempDir dir;
  write_printer_file("X\r\n");
  ToolRun r = run_tool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out.rfind("usage: quillary-pdf [--offset COLS,LINES] [--force] PRINTER-FILE OUT.pdf\n", 0),
      0u);
  EXPECT_EQ(r.err, "");
  r = run_tool("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("quillary-pdf ") + kVersion + "\n");
  EXPECT_EQ(r.err, "");

  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"", "wrong number of files"},
      {"LPT1.PRN", "wrong number of files"},
      {"LPT1.PRN a.pdf b.pdf", "wrong number of files"},
      {"--offset 3 LPT1.PRN a.pdf",
       "--offset takes COLS,LINES, two whole numbers from -999 to 999"},
      {"--offset 1,x LPT1.PRN a.pdf",
       "--offset takes COLS,LINES, two whole numbers from -999 to 999"},
      {"--offset 1000,0 LPT1.PRN a.pdf",
       "--offset takes COLS,LINES, two whole numbers from -999 to 999"},
      {"--align letter a.pdf", "--align takes quarterly or w2, not letter"},
      {"--spool", "--spool goes with --align alone"},
      {"--align w2 --spool a.pdf", "--spool goes with --align alone"},
      {"--force --align w2 --spool", "--spool goes with --align alone"},
      {"--offset 1,1 --align w2 --spool", "--spool goes with --align alone"},
      {"--align w2", "wrong number of files"},
      {"--colour LPT1.PRN a.pdf", "unknown option --colour"},
  };
  for (const Case& c : cases) {
    testing::expect_usage_error(run_tool(c.arguments), "quillary-pdf", c.message, c.arguments);
  }
  EXPECT_FALSE(std::filesystem::exists("a.pdf"));
  EXPECT_EQ(testing::read_file_bytes("LPT1.PRN"), "X\r\n");
}

}  // namespace
}  // namespace quillary
