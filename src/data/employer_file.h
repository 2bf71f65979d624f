// The employer data file QUILLNAM.DTA: one line of eleven comma-separated items ended by
// CR LF. Texts are written between double quotes, numbers as their standard number text
// without the leading blank. The drive file QUILLR.DRV uses the same text format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillary {

struct PayrollFiles;

struct EmployerData {
  std::string federal_id;
  std::string state_wh_id;
  std::string state_ut_id;
  double state_maximum = 0;
  std::string local_wh_id;
  double fica_maximum = 0;
  std::string state_name;
  std::string locality_name;
  std::string employer_name;
  std::string employer_address;
  std::string employer_city_state_zip;
};

// Reads items one after another from the text of a comma-separated file.
class ItemReader {
 public:
  explicit ItemReader(std::string_view text) : text_(text) {}
  // False (and nothing read) at the end of the text.
  bool read_text(std::string* item);
  bool read_number(double* item);
  // True when every byte of the text has been read.
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  void skip_separator();
  std::string_view text_;
  size_t pos_ = 0;
};

// One line of items: quoted texts and bare numbers, comma-separated, CR LF at the end.
class ItemWriter {
 public:
  void text(std::string_view item);
  void number(double item);
  std::string line() const { return line_ + "\r\n"; }

 private:
  void separator();
  std::string line_;
};

// The text a quoted item holds for a text: the format has no way to hold a double quote
// inside a text (it would end the item when read back and shift every item behind it),
// so it is written as an apostrophe.
std::string quoted_item_text(std::string_view text);

// Reads the eleven items of an employer data file's text into e, each stored as soon as
// it is read. False when there are fewer.
bool parse_employer_data(std::string_view text, EmployerData& e);
// Whether text is an employer data file as the program writes one: the eleven items and
// nothing after them (a file a restore may put back).
bool employer_data_is_whole(std::string_view text);

// Reads the eleven items into s.employer, each stored as soon as it is read. Returns
// false on any failure (no file, too few items); the items read so far stay.
bool read_employer_data(PayrollFiles& f);
// Replaces the employer data file with the eleven items; the texts in memory become the
// texts as written. Throws DeviceError on failure.
void write_employer_data(PayrollFiles& f);

// The line the employer data file holds for these values.
std::string employer_data_line(const EmployerData& e);

// The employer data is not a record file: the pager changes it in records of this size
// (the employer screen's store and a restore), and the history records those records.
inline constexpr int kEmployerRecordBytes = 256;

// Stores the employer data (f.employer) through the pager, in one commit with its
// history entry (kind employer data), then checkpoints so that the file on disk holds
// it: the way to store it that leaves an entry. The texts in memory become the texts as
// written. Throws DeviceError.
void store_employer_data(PayrollFiles& f);

}  // namespace quillary
