// An output of a tool that a library writes itself, by a file name (the workbook of
// quillary-export), put in place under the tools' output rules (tool_output.h). The
// library never writes at the output's name, nor anywhere another user could put a link
// or a file in its way: it writes into a new, empty, owner-only file inside a new
// owner-only folder beside the output, PATH.new/NAME. That file is made durable and
// renamed over PATH, the folder is removed and PATH's directory made durable, so that a
// reader sees the whole old output or the whole new one, never a part.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "reports/tool_output.h"

namespace quillary {

// Writes the output into file, which is there, empty and owner-only (a library that
// opens it with fopen(..., "wb") truncates it and keeps its mode); folder is the run's
// own folder, where the library may keep its temporary files. Returns "" when the file
// is written, otherwise why not (one line, no line end).
using NamedWriter = std::function<std::string(const std::string& file, const std::string& folder)>;

// Writes path through write, as above. The folder PATH.new already there (left by a run
// that did not finish, or another run's) is reported and left alone.
//
// Just before the rename, output_refusal(fs, path, rule) decides again whether path may
// be replaced, the new file's first own_beginning_bytes bytes added to
// rule.own_beginnings: an existing output that begins as the new one does is an earlier
// output of the same writer. (A tool checks the rule before it does its work too, with
// rule.force set, for the refusals that nothing overrides.)
//
// A refusal, a failure of write or of a step before the rename removes the new file and
// the folder and leaves path as it was (status 1, "cannot write PATH: ..." or the
// refusal); after the rename, a folder that cannot be removed or a directory that cannot
// be made durable is a warning (status 0: the output is there).
OutputWrite write_output_by_name(FileSystem& fs, const std::string& path, OutputRule rule,
                                 size_t own_beginning_bytes, const NamedWriter& write);

}  // namespace quillary
