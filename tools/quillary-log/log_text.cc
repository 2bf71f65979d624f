/*
 * Turns the byte images that history entries keep of changed records into named fields with old
 * and new values, then lays them out as text lines or CSV rows. field_changes sends each change to
 * the reader for its file and collects FieldChange items, which list_line and list_csv_rows format
 * without looking at the bytes again. posted_pays and quarter_records take whole sets of amounts
 * from the same images for the pay lines and totals. Images are padded to the full record length
 * before fixed offsets are read, and nothing is kept between calls.
 */
#include "log_text.h"

#include <cstring>

#include "data/coding.h"
#include "data/employer_file.h"
#include "data/transaction_file.h"
#include "reports/csv_export.h"
#include "reports/export_rows.h"
#include "reports/printing.h"

namespace quillary::log_text {

namespace {

// The ten amounts as the transaction screens name them, in file order.
constexpr std::array<const char*, kAmountCount> kAmountFields = {
    "REGULAR PAY",       "PREMIUM PAY", "FICA",        "FEDERAL WITHHOLDING", "STATE WITHHOLDING",
    "LOCAL WITHHOLDING", "DEDUCTION 1", "DEDUCTION 2", "DEDUCTION 3",         "NET PAY"};

// A record's bytes padded with zeros to its length (a record that was not there reads
// as zeros, as the pager gives it).
std::string padded(const std::string& bytes, size_t length) {
  // Longer input is cut and shorter input filled, so callers may read any offset below length
  // without a size check.
  std::string r = bytes.substr(0, length);
  r.resize(length, '\0');
  return r;
}

const uint8_t* data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Takes the key from the after-image, or from the before-image when there is no after. If that one
// is too short or begins with a zero byte, the other image is tried, so a record zeroed by the
// change still gives its key. The result is empty when neither has one, which callers detect by
// testing for size 4.
std::string key_of(const HistoryChange& c) {
  const std::string& bytes = c.has_after ? c.after : c.before;
  if (bytes.size() < static_cast<size_t>(kMasterKeyWidth) || bytes[0] == '\0') {
    const std::string& other = c.has_after ? c.before : c.after;
    if (other.size() < static_cast<size_t>(kMasterKeyWidth) || other[0] == '\0') return "";
    return other.substr(0, kMasterKeyWidth);
  }
  return bytes.substr(0, kMasterKeyWidth);
}

// Both pointers must stand at the first amount, past the key. Stored bytes are compared rather
// than decoded values, so a change smaller than a cent is still listed.
void add_amounts(std::vector<FieldChange>* out, const std::string& record, const uint8_t* before,
                 const uint8_t* after) {
  for (int i = 0; i < kAmountCount; ++i) {
    if (std::memcmp(before + kAmountWidth * i, after + kAmountWidth * i, kAmountWidth) != 0) {
      out->push_back({record, kAmountFields[static_cast<size_t>(i)],
                      decimal_text(get_double(before + kAmountWidth * i), 2),
                      decimal_text(get_double(after + kAmountWidth * i), 2), true});
    }
  }
}

// The comparison comes after csv_text, so texts that differ in nothing but trailing blanks add no
// field.
void add_text(std::vector<FieldChange>* out, const std::string& record, const char* field,
              const std::string& before, const std::string& after) {
  const std::string a = csv_text(before);
  const std::string b = csv_text(after);
  if (a != b) out->push_back({record, field, a, b, false});
}

// The key's fourth character picks the layout: '!' marks the record with name and address, and
// other records are read as amounts.
void master_fields(const HistoryChange& c, const std::string& key, std::vector<FieldChange>* out) {
  const std::string before = padded(c.before, kMasterRecordLength);
  const std::string after = padded(c.after, kMasterRecordLength);
  if (key.size() == 4 && key[3] == '!') {
    const std::string record = "employee " + csv_text(key.substr(0, 3));
    struct Text {
      const char* field;
      int at;
      int width;
    };
    // Offsets count from the start of the record, so the number at 4 directly follows the
    // four-byte key.
    const Text texts[] = {{"SOCIAL SECURITY NO.", 4, kSsnWidth},
                          {"NAME", 15, kEmployeeNameWidth},
                          {"ADDRESS", 35, kEmployeeAddressWidth},
                          {"CITY-STATE-ZIP", 55, kEmployeeCityWidth}};
    for (const Text& t : texts) {
      add_text(out, record, t.field, before.substr(t.at, t.width), after.substr(t.at, t.width));
    }
    return;
  }
  // Key 0012 gives employee 001 quarter 2; a record with no key in either image is named by its
  // record number instead.
  const std::string record =
      key.size() == 4 ? "employee " + csv_text(key.substr(0, 3)) + " quarter " + key.substr(3, 1)
                      : "master record " + std::to_string(c.recno);
  add_amounts(out, record, data(before) + kMasterKeyWidth, data(after) + kMasterKeyWidth);
}

void transaction_fields(const HistoryChange& c, std::vector<FieldChange>* out) {
  const std::string before = padded(c.before, kTransRecordLength);
  const std::string after = padded(c.after, kTransRecordLength);
  const std::string key = key_of(c);
  // Transaction numbers run one below record numbers: record 6 is transaction 5.
  std::string record = "transaction " + std::to_string(c.recno - 1);
  if (key.size() == 4) {
    record += " (employee " + csv_text(key.substr(0, 3)) + " quarter " + key.substr(3, 1) + ")";
  }
  add_amounts(out, record, data(before) + kMasterKeyWidth, data(after) + kMasterKeyWidth);
  // The posted flag is the byte after the key and the ten amounts, and the six bytes of the
  // reference follow it.
  const int posted_at = kMasterKeyWidth + kAmountCount * kAmountWidth;
  auto posted = [&](const std::string& r) { return r[posted_at] == 'X' ? "yes" : "no"; };
  // posted returns a const char*, so one side is made a std::string to compare the words and not
  // two addresses.
  if (std::string(posted(before)) != posted(after)) {
    out->push_back({record, "POSTED", posted(before), posted(after), false, true});
  }
  add_text(out, record, "REFERENCE", before.substr(posted_at + 1, 6),
           after.substr(posted_at + 1, 6));
}

// The employer data's text before or after: its changed records in order.
std::string employer_text(const HistoryEntry& e, bool before) {
  std::string text;
  for (const HistoryChange& c : e.changes) {
    if (c.file == HistoryFile::kEmployerData) text += before ? c.before : c.after;
  }
  return text;
}

// Unlike the other readers this one works on the whole entry, because the employer data is one
// text that may run across several records.
void employer_fields(const HistoryEntry& e, std::vector<FieldChange>* out) {
  EmployerData a;
  EmployerData b;
  const bool had = parse_employer_data(employer_text(e, true), a);
  // When the new text cannot be parsed there are no fields to compare, so one item with an empty
  // field name stands for the change; list_line prints it as changed.
  if (!parse_employer_data(employer_text(e, false), b)) {
    out->push_back({"employer data", "", "", "", false});
    return;
  }
  // A failed parse may have filled part of a, so it is reset and the new values are shown against
  // defaults.
  if (!had) a = EmployerData{};
  const std::string record = "employer data";
  struct Text {
    const char* field;
    std::string EmployerData::*member;
  };
  const Text texts[] = {{"FEDERAL ID", &EmployerData::federal_id},
                        {"STATE W.H. ID", &EmployerData::state_wh_id},
                        {"STATE U.T. ID", &EmployerData::state_ut_id},
                        {"LOCAL W.H. ID", &EmployerData::local_wh_id},
                        {"STATE NAME", &EmployerData::state_name},
                        {"LOCALITY NAME", &EmployerData::locality_name},
                        {"EMPLOYER NAME", &EmployerData::employer_name},
                        {"ADDRESS", &EmployerData::employer_address},
                        {"CITY-STATE-ZIP", &EmployerData::employer_city_state_zip}};
  for (const Text& t : texts) add_text(out, record, t.field, a.*t.member, b.*t.member);
  struct Number {
    const char* field;
    double EmployerData::*member;
  };
  const Number numbers[] = {{"MAXIMUM STATE", &EmployerData::state_maximum},
                            {"MAXIMUM FICA", &EmployerData::fica_maximum}};
  for (const Number& n : numbers) {
    if (a.*n.member != b.*n.member) {
      out->push_back(
          {record, n.field, decimal_text(a.*n.member, 2), decimal_text(b.*n.member, 2), true});
    }
  }
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string csv_number_or_text(const FieldChange& f, const std::string& value) {
  return f.amount ? value : csv_text_field(value);
}

}  // namespace

// The result has been through csv_text and is compared character by character, so an employee
// given as 1 does not match 001.
std::string change_employee(const HistoryChange& change) {
  if (change.file == HistoryFile::kEmployerData) return "";
  const std::string key = key_of(change);
  return key.size() == 4 ? csv_text(key.substr(0, 3)) : "";
}

std::vector<FieldChange> field_changes(const HistoryEntry& entry, const std::string& employee) {
  std::vector<FieldChange> out;
  bool employer = false;
  for (const HistoryChange& c : entry.changes) {
    if (c.file == HistoryFile::kEmployerData) {
      // The employer records are just noted here and handled once after the loop, since their text
      // has to be parsed as a whole.
      employer = true;
      continue;
    }
    if (!employee.empty() && change_employee(c) != employee) continue;
    if (c.file == HistoryFile::kMaster) {
      master_fields(c, key_of(c), &out);
    } else {
      transaction_fields(c, &out);
    }
  }
  // Employer data belongs to no employee, so a filter by employee leaves it out.
  if (employer && employee.empty()) employer_fields(entry, &out);
  return out;
}

std::string entry_heading(const HistoryEntry& e) {
  std::string s = std::to_string(e.sequence) + " " + e.local_date + " " + e.local_time + " " +
                  history_kind_text(e.kind);
  if (!e.employee.empty()) s += " employee " + csv_text(e.employee);
  if (e.trans_recno > 0) s += " transaction " + std::to_string(e.trans_recno - 1);
  // The meaning of text depends on the operation: the date of report for a posting, the backup for
  // a restore.
  if (e.kind == static_cast<int>(HistoryKind::kPosting) && !e.text.empty()) {
    s += " date of report " + quoted(csv_text(e.text));
  }
  if (e.kind == static_cast<int>(HistoryKind::kRestore)) {
    s += " restored from backup " + csv_text(e.text) + " (history then at entry " +
         std::to_string(e.reference_sequence) + ")";
  }
  if ((e.flags & kStartsHistory) != 0) s += " (the history starts)";
  if ((e.flags & kAfterGap) != 0) s += " (begins after a gap: no history before it)";
  if ((e.flags & kContinuesYear) != 0) s += " (continues after a closed year)";
  if ((e.flags & kClosesYear) != 0) s += " (closes the year " + std::to_string(e.year) + ")";
  return s;
}

std::string list_line(const HistoryEntry& entry, const std::vector<FieldChange>& fields) {
  std::string s = entry_heading(entry);
  std::string record;
  for (const FieldChange& f : fields) {
    // A record's name is printed once, ahead of its first field, which needs the fields of a
    // record to be adjacent. Two records read like this after the heading: employee 001 quarter 1:
    // FICA 0.00 -> 7.65, NET PAY 0.00 -> 92.35; transaction 5: POSTED no -> yes.
    s += f.record == record ? ", " : (record.empty() ? ": " : "; ") + f.record + ": ";
    record = f.record;
    if (f.field.empty()) {
      s += "changed";
      continue;
    }
    const bool plain = f.amount || f.flag;
    s += f.field + " " + (plain ? f.before : quoted(f.before)) + " -> " +
         (plain ? f.after : quoted(f.after));
  }
  return s;
}

std::string list_csv_header() {
  return "\"Sequence\",\"Date\",\"Time\",\"UTC\",\"Operation\",\"Employee\",\"Transaction\","
         "\"Text\",\"Record\",\"Field\",\"Before\",\"After\"\r\n";
}

std::string list_csv_rows(const HistoryEntry& e, const std::vector<FieldChange>& fields) {
  const std::string start = std::to_string(e.sequence) + "," + csv_text_field(e.local_date) + "," +
                            csv_text_field(e.local_time) + "," + csv_text_field(e.utc) + "," +
                            csv_text_field(history_kind_text(e.kind)) + "," +
                            csv_text_field(csv_text(e.employee)) + "," +
                            (e.trans_recno > 0 ? std::to_string(e.trans_recno - 1) : "") + "," +
                            csv_text_field(csv_text(e.text)) + ",";
  // An entry without field changes still gets a row; four empty texts keep the column count at
  // twelve.
  if (fields.empty()) return start + "\"\",\"\",\"\",\"\"\r\n";
  std::string rows;
  for (const FieldChange& f : fields) {
    rows += start + csv_text_field(f.record) + "," + csv_text_field(f.field) + "," +
            csv_number_or_text(f, f.before) + "," + csv_number_or_text(f, f.after) + "\r\n";
  }
  return rows;
}

std::vector<PostedPay> posted_pays(const HistoryEntry& entry, const std::string& employee) {
  bool quarters_changed = false;
  for (const HistoryChange& c : entry.changes) {
    const std::string key = key_of(c);
    quarters_changed |= c.file == HistoryFile::kMaster && key.size() == 4 && key[3] != '!';
  }
  const bool posting = entry.kind == static_cast<int>(HistoryKind::kPosting) ||
                       (entry.kind == static_cast<int>(HistoryKind::kChange) && quarters_changed);
  std::vector<PostedPay> pays;
  if (!posting) return pays;
  const int posted_at = kMasterKeyWidth + kAmountCount * kAmountWidth;
  for (const HistoryChange& c : entry.changes) {
    // Going from open to posted needs both images, so added and removed transactions are passed
    // over.
    if (c.file != HistoryFile::kTransactions || !c.had_before || !c.has_after) continue;
    const std::string before = padded(c.before, kTransRecordLength);
    const std::string after = padded(c.after, kTransRecordLength);
    if (before[posted_at] == 'X' || after[posted_at] != 'X') continue;
    if (change_employee(c) != employee) continue;
    PostedPay pay;
    pay.sequence = entry.sequence;
    pay.posted = entry.local_date;
    pay.report_date = csv_text(entry.text);
    pay.transaction = c.recno - 1;
    // A key without a quarter from 1 to 4 gives 0; such a pay is still listed, but posted_history
    // adds it to no total.
    pay.quarter = before[3] >= '1' && before[3] <= '4' ? before[3] - '0' : 0;
    get_amounts(data(before) + kMasterKeyWidth, pay.amounts);
    pays.push_back(pay);
  }
  return pays;
}

// Fills the slots of the quarters that changed and leaves the rest alone, so the caller passes
// cleared arrays. Slot 0 stays unused, and when a quarter occurs twice in the entry the later
// change wins.
void quarter_records(const HistoryEntry& entry, const std::string& employee, bool before,
                     std::array<Amounts, 5>* quarters, std::array<bool, 5>* found) {
  for (const HistoryChange& c : entry.changes) {
    if (c.file != HistoryFile::kMaster || change_employee(c) != employee) continue;
    const std::string key = key_of(c);
    if (key.size() != 4 || key[3] < '1' || key[3] > '4') continue;
    if (before ? !c.had_before : !c.has_after) continue;
    const std::string bytes = padded(before ? c.before : c.after, kMasterRecordLength);
    const size_t q = static_cast<size_t>(key[3] - '0');
    get_amounts(data(bytes) + kMasterKeyWidth, (*quarters)[q]);
    (*found)[q] = true;
  }
}

std::string pays_heading() {
  // The fixed part is 44 characters wide, the sum of the widths in pay_line (8 + 12 + 16 + 3 + 5),
  // and the names are set right in 12 like the amounts below them.
  std::string s = "ENTRY   POSTED      DATE OF REPORT  Q  TRANS";
  for (std::string_view n : kExportAmountNames) {
    s += std::string(n.size() < 12 ? 12 - n.size() : 1, ' ');
    s += n;
  }
  return s;
}

namespace {

// Text that fills the width or exceeds it gets one blank in front, so it stays apart from the
// column before it even though the line shifts.
std::string right(const std::string& text, size_t width) {
  return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The order comes from Amounts::values() and has to match kExportAmountNames, which heads these
// columns.
std::string amount_columns(const Amounts& a) {
  std::string s;
  for (double x : a.values()) s += right(decimal_text(x, 2), 12);
  return s;
}

}  // namespace

std::string pay_line(const PostedPay& pay) {
  return left(std::to_string(pay.sequence), 8) + left(pay.posted, 12) + left(pay.report_date, 16) +
         left(std::to_string(pay.quarter), 3) + right(std::to_string(pay.transaction), 5) +
         amount_columns(pay.amounts);
}

// The label takes the 44 characters that the five leading columns of pay_line fill, which puts
// each total under its amounts.
std::string totals_line(const std::string& label, const Amounts& amounts) {
  return left(label, 44) + amount_columns(amounts);
}

std::string pays_csv_header() {
  std::string s = "\"Entry\",\"Posted\",\"Date of Report\",\"Quarter\",\"Transaction\"";
  for (std::string_view name : kExportAmountNames) s += "," + csv_text_field(name);
  return s + "\r\n";
}

// Columns must keep the order of pays_csv_header; sequence, quarter, transaction and amounts go
// out as unquoted numbers.
std::string pay_csv_row(const PostedPay& pay) {
  std::string s = std::to_string(pay.sequence) + "," + csv_text_field(pay.posted) + "," +
                  csv_text_field(pay.report_date) + "," + std::to_string(pay.quarter) + "," +
                  std::to_string(pay.transaction);
  for (double x : pay.amounts.values()) s += "," + decimal_text(x, 2);
  return s + "\r\n";
}

}  // namespace quillary::log_text
