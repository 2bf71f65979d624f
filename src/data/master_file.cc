#include "data/master_file.h"

#include "data/payroll_files.h"
#include "platform/errors.h"

namespace quillary {

namespace {
// Offsets of the name record fields.
constexpr int kSsnAt = kMasterKeyWidth;
constexpr int kNameAt = kSsnAt + kSsnWidth;
constexpr int kAddressAt = kNameAt + kEmployeeNameWidth;
constexpr int kCityAt = kAddressAt + kEmployeeAddressWidth;
constexpr int kFillerAt = kCityAt + kEmployeeCityWidth;
static_assert(kFillerAt == 80);
// The amounts of a quarter record follow the key.
constexpr int kAmountsAt = kMasterKeyWidth;
}  // namespace

void Amounts::add(const Amounts& other) {
  auto mine = fields();
  auto theirs = other.values();
  for (size_t i = 0; i < mine.size(); ++i) *mine[i] += theirs[i];
}

void put_amounts(uint8_t* at, const Amounts& amounts) {
  const auto values = amounts.values();
  for (size_t i = 0; i < values.size(); ++i) put_double(at + kAmountWidth * i, values[i]);
}

void get_amounts(const uint8_t* at, Amounts& amounts) {
  auto fields = amounts.fields();
  for (size_t i = 0; i < fields.size(); ++i) *fields[i] = get_double(at + kAmountWidth * i);
}

void encode_name_record(const MasterRecord& m, uint8_t* record) {
  put_text(record, m.master_key, kMasterKeyWidth);
  put_text(record + kSsnAt, m.ssn, kSsnWidth);
  put_text(record + kNameAt, m.employee_name, kEmployeeNameWidth);
  put_text(record + kAddressAt, m.employee_address, kEmployeeAddressWidth);
  put_text(record + kCityAt, m.employee_city_state_zip, kEmployeeCityWidth);
  put_text(record + kFillerAt, "", kNameFillerWidth);
}

void encode_quarter_record(const MasterRecord& m, uint8_t* record) {
  put_text(record, m.master_key, kMasterKeyWidth);
  put_amounts(record + kAmountsAt, m);
}

void decode_name_record(const uint8_t* record, MasterRecord& m) {
  get_text(record, kMasterKeyWidth, m.master_key);
  get_text(record + kSsnAt, kSsnWidth, m.ssn);
  get_text(record + kNameAt, kEmployeeNameWidth, m.employee_name);
  get_text(record + kAddressAt, kEmployeeAddressWidth, m.employee_address);
  get_text(record + kCityAt, kEmployeeCityWidth, m.employee_city_state_zip);
}

void decode_quarter_record(const uint8_t* record, MasterRecord& m) {
  get_text(record, kMasterKeyWidth, m.master_key);
  get_amounts(record + kAmountsAt, m);
}

void read_name_record(PayrollFiles& f) {
  uint8_t record[kMasterRecordLength];
  f.file3.read(f.master_recno, record);
  decode_name_record(record, f.master);
}

void read_quarter_record(PayrollFiles& f) {
  uint8_t record[kMasterRecordLength];
  f.file3.read(f.master_recno, record);
  decode_quarter_record(record, f.master);
}

void write_name_record(PayrollFiles& f) {
  uint8_t record[kMasterRecordLength];
  encode_name_record(f.master, record);
  f.file3.write(f.master_recno, record, kNameRecordWritten);
}

void write_quarter_record(PayrollFiles& f) {
  uint8_t record[kMasterRecordLength];
  encode_quarter_record(f.master, record);
  f.file3.write(f.master_recno, record);
}

void clear_amounts(MasterRecord& m) {
  static_cast<Amounts&>(m).clear();
}

}  // namespace quillary
