/*
 * Gives a test its own working directory, reads the console grid back as text, and prepares or
 * checks the data files there. The current directory belongs to the whole process, so relative
 * paths, such as the "." given to the index check, mean the temporary directory while a TempDir
 * lives. make_empty_index opens and closes the master files itself, whereas add_employee_records
 * leaves both to its caller.
 */
#include "testing/test_rig.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/index_checker.h"
#include "screens/employee_screens.h"

namespace quillary::testing {

TempDir::TempDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd failed");
  old_cwd_ = buf;
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillary-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so tmpl holds the real directory name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
  if (chdir(old_cwd_.c_str()) != 0) return;
  std::error_code ec;
  // Removal fails in a directory whose owner permissions a test took away; file system errors go
  // to ec instead of being thrown from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// dir is the first member, so the directory is entered before the state is built and removed after
// the state is destroyed.
TestRig::TestRig() {}

std::string TestRig::row(int r) const {
  std::string text = con.row_text(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TestRig::screen() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) out += row(r) + "\n";
  return out;
}

std::string TestRig::screen_text() const {
  return testing::screen_text(con);
}

std::string TestRig::text_at(int row, int column, int length) const {
  // Columns count from 1: column 5 with length 3 takes string positions 4 to 6.
  return con.row_text(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
}

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

::testing::AssertionResult data_files_consistent() {
  std::ostringstream report;
  // The test's own program state may hold the drive's lock: check the files directly.
  const int status = check_data_directory(".", false, report);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "index check status " << status << "\n" << report.str();
}

void make_empty_index(State& s) {
  open_employees(s, s.store);
  index_insert(s.index, "000!", 2);
  index_remove(s.index, "000!");
  close_master_files(s);
}

void add_employee_records(State& s, const std::string& number, const std::string& name,
                          const std::string& ssn, const std::string& address,
                          const std::string& city) {
  if (!s.store.add_employee(EmployeeName{number, ssn, name, address, city})) {
    refuse_employee_addition(s, s.store);
  }
}

}  // namespace quillary::testing
