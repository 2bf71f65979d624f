/*
 * Turns the employer data into one comma-separated line and back, and stores that line. Parsing
 * goes through ItemReader, which keeps only its position in the text; writing goes through
 * ItemWriter, which collects the line. Both sides take the items in the same fixed order, so a
 * change to one sequence needs the same change in the other. Storing has two ways: through the
 * pager, where the change and its history entry share one commit, or by replacing the file
 * directly, which notes no entry.
 */
#include "data/employer_file.h"

#include <errno.h>

#include "data/history.h"
#include "data/pager.h"
#include "data/payroll_files.h"
#include "platform/conversions.h"
#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

namespace {
// Bytes beyond this are read past but not kept, so an overlong item is cut and the items behind it
// stay in step.
constexpr size_t kMaxItemLength = 255;
constexpr int kEmployerItems = 11;
}  // namespace

void ItemReader::skip_separator() {
  // Past the next comma, or past the line end (CR, LF or CR LF).
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == ',') return;
    if (c == '\r') {
      // CR LF must go as one line end: a line feed left behind would read as one more, empty item
      // and make at_end false.
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      return;
    }
    if (c == '\n') return;
  }
}

bool ItemReader::read_text(std::string* item) {
  while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  if (pos_ >= text_.size()) return false;
  item->clear();
  if (text_[pos_] == '"') {
    ++pos_;
    // Commas and line ends inside quotes belong to the text; without a closing quote the item runs
    // to the end of the text.
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (item->size() < kMaxItemLength) item->push_back(text_[pos_]);
      ++pos_;
    }
    if (pos_ < text_.size()) ++pos_;  // the closing quote
    skip_separator();
    return true;
  }
  while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
    if (item->size() < kMaxItemLength) item->push_back(text_[pos_]);
    ++pos_;
  }
  skip_separator();
  return true;
}

bool ItemReader::read_number(double* item) {
  std::string text;
  if (!read_text(&text)) return false;
  *item = text_to_number(text);
  return true;
}

void ItemWriter::separator() {
  if (!line_.empty()) line_ += ',';
}

std::string quoted_item_text(std::string_view text) {
  std::string t(text);
  // A second pass changes nothing, so texts already put in this form by keep_as_written are
  // written exactly as they stand in memory.
  for (char& c : t) {
    if (c == '"') c = '\'';
  }
  return t;
}

void ItemWriter::text(std::string_view item) {
  separator();
  line_ += '"';
  line_ += quoted_item_text(item);
  line_ += '"';
}

void ItemWriter::number(double item) {
  separator();
  std::string t = number_text(item);
  if (!t.empty() && t[0] == ' ') t.erase(0, 1);
  line_ += t;
}

std::string employer_data_line(const EmployerData& e) {
  ItemWriter w;
  w.text(e.federal_id);
  w.text(e.state_wh_id);
  w.text(e.state_ut_id);
  w.number(e.state_maximum);
  w.text(e.local_wh_id);
  w.number(e.fica_maximum);
  w.text(e.state_name);
  w.text(e.locality_name);
  w.text(e.employer_name);
  w.text(e.employer_address);
  w.text(e.employer_city_state_zip);
  return w.line();
}

bool parse_employer_data(std::string_view text, EmployerData& e) {
  ItemReader r(text);
  // The chain stops at the first item that cannot be read, so the fields behind it keep the values
  // they had.
  return r.read_text(&e.federal_id) && r.read_text(&e.state_wh_id) && r.read_text(&e.state_ut_id) &&
         r.read_number(&e.state_maximum) && r.read_text(&e.local_wh_id) &&
         r.read_number(&e.fica_maximum) && r.read_text(&e.state_name) &&
         r.read_text(&e.locality_name) && r.read_text(&e.employer_name) &&
         r.read_text(&e.employer_address) && r.read_text(&e.employer_city_state_zip);
}

bool employer_data_is_whole(std::string_view text) {
  EmployerData e;
  if (!parse_employer_data(text, e)) return false;
  // The reader is past the eleventh item and its line end: nothing may follow.
  ItemReader r(text);
  // A second walk over the same items finds where they end; even one blank after the line end
  // gives false.
  std::string item;
  for (int i = 0; i < kEmployerItems; ++i) r.read_text(&item);
  return r.at_end();
}

bool read_employer_data(PayrollFiles& f) {
  std::string contents;
  if (f.fs.read_file(host_path(f.employer_file_name), &contents) != 0) return false;
  return parse_employer_data(contents, f.employer);
}

namespace {

// The texts of the employer data as the file holds them, so that every screen and report
// shows what was written.
void keep_as_written(EmployerData& e) {
  for (std::string* t :
       {&e.federal_id, &e.state_wh_id, &e.state_ut_id, &e.local_wh_id, &e.state_name,
        &e.locality_name, &e.employer_name, &e.employer_address, &e.employer_city_state_zip}) {
    *t = quoted_item_text(*t);
  }
}

}  // namespace

void store_employer_data(PayrollFiles& f) {
  keep_as_written(f.employer);
  attach_data_drive(f);
  open_history(f);
  put_file_bytes(f.pager, host_path(f.employer_file_name), kEmployerRecordBytes,
                 employer_data_line(f.employer));
  HistoryOperation operation;
  operation.kind = HistoryKind::kEmployerData;
  // Noted before the commit, because before_commit builds the entry from the note and committed()
  // then clears it.
  f.history.note(operation);
  f.pager.commit();
  // The employer data is read from its file: it holds the new line before this returns.
  f.pager.checkpoint();
}

void write_employer_data(PayrollFiles& f) {
  keep_as_written(f.employer);
  const std::string path = host_path(f.employer_file_name);
  int err = f.fs.replace_file(path, employer_data_line(f.employer));
  // A missing directory becomes ENXIO, so that the error code can differ from that of a missing
  // file.
  if (err == ENOENT && !f.fs.directory_exists(directory_of(path))) err = ENXIO;
  if (err != 0) {
    throw DeviceError{error_code_for_errno(err), f.employer_file_name + ": write"};
  }
}

}  // namespace quillary
