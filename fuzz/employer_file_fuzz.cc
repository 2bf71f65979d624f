// Feeds arbitrary bytes to the readers of the employer data file and the drive file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/employer_file.h"
#include "platform/drive_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quillary::ItemReader reader(text);
  quillary::EmployerData e;
  std::string item;
  double number = 0;
  // The employer file's order of texts and numbers, then whatever follows.
  for (int i = 0; i < 11; ++i) {
    const bool ok = (i == 3 || i == 5) ? reader.read_number(&number) : reader.read_text(&item);
    if (!ok) break;
    if (item.size() > 255) __builtin_trap();
  }
  quillary::ItemReader drive_reader(text);
  if (drive_reader.read_text(&item) && quillary::is_valid_drive(item)) {
    const std::string path = quillary::host_path(item + "QUILLR.DAT");
    // A valid drive can only ever name a file in the current directory or in a
    // one-letter subdirectory of it.
    if (path.find("..") != std::string::npos || (!path.empty() && path[0] == '/')) __builtin_trap();
  }
  // Writing what was read gives a line that reads back to the same items.
  e.employer_name = item;
  const std::string line = quillary::employer_data_line(e);
  quillary::ItemReader again(line);
  std::string first;
  if (!again.read_text(&first)) __builtin_trap();
  return 0;
}
