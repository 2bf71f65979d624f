// The data directories of the benchmarks: where they go, payroll files built through
// the program's own data layer (employees added in random order, name record first, as
// the new-employee screen does), fresh durable copies for each iteration, and a scope
// that runs in a directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"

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

// Employee e's three-character number.
inline std::string employee_number(int e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[e / 36 / 36 % 36], digits[e / 36 % 36], digits[e % 36]};
}

inline void sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync " + path);
  ::close(fd);
}

// What the built files hold: the amounts of employee e's quarter q, and the amounts of
// transaction t (its key already set, for employee e and quarter q).
struct PayrollContents {
  int employees = 0;
  int transactions = 0;
  unsigned seed = 0;
  std::function<Amounts(int e, int q)> quarter;
  std::function<void(TransactionRecord& tr, int t, int e, int q)> transaction;
};

// Writes the index, the master file and the transaction file into dir.
inline void build_payroll_files(const std::string& dir, const PayrollContents& contents) {
  PosixFileSystem fs;
  Pager pager{fs};
  pager.set_durability(Pager::Durability::kNone);
  RecordFile index_file{pager, kIndexNodeSize};
  RecordFile master{pager, kMasterRecordLength};
  RecordFile trans{pager, kTransRecordLength};
  index_file.open(dir + "/QUILLRX.IDX");
  master.open(dir + "/QUILLR.DAT");
  trans.open(dir + "/QUILLRTN.TRN");
  FixedClock clock;
  KeyedIndex index{index_file, clock};

  std::mt19937 rng(contents.seed);
  std::vector<int> order(static_cast<size_t>(contents.employees));
  for (int e = 0; e < contents.employees; ++e) order[static_cast<size_t>(e)] = e;
  std::shuffle(order.begin(), order.end(), rng);

  // Record 1 is the placeholder.
  int recno = 1;
  auto add = [&](const std::string& key, const uint8_t* record, size_t n) {
    master.write(++recno, record, n);
    if (index_insert(index, key, recno)) throw std::runtime_error("duplicate key " + key);
  };
  for (int e : order) {
    const std::string number = employee_number(e);
    MasterRecord m;
    m.master_key = number + "!";
    m.ssn = "123-45-" + std::to_string(1000 + e % 9000);
    m.employee_name = "EMPLOYEE " + number;
    m.employee_address = std::to_string(e + 1) + " MAIN ST";
    m.employee_city_state_zip = "SPRINGFIELD IL 62701";
    uint8_t record[kMasterRecordLength] = {};
    encode_name_record(m, record);
    add(m.master_key, record, kNameRecordWritten);
    for (int q = 1; q <= 4; ++q) {
      m.master_key = number + std::to_string(q);
      static_cast<Amounts&>(m) = contents.quarter(e, q);
      encode_quarter_record(m, record);
      add(m.master_key, record, kMasterRecordLength);
    }
  }

  std::uniform_int_distribution<int> employee(0, contents.employees - 1);
  std::uniform_int_distribution<int> quarter(1, 4);
  for (int t = 1; t <= contents.transactions; ++t) {
    TransactionRecord tr;
    const int e = employee(rng);
    const int q = quarter(rng);
    tr.trans_key = employee_number(e) + std::to_string(q);
    contents.transaction(tr, t, e, q);
    tr.posted_flag = " ";
    tr.reference = "R" + std::to_string(t % 100000);
    uint8_t record[kTransRecordLength] = {};
    encode_transaction(tr, record);
    trans.write(t + 1, record);
  }
  index_close(index);
  master.close();
  trans.close();
  pager.commit();
}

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
