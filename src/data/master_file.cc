/*
 * Moves employee records between the master file and the shared MasterRecord, one record at a
 * time, at the number in master_recno. Each read or write first checks that number against
 * master_count, then decodes from a view of the record or encodes in place. The indexed reads take
 * the number from the index entry just reached and afterwards compare the record's key with the
 * entry's, so an index command must come first. Failed checks end in a DeviceError that names the
 * file and record.
 */
#include "data/master_file.h"

#include <cstring>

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
// The widths add up as 4 + 11 + 20 + 20 + 25 = 80, so a changed field width stops the build here
// instead of shifting the file layout.
static_assert(kFillerAt == 80);
// The amounts of a quarter record follow the key.
constexpr int kAmountsAt = kMasterKeyWidth;
// The first data record; record 1 is a placeholder.
constexpr int kFirstDataRecord = 2;

// The message takes its record number from master_recno, so callers set that before any check that
// can fail.
[[noreturn]] void damaged_record(const PayrollFiles& f, const std::string& what) {
  throw DeviceError{error_code::kDeviceIo, f.master_file_name + ": record " +
                                               std::to_string(f.master_recno) + ": " + what};
}

[[noreturn]] void not_a_data_record(const PayrollFiles& f) {
  damaged_record(f, "not a data record (2 to " + std::to_string(f.master_count) + ")");
}

// Small enough to be inlined into every read and write: the message is made apart.
void check_data_record(const PayrollFiles& f) {
  // With master_count 1 (the placeholder alone) every number is refused, since 2 is already above
  // the count.
  if (f.master_recno < kFirstDataRecord || f.master_recno > f.master_count) {
    not_a_data_record(f);
  }
}

// Compares what the last decode left in f.master with found_key, so it must run after the read and
// before another index command changes found_key.
void check_entry_key(const PayrollFiles& f) {
  if (f.master.master_key != f.index.found_key) damaged_record(f, "key is not its entry's key");
}

}  // namespace

bool well_formed_master_key(std::string_view key) {
  if (key.size() != static_cast<size_t>(kMasterKeyWidth)) return false;
  for (int i = 0; i < 3; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    // The lower limit 34 also keeps "!" (33) out of the employee number; it can stand only in the
    // last byte.
    if (c < 34 || c > 96) return false;
  }
  const char kind = key[3];
  return kind == '!' || (kind >= '1' && kind <= '4');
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
  check_data_record(f);
  uint8_t scratch[kMasterRecordLength];
  decode_name_record(f.master_file.view(f.master_recno, scratch), f.master);
}

void read_quarter_record(PayrollFiles& f) {
  check_data_record(f);
  uint8_t scratch[kMasterRecordLength];
  decode_quarter_record(f.master_file.view(f.master_recno, scratch), f.master);
  const std::string& key = f.master.master_key;
  // In a name record these bytes are text, which may look like non-finite doubles, so only other
  // keys are tested. The empty test guards back(). By now f.master already holds the decoded
  // values, even when this throws.
  if (!key.empty() && key.back() != '!' && !amounts_finite(f.master)) {
    damaged_record(f, "amounts that are not numbers");
  }
}

void read_indexed_name_record(PayrollFiles& f) {
  f.master_recno = f.index.entry_recno;
  read_name_record(f);
  check_entry_key(f);
}

void read_indexed_quarter_record(PayrollFiles& f) {
  f.master_recno = f.index.entry_recno;
  read_quarter_record(f);
  check_entry_key(f);
}

// Works on the raw record bytes, so neither f.master nor found_key is used. out is filled before
// the checks and keeps the rejected amounts when one throws.
void read_entry_quarter_amounts(PayrollFiles& f, int recno, std::string_view key, Amounts& out) {
  f.master_recno = recno;
  check_data_record(f);
  uint8_t scratch[kMasterRecordLength];
  const uint8_t* record = f.master_file.view(recno, scratch);
  get_amounts(record + kAmountsAt, out);
  if (record[kMasterKeyWidth - 1] != '!' && !amounts_finite(out)) {
    damaged_record(f, "amounts that are not numbers");
  }
  // The length test comes first so that memcmp never reads past the end of a short key.
  if (key.size() != static_cast<size_t>(kMasterKeyWidth) ||
      std::memcmp(record, key.data(), kMasterKeyWidth) != 0) {
    damaged_record(f, "key is not its entry's key");
  }
}

void prefetch_next_employee(const PayrollFiles& f) {
  // "!" sorts before "1" to "4", so from a name entry at slot s the next employee's is at s + 5.
  // recno_ahead looks only in the cursor's leaf; near its end it gives 0 and no hint is made.
  const int next = f.index.recno_ahead(kEmployeeRecords);
  if (next > 0) f.master_file.prefetch(next, kEmployeeRecords);
}

void write_name_record(PayrollFiles& f) {
  check_data_record(f);
  uint8_t scratch[kMasterRecordLength];
  f.master_file.write_in_place(f.master_recno, kNameRecordWritten, scratch,
                               [&](uint8_t* record) { encode_name_record(f.master, record); });
}

void write_quarter_record(PayrollFiles& f) {
  check_data_record(f);
  uint8_t scratch[kMasterRecordLength];
  f.master_file.write_in_place(f.master_recno, kMasterRecordLength, scratch,
                               [&](uint8_t* record) { encode_quarter_record(f.master, record); });
}

void clear_amounts(MasterRecord& m) {
  // Only the Amounts base is reassigned, so the key and the texts stay.
  static_cast<Amounts&>(m).clear();
}

}  // namespace quillary
