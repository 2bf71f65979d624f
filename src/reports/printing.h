// Printing conventions shared by every printed run: the report printer (the printer with
// its column and page state) and the width rule, print templates, pages of 66 lines
// completed with line ends, the report date and the two printer traps.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/printer.h"

namespace quillary {

class Console;
class PayrollStore;

// The printer of the printed runs with its page state.
struct ReportPrinter {
  explicit ReportPrinter(Printer& device) : printer(device) {}

  Printer& printer;
  int printer_column = 0;  // characters sent since the last line end
  int lines_on_page = 0;   // lines used on the current page
};

inline constexpr int kPageLength = 66;
inline constexpr int kPrinterWidth = 80;
inline const std::string kWideRule(72, '=');
inline const std::string kNarrowRule(68, '=');

// A value for a template field: a number (amounts, counts) or a text. The text is only
// looked at during the call it is passed to.
using PrintValue = std::variant<double, std::string_view>;

struct ParsedTemplate;

// A print template parsed once, for the lines a run prints over and over: the functions
// that take one do what they do with the template's text, without looking it up.
class PrintTemplate {
 public:
  explicit PrintTemplate(std::string_view text);
  ~PrintTemplate();
  PrintTemplate(const PrintTemplate&) = delete;
  PrintTemplate& operator=(const PrintTemplate&) = delete;

  const ParsedTemplate& parsed() const { return *parsed_; }

 private:
  std::unique_ptr<const ParsedTemplate> parsed_;
};

// Sends text without a line end, subject to the width rule. A printer failure throws
// PrinterFault with its code.
void print_text(ReportPrinter& p, std::string_view text);
// Sends CR LF; printer_column becomes 0.
void print_line_end(ReportPrinter& p);
// Formats the values with the template and sends the result like print_text (each
// value's field with the literal text that goes out with it is one item for the width
// rule).
void print_using(ReportPrinter& p, std::string_view tmpl, std::initializer_list<PrintValue> values);
void print_using(ReportPrinter& p, const PrintTemplate& tmpl,
                 std::initializer_list<PrintValue> values);
// The text print_using would send, without the width rule (screen counters use it).
std::string format_using(std::string_view tmpl, std::initializer_list<PrintValue> values);
std::string format_using(const PrintTemplate& tmpl, std::initializer_list<PrintValue> values);
// The text of x in a numeric field of `decimals` places without grouping ("######.##"
// for 2) that is wide enough for it, without the blanks before it: the rounding of the
// printed runs, for output that is not printed. 1234.125 with 2 gives "1234.13", 2.675
// gives "2.68", -0.001 gives "-0.00", 0 gives "0.00".
std::string decimal_text(double x, int decimals);
// Whole report lines: a text followed by CR LF; a template line followed by CR LF; n empty
// lines.
void print_report_line(ReportPrinter& p, std::string_view text);
void print_report_line_using(ReportPrinter& p, std::string_view tmpl,
                             std::initializer_list<PrintValue> values);
void print_report_line_using(ReportPrinter& p, const PrintTemplate& tmpl,
                             std::initializer_list<PrintValue> values);
void print_empty_lines(ReportPrinter& p, int n);
// The end of the run's printing: what the printer still holds goes out and the printer
// is let go (see Printer::end_of_run). A failure throws PrinterFault, as that of a byte
// does, so that the run's trap handles it.
void end_print_run(ReportPrinter& p);
// Lets go of the printer on a way out of a run that is already being abandoned (a
// printer fault, a file error): a failure is not reported over the first one.
void abandon_print_run(ReportPrinter& p) noexcept;
// Sends 66 - lines_on_page line ends (none at 66 or more); lines_on_page is unchanged.
void finish_page(ReportPrinter& p);
// The report date, MM-DD-YYYY.
std::string report_date(const Clock& clock);

// The printer traps of the runs over the transaction file (the register) and over the
// master files (the listing, the quarterly and W-2 runs): call from the handler of a
// PrinterFault. Out of paper closes the run's files, shows the trap's screen, waits for
// a key and throws BackToMenu. Every other code is thrown on as the
// PrinterFault, with the screen and the files as they are: the main loop ends the
// program with it through the fatal-error stop.
[[noreturn]] void printer_fault_in_transaction_run(Console& con, PayrollStore& store,
                                                   const PrinterFault& fault);
[[noreturn]] void printer_fault_in_master_run(Console& con, PayrollStore& store,
                                              const PrinterFault& fault);

}  // namespace quillary
