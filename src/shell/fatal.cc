#include "shell/fatal.h"

#include <errno.h>

#include <cstring>

#include "screens/prompt_fields.h"
#include "shell/drive.h"
#include "shell/errors.h"
#include "shell/state.h"

namespace quillary {

namespace {

std::string lock_path(const State& s) {
  return host_path(s.data_drive + "QUILLR.LCK");
}

std::string journal_path(const State& s) {
  return host_path(s.data_drive + "QUILLR.JNL");
}

std::vector<std::string> data_file_names(const State& s) {
  std::vector<std::string> names;
  for (const std::string* name : {&s.index_file_name, &s.master_file_name, &s.trans_file_name}) {
    const std::string path = host_path(*name);
    const size_t slash = path.rfind('/');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return names;
}

[[noreturn]] void files_in_use(State& s) {
  s.con.beep();
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.locate(1, 1);
  s.con.write_line("     PAYROLL FILES ARE IN USE!");
  s.con.write_line("     Another QUILLARY program is working with this data drive.");
  s.con.present();
  throw ProgramEnd{1};
}

void change_undone(State& s) {
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.beep();
  s.con.colour(4, 0);
  print_at(s, 11, 14, "THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE.");
  s.con.colour(7, 0);
  print_at(s, 12, 14, "Press any key to continue...");
  s.con.wait_key();
}

// Takes the drive's lock; returns 0 or EWOULDBLOCK, any other failure is a DeviceError.
int lock_drive(State& s) {
  int err = s.pager.attach_drive(lock_path(s), journal_path(s));
  if (err == 0 || err == EWOULDBLOCK) return err;
  if (err == ENOENT && !s.fs.directory_exists(directory_of(lock_path(s)))) err = ENXIO;
  throw DeviceError{error_code_for_errno(err), lock_path(s) + ": " + std::strerror(err)};
}

}  // namespace

void open_data_drive(State& s) {
  if (!s.fs.directory_exists(directory_of(lock_path(s)))) return;
  if (lock_drive(s) == EWOULDBLOCK) files_in_use(s);
  if (s.pager.recover(data_file_names(s))) change_undone(s);
}

void attach_data_drive(State& s) {
  if (s.pager.drive_attached()) return;
  if (const int err = lock_drive(s); err != 0) {
    throw DeviceError{error_code::kDeviceIo, lock_path(s) + ": " + std::strerror(err)};
  }
}

void open_master_files(State& s) {
  attach_data_drive(s);
  s.file1.open(s.index_file_name);
  s.file3.open(s.master_file_name);
  s.index.reset();
  s.master_count = s.file3.record_count();
  if (s.master_count > kMasterWarningLevel) {
    s.con.beep();
    print_at(s, 20, 17, "WARNING! FILE IS APPROACHING CAPACITY.");
    print_at(s, 21, 17, "SEE INSTRUCTIONS.  Press any key to continue.");
    s.con.wait_key();
  }
}

void close_master_files(State& s) {
  clear_amounts(s);
  s.file3.close();
  // The close command loads (and stamps) the header first when no command has run
  // since the opening, so it is only given while the index file is open.
  if (s.file1.is_open()) {
    s.index.index_command = "C";
    s.index.index_request();
  }
  s.file1.close();
  s.index.reset();
  commit_changes(s);
}

void fatal_error_stop(State& s, int code) {
  s.con.beep();
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.locate(1, 1);
  if (code == error_code::kDriveNotReady) {
    s.con.write_line("     DRIVE FAILURE!");
  } else if (code == error_code::kDiskFull) {
    s.con.write_line("     DISK IS FULL!");
  } else {
    s.con.write_line("     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE.");
  }
  s.con.present();
  close_all_files(s);
  throw ProgramEnd{1};
}

}  // namespace quillary
