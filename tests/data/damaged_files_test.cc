// Damaged data files: the header load tells a new file set from a lost index, an index
// entry never leads outside the master file's data records or to a record of another
// key, amounts that are not numbers and a torn last transaction are never posted, and
// in every case the files stay exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "data/master_file.h"
#include "data/payroll_files.h"
#include "data/transaction_file.h"
#include "platform/errors.h"
#include "reports/employee_walk.h"
#include "reports/posting.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;
using testing::write_file_bytes;

constexpr char kIndex[] = "QUILLRX.IDX";
constexpr char kMaster[] = "QUILLR.DAT";
constexpr char kTrans[] = "QUILLRTN.TRN";

// The three data files' bytes ("" for a missing file, which is told apart by exists).
struct Files {
  bool index_exists = false;
  std::string index, master, trans;
  bool operator==(const Files&) const = default;
};

Files files_now() {
  return {std::filesystem::exists(kIndex), read_file_bytes(kIndex), read_file_bytes(kMaster),
          read_file_bytes(kTrans)};
}

// Employees 001 (records 2 to 6) and 002 (records 7 to 11), and an open transaction of
// 100.00 regular pay for 001's first quarter.
void make_file_set(State& s) {
  open_employees(s, s.store);
  testing::add_employee_records(s, "001", "JONES MARY");
  testing::add_employee_records(s, "002", "SMITH JOHN");
  close_master_files(s);
  testing::write_transactions(s, {testing::transaction("0011", testing::wages(100), "REF")});
}

// The index file with the record number stored after key (a single-leaf index) changed.
void point_entry(const std::string& key, int recno) {
  std::string idx = read_file_bytes(kIndex);
  const size_t at = idx.find(key, 256);
  ASSERT_NE(at, std::string::npos) << key;
  idx[at + 4] = static_cast<char>(recno & 0xFF);
  idx[at + 5] = static_cast<char>((recno >> 8) & 0xFF);
  write_file_bytes(kIndex, idx);
}

