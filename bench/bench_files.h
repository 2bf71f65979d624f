// The data directories of the benchmarks: where they go, payroll files built through
// the program's own data layer (testing/full_files.h), fresh durable copies for each
// iteration, and a scope that runs in a directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "testing/full_files.h"

namespace quillary::bench {

// $QUILLARY_BENCH_DIR, or bench-data beside the benchmark (not on tmpfs: the durable
// figures need a real disk).
inline std::string data_root() {
  if (const char* dir = getenv("QUILLARY_BENCH_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-data").string();
}

inline std::string make_data_dir(const std::string& what) {
  const std::string root = data_root();
  std::filesystem::create_directories(root);
  std::string tmpl = root + "/" + what + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp in " + root);
  return tmpl;
}

inline void sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync " + path);
  ::close(fd);
}

// The builder of the payroll files, shared with the tests.
using testing::build_payroll_files;
using testing::employee_number;
using testing::PayrollContents;

// Files built once into a directory of their own (checked by the index checker), and
// removed at the end.
class TemplateFiles {
 public:
  TemplateFiles(const std::string& what, std::vector<std::string> names,
                const std::function<void(const std::string& dir)>& build)
      : what_(what), names_(std::move(names)), dir_(make_data_dir(what + "-template")) {
    build(dir_);
    std::ostringstream report;
    if (check_data_directory(dir_, false, report) != 0) {
      throw std::runtime_error("index check of the built files failed:\n" + report.str());
    }
  }
  ~TemplateFiles() { std::filesystem::remove_all(dir_); }
  TemplateFiles(const TemplateFiles&) = delete;
  TemplateFiles& operator=(const TemplateFiles&) = delete;

  const std::string& dir() const { return dir_; }
  // A fresh, durable copy in a new directory.
  std::string copy() const {
    const std::string dir = make_data_dir(what_ + "-run");
    for (const std::string& name : names_) {
      std::filesystem::copy_file(dir_ + "/" + name, dir + "/" + name);
      sync_path(dir + "/" + name, O_RDONLY);
    }
    sync_path(dir, O_RDONLY | O_DIRECTORY);
    return dir;
  }

 private:
  std::string what_;
  std::vector<std::string> names_;
  std::string dir_;
};

// Runs in dir as its current directory for its lifetime.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace quillary::bench
