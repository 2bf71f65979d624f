// quillary-stubs, run as the built program: the statements read back from its PDF
// (poppler's pdftotext and pdfinfo) with their year to date added by hand, three to a
// page and never split, the cut lines between them, the code page 437 letters and their
// substitutes, the social security number nowhere but its last four digits (in the text
// and in the PDF's bytes, its streams inflated), nothing to print, damaged files, the
// outputs it never writes, and the arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "data/history.h"
#include "data/pager.h"
#include "platform/keys.h"
#include "platform/version.h"
#include "reports/posting.h"
#include "testing/full_files.h"
#include "testing/payroll_rig.h"
#include "testing/pdf_text.h"
#include "testing/test_rig.h"
#include "testing/tool_run.h"

namespace quillary {
namespace {

using testing::normalized;
using testing::page_count;
using testing::pdf_text;
using testing::read_file_bytes;
using testing::ToolRun;
using testing::transaction;
using testing::wages;
using testing::write_file_bytes;

// Runs quillary-stubs with the arguments in the current directory.
ToolRun run_tool(const std::string& arguments) {
  return testing::run_tool(QUILLARY_STUBS_TOOL, arguments);
}

// The PDF's bytes with every stream inflated in place (what a reader of the file sees).
std::string inflated(const std::string& pdf) {
  write_file_bytes("inflate.py",
                   "import re, sys, zlib\n"
                   "data = open(sys.argv[1], 'rb').read()\n"
                   "out = sys.stdout.buffer\n"
                   "at = 0\n"
                   "for m in re.finditer(rb'stream\\r?\\n(.*?)endstream', data, re.S):\n"
                   "    out.write(data[at:m.start(1)])\n"
                   "    try:\n"
                   "        out.write(zlib.decompressobj().decompress(m.group(1)))\n"
                   "    except zlib.error:\n"
                   "        out.write(m.group(1))\n"
                   "    at = m.end(1)\n"
                   "out.write(data[at:])\n");
  return testing::output_of("python3 inflate.py " + pdf);
}

// How many times text occurs in s.
size_t occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

// A pay of regular pay alone, net as much.
Amounts paid(double regular) {
  Amounts a = wages(regular);
  a.net_pay = regular;
  return a;
}

// A payroll like the one of the statements' unit test: employee 001 with two open
// transactions, 002 with a code page 437 letter and one the font does not have in its
// name, a posted transaction between them.
class StubsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Amounts q1 = wages(1000);
    q1.fica = 62;
    q1.net_pay = 938;
    Amounts q2 = paid(500.5);
    rig_.employee("001", "SMITH, JOHN", {q1, q2, Amounts{}, Amounts{}}, "123-45-6789");
    // 90h is É, E0h is alpha, which the font has not: shown as "?".
    rig_.employee("002", "\x90LISE \xE0", {wages(100), wages(100), wages(100), wages(100)},
                  "987-65-4321", "4 OAK AVE", "SHELBYVILLE IL");
    close_master_files(rig_.t.s);
    write_employer_data(rig_.t.s);  // the rig's, ACME TOOL CO
    rig_.t.s.pager.detach_drive();
    dir_ = rig_.t.dir.path();
  }

  // Replaces the transaction file with these transactions.
  void transactions(const std::vector<TransactionRecord>& list) {
    std::filesystem::remove(dir_ + "/QUILLRTN.TRN");
    testing::write_transactions(rig_.t.s, list);
    rig_.t.s.pager.detach_drive();
  }

  // n open transactions of employee 001.
  void open_transactions(int n) {
    transactions(std::vector<TransactionRecord>(static_cast<size_t>(n),
                                                transaction("0011", wages(1), "PAY")));
  }

  testing::PayrollRig rig_{nullptr};
  std::string dir_;
};

