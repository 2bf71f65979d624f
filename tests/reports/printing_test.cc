// Print templates, the width rule, page completion, printer failures and the two
// printer traps.
#include "reports/printing.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::TestRig;

struct TemplateCase {
  const char* tmpl;
  PrintValue value;
  const char* expected;
};

TEST(PrintTemplate, OneValueInOneField) {
  const TemplateCase cases[] = {
      {"###,###.##", 0.0, "      0.00"},
      {"###,###.##", 1234.125, "  1,234.13"},
      {"###,###.##", -5.0, "     -5.00"},
      {"###,###.##", -99999.99, "-99,999.99"},
      {"###,###.##", 999999.99, "999,999.99"},
      {"###,###.##", 0.005, "      0.01"},
      {"###,###.##", 0.004, "      0.00"},
      // The carry of the rounding runs across the point.
      {"###,###.##", 9.995, "     10.00"},
      {"###,###.##", 99999.995, "100,000.00"},
      // Overflow: "%", the plain 16-digit text and a blank, whatever the field width.
      {"###,###.##", -100000.0, "%-100000 "},
      {"###,###.##", 1234567.8, "%1234567.8 "},
      {"###,###.##", 999999.995, "%999999.995 "},
      {"###,###.##", 1e15, "%1000000000000000 "},
      {"######.##", 1234.5, "  1234.50"},
      {"######.##", -0.5, "    -0.50"},
      // A negative value that rounds to zero keeps its sign.
      {"######.##", -0.004, "    -0.00"},
      {"######.##", 123456.78, "123456.78"},
      {"######.##", 1234567.0, "%1234567 "},
      {"#####", 12.0, "   12"},
      {"#####", 0.0, "    0"},
      // Halves go away from zero, not to the even neighbour.
      {"#####", 2.5, "    3"},
      {"#####", -2.5, "   -3"},
      {"#####", 99999.0, "99999"},
      {"#####", 100000.0, "%100000 "},
      {"#,###,###.##", 2.675, "        2.68"},
      {"#,###,###.##", 1234567.5, "1,234,567.50"},
      {"#,###,###.##", 9999999.99, "9,999,999.99"},
      {"#,###,###.##", 10000000.0, "%10000000 "},
      // The place of the comma does not matter, only that there is one.
      {"#,#####.##", 123456.0, "123,456.00"},
      {"\\ \\", std::string_view("AB"), "AB "},
      {"\\ \\", std::string_view("ABCDE"), "ABC"},
      {"\\\\", std::string_view("4 "), "4 "},
      {"\\\\", std::string_view(""), "  "},
      {"\\    \\", std::string_view("PAY01"), "PAY01 "},
      // Literal text around the field goes out with it.
      {"        TOTAL EMPLOYEES #####", 1.0, "        TOTAL EMPLOYEES     1"},
      {"(###.##)", 1.5, "(  1.50)"},
      {"x. ##", 7.0, "x.  7"},
  };
  for (const TemplateCase& c : cases) {
    const std::string value = std::holds_alternative<double>(c.value)
                                  ? std::to_string(std::get<double>(c.value))
                                  : std::string(std::get<std::string_view>(c.value));
    EXPECT_EQ(format_using(c.tmpl, {c.value}), c.expected)
        << "template \"" << c.tmpl << "\" value " << value;
  }
}

TEST(PrintTemplate, SeveralFieldsShiftAfterOverflow) {
  // The overflowing field is one character longer than its field and moves the rest of
  // the line one place to the right.
  EXPECT_EQ(format_using("#####  \\ \\    \\\\  ###,###.## ###,###.##",
                         {7.0, std::string("007"), std::string("2"), 1234567.8, -5.0}),
            "    7  007    2   %1234567.8       -5.00");
  EXPECT_EQ(
      format_using(" \\ \\    \\                  \\", {std::string("012"), std::string("JONES")}),
      " 012    JONES               ");
}

