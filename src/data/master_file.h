// The employee master file QUILLR.DAT: fixed 84-byte records numbered from 1. Record 1
// is a placeholder; data records (name records and quarter records, mixed in the order
// they were added) start at record 2 and are only ever appended. All numbers are
// little-endian; texts are code page 437 bytes, left-aligned and blank-filled.
//
// Quarter record (master_key ends in "1" to "4"):
//   offset  width  field
//        0      4  master_key
//        4      8  regular_pay      (IEEE 754 double)
//       12      8  premium_pay
//       20      8  fica
//       28      8  federal_wh
//       36      8  state_wh
//       44      8  local_wh
//       52      8  deduction_1
//       60      8  deduction_2
//       68      8  deduction_3
//       76      8  net_pay
// Name record (master_key ends in "!"):
//        0      4  master_key
//        4     11  ssn
//       15     20  employee_name
//       35     20  employee_address
//       55     25  employee_city_state_zip
//       80      2  name_filler, two blanks
//       82      2  reserved, not written
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/coding.h"  // put_text, get_text, put_double, get_double

namespace quillary {

struct PayrollFiles;

inline constexpr int kMasterRecordLength = 84;
inline constexpr int kMasterKeyWidth = 4;
inline constexpr int kSsnWidth = 11;
inline constexpr int kEmployeeNameWidth = 20;
inline constexpr int kEmployeeAddressWidth = 20;
inline constexpr int kEmployeeCityWidth = 25;
inline constexpr int kNameFillerWidth = 2;
inline constexpr int kNameRecordWritten = kMasterKeyWidth + kSsnWidth + kEmployeeNameWidth +
                                          kEmployeeAddressWidth + kEmployeeCityWidth +
                                          kNameFillerWidth;
static_assert(kNameRecordWritten == 82);
// The ten amounts of a quarter record (and of a transaction) are doubles.
inline constexpr int kAmountCount = 10;
inline constexpr int kAmountWidth = 8;
static_assert(kMasterKeyWidth + kAmountCount * kAmountWidth == kMasterRecordLength);

// Capacity: a warning when the file is opened with more records than this...
inline constexpr int kMasterWarningLevel = 30000;
// ...and no appends once master_count is above this (so the last record is 32000).
inline constexpr int kMasterAdditionLimit = 31999;

// The ten amounts of a quarter record or a transaction, in file order.
struct Amounts {
  double regular_pay = 0;
  double premium_pay = 0;
  double fica = 0;
  double federal_wh = 0;
  double state_wh = 0;
  double local_wh = 0;
  double deduction_1 = 0;
  double deduction_2 = 0;
  double deduction_3 = 0;
  double net_pay = 0;

  std::array<double*, kAmountCount> fields() {
    return {&regular_pay, &premium_pay, &fica,        &federal_wh,  &state_wh,
            &local_wh,    &deduction_1, &deduction_2, &deduction_3, &net_pay};
  }
  std::array<double, kAmountCount> values() const {
    return {regular_pay, premium_pay, fica,        federal_wh,  state_wh,
            local_wh,    deduction_1, deduction_2, deduction_3, net_pay};
  }
  void add(const Amounts& other) {
    regular_pay += other.regular_pay;
    premium_pay += other.premium_pay;
    fica += other.fica;
    federal_wh += other.federal_wh;
    state_wh += other.state_wh;
    local_wh += other.local_wh;
    deduction_1 += other.deduction_1;
    deduction_2 += other.deduction_2;
    deduction_3 += other.deduction_3;
    net_pay += other.net_pay;
  }
  void clear() { *this = Amounts{}; }
};

// The current employee record shared by all functions.
struct MasterRecord : Amounts {
  std::string master_key;  // employee number (3) + "!" or quarter digit
  std::string ssn;
  std::string employee_name;
  std::string employee_address;
  std::string employee_city_state_zip;
};

// REQUIRES: the master file (master_file) is open; master_recno set.
// Every read and write is of a data record (2 to master_count): any other record number
// is a damaged file (DeviceError), never read as a blank record nor written.
// Reads a name record: sets master_key and the four texts, leaves the amounts.
void read_name_record(PayrollFiles& f);
// Reads a quarter record: sets master_key and the ten amounts, leaves the texts. A
// record with a quarter key whose amounts are not all finite is damaged (DeviceError).
void read_quarter_record(PayrollFiles& f);
// The record of the index entry just reached (entry_recno, found_key): master_recno is
// set to entry_recno and the record read; a record whose key is not the entry's key
// is a damaged file (DeviceError).
void read_indexed_name_record(PayrollFiles& f);
void read_indexed_quarter_record(PayrollFiles& f);
// The same read and checks for an entry reached with others in one step (the entry's
// record number and key given), the amounts read into out: master_recno is set, the
// rest of the MasterRecord is left.
void read_entry_quarter_amounts(PayrollFiles& f, int recno, std::string_view key, Amounts& out);
// An employee's records: the name record and the four quarter records, added together
// and so one after the other in the file.
inline constexpr int kEmployeeRecords = 5;
// For a walk in key order that stands on an employee's name entry: asks the processor
// for the records of the next employee, whose name entry comes five entries on (after
// this employee's four quarter entries) with its four quarter records after it in the
// file (the five are added together). A hint only: nothing is read or checked.
void prefetch_next_employee(const PayrollFiles& f);
// Writes bytes 0-81 of record master_recno as a name record (name_filler two blanks).
void write_name_record(PayrollFiles& f);
// Writes bytes 0-83 of record master_recno as a quarter record.
void write_quarter_record(PayrollFiles& f);
// Sets the ten amounts of the current MasterRecord to zero.
void clear_amounts(MasterRecord& m);

// Record images, for the routines above and for tests and tools.
void encode_name_record(const MasterRecord& m, uint8_t* record);
void encode_quarter_record(const MasterRecord& m, uint8_t* record);
void decode_name_record(const uint8_t* record, MasterRecord& m);
void decode_quarter_record(const uint8_t* record, MasterRecord& m);

// A well-formed master key: three bytes of the codes the employee-number field takes
// (34 to 96), then "!" or a quarter digit "1" to "4".
bool well_formed_master_key(std::string_view key);
// True when all ten amounts are finite numbers.
inline bool amounts_finite(const Amounts& a) {
  // A double is not finite when its exponent bits are all ones.
  constexpr uint64_t kExponent = 0x7FF0000000000000u;
  uint64_t worst = 0;
  for (double v : a.values()) {
    const uint64_t e = std::bit_cast<uint64_t>(v) & kExponent;
    worst = e > worst ? e : worst;
  }
  return worst != kExponent;
}

// The ten amounts in file order, kAmountWidth bytes each.
inline void put_amounts(uint8_t* at, const Amounts& a) {
  const std::array<double, kAmountCount> values = a.values();
  for (size_t i = 0; i < values.size(); ++i) put_double(at + kAmountWidth * i, values[i]);
}
inline void get_amounts(const uint8_t* at, Amounts& a) {
  a.regular_pay = get_double(at);
  a.premium_pay = get_double(at + kAmountWidth);
  a.fica = get_double(at + 2 * kAmountWidth);
  a.federal_wh = get_double(at + 3 * kAmountWidth);
  a.state_wh = get_double(at + 4 * kAmountWidth);
  a.local_wh = get_double(at + 5 * kAmountWidth);
  a.deduction_1 = get_double(at + 6 * kAmountWidth);
  a.deduction_2 = get_double(at + 7 * kAmountWidth);
  a.deduction_3 = get_double(at + 8 * kAmountWidth);
  a.net_pay = get_double(at + 9 * kAmountWidth);
}

}  // namespace quillary
