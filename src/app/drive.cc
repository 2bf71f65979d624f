#include "app/drive.h"

#include <cctype>

#include "app/state.h"
#include "data/employer_file.h"
#include "data/file_names.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "screens/prompt_fields.h"

namespace quillary {

std::string read_data_drive(State& s) {
  std::string contents;
  if (s.fs.read_file(s.drive_file_name, &contents) != 0) return designate_drive(s);
  std::string drive;
  ItemReader reader(contents);
  // Only a drive this program can have written is used: anything else (an empty,
  // damaged or planted file) could point the data files at another path.
  if (!reader.read_text(&drive) || !is_valid_drive(drive)) return designate_drive(s);
  drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  return drive;
}

namespace {

// Where the designation screen tells that the drive typed cannot take the files: the
// empty row of its lower box.
constexpr int kNotReadyRow = 13;
constexpr int kNotReadyColumn = 26;

void draw_designation_screen(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 4, 23, 30, 4);
  print_at(s.con, 5, 28, "       PAYROLL     ");
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 6, 29, "DRIVE DESIGNATION");
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 11, 23, 30, 5);
  print_at(s.con, 12, 26, "Drive for data files");
  print_at(s.con, 14, 26, "  (Default Drive= X) ");
}

// The drive that was refused, in the screen's heading colour.
void show_not_ready(State& s, const std::string& drive) {
  s.con.colour(kCyan, kBlack);
  print_at(s.con, kNotReadyRow, kNotReadyColumn, "DRIVE " + drive + " NOT READY!");
  s.con.colour(kGreen, kBlack);
}

// The letter typed, in upper case; empty (after the beep) unless it is one of A to X.
std::string read_drive_letter(State& s) {
  PromptField& f = s.prompts.define(1, 12, 49, 1, "A");
  f.link_right = 1;
  f.link_down = 1;
  run_prompt_fields(s.con, s.prompts, 1);
  std::string value = s.prompts[1].value;
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (value.empty() || value < "A" || value > "X") {
    s.con.beep();
    return {};
  }
  return value;
}

// A drive can take the data files when its directory is there ("X:" is the current
// directory).
bool drive_ready(State& s, const std::string& drive) {
  return s.fs.directory_exists(directory_of(host_path(drive + kMasterFileName)));
}

// A drive file that cannot be written stops the program like any other file failure:
// asking again would only fail again.
void write_drive_file(State& s, const std::string& drive) {
  ItemWriter writer;
  writer.text(drive);
  if (const int err = s.fs.replace_file(s.drive_file_name, writer.line()); err != 0) {
    throw DeviceError{error_code_for_errno(err), s.drive_file_name + ": write"};
  }
}

}  // namespace

std::string designate_drive(State& s) {
  std::string refused;  // the drive of the last answer when it was not ready
  for (;;) {
    draw_designation_screen(s);
    if (!refused.empty()) show_not_ready(s, refused);
    const std::string letter = read_drive_letter(s);
    refused.clear();
    if (letter.empty()) continue;
    const std::string drive = letter + ":";
    if (!drive_ready(s, drive)) {
      s.con.beep();
      refused = drive;
      continue;
    }
    write_drive_file(s, drive);
    return drive;
  }
}

}  // namespace quillary
