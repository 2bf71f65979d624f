// The reading of a data directory's payroll files by a tool beside the program
// (quillary-export, quillary-stubs): a reader of the data drive. It shares the drive's
// lock with other readers, refuses while the program holds the drive or a change waits
// in the log or the journal to be undone, and opens every file for reading only (a
// read-only pager and index), so no data file changes. It refuses a payroll file that is
// there but not a regular file, and the file sets the program would refuse at its
// opening (a lost index, a master file missing beside an index with entries, a damaged
// index), saying why; a drive without files is one the program starts anew.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quillary {

struct PayrollFiles;
class PayrollStore;

// The name of a data file in the directory dir: a relative directory whose name looks
// like a drive prefix ("B:...") is not taken for one.
std::string data_file_in(const std::string& dir, std::string_view name);

// Refuses the reading: throws the DeviceError whose place is the message.
[[noreturn]] void refuse_reading(const std::string& message);

// Refuses (refuse_reading) a payroll file that is there but not a regular file: a pipe
// or a device would hold the reading up or feed it anything, and the program never
// opens its files through a symbolic link. A missing file passes.
void refuse_unless_regular(FileSystem& fs, const std::string& path);

// Whether the file set of f has employees to open: true when the index and the master
// file are both there. Without both, the files are a new drive's (false), unless the
// program's opening would refuse them, and then this refuses them with the opening's
// message: a master file with records beside no index (a lost index), an index that is
// damaged or has entries beside no master file.
bool employee_files_there(PayrollFiles& f);

// What a tool's refusals tell the operator to do once the way is clear: "export them"
// (after the program has ended), "export again" (once the program has undone an
// interrupted change).
struct ReadingAdvice {
  std::string_view after_program;
  std::string_view after_undo;
};

// Reads the payroll files of the data directory dir (a host path) on fs, under the
// drive's shared lock and through a read-only pager, with the store's file names in dir:
// each file that checked() names (host paths) is refused when it is there but not a
// regular file, then read(store) reads, once no change waits to be undone. Returns
// nothing when read, or why not (one line, no line end): no such directory, the
// program holding the drive, a lock that cannot be taken, a change that waits, or the
// place of the DeviceError that the checks or read threw, with every file closed.
std::optional<std::string> read_file_set(FileSystem& fs, const std::string& dir,
                                         const ReadingAdvice& advice,
                                         const std::function<std::vector<std::string>()>& checked,
                                         const std::function<void(PayrollStore&)>& read);

}  // namespace quillary