// Eight bytes of a double, little-endian.
std::string double_bytes(double v) {
  std::string b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Runs posting; expects the unrecoverable stop (a DeviceError of the damaged file) and
// the files unchanged once the stop has dropped what was pending. Unless the damage
// comes after it, transaction 1's amounts were not printed either.
void expect_posting_stops(TestRig& rig, bool first_printed = false) {
  const Files before = files_now();
  rig.keys.type("12-31-2026\r");
  EXPECT_THROW(post_transactions(rig.s.store, rig.s.print, rig.s), DeviceError);
  close_all_files(rig.s);
  EXPECT_EQ(files_now(), before);
  if (!first_printed) {
    EXPECT_EQ(rig.printer.text().find("100.00"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// The header load

struct HeaderCase {
  const char* name;
  // Changes the files of the set made by make_file_set (or of no set).
  void (*damage)();
  bool with_set;
  bool new_header;  // a new, empty index; otherwise the unrecoverable stop
};

const HeaderCase kHeaderCases[] = {
    {"no files at all", [] {}, false, true},
    {"empty index, master of record 1 only",
     [] {
       write_file_bytes(kIndex, "");
       write_file_bytes(kMaster, std::string(84, '\0'));
     },
     false, true},
    {"short garbage index beside no master",
     [] { write_file_bytes(kIndex, std::string(200, 'x')); }, false, true},
    {"signature damaged over nodes",
     [] {
       std::string idx = read_file_bytes(kIndex);
       idx[108] ^= 1;
       write_file_bytes(kIndex, idx);
     },
     true, false},
    {"signature damaged over nodes, no master",
     [] {
       std::string idx = read_file_bytes(kIndex);
       idx[108] ^= 1;
       write_file_bytes(kIndex, idx);
       std::filesystem::remove(kMaster);
     },
     true, false},
    {"empty index beside records", [] { write_file_bytes(kIndex, ""); }, true, false},
    {"missing index beside records", [] { std::filesystem::remove(kIndex); }, true, false},
    {"header only beside records",
     [] { write_file_bytes(kIndex, read_file_bytes(kIndex).substr(0, 256)); }, true, false},
    {"garbage index beside records", [] { write_file_bytes(kIndex, std::string(2048, '\x5a')); },
     true, false},
};

TEST(DamagedFiles, HeaderLoadMakesANewIndexOnlyForANewFileSet) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    State& s = rig.s;
    if (c.with_set) make_file_set(s);
    c.damage();
    const Files before = files_now();
    if (c.new_header) {
      open_employees(s, s.store);
      EXPECT_FALSE(index_first(s.index));
      close_master_files(s);
      EXPECT_EQ(read_file_bytes(kIndex).size(), 256u);
      EXPECT_TRUE(testing::data_files_consistent());
    } else {
      EXPECT_THROW(
          {
            open_employees(s, s.store);
            index_find(s.index, "001!");
          },
          DeviceError);
      close_all_files(s);
      EXPECT_EQ(files_now(), before);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Index entries that lead outside the data records

TEST(DamagedFiles, EntryOutsideTheDataRecordsOrOfAnotherKeyStopsPosting) {
  struct Case {
    const char* key;
    int recno;
  };
  const Case cases[] = {
      {"0011", 1},                                    // the placeholder record
      {"0011", 12},                                   // one past the end
      {"0011", 30000},                                // far past the end
      {"0011", 4},                                    // the record of 0012
      {"001!", 0},     {"001!", 30000}, {"001!", 7},  // the name record of 002
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " -> " + std::to_string(c.recno));
    TestRig rig;
    make_file_set(rig.s);
    point_entry(c.key, c.recno);
    expect_posting_stops(rig);
    EXPECT_EQ(read_file_bytes(kMaster).size(), 11u * 84u);
  }
}

// The walks' quarter look-ups, by find and by next, take an employee's entries from the
// index leaf together: each record still gets every check of a single read, and the
// first damaged one stops the walk with its error.
TEST(DamagedFiles, AWalksQuarterLookUpStopsAtADamagedQuarterRecord) {
  struct Case {
    const char* name;
    void (*damage)();
    const char* error;
  };
  const Case cases[] = {
      {"0012 to the placeholder", [] { point_entry("0012", 1); },
       "record 1: not a data record (2 to 11)"},
      {"0012 past the end", [] { point_entry("0012", 12); },
       "record 12: not a data record (2 to 11)"},
      {"0012 to the record of 0013", [] { point_entry("0012", 5); },
       "record 5: key is not its entry's key"},
      {"0014 to the name record of 002", [] { point_entry("0014", 7); },
       "record 7: key is not its entry's key"},
      {"0013 FICA NaN",
       [] {
         std::string master = read_file_bytes(kMaster);
         master.replace(4 * 84 + 20, 8, double_bytes(std::numeric_limits<double>::quiet_NaN()));
         write_file_bytes(kMaster, master);
       },
       "record 5: amounts that are not numbers"},
  };
  for (const Case& c : cases) {
    for (bool by_next : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (by_next ? ", by next" : ", by find"));
      TestRig rig;
      State& s = rig.s;
      make_file_set(s);
      c.damage();
      open_employees(s, s.store);
      ASSERT_TRUE(s.store.start_employee_walk());
      ASSERT_EQ(s.master.master_key, "001!");
      try {
        s.store.walk_employees(
            by_next ? QuarterLookup::kFollowing : QuarterLookup::kFind, 4, [](std::string_view) {},
            [](const Employee&) {});
        ADD_FAILURE() << "no error";
      } catch (const DeviceError& e) {
        EXPECT_NE(e.where.find(std::string(kMaster) + ": " + c.error), std::string::npos)
            << e.where;
      }
      close_all_files(s);
    }
  }
}

TEST(DamagedFiles, NoReadOrWriteOfAMasterRecordOutsideTheDataRecords) {
  TestRig rig;
  State& s = rig.s;
  make_file_set(s);
  const Files before = files_now();
  open_employees(s, s.store);
  for (int recno : {0, 1, 12, 30000}) {
    SCOPED_TRACE(recno);
    s.master_recno = recno;
    EXPECT_THROW(read_name_record(s), DeviceError);
    EXPECT_THROW(read_quarter_record(s), DeviceError);
    EXPECT_THROW(write_name_record(s), DeviceError);
    EXPECT_THROW(write_quarter_record(s), DeviceError);
  }
  close_all_files(s);
  EXPECT_EQ(files_now(), before);
}

// ---------------------------------------------------------------------------------------
// Amounts that are not numbers, a torn last transaction

TEST(DamagedFiles, AmountsThatAreNotNumbersAreNeverPosted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    const char* file;
    size_t offset;  // of the amount's 8 bytes
    double value;
  };
  // Transaction 1 is record 2 (offset 93); its net pay at 76. Quarter 1 of 001 is record 3
  // (offset 168); its regular pay at 4, its FICA at 20.
  const Case cases[] = {
      {"transaction regular pay NaN", kTrans, 93 + 4, nan},
      {"transaction net pay -inf", kTrans, 93 + 76, -inf},
      {"quarter record regular pay NaN", kMaster, 168 + 4, nan},
      {"quarter record FICA +inf", kMaster, 168 + 20, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig.s);
    std::string bytes = read_file_bytes(c.file);
    bytes.replace(c.offset, 8, double_bytes(c.value));
    write_file_bytes(c.file, bytes);
    expect_posting_stops(rig);
  }
}

TEST(DamagedFiles, NameRecordBytesReadAsAQuarterRecordAreNotAmounts) {
  // The year-to-date reset reads every record as a quarter record and skips the name
  // records: text bytes that happen to form a NaN are not damage there.
  TestRig rig;
  State& s = rig.s;
  make_file_set(s);
  std::string master = read_file_bytes(kMaster);
  master.replace(84 + 4, 8, double_bytes(std::numeric_limits<double>::quiet_NaN()));
  write_file_bytes(kMaster, master);
  open_employees(s, s.store);
  s.master_recno = 2;
  read_quarter_record(s);
  EXPECT_EQ(s.master.master_key, "001!");
  close_master_files(s);
}

TEST(DamagedFiles, TornLastTransactionStopsPosting) {
  // Two transactions, the second cut after 60 of its 93 bytes: the length rounds to three
  // records, so posting would read the torn one.
  TestRig rig;
  make_file_set(rig.s);
  testing::write_transactions(rig.s, {testing::transaction("0021", testing::wages(7), "REF2")});
  write_file_bytes(kTrans, read_file_bytes(kTrans).substr(0, 2 * 93 + 60));
  expect_posting_stops(rig, true);
}

}  // namespace
}  // namespace quillary
