/*
 * Guards the payroll data from start-up to exit. open_data_drive takes the drive's lock and only
 * then recovers, since recovery may change files another program is using. open_master_files goes
 * through attach_data_drive, which takes the lock if start-up did not, and close_master_files ends
 * with a commit. After a failure fatal_error_stop shows the reason, drops uncommitted changes and
 * throws ProgramEnd.
 */
#include "shell/fatal.h"

#include <errno.h>

#include <cstring>
#include <initializer_list>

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
    // The directory is dropped again, so recovery gets bare file names: "B:QUILLR.DAT" becomes
    // B/QUILLR.DAT and then QUILLR.DAT.
    names.push_back(base_name(host_path(*name)));
  }
  return names;
}

// The screen with which the program ends: one beep, the lines from row 1 in white on
// black.
void stop_screen(State& s, std::initializer_list<const char*> lines) {
  s.con.beep();
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.locate(1, 1);
  for (const char* line : lines) s.con.write_line(line);
  s.con.present();
}

[[noreturn]] void files_in_use(State& s) {
  stop_screen(s, {"     PAYROLL FILES ARE IN USE!",
                  "     Another QUILLARY program is working with this data drive."});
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
  // ENOENT becomes ENXIO when the directory itself is missing, which tells an absent drive from a
  // missing file before the errno is turned into an error code.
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
  // lock_drive throws the other failures itself, so a non-zero result here is EWOULDBLOCK: the
  // lock is held elsewhere. At this point that is a device error, not the files-in-use screen.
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
  // The commit comes last so that it takes in what the index close command has just changed.
  commit_changes(s);
}

void fatal_error_stop(State& s, int code) {
  if (code == error_code::kDriveNotReady) {
    stop_screen(s, {"     DRIVE FAILURE!"});
  } else if (code == error_code::kDiskFull) {
    stop_screen(s, {"     DISK IS FULL!"});
  } else {
    stop_screen(s, {"     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE."});
  }
  // The message is put up before the files are touched, so the operator has it even if closing
  // them fails in turn.
  close_all_files(s);
  throw ProgramEnd{1};
}

}  // namespace quillary
