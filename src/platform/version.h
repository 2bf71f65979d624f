// The program's version, shown by --version of the program and of every tool, and the
// version of the package (CMakeLists.txt reads it from here).
#pragma once

namespace quillary {

inline constexpr char kVersion[] = "1.0.0";

}  // namespace quillary