// A line is made in one piece when each of its values fits its field the plain way, and
// item by item otherwise; both must give the same text, whichever field is the odd one.
TEST(PrintTemplate, LinesOfSeveralFieldsWhateverTheirValues) {
  // Fewer values than fields: the line stops after the literal that follows the last.
  EXPECT_EQ(format_using("## ## ##", {1.0, 2.0}), " 1  2 ");
  // More: the template is used again from its start, its tail before the first field.
  EXPECT_EQ(format_using("(##) [##]", {1.0, 2.0, 3.0}), "( 1) [ 2]( 3) [");
  // A number in a text field shows its number text, a text in a numeric field its number.
  EXPECT_EQ(format_using("\\  \\-###", {12.5, std::string_view("7")}), " 12.-  7");
  // A value within rounding distance of a half needs its decimal digits, in the first or
  // the last field.
  EXPECT_EQ(format_using("##.## ##.##", {2.675, 1.5}), " 2.68  1.50");
  EXPECT_EQ(format_using("##.## ##.##", {1.5, 2.675}), " 1.50  2.68");
  // An empty text leaves its field blank, a long one is cut to it.
  EXPECT_EQ(format_using("\\ \\|##|\\ \\", {std::string_view("ABCDEF"), 5.0, std::string_view("")}),
            "ABC| 5|   ");
  EXPECT_EQ(format_using("\\ \\|##|\\ \\", {std::string_view(""), 5.0, std::string_view("ABCDEF")}),
            "   | 5|ABC");
  // The overflow of the last field, after fields that fit.
  EXPECT_EQ(format_using("## ##", {1.0, 100.0}), " 1 %100 ");
}

std::string crlf(const std::string& text) {
  return text + "\r\n";
}

TEST(PrintWidthRule, ItemThatWouldPassColumn80StartsANewLine) {
  TestRig rig;
  print_text(rig.s.print, std::string(46, 'a'));
  print_text(rig.s.print, std::string(72, '='));
  print_line_end(rig.s.print);
  EXPECT_EQ(rig.printer.text(), crlf(std::string(46, 'a')) + crlf(std::string(72, '=')));
  EXPECT_EQ(rig.s.print.printer_column, 0);
}

TEST(PrintWidthRule, LineEndAtColumn80) {
  TestRig rig;
  print_text(rig.s.print, std::string(80, 'b'));
  EXPECT_EQ(rig.s.print.printer_column, 0);
  print_text(rig.s.print, "c");
  print_line_end(rig.s.print);
  EXPECT_EQ(rig.printer.text(), crlf(std::string(80, 'b')) + crlf("c"));
}

TEST(PrintWidthRule, ItemLongerThan80IsNotPrecededByALineEnd) {
  TestRig rig;
  print_text(rig.s.print, "12345");
  print_text(rig.s.print, std::string(90, 'd'));
  EXPECT_EQ(rig.printer.text(), crlf("12345" + std::string(75, 'd')) + std::string(15, 'd'));
  EXPECT_EQ(rig.s.print.printer_column, 15);
}