TEST_F(StubsToolTest, EachStatementsTextWithTheYearToDate) {
  Amounts second = wages(250.25);
  second.fica = 19.14;
  second.net_pay = 231.11;
  transactions({transaction("0011", paid(200), "WEEK 1"), transaction("0021", paid(300), "WEEK 1"),
                transaction("0011", paid(999), "OLD", "X"), transaction("0012", second, "WEEK 2")});
  const ToolRun r = run_tool(dir_ + " stubs.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(page_count("stubs.pdf"), 1);

  // The statement's lines with their blanks made one, written from the layout. 001's
  // quarters hold 1000 + 500.50 regular pay, 62 FICA and 938 + 500.50 net: its year to
  // date after transaction 1 (200, net 200) is 1700.50 regular and 1638.50 net; after
  // transaction 4 (250.25, FICA 19.14, net 231.11) 1950.75 regular pay, 81.14 FICA and
  // 1869.61 net. 002's four quarters of 100 (net 0) and its 300 make 700, net 300.
  const auto statement = [](const std::vector<std::string>& top,
                            const std::vector<std::string>& amounts) {
    std::vector<std::string> lines = top;
    lines.push_back("THIS PAY YEAR TO DATE");
    const char* labels[] = {"Regular pay ............", "Premium pay ............",
                            "FICA ...................", "Federal withholding ....",
                            "State withholding ......", "Local withholding ......",
                            "Deduction 1 ............", "Deduction 2 ............",
                            "Deduction 3 ............", "NET PAY ................"};
    for (size_t i = 0; i < amounts.size(); ++i) lines.push_back(labels[i] + (" " + amounts[i]));
    return lines;
  };
  const std::string zeros = "0.00 0.00";
  std::vector<std::string> expected = statement(
      {"EARNINGS STATEMENT Transaction No. 1", "ACME TOOL CO Quarter 1",
       "1 MAIN ST Reference WEEK 1", "SPRINGFIELD IL 62701",
       "Employee No. 001 SMITH, JOHN SSN XXX-XX-6789", "12 ELM ST", "SPRINGFIELD IL 62702"},
      {"200.00 1700.50", zeros, "0.00 62.00", zeros, zeros, zeros, zeros, zeros, zeros,
       "200.00 1638.50"});
  testing::append(
      expected,
      statement({"EARNINGS STATEMENT Transaction No. 2", "ACME TOOL CO Quarter 1",
                 "1 MAIN ST Reference WEEK 1", "SPRINGFIELD IL 62701",
                 "Employee No. 002 \u00C9LISE ? SSN XXX-XX-4321", "4 OAK AVE", "SHELBYVILLE IL"},
                {"300.00 700.00", zeros, zeros, zeros, zeros, zeros, zeros, zeros, zeros,
                 "300.00 300.00"}));
  testing::append(expected,
                  statement({"EARNINGS STATEMENT Transaction No. 4", "ACME TOOL CO Quarter 2",
                             "1 MAIN ST Reference WEEK 2", "SPRINGFIELD IL 62701",
                             "Employee No. 001 SMITH, JOHN SSN XXX-XX-6789", "12 ELM ST",
                             "SPRINGFIELD IL 62702"},
                            {"250.25 1950.75", zeros, "19.14 81.14", zeros, zeros, zeros, zeros,
                             zeros, zeros, "231.11 1869.61"}));
  const std::vector<std::string> shown = normalized(pdf_text("stubs.pdf"));
  ASSERT_EQ(shown.size(), expected.size()) << ::testing::PrintToString(shown);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "line " << i;

  // Of the social security numbers only the last four digits, in the text and anywhere
  // in the file's bytes, its streams inflated or not.
  const std::string bytes = read_file_bytes("stubs.pdf");
  const std::string inflated_bytes = inflated("stubs.pdf");
  ASSERT_NE(inflated_bytes.find("XXX-XX-6789"), std::string::npos)
      << "the page's text was not inflated";
  for (const std::string* pdf : {&bytes, &inflated_bytes}) {
    for (const char* part :
         {"123-45", "12345", "45-6789", "456789", "987-65", "98765", "65-4321", "654321"}) {
      EXPECT_EQ(pdf->find(part), std::string::npos) << part;
    }
  }
}

// The statements of an earlier posting, from the pay history: its date of report, and
// the year to date the quarter records held right after it.
TEST_F(StubsToolTest, StatementsOfAPostingFromThePayHistory) {
  transactions(
      {transaction("0011", paid(200), "WEEK 1"), transaction("0021", paid(300), "WEEK 1")});
  rig_.t.keys.type("06-30-2026");
  rig_.t.keys.key(keys::kEnter);
  post_transactions(rig_.t.s.store, rig_.t.s.print, rig_.t.s);
  rig_.t.s.pager.detach_drive();
  uint64_t posting = 0;
  HistoryReader reader(rig_.t.posix, dir_ + "/QUILLR.LOG");
  ASSERT_EQ(reader.open(), 0);
  HistoryEntry e;
  while (reader.next(&e)) {
    if (e.kind == static_cast<int>(HistoryKind::kPosting)) posting = e.sequence;
  }
  ASSERT_NE(posting, 0u);

  const ToolRun r = run_tool("--posted " + std::to_string(posting) + " " + dir_ + " stubs.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(page_count("stubs.pdf"), 1);
  const std::vector<std::string> text = normalized(pdf_text("stubs.pdf"));
  // 001's quarters: 1000 + 500.50 regular pay, 938 + 500.50 net, and the posted 200.
  for (const char* line :
       {"EARNINGS STATEMENT Transaction No. 1", "1 MAIN ST Reference WEEK 1",
        "SPRINGFIELD IL 62701 Report date 06-30-2026", "Regular pay ............ 200.00 1700.50",
        "NET PAY ................ 200.00 1638.50", "EARNINGS STATEMENT Transaction No. 2",
        "Regular pay ............ 300.00 700.00"}) {
    EXPECT_NE(std::find(text.begin(), text.end(), line), text.end()) << line;
  }

  const ToolRun other = run_tool("--posted 1 " + dir_ + " stubs.pdf");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err.rfind("quillary-stubs: entry 1 of the pay history is not a posting", 0), 0u)
      << other.err;
}

// Three statements to a page, a statement never split: each page holds whole
// statements (their first and last lines), with a cut line under each but the page's
// last band: 22 and 44 lines down, 528 and 264 pt from the page's bottom.
TEST_F(StubsToolTest, ThreeToAPageWithCutLinesBetween) {
  struct Case {
    int statements;
    std::vector<int> per_page;
    std::vector<std::vector<std::string>> cuts_per_page;  // the cut lines' heights
  };
  const Case cases[] = {
      {1, {1}, {{"528"}}},
      {3, {3}, {{"528", "264"}}},
      {4, {3, 1}, {{"528", "264"}, {"528"}}},
  };
  const std::regex cut("\\n18 (\\d+) m\\n594 \\1 l\\nS");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.statements) + " statements");
    open_transactions(c.statements);
    const ToolRun r = run_tool(dir_ + " stubs.pdf");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(page_count("stubs.pdf"), static_cast<int>(c.per_page.size()));
    for (size_t p = 0; p < c.per_page.size(); ++p) {
      const std::string text = pdf_text("stubs.pdf", static_cast<int>(p + 1));
      EXPECT_EQ(occurrences(text, "EARNINGS STATEMENT"), static_cast<size_t>(c.per_page[p]));
      EXPECT_EQ(occurrences(text, "NET PAY"), static_cast<size_t>(c.per_page[p]));
    }
    // The pages' content streams in their order, each with its cut lines.
    const std::string streams = inflated("stubs.pdf");
    std::vector<std::vector<std::string>> cuts;
    size_t at = 0;
    for (size_t begin = streams.find("BT\n"); begin != std::string::npos;
         begin = streams.find("BT\n", at)) {
      at = streams.find("endstream", begin);
      const std::string page = streams.substr(begin, at - begin);
      std::vector<std::string> heights;
      for (auto it = std::sregex_iterator(page.begin(), page.end(), cut);
           it != std::sregex_iterator(); ++it) {
        heights.push_back((*it)[1]);
      }
      cuts.push_back(heights);
    }
    EXPECT_EQ(cuts, c.cuts_per_page);
  }
}

