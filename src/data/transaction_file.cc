#include "data/transaction_file.h"

#include "shell/fatal.h"
#include "shell/state.h"

namespace quillary {

namespace {
constexpr int kAmountsAt = 4;
constexpr int kFlagAt = kAmountsAt + 10 * 8;
constexpr int kReferenceAt = kFlagAt + 1;
constexpr int kReferenceWidth = 6;
static_assert(kReferenceAt + kReferenceWidth == kTransWritten);
}  // namespace

void encode_transaction(const TransactionRecord& t, uint8_t* record) {
  put_text(record, t.trans_key, 4);
  const auto values = t.values();
  for (size_t i = 0; i < values.size(); ++i) put_double(record + kAmountsAt + 8 * i, values[i]);
  put_text(record + kFlagAt, t.posted_flag, 1);
  put_text(record + kReferenceAt, t.reference, kReferenceWidth);
}

void decode_transaction(const uint8_t* record, TransactionRecord& t) {
  t.trans_key = get_text(record, 4);
  auto fields = t.fields();
  for (size_t i = 0; i < fields.size(); ++i) *fields[i] = get_double(record + kAmountsAt + 8 * i);
  t.posted_flag = get_text(record + kFlagAt, 1);
  t.reference = get_text(record + kReferenceAt, kReferenceWidth);
}

void open_trans_file(State& s) {
  attach_data_drive(s);
  s.file2.open(s.trans_file_name);
  s.trans_count = s.file2.record_count();
}

void read_transaction(State& s) {
  uint8_t record[kTransRecordLength];
  s.file2.read(s.trans_recno, record);
  decode_transaction(record, s.trans);
}

void write_transaction(State& s) {
  uint8_t record[kTransRecordLength] = {};
  encode_transaction(s.trans, record);
  // The spare bytes of a record already in the file are left alone; a record that ends
  // beyond the file's end (a new transaction) is written whole, with zero spare bytes,
  // so that the file always holds whole records.
  size_t n = kTransWritten;
  if (s.file2.length_bytes() < static_cast<off_t>(s.trans_recno) * kTransRecordLength) {
    n = kTransRecordLength;
  }
  s.file2.write(s.trans_recno, record, n);
}

void close_trans_file(State& s) {
  s.file2.close();
  commit_changes(s);
}

}  // namespace quillary