// The column counts the bytes the printer took before a failing one; the failure is
// left behind by the run's trap and the next text goes by that column.
TEST(PrintWidthRule, ColumnAfterAFailingByteCountsTheBytesTaken) {
  struct Case {
    const char* name;
    long fail_at;
    int column;  // after the failure
  };
  // "12345" then 90 "d": bytes 1-80 on the first line, CR LF as 81-82, then "d"s.
  const Case cases[] = {
      {"FirstByte", 1, 0},    {"InsideTheFirstLine", 40, 39}, {"LastOfTheLine", 80, 79},
      {"TheLineEnd", 81, 80}, {"InsideTheSecondLine", 90, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    rig.printer.fail_at(c.fail_at, error_code::kOutOfPaper);
    try {
      print_text(rig.s.print, "12345");
      print_text(rig.s.print, std::string(90, 'd'));
      ADD_FAILURE() << "no printer fault";
    } catch (const PrinterFault& fault) {
      EXPECT_EQ(fault.code, error_code::kOutOfPaper);
    }
    EXPECT_EQ(rig.s.print.printer_column, c.column);
    EXPECT_EQ(rig.printer.sent, c.fail_at);
    EXPECT_EQ(rig.printer.bytes.size(), static_cast<size_t>(c.fail_at - 1));
  }
}

// Lines that the printer takes into its buffer in place are the bytes, column and
// failures of the same lines sent with put(): with each byte of the script failing in
// turn, and with none.
TEST(PrintWidthRule, LinesWrittenInPlaceGoOutAsTheirPutsWould) {
  const auto script = [](ReportPrinter& p) {
    print_report_line(p, "HEADING");
    print_report_line_using(p, " ###,###.## \\  \\", {1234.5, std::string_view("AB")});
    print_text(p, "xyz");  // the next lines start after column 0
    print_report_line_using(p, "ab###", {1.0});
    print_report_line(p, std::string(76, 'r'));  // to column 79 after "xyz"
    print_report_line(p, std::string(79, 's'));
    print_report_line(p, std::string(80, 't'));
    print_report_line_using(p, "###.##", {0.125});  // a near half: the long way
    print_report_line_using(p, "##", {std::string_view("x")});
    print_report_line_using(p, std::string(70, '-') + "######.##", {-12.5});
    print_text(p, "q");  // the same line now reaches column 80
    print_report_line_using(p, std::string(70, '-') + "######.##", {-12.5});
    print_line_end(p);
    print_text(p, "y");
    print_empty_lines(p, 2);
    print_text(p, "z");
    print_empty_lines(p, kPageLength + 1);       // more than a page: in two pieces
    print_report_line_using(p, "#,###", {1e9});  // overflow
  };
  TestRig all;
  script(all.s.print);
  const long total = all.printer.sent;
  for (long fail_at = 0; fail_at <= total; ++fail_at) {
    SCOPED_TRACE(fail_at);
    TestRig in_place;
    TestRig by_put;
    by_put.printer.without_room();
    int codes[2] = {0, 0};
    TestRig* rigs[2] = {&in_place, &by_put};
    for (int i = 0; i < 2; ++i) {
      if (fail_at > 0) rigs[i]->printer.fail_at(fail_at, error_code::kOutOfPaper);
      try {
        script(rigs[i]->s.print);
      } catch (const PrinterFault& fault) {
        codes[i] = fault.code;
      }
    }
    EXPECT_EQ(codes[0], fail_at > 0 ? error_code::kOutOfPaper : 0);
    EXPECT_EQ(codes[0], codes[1]);
    EXPECT_EQ(in_place.printer.text(), by_put.printer.text());
    EXPECT_EQ(in_place.printer.sent, by_put.printer.sent);
    EXPECT_EQ(in_place.s.print.printer_column, by_put.s.print.printer_column);
  }
  EXPECT_TRUE(all.printer.text().starts_with("HEADING\r\n   1,234.50 AB  \r\nxyzab  1\r\n"));
}

// A template line goes out with its line end, and empty lines go out together: a
// failure among them leaves the column as the bytes taken one by one would.
TEST(PrintWidthRule, ColumnAfterAFailureInALineEndOrAmongEmptyLines) {
  struct Case {
    const char* name;
    long fail_at;
    int column;  // after the failure
  };
  // "xyz", the line "ab  1" CR LF (bytes 4-10), "q", two empty lines (bytes 12-15).
  const Case cases[] = {
      {"InTheText", 2, 1},          {"InTheLine", 6, 5},          {"TheLinesCR", 9, 8},
      {"TheLinesLF", 10, 8},        {"FirstEmptyLineCR", 12, 1},  {"FirstEmptyLineLF", 13, 1},
      {"SecondEmptyLineCR", 14, 0}, {"SecondEmptyLineLF", 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    rig.printer.fail_at(c.fail_at, error_code::kOutOfPaper);
    try {
      print_text(rig.s.print, "xyz");
      print_report_line_using(rig.s.print, "ab###", {1.0});
      print_text(rig.s.print, "q");
      print_empty_lines(rig.s.print, 2);
      ADD_FAILURE() << "no printer fault";
    } catch (const PrinterFault& fault) {
      EXPECT_EQ(fault.code, error_code::kOutOfPaper);
    }
    EXPECT_EQ(rig.s.print.printer_column, c.column);
    EXPECT_EQ(rig.printer.text(), std::string("xyzab  1\r\nq\r\n\r\n").substr(0, c.fail_at - 1));
  }
}

TEST(PrintWidthRule, TemplateItemIsTheFieldWithItsLiteralText) {
  TestRig rig;
  print_text(rig.s.print, std::string(75, ' '));
  // "ab" + "    1" + "cd" is one item of 9 characters: it does not fit behind column 75.
  print_using(rig.s.print, "ab#####cd", {1.0});
  print_line_end(rig.s.print);
  // Each field is an item of its own: the first fits, the second moves to a new line.
  print_text(rig.s.print, std::string(72, ' '));
  print_using(rig.s.print, " #### ####", {1.0, 2.0});
  print_line_end(rig.s.print);
  EXPECT_EQ(rig.printer.text(), crlf(std::string(75, ' ')) + crlf("ab    1cd") +
                                    crlf(std::string(72, ' ') + "    1") + crlf("    2"));
}

TEST(FinishPage, CompletesThePageWithLineEnds) {
  const struct {
    int lines_on_page;
    size_t line_ends;
  } cases[] = {{60, 6}, {0, 66}, {65, 1}, {66, 0}, {70, 0}};
  for (const auto& c : cases) {
    TestRig rig;
    rig.s.print.lines_on_page = c.lines_on_page;
    finish_page(rig.s.print);
    std::string expected;
    for (size_t i = 0; i < c.line_ends; ++i) expected += "\r\n";
    EXPECT_EQ(rig.printer.text(), expected) << "lines_on_page " << c.lines_on_page;
    EXPECT_EQ(rig.s.print.lines_on_page, c.lines_on_page);
  }
}

TEST(ReportDate, IsTheClockDate) {
  TestRig rig;
  EXPECT_EQ(report_date(rig.s.clock), "12-22-2026");
}

TEST(PrinterFailure, ThrowsWithTheStatusAndStopsSending) {
  for (int code : {27, 57, 24}) {
    TestRig rig;
    rig.printer.fail_at(3, code);
    try {
      print_text(rig.s.print, "ABCDE");
      FAIL() << "no fault for code " << code;
    } catch (const PrinterFault& fault) {
      EXPECT_EQ(fault.code, code);
    }
    EXPECT_EQ(rig.printer.text(), "AB");
  }
}

TEST(PrinterFailure, DuringALineEnd) {
  TestRig rig;
  rig.printer.fail_at(2, 27);
  print_text(rig.s.print, "A");
  EXPECT_THROW(print_line_end(rig.s.print), PrinterFault);
}

TEST(PrinterTrapA, OutOfPaperShowsRows13And14AndReturnsToTheMenu) {
  TestRig rig;
  rig.s.trans_file_name = "T.TRN";
  open_trans_file(rig.s);
  rig.keys.key("x");
  EXPECT_THROW(printer_fault_in_transaction_run(rig.s.con, rig.s.store, PrinterFault{27}),
               BackToMenu);
  EXPECT_EQ(rig.text_at(13, 24, 23), "PRINTER ERROR DETECTED!");
  EXPECT_EQ(rig.text_at(14, 24, 26), "Press any key to continue.");
  EXPECT_EQ(rig.con.attr_at(13, 24), 0x04);
  EXPECT_EQ(rig.con.attr_at(14, 24), 0x04);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(rig.keys.beep_count(), 0);
  EXPECT_FALSE(rig.s.trans_file.is_open());
}

TEST(PrinterTrapB, OutOfPaperBeepsShowsRows21And22AndReturnsToTheMenu) {
  TestRig rig;
  rig.keys.key("x");
  EXPECT_THROW(printer_fault_in_master_run(rig.s.con, rig.s.store, PrinterFault{27}), BackToMenu);
  EXPECT_EQ(rig.text_at(21, 25, 23), "PRINTER ERROR DETECTED!");
  EXPECT_EQ(rig.text_at(22, 25, 26), "Press any key to continue.");
  EXPECT_EQ(rig.con.attr_at(21, 25), 0x04);
  EXPECT_EQ(rig.con.attr_at(22, 25), 0x04);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(rig.keys.beep_count(), 1);
}

// The main loop turns the fault into the fatal-error stop (printer_trap_test.cc): the
// trap leaves the screen and the files to it.
TEST(PrinterTraps, OtherErrorsGoOnAsTheFault) {
  for (int code : {57, 24}) {
    for (bool trap_a : {true, false}) {
      TestRig rig;
      rig.s.trans_file_name = "T.TRN";
      open_trans_file(rig.s);
      open_employees(rig.s, rig.s.store);
      try {
        if (trap_a) {
          printer_fault_in_transaction_run(rig.s.con, rig.s.store, PrinterFault{code});
        } else {
          printer_fault_in_master_run(rig.s.con, rig.s.store, PrinterFault{code});
        }
        FAIL() << "trap returned";
      } catch (const PrinterFault& fault) {
        EXPECT_EQ(fault.code, code);
      }
      const std::string trap = trap_a ? " transaction run's trap" : " master run's trap";
      EXPECT_EQ(rig.screen(), std::string(25, '\n')) << "code " << code << trap;
      EXPECT_EQ(rig.keys.beep_count(), 0) << "code " << code << trap;
      EXPECT_TRUE(rig.s.index_file.is_open()) << "code " << code << trap;
      EXPECT_TRUE(rig.s.trans_file.is_open()) << "code " << code << trap;
      EXPECT_TRUE(rig.s.master_file.is_open()) << "code " << code << trap;
      close_all_files(rig.s);
    }
  }
}

}  // namespace
}  // namespace quillary
