/*
 * Settles which drive holds the data files and turns drive-prefixed names into host paths.
 * read_data_drive takes the letter saved in the drive file and falls back to designate_drive,
 * which asks until it gets a usable letter and has saved it. Both return the letter in upper case
 * with its colon, the form put in front of a file name before host_path maps it.
 */
#include "shell/drive.h"

#include <cctype>

namespace quillary {

bool is_valid_drive(std::string_view drive) {
  if (drive.size() != 2 || drive[1] != ':') return false;
  const char c = drive[0];
  return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x');
}

std::string host_path(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && is_valid_drive(name.substr(0, 2))) {
    char letter = name[0];
    // Folding the case first makes "b:F" and "B:F" both map to B/F, which matters where directory
    // names are case-sensitive.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string rest(name.substr(2));
    if (letter == 'X') return rest;
    return std::string(1, letter) + "/" + rest;
  }
  // A name without a valid prefix, such as "F" or "Z:F", stays as it is.
  return std::string(name);
}

}  // namespace quillary

#include "data/employer_file.h"
#include "screens/prompt_fields.h"
#include "shell/state.h"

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
    s.con.colour(7, 0);
    s.con.clear_screen();
    s.con.colour(2, 0);
    draw_box(s, 4, 23, 30, 4);
    print_at(s, 5, 28, "       PAYROLL     ");
    s.con.colour(3, 0);
    print_at(s, 6, 29, "DRIVE DESIGNATION");
    s.con.colour(2, 0);
    draw_box(s, 11, 23, 30, 5);
    print_at(s, 12, 26, "Drive for data files");
    print_at(s, 14, 26, "  (Default Drive= X) ");
    PromptField& f = s.prompts.define(1, 12, 49, 1, "A");
    f.link_right = 1;
    f.link_down = 1;
    run_prompt_fields(s, 1);
    std::string value = s.prompts[1].value;
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (value.empty() || value < "A" || value > "X") {
      s.con.beep();
      continue;
    }
    std::string drive = value + ":";
    ItemWriter writer;
    writer.text(drive);
    // A letter that could not be saved is not returned; the screen starts over and asks again.
    if (s.fs.replace_file(s.drive_file_name, writer.line()) != 0) continue;
    return drive;
  }
}

}  // namespace quillary