// Nothing to print is no PDF: status 1, the reason, and an earlier PDF left as it was.
TEST_F(StubsToolTest, NoOpenTransactionWritesNoPdf) {
  write_file_bytes("stubs.pdf", "%PDF-EARLIER");
  const std::string nothing = ": there is no earnings statement to print\n";
  struct Case {
    const char* name;
    std::vector<TransactionRecord> transactions;
    std::string err;
  };
  const Case cases[] = {
      {"an empty transaction file",
       {},
       "quillary-stubs: " + dir_ + ": no open transaction" + nothing},
      {"every transaction posted",
       {transaction("0011", wages(1), "A", "X"), transaction("0021", wages(1), "B", "X")},
       "quillary-stubs: " + dir_ + ": no open transaction" + nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transactions(c.transactions);
    const ToolRun r = run_tool(dir_ + " stubs.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  std::filesystem::remove(dir_ + "/QUILLRTN.TRN");
  const ToolRun r = run_tool(dir_ + " stubs.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillary-stubs: " + dir_ + ": no transaction file" + nothing);
  EXPECT_EQ(read_file_bytes("stubs.pdf"), "%PDF-EARLIER");
  EXPECT_FALSE(std::filesystem::exists("stubs.pdf.new"));
}

// Whatever bytes a damaged file holds, the tool ends with a message or statements,
// never a crash or a hang: each file in turn replaced by bytes at random, of lengths
// around its records'.
TEST_F(StubsToolTest, DamagedFilesEndInAMessageNeverACrash) {
  open_transactions(4);
  std::mt19937 random(20270103);
  const char* files[] = {"QUILLR.DAT", "QUILLRX.IDX", "QUILLRTN.TRN", "QUILLNAM.DTA"};
  for (const char* name : files) {
    const std::string path = dir_ + "/" + name;
    const std::string saved = read_file_bytes(path);
    for (size_t length :
         {size_t{1}, size_t{93}, saved.size() / 2, saved.size(), saved.size() + 7}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(length) + " bytes");
      std::string bytes(length, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      write_file_bytes(path, bytes);
      const ToolRun r = run_tool(dir_ + " stubs.pdf");
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
      if (r.status == 1) {
        EXPECT_EQ(r.err.rfind("quillary-stubs: ", 0), 0u) << r.err;
      }
    }
    write_file_bytes(path, saved);
  }
  const ToolRun r = run_tool(dir_ + " stubs.pdf");
  EXPECT_EQ(r.status, 0) << r.err;

  // The reason, for a damage the program itself stops at.
  const std::string trn = dir_ + "/QUILLRTN.TRN";
  const std::string saved = read_file_bytes(trn);
  write_file_bytes(trn, saved.substr(0, saved.size() - 20));
  const ToolRun cut = run_tool(dir_ + " stubs.pdf");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "quillary-stubs: " + trn + ": record 5: cut short by the end of the file\n");
}

// The PDF never lands on one of the program's files, whether it is there or not, nor on
// another name of one; an existing file that is not a PDF only with --force; while the
// program holds the drive nothing is read.
TEST_F(StubsToolTest, OutputRulesAndTheProgramInTheWay) {
  open_transactions(1);
  write_file_bytes("notes.txt", "NOTES");
  const std::string master = read_file_bytes(dir_ + "/QUILLR.DAT");
  ASSERT_EQ(::link((dir_ + "/QUILLR.DAT").c_str(), "copy.pdf"), 0);
  const std::string kName = ": the name of one of the program's files; choose another name\n";
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {dir_ + " " + dir_ + "/QUILLR.DAT", 1, "quillary-stubs: " + dir_ + "/QUILLR.DAT" + kName},
      {"--force " + dir_ + " quillrtn.trn", 1, "quillary-stubs: quillrtn.trn" + kName},
      {"--force " + dir_ + " copy.pdf", 1,
       "quillary-stubs: copy.pdf: the same file as " + dir_ +
           "/QUILLR.DAT, which the tool reads; choose another name\n"},
      {dir_ + " notes.txt", 1,
       "quillary-stubs: notes.txt: already there and not a PDF; remove it or give --force to "
       "replace it\n"},
      {"--force " + dir_ + " notes.txt", 0, ""},
      {dir_ + " notes.txt", 0, ""},  // now a PDF of the tool's
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err, c.err) << c.arguments;
  }
  EXPECT_EQ(read_file_bytes(dir_ + "/QUILLR.DAT"), master);
  EXPECT_FALSE(std::filesystem::exists("quillrtn.trn"));
  EXPECT_EQ(page_count("notes.txt"), 1);

  Pager program(rig_.t.posix);
  ASSERT_EQ(program.attach_drive(dir_ + "/QUILLR.LCK", dir_ + "/QUILLR.WAL"), 0);
  const ToolRun r = run_tool(dir_ + " busy.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillary-stubs: " + dir_ +
                       ": the payroll files are in use by the program; print the statements "
                       "after it has ended\n");
  EXPECT_FALSE(std::filesystem::exists("busy.pdf"));
}

