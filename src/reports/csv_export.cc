// The CSV export of the employees and of the open transactions, and the quillary-export
// command around it and the workbook.
#include "reports/csv_export.h"

#include <optional>

#include "platform/command_line.h"
#include "platform/cp437.h"
#include "reports/printing.h"
#include "reports/staged_output.h"
#include "reports/tool_output.h"

namespace quillary {

namespace {

// The command runs in a fixed order: standard options, argument parsing, the check of the output
// file, and then either the workbook path or the CSV path. Both paths read the payroll tables
// before they write, so a failed read leaves the output untouched. A CSV is built whole in one
// string, record by record, through the small add functions below. The header rows serve twice: as
// the first record of a CSV, and as the beginning by which an earlier export is recognised.
constexpr int kDecimals = 2;

// Each field brings its own leading comma, so a record's builder passes first = true for its
// opening field and for no other.
void add_text(std::string& out, std::string_view text, bool first = false) {
  if (!first) out += ',';
  out += csv_text_field(text);
}

// The number goes in unquoted and unchecked, so callers may pass only text without commas, quotes
// or line ends.
void add_number(std::string& out, std::string_view number, bool first = false) {
  if (!first) out += ',';
  out += number;
}

void end_record(std::string& out) {
  out += "\r\n";
}

// Every amount is preceded by a comma, so amounts can't open a record.
void add_amounts(std::string& out, const Amounts& amounts) {
  for (double x : amounts.values()) add_number(out, decimal_text(x, kDecimals));
}

std::string header_row(const std::vector<std::string>& names) {
  std::string out;
  // out.empty() holds for the first name alone: even an empty name adds its two quotes.
  for (const std::string& name : names) add_text(out, name, out.empty());
  end_record(out);
  return out;
}

constexpr std::string_view kUsage =
    "usage: quillary-export [-o FILE [--force]] [--transactions] DIRECTORY\n"
    "       quillary-export --xlsx FILE [--force] DIRECTORY\n"
    "Writes the employees of the payroll files in DIRECTORY (or with --transactions the\n"
    "open transactions) as CSV in UTF-8 to standard output, or to FILE. With --xlsx it\n"
    "writes both into the workbook FILE: a sheet of the employees and one of the open\n"
    "transactions, texts as text cells and amounts as numbers. FILE is never one of the\n"
    "payroll files, and an existing FILE is replaced only when it is an earlier export of\n"
    "the same kind, or with --force.\n";

// An empty output means standard output throughout, and workbook has a meaning only when output is
// set.
struct ExportOptions {
  std::string dir;
  std::string output;     // -o FILE or --xlsx FILE; empty for standard output
  bool workbook = false;  // --xlsx
  bool force = false;
  ExportKind kind = ExportKind::kEmployees;
};

// The options after --help and --version; on a wrong argument the usage error's status.
std::optional<int> parse_options(int argc, const char* const* argv, ExportOptions& o,
                                 std::ostream& err) {
  auto wrong = [&](const std::string& message) {
    return usage_error("quillary-export", message, kUsage, err);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--transactions") {
      o.kind = ExportKind::kTransactions;
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "-o" || arg == "--xlsx") {
      const bool workbook = arg == "--xlsx";
      // Tested before ++i below, which would otherwise step past the last argument.
      if (i + 1 >= argc) return wrong(arg + " needs a file name");
      // Both options share o.output, so a second one is refused whichever it is: "-o a -o b" gives
      // "-o given twice", "-o a --xlsx b" gives "-o and --xlsx: give one".
      if (!o.output.empty()) {
        return wrong(workbook == o.workbook ? arg + " given twice" : "-o and --xlsx: give one");
      }
      o.output = argv[++i];
      o.workbook = workbook;
      // An empty name would later pass for standard output, so it is refused here.
      if (o.output.empty()) return wrong(arg + " needs a file name");
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" lands here too, and a directory whose name begins with a dash has to be given
      // with a path in front, as in ./-data.
      return wrong("unknown option " + arg);
    } else if (!o.dir.empty()) {
      return wrong("more than one directory: " + arg);
    } else if (arg.empty()) {
      return wrong("empty directory name");
    } else {
      o.dir = arg;
    }
  }
  // The options may come in any order, so what depends on a combination of them is checked only
  // after the loop.
  if (o.dir.empty()) return wrong("no directory given");
  if (o.force && o.output.empty()) return wrong("--force goes with -o or --xlsx");
  if (o.workbook && o.kind == ExportKind::kTransactions) {
    return wrong("--transactions goes with the CSV; the workbook holds both tables");
  }
  return std::nullopt;
}

// The output rule of -o or --xlsx: no file the tool reads or the program keeps, an
// earlier export of the same kind replaced.
OutputRule output_rule(const ExportOptions& o) {
  OutputRule rule;
  for (std::string_view name : program_file_names()) {
    rule.inputs.push_back(data_file_in(o.dir, name));
  }
  if (o.workbook) {
    // The new workbook's beginning is added when it is written (write_output_by_name).
    rule.own_kind = "a workbook of quillary-export";
  } else {
    // Either header is accepted whatever the kind asked for, so a transaction export may replace
    // an employee export without --force.
    rule.own_beginnings = {employee_header_row(), transaction_header_row()};
    rule.own_kind = "a CSV file of quillary-export";
  }
  rule.force = o.force;
  return rule;
}

int export_workbook(FileSystem& fs, const ExportOptions& o, const OutputRule& rule,
                    const WorkbookWriter& workbook, std::ostream& err) {
  const ExportRead read =
      read_export_tables(fs, o.dir, {ExportKind::kEmployees, ExportKind::kTransactions});
  if (read.status != 0) {
    err << "quillary-export: " << read.message << "\n";
    return read.status;
  }
  // The tables are complete by now; the callback only adds them to the two names it is given.
  const OutputWrite written =
      write_output_by_name(fs, o.output, rule, kWorkbookBeginning,
                           [&](const std::string& file, const std::string& folder) {
                             return workbook(file, folder, read.tables);
                           });
  if (!written.message.empty()) err << "quillary-export: " << written.message << "\n";
  return written.status;
}

int export_csv(FileSystem& fs, const ExportOptions& o, std::ostream& out, std::ostream& err) {
  const ExportResult result = export_payroll(fs, o.dir, o.kind);
  if (result.status != 0) {
    err << "quillary-export: " << result.message << "\n";
    return result.status;
  }
  if (!o.output.empty()) {
    // write_output is given no rule, so the refusal check in run_export_tool has to come before
    // this call.
    const OutputWrite written = write_output(fs, o.output, result.csv);
    if (!written.message.empty()) err << "quillary-export: " << written.message << "\n";
    return written.status;
  }
  out.write(result.csv.data(), static_cast<std::streamsize>(result.csv.size()));
  // Buffered bytes may fail only when flushed, so the stream is tested after the flush.
  out.flush();
  if (!out) {
    err << "quillary-export: standard output: write error\n";
    return 1;
  }
  return 0;
}

}  // namespace

