#include "reports/earnings_statements.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "data/keyed_index.h"
#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "reports/file_set_reader.h"
#include "reports/posted_pays.h"
#include "reports/printing.h"

namespace quillary {

namespace {

constexpr int kDecimals = 2;

// The ten amounts in file order, as the transaction screens label them.
constexpr std::array<std::string_view, kAmountCount> kAmountLabels = {
    "Regular pay",       "Premium pay", "FICA",        "Federal withholding", "State withholding",
    "Local withholding", "Deduction 1", "Deduction 2", "Deduction 3",         "NET PAY"};

// Where the parts of a statement stand (columns from 0).
constexpr int kLeftColumn = 4;       // the employer, the title, "Employee No."
constexpr int kNumberColumn = 17;    // the employee number
constexpr int kEmployeeColumn = 22;  // the employee's name and address
constexpr int kRightColumn = 50;     // the transaction's and the SSN's labels
constexpr int kRightEnd = 76;        // their values end before this column
// A posting's date of report, as typed (the posting's prompt takes 13 characters).
constexpr size_t kReportDateWidth = 13;
// The employer's texts end a blank before the right column.
constexpr size_t kEmployerWidth = kRightColumn - kLeftColumn - 1;
constexpr int kLabelColumn = 6;  // the amounts' labels, with dots up to...
constexpr int kLeaderEnd = 30;   // ...this column
constexpr int kAmountWidth = 16;
constexpr int kPayEnd = 48;   // the pay's amounts end before this column
constexpr int kYearEnd = 66;  // the year to date's
// The lines (from 0) of the parts; the first and the last line stay blank, so that the
// cut between two statements runs clear of both.
constexpr int kTitleLine = 1;
constexpr int kEmployeeLine = 6;
constexpr int kHeadingLine = 10;
constexpr int kFirstAmountLine = 11;
static_assert(kFirstAmountLine + kAmountCount == kStatementLines - 1);

constexpr std::string_view kSsnMask = "XXX-XX-";
constexpr int kSsnDigitsShown = 4;

// Opens the employees with the program's opening checks, as the export does; false when
// the file set has none to look up (employee_files_there).
bool open_employee_files(PayrollStore& store) {
  if (!employee_files_there(store.files())) return false;
  store.open_employees();
  return true;
}

// What the statements of one employee share: the name record's texts, and the year to
// date so far (the quarter records, then each open transaction in turn).
struct EmployeeYear {
  bool found = false;
  std::string name;
  std::string address;
  std::string city_state_zip;
  std::string ssn_shown;
  Amounts year_to_date;
};

EmployeeYear employee_year(PayrollStore* store, const std::string& number) {
  EmployeeYear year;
  const std::optional<Employee> e =
      store != nullptr ? store->find_employee(number) : std::optional<Employee>();
  if (!e) return year;
  year.found = true;
  year.name = e->name;
  year.address = e->address;
  year.city_state_zip = e->city_state_zip;
  year.ssn_shown = masked_ssn(e->ssn);
  for (int q = 1; q <= e->quarters_found; ++q) year.year_to_date.add(e->quarter(q));
  return year;
}

// The statement of transaction record recno, without its employee yet.
EarningsStatement statement_of(int recno, const TransactionRecord& t) {
  EarningsStatement s;
  // The number the register and the change screen show: record t + 1 is transaction t.
  s.transaction = recno - 1;
  s.employee_number = t.trans_key.substr(0, 3);
  s.quarter = t.trans_key.substr(3, 1);
  s.reference = t.reference;
  s.pay = t;
  return s;
}

// The open transactions of the file, in file order.
std::vector<EarningsStatement> open_transactions(PayrollStore& store) {
  std::vector<EarningsStatement> open;
  store.open_transactions();
  store.for_each_transaction([&](int recno, const TransactionRecord& t) {
    if (t.posted_flag != "X") open.push_back(statement_of(recno, t));
  });
  store.close_transactions();
  return open;
}

// The employee's texts into the statement, and a warning when it has none.
void take_employee(const EmployeeYear& year, EarningsStatement& s, StatementRun& run) {
  s.employee_found = year.found;
  s.name = year.name;
  s.address = year.address;
  s.city_state_zip = year.city_state_zip;
  s.ssn_shown = year.ssn_shown;
  if (!year.found) {
    run.warnings.push_back("transaction " + std::to_string(s.transaction) +
                           ": no master record for employee " + s.employee_number +
                           "; its statement shows no name");
  }
}

// Each statement's employee texts and year to date, the employees looked up once each.
void add_employees(PayrollStore* store, StatementRun& run) {
  std::map<std::string, EmployeeYear> years;
  for (EarningsStatement& s : run.statements) {
    auto found = years.find(s.employee_number);
    if (found == years.end()) {
      found = years.emplace(s.employee_number, employee_year(store, s.employee_number)).first;
    }
    EmployeeYear& year = found->second;
    year.year_to_date.add(s.pay);
    take_employee(year, s, run);
    s.year_to_date = year.year_to_date;
  }
}

// The employer data, which every statement shows.
void read_employer(PayrollStore& store, StatementRun& run) {
  if (!store.file_system().file_exists(store.files().employer_file_name) ||
      !store.read_employer()) {
    refuse_reading(store.files().employer_file_name +
                   ": missing or incomplete; the statements need the employer's name and address "
                   "(start the program once to enter them)");
  }
  run.employer = store.employer();
}

void read_open(PayrollStore& store, const std::string& dir, StatementRun& run) {
  PayrollFiles& f = store.files();
  if (!f.fs.file_exists(f.trans_file_name)) {
    refuse_reading(dir + ": no transaction file: there is no earnings statement to print");
  }
  run.statements = open_transactions(store);
  if (run.statements.empty()) {
    refuse_reading(dir + ": no open transaction: there is no earnings statement to print");
  }
  read_employer(store, run);
  const bool employees = open_employee_files(store);
  add_employees(employees ? &store : nullptr, run);
  if (employees) store.close_employees();
}

// ---- The statements of a posting.

// Master record recno as it was right after the posting: from the history, else from the
// master file (files, when its employees are open); nothing when it was not there.
std::optional<std::string> record_after_posting(PayrollFiles* files, const PostedPays& pays,
                                                int recno) {
  if (const auto kept = pays.master_records.find(recno); kept != pays.master_records.end()) {
    if (kept->second.empty()) return std::nullopt;
    std::string bytes = kept->second;
    bytes.resize(kMasterRecordLength, '\0');
    return bytes;
  }
  if (files == nullptr || recno < 2 || recno > files->master_file.record_count()) {
    return std::nullopt;
  }
  std::string bytes(kMasterRecordLength, '\0');
  files->master_file.read(recno, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The record number the index gives key, or 0 (also without employee files).
int indexed_recno(PayrollFiles* files, const std::string& key) {
  return files != nullptr && index_find(files->index, key) ? files->index.entry_recno : 0;
}

// An employee of the posting as right after it: the name record the index leads to, and
// the quarter records the posting changed or the index leads to, as the history and the
// master file give them. A record that does not carry the key looked for is not the
// employee's.
EmployeeYear posted_employee(PayrollFiles* files, const PostedPays& pays,
                             const std::string& number) {
  EmployeeYear year;
  MasterRecord m;
  if (const auto name = record_after_posting(files, pays, indexed_recno(files, number + "!"))) {
    decode_name_record(reinterpret_cast<const uint8_t*>(name->data()), m);
    if (m.master_key == number + "!") {
      year.found = true;
      year.name = m.employee_name;
      year.address = m.employee_address;
      year.city_state_zip = m.employee_city_state_zip;
      year.ssn_shown = masked_ssn(m.ssn);
    }
  }
  for (int q = 1; q <= kQuarters; ++q) {
    const std::string key = number + static_cast<char>('0' + q);
    const auto posted = pays.posted_to.find(key);
    const int recno = posted != pays.posted_to.end() ? posted->second : indexed_recno(files, key);
    const auto quarter = record_after_posting(files, pays, recno);
    if (!quarter) continue;
    decode_quarter_record(reinterpret_cast<const uint8_t*>(quarter->data()), m);
    if (m.master_key != key) continue;
    if (!amounts_finite(m)) {
      refuse_reading("master record " + std::to_string(recno) +
                     " after the posting: amounts that are not numbers");
    }
    year.year_to_date.add(m);
  }
  return year;
}

void read_posted(PayrollStore& store, const std::string& dir, uint64_t sequence,
                 StatementRun& run) {
  const std::vector<std::string> files = history_files(store.file_system(), dir);
  if (files.empty()) {
    refuse_reading(dir + ": no pay history (" + kHistoryFileName +
                   "): the statements of a posting are made from it");
  }
  const PostedPays pays = read_posted_pays(store.file_system(), files, sequence);
  read_employer(store, run);
  const bool employees = open_employee_files(store);
  PayrollFiles* const master = employees ? &store.files() : nullptr;
  std::map<std::string, EmployeeYear> years;
  for (const PostedTransaction& posted : pays.transactions) {
    EarningsStatement s = statement_of(posted.recno, posted.record);
    s.date_of_report = pays.date_of_report;
    auto found = years.find(s.employee_number);
    if (found == years.end()) {
      found =
          years.emplace(s.employee_number, posted_employee(master, pays, s.employee_number)).first;
    }
    take_employee(found->second, s, run);
    s.year_to_date = found->second.year_to_date;
    run.statements.push_back(std::move(s));
  }
  if (employees) store.close_employees();
}

// The reading of the statements under the drive's shared lock: body reads them, once
// nothing is in the way (the program, a change waiting to be undone, a payroll file that
// is not a regular file); with_history, the history files are payroll files too.
StatementRun read_statements(FileSystem& fs, const std::string& dir, bool with_history,
                             const std::function<void(PayrollStore&, StatementRun&)>& body) {
  const auto checked = [&] {
    std::vector<std::string> read;
    for (std::string_view name : {kJournalFileName, kLogFileName, kIndexFileName, kMasterFileName,
                                  kTransFileName, kEmployerFileName, kHistoryFileName}) {
      if (with_history || name != kHistoryFileName) read.push_back(data_file_in(dir, name));
    }
    if (with_history) {
      for (std::string& closed : closed_history_files(fs, dir)) read.push_back(std::move(closed));
    }
    return read;
  };
  StatementRun run;
  const std::optional<std::string> refusal =
      read_file_set(fs, dir, {"print the statements", "print the statements"}, checked,
                    [&](PayrollStore& store) { body(store, run); });
  if (refusal) {
    run.status = 1;
    run.statements.clear();
    run.warnings.clear();
    run.message = *refusal;
  }
  return run;
}

// text placed at column `at` of line, which is padded with blanks as far as needed.
void put(std::string& line, int at, std::string_view text) {
  const auto column = static_cast<size_t>(at);
  if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
  line.replace(column, text.size(), text);
}

// text placed so that it ends before column `end` (from column 0 when it is longer).
void put_right(std::string& line, int end, std::string_view text) {
  put(line, std::max(end - static_cast<int>(text.size()), 0), text);
}

// An amount as the printed runs round it, in its field; one too wide for the field
// fills it with asterisks rather than lose digits.
std::string amount_text(double x) {
  const std::string text = decimal_text(x, kDecimals);
  return text.size() <= kAmountWidth ? text : std::string(kAmountWidth, '*');
}

// A text of the files as a statement shows it: at most `width` characters (a damaged
// employer data file may hold any length), trailing blanks dropped.
std::string shown(std::string_view text, size_t width = kStatementColumns) {
  text = text.substr(0, width);
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

void put_heading(std::array<std::string, kStatementLines>& lines, const EmployerData& employer,
                 const EarningsStatement& s) {
  put(lines[kTitleLine], kLeftColumn, "EARNINGS STATEMENT");
  const std::string* employer_texts[] = {&employer.employer_name, &employer.employer_address,
                                         &employer.employer_city_state_zip};
  for (size_t i = 0; i < std::size(employer_texts); ++i) {
    put(lines[kTitleLine + 1 + i], kLeftColumn, shown(*employer_texts[i], kEmployerWidth));
  }
  const std::pair<std::string_view, std::string> transaction[] = {
      {"Transaction No.", std::to_string(s.transaction)},
      {"Quarter", shown(s.quarter)},
      {"Reference", shown(s.reference)},
      {s.date_of_report.empty() ? "" : "Report date", shown(s.date_of_report, kReportDateWidth)}};
  for (size_t i = 0; i < std::size(transaction); ++i) {
    std::string& line = lines[kTitleLine + i];
    put(line, kRightColumn, transaction[i].first);
    put_right(line, kRightEnd, transaction[i].second);
  }
}

void put_employee(std::array<std::string, kStatementLines>& lines, const EarningsStatement& s) {
  std::string& first = lines[kEmployeeLine];
  put(first, kLeftColumn, "Employee No.");
  put(first, kNumberColumn, s.employee_number);
  if (!s.employee_found) {
    put(first, kEmployeeColumn, "NO MASTER RECORD");
    return;
  }
  put(first, kEmployeeColumn, shown(s.name));
  put(lines[kEmployeeLine + 1], kEmployeeColumn, shown(s.address));
  put(lines[kEmployeeLine + 2], kEmployeeColumn, shown(s.city_state_zip));
  put(first, kRightColumn, "SSN");
  put_right(first, kRightEnd, s.ssn_shown);
}

void put_amounts(std::array<std::string, kStatementLines>& lines, const EarningsStatement& s) {
  put_right(lines[kHeadingLine], kPayEnd, "THIS PAY");
  put_right(lines[kHeadingLine], kYearEnd, "YEAR TO DATE");
  const std::array<double, kAmountCount> pay = s.pay.values();
  const std::array<double, kAmountCount> year = s.year_to_date.values();
  for (size_t i = 0; i < kAmountCount; ++i) {
    std::string& line = lines[kFirstAmountLine + i];
    put(line, kLabelColumn, kAmountLabels[i]);
    line += ' ';
    line.resize(kLeaderEnd, '.');
    put_right(line, kPayEnd, amount_text(pay[i]));
    put_right(line, kYearEnd, amount_text(year[i]));
  }
}

}  // namespace

std::string masked_ssn(std::string_view ssn) {
  std::string digits;
  for (size_t i = ssn.size(); i-- > 0 && digits.size() < kSsnDigitsShown;) {
    if (ssn[i] >= '0' && ssn[i] <= '9') digits.insert(digits.begin(), ssn[i]);
  }
  if (digits.empty()) return "";
  return std::string(kSsnMask) + std::string(kSsnDigitsShown - digits.size(), 'X') + digits;
}

StatementRun read_open_statements(FileSystem& fs, const std::string& dir) {
  return read_statements(
      fs, dir, false, [&](PayrollStore& store, StatementRun& run) { read_open(store, dir, run); });
}

StatementRun read_posted_statements(FileSystem& fs, const std::string& dir, uint64_t sequence) {
  return read_statements(fs, dir, true, [&](PayrollStore& store, StatementRun& run) {
    read_posted(store, dir, sequence, run);
  });
}

std::array<std::string, kStatementLines> statement_lines(const EmployerData& employer,
                                                         const EarningsStatement& statement) {
  std::array<std::string, kStatementLines> lines;
  put_heading(lines, employer, statement);
  put_employee(lines, statement);
  put_amounts(lines, statement);
  for (std::string& line : lines) {
    if (line.size() > kStatementColumns) line.resize(kStatementColumns);
    line = shown(line);
  }
  return lines;
}

}  // namespace quillary
