// Decodes arbitrary bytes as master and transaction records and formats their amounts
// the way the screens and reports do: damaged amounts (NaN, infinities, huge values)
// must never crash the conversions or the print templates.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/master_file.h"
#include "data/transaction_file.h"
#include "platform/conversions.h"
#include "reports/printing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t record[quillary::kTransRecordLength] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  quillary::MasterRecord m;
  quillary::decode_name_record(record, m);
  quillary::decode_quarter_record(record, m);
  quillary::TransactionRecord t;
  quillary::decode_transaction(record, t);
  for (double x : t.values()) {
    (void)quillary::number_text(x);
    (void)quillary::amount_to_text(x);
    (void)quillary::round_to_whole(x);
    (void)quillary::format_using("###,###.## #,###,###.## #####", {x, x, x});
  }
  // The conversions back from text.
  (void)quillary::text_to_number(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
