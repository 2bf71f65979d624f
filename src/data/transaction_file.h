// The transaction file QUILLRTN.TRN: fixed 93-byte records numbered from 1. Record 1 is
// a placeholder; transaction t is record t + 1. Transactions are only appended; a
// posted or deleted one keeps its place with posted_flag "X".
//   offset  width  field
//        0      4  trans_key      employee number (3) + quarter digit
//        4     80  ten amounts    as in the master quarter record (doubles, LE)
//       84      1  posted_flag    " " open, "X" posted or deleted
//       85      6  reference      left-aligned, blank-filled
//       91      2  trans_spare    zero in a new record, never written again
#pragma once

#include <cstdint>
#include <string>

#include "data/master_file.h"
#include "data/record_file.h"

namespace quillary {

struct PayrollFiles;

inline constexpr int kTransRecordLength = 93;
inline constexpr int kTransWritten = kMasterKeyWidth + kAmountCount * kAmountWidth + 1 + 6;
static_assert(kTransWritten + 2 == kTransRecordLength);
// Record numbers are 16-bit: transactions occupy records 2 to 32767 at most.
inline constexpr int kTransMaxRecord = kMaxRecordNumber;

struct TransactionRecord : Amounts {
  std::string trans_key;
  std::string posted_flag = " ";
  std::string reference;
};

// Opens the transaction file (created empty when missing) and sets trans_count.
void open_trans_file(PayrollFiles& f);
// Reads record trans_recno into the current TransactionRecord. A record cut short by
// the end of the file, or one whose amounts are not all finite, is a damaged file
// (DeviceError).
void read_transaction(PayrollFiles& f);
// Writes bytes 0-90 of record trans_recno from the current TransactionRecord; a record
// past the end of the file gets two zero spare bytes as well.
void write_transaction(PayrollFiles& f);
// Closes the transaction file; harmless when it is not open.
void close_trans_file(PayrollFiles& f);

void encode_transaction(const TransactionRecord& t, uint8_t* record);
void decode_transaction(const uint8_t* record, TransactionRecord& t);

}  // namespace quillary
