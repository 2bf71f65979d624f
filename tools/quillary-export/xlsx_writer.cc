#include "xlsx_writer.h"

#include <xlsxwriter.h>

#include <vector>

namespace quillary {

namespace {

// A column before the amounts: its width in characters, and whether it holds texts or
// counts.
struct Column {
  enum Kind { kText, kCount };
  double width;
  Kind kind;
};

struct Formats {
  lxw_format* header = nullptr;  // bold
  lxw_format* text = nullptr;    // "@": a cell typed over later stays text too
  lxw_format* amount = nullptr;  // two decimals
};

// The cells of one sheet, row by row and left to right. The first failure of
// libxlsxwriter is kept in error, and nothing more is written after it.
class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* sheet, const Formats& formats, lxw_error& error)
      : sheet_(sheet), formats_(formats), error_(error) {}

  // The header row, bold and frozen, and the columns' widths and formats: the leading
  // columns as given, amounts after them.
  void header(const std::vector<std::string>& names, const std::vector<Column>& leading) {
    lxw_col_t c = 0;
    for (const Column& column : leading) {
      lxw_format* format = column.kind == Column::kText ? formats_.text : nullptr;
      check(worksheet_set_column(sheet_, c, c, column.width, format));
      ++c;
    }
    check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(leading.size()),
                               static_cast<lxw_col_t>(names.size() - 1), kAmountWidth,
                               formats_.amount));
    for (const std::string& name : names) put_string(name, formats_.header);
    worksheet_freeze_panes(sheet_, 1, 0);
    end_row();
  }
  // Every text goes through the string writer: a text that begins with "=" is the text.
  void text(const std::string& s) { put_string(s, formats_.text); }
  void count(int n) {
    if (error_ == LXW_NO_ERROR) check(worksheet_write_number(sheet_, row_, col_, n, nullptr));
    ++col_;
  }
  void amounts(const Amounts& amounts) {
    for (double x : amounts.values()) {
      if (error_ == LXW_NO_ERROR) {
        check(worksheet_write_number(sheet_, row_, col_, export_amount(x), formats_.amount));
      }
      ++col_;
    }
  }
  void end_row() {
    ++row_;
    col_ = 0;
  }

 private:
  static constexpr double kAmountWidth = 14;

  void put_string(const std::string& s, lxw_format* format) {
    if (error_ == LXW_NO_ERROR) {
      check(worksheet_write_string(sheet_, row_, col_, s.c_str(), format));
    }
    ++col_;
  }
  void check(lxw_error e) {
    if (error_ == LXW_NO_ERROR) error_ = e;
  }

  lxw_worksheet* sheet_;
  const Formats& formats_;
  lxw_error& error_;
  lxw_row_t row_ = 0;
  lxw_col_t col_ = 0;
};

void write_employees(SheetWriter& sheet, const std::vector<EmployeeRow>& rows) {
  const Column text = {30, Column::kText};
  sheet.header(employee_columns(), {{9, Column::kText}, {13, Column::kText}, text, text, text});
  for (const EmployeeRow& e : rows) {
    for (const std::string* text : {&e.number, &e.ssn, &e.name, &e.address, &e.city_state_zip}) {
      sheet.text(*text);
    }
    for (const Amounts& quarter : e.quarters) sheet.amounts(quarter);
    sheet.amounts(e.year);
    sheet.end_row();
  }
}

void write_transactions(SheetWriter& sheet, const std::vector<TransactionRow>& rows) {
  sheet.header(
      transaction_columns(),
      {{11, Column::kCount}, {10, Column::kText}, {9, Column::kText}, {12, Column::kText}});
  for (const TransactionRow& t : rows) {
    sheet.count(t.number);
    for (const std::string* text : {&t.employee, &t.quarter, &t.reference}) sheet.text(*text);
    sheet.amounts(t.amounts);
    sheet.end_row();
  }
}

}  // namespace

std::string write_export_workbook(const std::string& file, const std::string& folder,
                                  const ExportTables& tables) {
  std::string tmpdir = folder;
  lxw_workbook_options options = {};
  options.tmpdir = tmpdir.data();
  lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
  if (workbook == nullptr) return "the workbook could not be started (out of memory)";
  lxw_error error = LXW_NO_ERROR;
  Formats formats;
  formats.header = workbook_add_format(workbook);
  formats.text = workbook_add_format(workbook);
  formats.amount = workbook_add_format(workbook);
  lxw_worksheet* employees = workbook_add_worksheet(workbook, "Employees");
  lxw_worksheet* transactions = workbook_add_worksheet(workbook, "Transactions");
  if (formats.header == nullptr || formats.text == nullptr || formats.amount == nullptr ||
      employees == nullptr || transactions == nullptr) {
    error = LXW_ERROR_MEMORY_MALLOC_FAILED;
  } else {
    format_set_bold(formats.header);
    format_set_num_format(formats.text, "@");
    format_set_num_format(formats.amount, "0.00");
    SheetWriter employee_sheet(employees, formats, error);
    write_employees(employee_sheet, tables.employees);
    SheetWriter transaction_sheet(transactions, formats, error);
    write_transactions(transaction_sheet, tables.transactions);
  }
  // Closing writes the file and frees the workbook, also after a failure.
  const lxw_error closed = workbook_close(workbook);
  if (error == LXW_NO_ERROR) error = closed;
  return error == LXW_NO_ERROR ? "" : std::string("libxlsxwriter: ") + lxw_strerror(error);
}

}  // namespace quillary