std::string csv_text_field(std::string_view text) {
  std::string out = "\"";
  // The empty test comes first because front() needs at least one character. The text -5" comes
  // out as "'-5""": opening quote, apostrophe, -5, the doubled quote, closing quote.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    out += '\'';
  }
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_text(std::string_view cp437_text) {
  // Trailing NULs go as well as blanks, those inside the text stay, and a text of nothing else
  // becomes empty.
  size_t end = cp437_text.size();
  while (end > 0 && (cp437_text[end - 1] == ' ' || cp437_text[end - 1] == '\0')) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    // char may be signed, so without the cast a byte above 127 would turn negative instead of
    // giving its code page position.
    cp437::append_utf8(out, cp437::to_unicode(static_cast<uint8_t>(cp437_text[i])));
  }
  return out;
}

std::string employee_header_row() {
  return header_row(employee_columns());
}

std::string transaction_header_row() {
  return header_row(transaction_columns());
}

std::string employee_csv(const std::vector<EmployeeRow>& rows) {
  std::string out = employee_header_row();
  for (const EmployeeRow& e : rows) {
    add_text(out, e.number, true);
    for (const std::string* text : {&e.ssn, &e.name, &e.address, &e.city_state_zip}) {
      add_text(out, *text);
    }
    // Header and rows are built separately: the order here, four texts after the number, then the
    // quarters, then the year, must match employee_columns().
    for (const Amounts& quarter : e.quarters) add_amounts(out, quarter);
    add_amounts(out, e.year);
    end_record(out);
  }
  return out;
}

std::string transaction_csv(const std::vector<TransactionRow>& rows) {
  std::string out = transaction_header_row();
  for (const TransactionRow& t : rows) {
    add_number(out, std::to_string(t.number), true);
    for (const std::string* text : {&t.employee, &t.quarter, &t.reference}) add_text(out, *text);
    add_amounts(out, t.amounts);
    end_record(out);
  }
  return out;
}

// Only the table asked for is requested, and on a failure csv stays empty while status and message
// are passed on.
ExportResult export_payroll(FileSystem& fs, const std::string& dir, ExportKind kind) {
  const ExportRead read = read_export_tables(fs, dir, {kind});
  ExportResult result;
  result.status = read.status;
  result.message = read.message;
  if (read.status == 0) {
    result.csv = kind == ExportKind::kEmployees ? employee_csv(read.tables.employees)
                                                : transaction_csv(read.tables.transactions);
  }
  return result;
}

int run_export_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    const WorkbookWriter& workbook) {
  PosixFileSystem fs;
  return run_export_tool(fs, argc, argv, out, err, workbook);
}

int run_export_tool(FileSystem& fs, int argc, const char* const* argv, std::ostream& out,
                    std::ostream& err, const WorkbookWriter& workbook) {
  // This must run before parse_options, which would refuse --help as an unknown option.
  if (const auto status = standard_option(argc, argv, "quillary-export", kUsage, out)) {
    return *status;
  }
  ExportOptions o;
  if (const auto status = parse_options(argc, argv, o, err)) return *status;
  const OutputRule rule = output_rule(o);
  if (!o.output.empty()) {
    // Whether an existing file is an earlier workbook shows once the new one is written;
    // the refusals that nothing overrides are checked now, before anything is read.
    OutputRule now = rule;
    // Only this copy is forced, which lifts the test for an earlier export; the unchanged rule
    // goes on to export_workbook, so the user's own --force still decides there.
    if (o.workbook) now.force = true;
    if (const std::string why = output_refusal(fs, o.output, now); !why.empty()) {
      err << "quillary-export: " << why << "\n";
      return 1;
    }
  }
  return o.workbook ? export_workbook(fs, o, rule, workbook, err) : export_csv(fs, o, out, err);
}

}  // namespace quillary
