// Key texts as the keyboard reader delivers them: one character for an ordinary key,
// or character 0 followed by the PC scan code for an extended key. The empty text
// means "no key".
#pragma once

#include <string>

namespace quillary::keys {

inline std::string extended(unsigned char scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

inline const std::string kEsc = "\x1b";
inline const std::string kTab = "\t";
inline const std::string kBackspace = "\b";
inline const std::string kEnter = "\r";
inline const std::string kCtrlD = "\x04";
inline const std::string kHome = extended(71);
inline const std::string kUp = extended(72);
inline const std::string kPgUp = extended(73);
inline const std::string kLeft = extended(75);
inline const std::string kRight = extended(77);
inline const std::string kEnd = extended(79);
inline const std::string kDown = extended(80);
inline const std::string kPgDn = extended(81);
inline const std::string kIns = extended(82);
inline const std::string kDel = extended(83);
inline const std::string kShiftTab = extended(15);
inline const std::string kCtrlHome = extended(119);
inline const std::string kCtrlEnd = extended(117);
inline const std::string kCtrlLeft = extended(115);
inline const std::string kCtrlRight = extended(116);
inline const std::string kCtrlPgUp = extended(132);
inline const std::string kCtrlPgDn = extended(118);

// F1..F10 are scan codes 59..68.
inline std::string function_key(int n) {
  return extended(static_cast<unsigned char>(58 + n));
}
inline const std::string kF1 = function_key(1);
inline const std::string kF2 = function_key(2);
inline const std::string kF3 = function_key(3);
inline const std::string kF4 = function_key(4);
inline const std::string kF5 = function_key(5);
inline const std::string kF6 = function_key(6);
inline const std::string kF7 = function_key(7);
inline const std::string kF8 = function_key(8);
inline const std::string kF9 = function_key(9);
inline const std::string kF10 = function_key(10);

}  // namespace quillary::keys
