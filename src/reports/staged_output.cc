#include "reports/staged_output.h"

#include <errno.h>

namespace quillary {

namespace {

// Makes the written file durable and reads its first n bytes (fewer when it is
// shorter). open_read never follows a link: the file is the one made in the folder.
int sync_and_read_beginning(FileSystem& fs, const std::string& file, size_t n,
                            std::string* beginning) {
  int fd = -1;
  if (const int err = fs.open_read(file, &fd); err != 0) return err;
  int err = fs.sync(fd);
  beginning->assign(n, '\0');
  size_t got = 0;
  if (err == 0) err = fs.pread(fd, beginning->data(), n, 0, &got);
  beginning->resize(got);
  if (const int closed = fs.close(fd); err == 0) err = closed;
  return err;
}

// Writes the new file in the folder and renames it over path when the rule lets it:
// "" when renamed, otherwise the message. The folder is left for the caller to remove.
std::string write_and_rename(FileSystem& fs, const std::string& path, const std::string& folder,
                             OutputRule& rule, size_t own_beginning_bytes,
                             const NamedWriter& write) {
  const std::string file = folder + "/" + base_name(path);
  const auto failed = [&](const std::string& why) {
    fs.remove_file(file);
    return "cannot write " + path + ": " + why;
  };
  int fd = -1;
  if (const int err = fs.create_new_file(file, &fd); err != 0) return failed(file_error_text(err));
  if (const int err = fs.close(fd); err != 0) return failed(file_error_text(err));
  if (const std::string why = write(file, folder); !why.empty()) return failed(why);
  std::string beginning;
  if (const int err = sync_and_read_beginning(fs, file, own_beginning_bytes, &beginning);
      err != 0) {
    return failed(file_error_text(err));
  }
  if (!beginning.empty()) rule.own_beginnings.push_back(beginning);
  if (const std::string why = output_refusal(fs, path, rule); !why.empty()) {
    fs.remove_file(file);
    return why;
  }
  if (const int err = fs.rename(file, path); err != 0) return failed(file_error_text(err));
  return "";
}

}  // namespace

OutputWrite write_output_by_name(FileSystem& fs, const std::string& path, OutputRule rule,
                                 size_t own_beginning_bytes, const NamedWriter& write) {
  const std::string folder = path + ".new";
  if (const int err = fs.make_directory(folder); err == EEXIST) {
    return {1, folder +
                   ": already there (left by a run that did not finish, or another run's); "
                   "remove it, then try again"};
  } else if (err != 0) {
    return {1, "cannot write " + path + ": " + folder + ": " + file_error_text(err)};
  }
  const std::string why = write_and_rename(fs, path, folder, rule, own_beginning_bytes, write);
  const int removed = fs.remove_directory(folder);
  if (!why.empty()) return {1, why};
  if (removed != 0) {
    return {0, "warning: " + path + " is written, but " + folder + " could not be removed (" +
                   file_error_text(removed) + "); remove it before the next run"};
  }
  if (const int e = fs.sync_directory(directory_of(path)); e != 0) {
    return {0, "warning: " + path + " is written, but its directory could not be made durable (" +
                   file_error_text(e) + "): a power loss now may lose it"};
  }
  return {};
}

}  // namespace quillary
