/*
 * Maps drive prefixes to directories; a name without a valid drive, such as Z:A.DAT, passes
 * through unchanged.
 */
#include "platform/drive_path.h"

namespace quillary {

bool is_valid_drive(std::string_view drive) {
  if (drive.size() != 2 || drive[1] != ':') return false;
  const char c = drive[0];
  return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x');
}

std::string host_path(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && is_valid_drive(name.substr(0, 2))) {
    char letter = name[0];
    // Both cases must reach one directory: b:A.DAT and B:A.DAT give B/A.DAT.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string rest(name.substr(2));
    if (letter == 'X') return rest;
    return std::string(1, letter) + "/" + rest;
  }
  return std::string(name);
}

}  // namespace quillary
