#include "data/transaction_file.h"

#include <cstring>

#include "data/payroll_files.h"
#include "platform/errors.h"

namespace quillary {

namespace {
constexpr int kKeyWidth = kMasterKeyWidth;  // trans_key: employee number + quarter digit
constexpr int kAmountsAt = kKeyWidth;
constexpr int kFlagAt = kAmountsAt + kAmountCount * kAmountWidth;
constexpr int kReferenceAt = kFlagAt + 1;
constexpr int kReferenceWidth = 6;
static_assert(kReferenceAt + kReferenceWidth == kTransWritten);
}  // namespace

void encode_transaction(const TransactionRecord& t, uint8_t* record) {
  put_text(record, t.trans_key, kKeyWidth);
  put_amounts(record + kAmountsAt, t);
  put_text(record + kFlagAt, t.posted_flag, 1);
  put_text(record + kReferenceAt, t.reference, kReferenceWidth);
}

void decode_transaction(const uint8_t* record, TransactionRecord& t) {
  get_text(record, kKeyWidth, t.trans_key);
  get_amounts(record + kAmountsAt, t);
  get_text(record + kFlagAt, 1, t.posted_flag);
  get_text(record + kReferenceAt, kReferenceWidth, t.reference);
}

void open_trans_file(PayrollFiles& f) {
  attach_data_drive(f);
  f.trans_file.open(f.trans_file_name);
  f.trans_count = f.trans_file.record_count();
}

namespace {

[[noreturn]] void damaged_transaction(const PayrollFiles& f, const char* what) {
  throw DeviceError{error_code::kDeviceIo,
                    f.trans_file_name + ": record " + std::to_string(f.trans_recno) + ": " + what};
}

}  // namespace

void read_transaction(PayrollFiles& f) {
  uint8_t scratch[kTransRecordLength];
  // A record the file's end cuts through is a torn record, not a transaction.
  const off_t start = static_cast<off_t>(f.trans_recno - 1) * kTransRecordLength;
  const off_t length = f.trans_file.length_bytes();
  if (start < length && length < start + kTransRecordLength) {
    damaged_transaction(f, "cut short by the end of the file");
  }
  decode_transaction(f.trans_file.view(f.trans_recno, scratch), f.trans);
  if (!amounts_finite(f.trans)) damaged_transaction(f, "amounts that are not numbers");
}

void write_transaction(PayrollFiles& f) {
  // The spare bytes of a record already in the file are left alone; a record that ends
  // beyond the file's end (a new transaction) is written whole, with zero spare bytes,
  // so that the file always holds whole records.
  size_t n = kTransWritten;
  if (f.trans_file.length_bytes() < static_cast<off_t>(f.trans_recno) * kTransRecordLength) {
    n = kTransRecordLength;
  }
  uint8_t scratch[kTransRecordLength];
  f.trans_file.write_in_place(f.trans_recno, n, scratch, [&](uint8_t* record) {
    encode_transaction(f.trans, record);
    std::memset(record + kTransWritten, 0, n - kTransWritten);
  });
}

void close_trans_file(PayrollFiles& f) {
  f.trans_file.close();
  commit_changes(f);
}

}  // namespace quillary
