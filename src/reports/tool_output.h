// The files the tools write (the PDF of quillary-pdf, the CSV of quillary-export) and
// the rules that keep them off everything else: an output is never one of the
// program's files, never a file the tool reads, and never another existing file unless
// it is one the tool wrote itself or the operator forces it. It is written whole under
// a temporary name and renamed into place, so that a reader never sees half of it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quillary {

// The names the program gives its files in its working directory and on its data
// drive: the master file, the index, the transaction file, the employer data, the
// journal, the write-ahead log and the history, the drive's lock, the drive file, the
// printer file and the screen images.
std::span<const std::string_view> program_file_names();
// True when the last part of path is one of them, in any mix of upper and lower case
// (a drive shared with a file system that folds case reaches the same file by both).
bool is_program_file_name(const std::string& path);

struct OutputRule {
  // The files the tool reads: the output may be none of them.
  std::vector<std::string> inputs;
  // How a file this tool wrote begins ("%PDF-", the CSV's header line): an existing
  // output that begins with one of them is replaced.
  std::vector<std::string> own_beginnings;
  // What the tool writes, for the message ("a PDF").
  std::string own_kind;
  // The operator's --force: any other existing regular file (or symbolic link, which is
  // replaced, not written through) may be replaced as well.
  bool force = false;
};

// Empty when the tool may write path; otherwise why not, one line that starts with the
// file's name. Refused are: a name of the program's files (whether or not the file is
// there); a directory, a device, a pipe or a socket; the same file (by device and
// inode, through links) as an input or as one of the program's files in the output's
// directory; and, unless forced, any other existing file that does not begin as a file
// of the tool does.
std::string output_refusal(FileSystem& fs, const std::string& path, const OutputRule& rule);

struct OutputWrite {
  int status = 0;       // 0 written, 1 not written
  std::string message;  // why not; with status 0 a warning, or empty
};

// Writes contents to path: into path + ".new", created new (one that is already there
// is reported and left alone: it may be another run's), made durable, then renamed over
// path, and the directory made durable. A failure before the rename removes the
// temporary file and leaves path as it was (status 1); a directory that cannot be made
// durable after the rename is a warning (status 0: the file is there).
OutputWrite write_output(FileSystem& fs, const std::string& path, std::string_view contents);

}  // namespace quillary
