/*
 * Decides whether a tool may put its output at a path, and writes an output held in memory there
 * by way of a temporary file and a rename. output_refusal only looks and answers with a message,
 * empty when the path may be used; write_output makes none of those checks itself, so a caller has
 * to ask for the refusal first. Program files are recognised by name and also by file identity,
 * which finds them under another name in the output's directory.
 */
#include "reports/tool_output.h"

#include <errno.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "data/payroll_files.h"
#include "platform/printer.h"

namespace quillary {

namespace {

// Both the name check and the identity check go through this table, so a further program file
// needs an entry here and a larger array size.
constexpr std::array<std::string_view, 12> kProgramFileNames = {
    kMasterFileName,    // the employee master file
    kIndexFileName,     // its index
    kTransFileName,     // the open transactions
    kEmployerFileName,  // the employer data
    kJournalFileName,   // the rollback journal of the earlier version
    kLogFileName,       // the write-ahead log
    kHistoryFileName,   // the pay history
    kLockFileName,      // the data drive's lock
    kDriveFileName,     // the drive file
    kPrinterFileName,   // the printer file
    "QUILLIN.SCR",      // the screen images
    "QUILLCG.SCR",
};

std::string in_directory(const std::string& dir, std::string_view name) {
  return (dir == "/" ? dir : dir + "/") + std::string(name);
}

// A path whose identity cannot be read, such as a program file that does not exist, counts as a
// different file.
bool is_file(FileSystem& fs, const std::string& path, const FileId& id) {
  FileId other;
  return fs.file_id(path, &other) == 0 && other == id;
}

// Whether the file begins with one of the beginnings (read through open_read: a pipe
// or a device is never opened).
bool begins_with_one_of(FileSystem& fs, const std::string& path,
                        const std::vector<std::string>& beginnings) {
  size_t longest = 0;
  for (const std::string& b : beginnings) longest = std::max(longest, b.size());
  int fd = -1;
  if (longest == 0 || fs.open_read(path, &fd) != 0) return false;
  std::string head(longest, '\0');
  size_t got = 0;
  const int err = fs.pread(fd, head.data(), head.size(), 0, &got);
  fs.close(fd);
  if (err != 0) return false;
  // Cuts off the zero bytes that pad a short read, so a file shorter than a beginning cannot match
  // it.
  head.resize(got);
  return std::any_of(beginnings.begin(), beginnings.end(),
                     [&](const std::string& b) { return head.starts_with(b); });
}

}  // namespace

std::span<const std::string_view> program_file_names() {
  return kProgramFileNames;
}

// Looks at the last path component only and ignores case: "out/quillin.scr" matches, while
// "QUILLIN.SCR.new" fails on the length, which strncasecmp alone would let through as a prefix.
bool is_program_file_name(const std::string& path) {
  const std::string name = base_name(path);
  return std::any_of(kProgramFileNames.begin(), kProgramFileNames.end(), [&](std::string_view n) {
    return n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0;
  });
}

std::string output_refusal(FileSystem& fs, const std::string& path, const OutputRule& rule) {
  if (is_program_file_name(path)) {
    return path + ": the name of one of the program's files; choose another name";
  }
  EntryKind kind{};
  if (const int err = fs.entry_kind(path, &kind); err != 0) {
    // Nothing there yet: the write makes it (or says why it cannot).
    return err == ENOENT ? "" : path + ": " + file_error_text(err);
  }
  if (kind == EntryKind::kDirectory) return path + ": is a directory";
  if (kind == EntryKind::kFifo || kind == EntryKind::kOther) {
    return path + ": not a regular file; choose another name";
  }
  if (FileId id; fs.file_id(path, &id) == 0) {
    for (const std::string& input : rule.inputs) {
      if (is_file(fs, input, id)) {
        return path + ": the same file as " + input + ", which the tool reads; choose another name";
      }
    }
    const std::string dir = directory_of(path);
    for (std::string_view name : kProgramFileNames) {
      const std::string file = in_directory(dir, name);
      if (is_file(fs, file, id)) {
        return path + ": the same file as " + file +
               ", one of the program's files; choose another name";
      }
    }
  }
  // Force is looked at only here, after the refusals above, so it cannot override them.
  if (rule.force) return "";
  if (kind == EntryKind::kRegular && begins_with_one_of(fs, path, rule.own_beginnings)) return "";
  return path + ": already there and not " + rule.own_kind +
         "; remove it or give --force to replace it";
}

// The temporary file lies beside path, so the rename stays within one directory. The data is
// synced before the rename; otherwise a power loss could leave the new name on incomplete
// contents.
OutputWrite write_output(FileSystem& fs, const std::string& path, std::string_view contents) {
  const std::string temp = path + ".new";
  int fd = -1;
  int err = fs.create_new_file(temp, &fd);
  // The existing file was not made by this call, so it is reported and not removed.
  if (err == EEXIST) {
    return {1, temp +
                   ": already there (left by a run that did not finish, or another run's); "
                   "remove it, then try again"};
  }
  if (err == 0) {
    err = fs.pwrite(fd, contents.data(), contents.size(), 0);
    if (err == 0) err = fs.sync(fd);
    // The descriptor is closed even after a failure, and the first error is the one kept for the
    // message.
    if (const int closed = fs.close(fd); err == 0) err = closed;
    if (err == 0) err = fs.rename(temp, path);
    if (err != 0) fs.remove_file(temp);
  }
  if (err != 0) return {1, "cannot write " + path + ": " + file_error_text(err)};
  // The output is already in place at this point, so a failure here is a warning with status 0.
  if (const int e = fs.sync_directory(directory_of(path)); e != 0) {
    return {0, "warning: " + path + " is written, but its directory could not be made durable (" +
                   file_error_text(e) + "): a power loss now may lose it"};
  }
  return {};
}

}  // namespace quillary