TEST_F(StubsToolTest, HelpVersionAndWrongArguments) {
  ToolRun r = run_tool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: quillary-stubs [--force] [--posted N] DIRECTORY OUT.pdf\n", 0), 0u)
      << r.out;
  EXPECT_EQ(r.err, "");
  r = run_tool("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("quillary-stubs ") + kVersion + "\n");

  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"", "give the directory and OUT.pdf"},
      {dir_, "give the directory and OUT.pdf"},
      {dir_ + " a.pdf b.pdf", "give the directory and OUT.pdf"},
      {"--colour " + dir_ + " a.pdf", "unknown option --colour"},
      {"'' a.pdf", "an empty file name"},
      {"--posted", "--posted takes the number of an entry of the pay history, once"},
      {"--posted 0 " + dir_ + " a.pdf",
       "--posted takes the number of an entry of the pay history, once"},
      {"--posted 1x " + dir_ + " a.pdf",
       "--posted takes the number of an entry of the pay history, once"},
      {"--posted -1 " + dir_ + " a.pdf",
       "--posted takes the number of an entry of the pay history, once"},
      {"--posted 1234567890123456 " + dir_ + " a.pdf",
       "--posted takes the number of an entry of the pay history, once"},
      {"--posted 1 --posted 2 " + dir_ + " a.pdf",
       "--posted takes the number of an entry of the pay history, once"},
  };
  for (const Case& c : cases) {
    testing::expect_usage_error(run_tool(c.arguments), "quillary-stubs", c.message, c.arguments);
  }
  EXPECT_FALSE(std::filesystem::exists("a.pdf"));
}

