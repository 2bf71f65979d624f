#include "app/drive.h"

#include <cctype>

#include "app/state.h"
#include "data/employer_file.h"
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

std::string designate_drive(State& s) {
  for (;;) {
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
    PromptField& f = s.prompts.define(1, 12, 49, 1, "A");
    f.link_right = 1;
    f.link_down = 1;
    run_prompt_fields(s.con, s.prompts, 1);
    std::string value = s.prompts[1].value;
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (value.empty() || value < "A" || value > "X") {
      s.con.beep();
      continue;
    }
    std::string drive = value + ":";
    ItemWriter writer;
    writer.text(drive);
    if (s.fs.replace_file(s.drive_file_name, writer.line()) != 0) continue;
    return drive;
  }
}

}  // namespace quillary
