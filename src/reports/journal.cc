/*
 * Lays out the payroll journal page by page on a ReportPrinter. A run calls start_journal once,
 * then for each transaction journal_employee_line followed by either journal_amount_lines or
 * journal_not_posted, and finish_journal last. All of them share p.lines_on_page, which is kept by
 * hand: the printing calls do not change it, and finish_page fills up the page from it, so each
 * added or removed line must be matched in the count. A PrinterFault is not caught here and passes
 * to the caller.
 */
#include "reports/journal.h"

#include <string_view>

#include "reports/printing.h"

namespace quillary {

namespace {

const PrintTemplate kTitle{
    " \\                       \\        PAYROLL JOURNAL          \\           \\"};
constexpr const char* kHeading1 =
    " EMP#   EMPLOYEE     REGULAR    PREMIUM       FICA    FED. WH   STATE WH";
constexpr const char* kHeading2 =
    "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY";
const PrintTemplate kEmployeeLine{" \\ \\    \\                  \\"};
// Each amount has room up to 999,999.99, or -99,999.99 with its sign. A larger one prints in the
// wider "%" form and pushes the rest of the line to the right.
const PrintTemplate kAmountLine1{
    "        \\    \\    ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};
const PrintTemplate kAmountLine2{
    "                  ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};
constexpr const char* kSummaryTitle = "                           PAYROLL JOURNAL SUMMARY";
constexpr const char* kSummaryRule =
    "                                                       ============";

// These three must equal the line ends that their headings or the summary send; the first page has
// 3 lines, rule, title, blank, two headings, rule, blank: 10.
constexpr int kFirstHeadingLines = 10;
constexpr int kContinuationLines = 8;
constexpr int kSummaryLines = 22;
// After a transaction, a new page starts once more lines than this are used.
constexpr int kLastLineOfEntries = 61;

// A summary line: a template with one amount.
void summary_line(ReportPrinter& p, std::string_view tmpl, double value) {
  print_report_line_using(p, tmpl, {value});
}

void continuation_heading(ReportPrinter& p) {
  for (int i = 0; i < 3; ++i) print_line_end(p);
  print_report_line(p, kWideRule);
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_report_line(p, kWideRule);
  print_line_end(p);
  // Set, not added to, because finish_page leaves the old page's count in place.
  p.lines_on_page = kContinuationLines;
}

// Runs only after a transaction's last line, so its three lines stay on one page. From 10 heading
// lines, 17 posted transactions give 61 and stay; the 18th gives 64 and turns the page.
void page_test(ReportPrinter& p) {
  if (p.lines_on_page > kLastLineOfEntries) {
    finish_page(p);
    continuation_heading(p);
  }
}

}  // namespace

void start_journal(ReportPrinter& p, const std::string& employer_name,
                   const std::string& date_of_report) {
  print_report_line(p, "   ");
  print_line_end(p);
  print_line_end(p);
  print_report_line(p, kWideRule);
  print_report_line_using(p, kTitle, {employer_name, date_of_report});
  print_line_end(p);
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_report_line(p, kWideRule);
  print_line_end(p);
  p.lines_on_page = kFirstHeadingLines;
}

void journal_employee_line(ReportPrinter& p, std::string_view employee_number,
                           std::string_view employee_name) {
  print_report_line_using(p, kEmployeeLine, {employee_number, employee_name});
  // No page test yet: the amount lines must follow on the same page.
  p.lines_on_page += 1;
}

void journal_amount_lines(ReportPrinter& p, const std::string& reference, const Amounts& a) {
  print_report_line_using(
      p, kAmountLine1, {reference, a.regular_pay, a.premium_pay, a.fica, a.federal_wh, a.state_wh});
  print_report_line_using(p, kAmountLine2,
                          {a.local_wh, a.deduction_1, a.deduction_2, a.deduction_3, a.net_pay});
  p.lines_on_page += 2;
  page_test(p);
}

void journal_not_posted(ReportPrinter& p) {
  page_test(p);
}

void finish_journal(ReportPrinter& p, const Amounts& t) {
  // Must come first, while lines_on_page still counts the last journal page.
  finish_page(p);
  for (int i = 0; i < 3; ++i) print_line_end(p);
  print_report_line(p, kWideRule);
  print_report_line(p, kSummaryTitle);
  print_report_line(p, kWideRule);
  print_line_end(p);
  summary_line(p, "     Regular Pay                #,###,###.##", t.regular_pay);
  summary_line(p, "     Premium Pay                #,###,###.##", t.premium_pay);
  summary_line(p, "       TOTAL GROSS PAY                                 #,###,###.##",
               t.premium_pay + t.regular_pay);
  print_line_end(p);
  summary_line(p, "     Federal FICA               #,###,###.##", t.fica);
  summary_line(p, "     Federal Withholding        #,###,###.##", t.federal_wh);
  summary_line(p, "     State Withholding          #,###,###.##", t.state_wh);
  summary_line(p, "     Local Withholding          #,###,###.##", t.local_wh);
  summary_line(p, "     Deduction No 1             #,###,###.##", t.deduction_1);
  summary_line(p, "     Deduction No 2             #,###,###.##", t.deduction_2);
  summary_line(p, "     Deduction No 3             #,###,###.##", t.deduction_3);
  const double deductions = t.federal_wh + t.fica + t.state_wh + t.local_wh + t.deduction_1 +
                            t.deduction_2 + t.deduction_3;
  summary_line(p, "       TOTAL DEDUCTIONS                                #,###,###.##",
               deductions);
  print_report_line(p, kSummaryRule);
  print_line_end(p);
  // Printed from the totals as passed in, not worked out from the gross and deductions above.
  summary_line(p, "       TOTAL NET PAY                                   #,###,###.##", t.net_pay);
  p.lines_on_page = kSummaryLines;
  finish_page(p);
}

}  // namespace quillary