// The full master file with 300 open transactions: transaction t (regular and net pay
// t) for employee 64 x (t % 100) in quarter t % 4 + 1, so a hundred employees have
// three statements each. 300 statements are 100 pages. Employee 448 ("0CG") has
// transactions 7, 107 and 207; its quarters hold 100 x q + 448 % 50, 1192 in all: its
// year to date is 1199, then 1306, then 1513.
TEST(StubsTool, TheFullMasterFileWithOpenTransactionsSpreadOverIt) {
  testing::TestRig rig;
  testing::copy_full_drive(rig.dir.path());
  std::filesystem::remove("QUILLRTN.TRN");
  std::vector<TransactionRecord> list;
  for (int t = 1; t <= 300; ++t) {
    const std::string key = testing::employee_number(64 * (t % 100)) + std::to_string(t % 4 + 1);
    list.push_back(transaction(key, paid(t), "PAY " + std::to_string(t)));
  }
  testing::write_transactions(rig.s, list);
  rig.s.pager.detach_drive();

  const ToolRun r = run_tool(rig.dir.path() + " stubs.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(page_count("stubs.pdf"), 100);
  const std::vector<std::string> text = normalized(pdf_text("stubs.pdf"));
  size_t statements = 0;
  std::vector<std::string> of_0cg;  // the regular pay and net pay lines of 0CG's statements
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i].rfind("EARNINGS STATEMENT", 0) == 0) ++statements;
    if (text[i].rfind("Employee No. 0CG ", 0) != 0) continue;
    for (size_t j = i; j < text.size() && text[j].rfind("EARNINGS STATEMENT", 0) != 0; ++j) {
      if (text[j].rfind("Regular pay", 0) == 0 || text[j].rfind("NET PAY", 0) == 0) {
        of_0cg.push_back(text[j]);
      }
    }
  }
  EXPECT_EQ(statements, 300u);
  const std::vector<std::string> expected = {
      "Regular pay ............ 7.00 1199.00",   "NET PAY ................ 7.00 1199.00",
      "Regular pay ............ 107.00 1306.00", "NET PAY ................ 107.00 1306.00",
      "Regular pay ............ 207.00 1513.00", "NET PAY ................ 207.00 1513.00"};
  EXPECT_EQ(of_0cg, expected);
}

}  // namespace
}  // namespace quillary
