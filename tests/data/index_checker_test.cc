// The index checker and the quillary-check driver on real files in a temporary
// directory: the report of a consistent index, each kind of violation with its record
// number, the cross-check against the master file, unreadable files, and that nothing
// is ever written.
#include "data/index_checker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

// Quarter keys in rising order: K001, K002, K003, K004, K011, ...
std::string key(int i) {
  return "K" + std::to_string(100 + i / 4).substr(1) + static_cast<char>('1' + i % 4);
}

// Master records of 84 bytes: the key in the first 4 bytes, the rest blank.
Bytes master_file(const std::vector<std::string>& keys) {
  Bytes b(84, ' ');  // record 1, the placeholder
  // The key at position i in the list lands in record i + 2, the same number that the index
  // entries are given.
  for (const std::string& k : keys) {
    Bytes r(84, ' ');
    std::copy(k.begin(), k.end(), r.begin());
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

class IndexCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/quillary-check-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds QUILLRX.IDX with the engine: keys key(0).. inserted in rising order, record
  // numbers 2 + i, and the master file they point into.
  void build(int count, int deleted = 0) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(key(i));
    write(master_path(), master_file(keys));
    PosixFileSystem fs;
    RecordFile file(fs, 256);
    FixedClock clock;
    KeyedIndex index(file, clock);
    file.open(index_path());
    for (int i = 0; i < count; ++i) {
      index_insert(index, key(i), 2 + i);
    }
    for (int i = 0; i < deleted; ++i) {
      index_remove(index, key(count - 1 - i));
    }
    index_close(index);
  }
  std::string index_path() const { return dir_ + "/QUILLRX.IDX"; }
  std::string master_path() const { return dir_ + "/QUILLR.DAT"; }

  // A missing file reads as no bytes, not as an error.
  Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole file, so a damaged image may be shorter or longer than the old one.
  void write(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Status 0 means consistent, 1 means violations were found, and 2 means the files could not be
  // checked at all.
  int check(bool dump = false) {
    std::ostringstream out;
    const int status = run_index_check(dir_, dump, out);
    output_ = out.str();
    return status;
  }

  std::string dir_;
  std::string output_;
};

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(IndexCheckerTest, ConsistentIndexReportsHeaderAndSummary) {
  // 31 keys are just enough here for a second level: K000 to K015 in leaf record 2, K016 to K030
  // in leaf record 3, and the root in record 4, which leaves 5 as next_node.
  build(31);
  const Bytes before = read(index_path());
  EXPECT_EQ(check(), 0) << output_;
  EXPECT_NE(output_.find("keys 31, leaves 2, internal nodes 1, depth 2, free records 0"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("created 12-22-2026, last opened 12-22-2026 10:30:00"), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("root 4, next_node 5, free_head 0"), std::string::npos) << output_;
  EXPECT_NE(output_.find("consistent"), std::string::npos);
  EXPECT_EQ(read(index_path()), before);  // read only: not even the header is stamped
}

TEST_F(IndexCheckerTest, DumpListsEveryNode) {
  build(31);
  EXPECT_EQ(check(true), 0);
  EXPECT_NE(output_.find("level 0 record 4 internal keys 1 first 2 left 0 parent 0 right 0\n"
                         "  K041 3\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("level 1 record 3 leaf keys 15 first 0 left 2 parent 4 right 0\n"),
            std::string::npos)
      << output_;
}

TEST_F(IndexCheckerTest, FreeRecordsAreCounted) {
  build(31, 2);  // the two leaves merge, the root goes: records 3 and 4 free
  EXPECT_EQ(check(), 0) << output_;
  EXPECT_NE(output_.find("keys 29, leaves 1, internal nodes 0, depth 1, free records 2"),
            std::string::npos)
      << output_;
}

// Position p of record r in the file bytes.
size_t at(int r, int p) {
  // Records and positions both count from 1, the result from 0: at(3, 112) is 512 + 111 = 623.
  return 256 * static_cast<size_t>(r - 1) + p - 1;
}
// Takes an index counted from 0. The cases pass header offsets directly and turn node positions
// into indexes with at().
void put16_at(Bytes& b, size_t i, int v) {
  b[i] = static_cast<uint8_t>(v & 0xFF);
  b[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// One way to spoil the sound 31-key index in memory, and a piece of text that the report must then
// contain.
struct Violation {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;
};

class IndexViolations : public IndexCheckerTest, public ::testing::WithParamInterface<Violation> {};

// Leaves 2 (16 keys, trailer at 117) and 3 (15 keys, trailer at 110) under root 4.
TEST_P(IndexViolations, AreReportedWithTheirRecord) {
  build(31);
  Bytes b = read(index_path());
  // Applied to the whole image in memory, since some cases also change the file's length.
  GetParam().damage(b);
  write(index_path(), b);
  EXPECT_EQ(check(), 1) << output_;
  EXPECT_NE(output_.find(GetParam().message), std::string::npos) << output_;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexViolations,
    ::testing::Values(
        Violation{"Separator", [](Bytes& b) { b[at(4, 9)] = '7'; },
                  "record 4: separator \"K047\" differs from the first key \"K041\" of record 3"},
        Violation{"ParentLink", [](Bytes& b) { put16_at(b, at(3, 112), 2); },
                  "record 3: parent link 2, expected 4"},
        Violation{"LeftLink", [](Bytes& b) { put16_at(b, at(3, 110), 0); },
                  "record 3: left link 0, expected 2"},
        Violation{"FirstPointerOfLeaf", [](Bytes& b) { put16_at(b, at(2, 19), 0); },
                  "record 2: leaf first pointer differs from its right link"},
        Violation{"KeyOrderAlongTheLevel", [](Bytes& b) { b[at(3, 20)] = 'A'; },
                  "record 3: first key not above the last key of record 2"},
        Violation{"KeyOrderInANode", [](Bytes& b) { b[at(2, 27)] = 'Z'; },
                  "record 2: keys out of order in the node"},
        Violation{"UnusedRecord",
                  [](Bytes& b) {
                    put16_at(b, 18, 6);
                    b.resize(256 * 5, ' ');
                  },
                  "record 5: neither in the tree nor on the free list"},
        Violation{"FreeListCycle",
                  [](Bytes& b) {
                    put16_at(b, 18, 6);
                    put16_at(b, 20, 5);
                    b.resize(256 * 5, ' ');
                    put16_at(b, at(5, 1), 5);
                  },
                  "record 5: on the free list twice (a cycle)"},
        Violation{"FreeRecordInTheTree", [](Bytes& b) { put16_at(b, 20, 3); },
                  "record 3: on the free list and in the tree"},
        Violation{"Signature", [](Bytes& b) { b[110] = 0; }, "record 1: no signature"},
        Violation{"OverFull",
                  [](Bytes& b) {
                    // Root leaf with 33 keys (trailer at 38 + 33 x 6 = 236).
                    Bytes leaf(256, ' ');
                    leaf[0] = 33;
                    for (int i = 0; i <= 33; ++i) leaf[1 + i] = static_cast<uint8_t>(38 + 6 * i);
                    put16_at(leaf, 35, 0);
                    for (int i = 0; i < 33; ++i) {
                      const std::string k = key(i);
                      std::copy(k.begin(), k.end(), leaf.begin() + 37 + 6 * i);
                      put16_at(leaf, 37 + 6 * i + 4, 2 + i);
                    }
                    std::fill(leaf.begin() + 235, leaf.begin() + 241, 0);
                    std::copy(leaf.begin(), leaf.end(), b.begin() + at(2, 1));
                    put16_at(b, 28, 2);
                    put16_at(b, 18, 3);
                    b.resize(512);
                  },
                  "record 2: over the fill limit (trailer at 236)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexCheckerTest, CrossCheckWithTheMasterFile) {
  // Two employees, five records each, indexed as the maintenance screen does.
  const std::vector<std::string> keys{"001!", "0011", "0012", "0013", "0014",
                                      "002!", "0021", "0022", "0023", "0024"};
  {
    PosixFileSystem fs;
    RecordFile file(fs, 256);
    FixedClock clock;
    KeyedIndex index(file, clock);
    file.open(index_path());
    for (size_t i = 0; i < keys.size(); ++i) {
      // The request takes its input from these fields, so key, record number and command are set
      // before each call.
      index.entry_key = keys[i];
      index.entry_recno = static_cast<int16_t>(2 + i);
      index.index_command = "I";
      index.index_request();
    }
    index_close(index);
  }
  write(master_path(), master_file(keys));
  EXPECT_EQ(check(), 0) << output_;
  EXPECT_NE(output_.find("cross-checked with " + master_path() + " (11 records)"),
            std::string::npos)
      << output_;

  // Record 4 holds another key, the file ends before record 11, and employee 002 has
  // lost its quarter 3 record's entry (the index is edited through the engine).
  std::vector<std::string> changed = keys;
  // Place 2 in the list is record 4. Dropping the last key removes record 11, so the data records
  // end at 10.
  changed[2] = "0099";
  changed.pop_back();
  write(master_path(), master_file(changed));
  {
    PosixFileSystem fs;
    RecordFile file(fs, 256);
    FixedClock clock;
    KeyedIndex index(file, clock);
    file.open(index_path());
    // Only the entry goes; the master file keeps 0023 in record 10. The gap shows because the
    // employee's name entry 002! is still there.
    index.entry_key = "0023";
    index.index_command = "D";
    index.index_request();
    index_close(index);
  }
  // One run has to report all three faults: the check does not stop at the first.
  EXPECT_EQ(check(), 1) << output_;
  EXPECT_NE(output_.find("entry \"0012\": record 4 holds master key \"0099\""), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("entry \"0024\": record 11 outside the master file (records 2 to 10)"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("employee \"002\": no entry \"0023\""), std::string::npos) << output_;
}

TEST_F(IndexCheckerTest, UnreadableFiles) {
  EXPECT_EQ(check(), 2) << output_;                 // no index file
  std::filesystem::create_directory(index_path());  // a directory cannot be read as records
  EXPECT_EQ(check(), 2) << output_;
  std::filesystem::remove(index_path());
  dir_ += "/missing";
  EXPECT_EQ(check(), 2) << output_;
  // Takes off the 8 characters of "/missing" again, so that TearDown removes the real directory.
  dir_.resize(dir_.size() - 8);
}

// A master or transaction file that is there but cannot be read as records is an
// unreadable file, never one that is missing.
TEST_F(IndexCheckerTest, DirectoryOrFifoInPlaceOfARecordFileIsUnreadable) {
  struct Case {
    const char* file;
    bool fifo;
    const char* why;
  };
  const Case cases[] = {
      {"QUILLR.DAT", false, "Is a directory"},
      {"QUILLR.DAT", true, "not a regular file"},
      {"QUILLRTN.TRN", false, "Is a directory"},
      {"QUILLRTN.TRN", true, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " FIFO" : " directory"));
    std::filesystem::remove(index_path());
    build(31);
    const std::string path = dir_ + "/" + c.file;
    std::filesystem::remove(path);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(path);
    }
    EXPECT_EQ(check(), 2) << output_;
    EXPECT_TRUE(has_line(output_, path + ": " + c.why)) << output_;
    EXPECT_EQ(output_.find("consistent"), std::string::npos) << output_;
    std::filesystem::remove(path);
  }
}

// An index that lists entries beside no master file has lost the file its entries
// point into (a backup restored without it looks like this); an index without entries
// and no master file is a new file set.
TEST_F(IndexCheckerTest, MissingMasterFileBesideEntriesIsDamage) {
  struct Case {
    const char* name;
    int count;
    int deleted;
    const char* line;  // "" when consistent
  };
  const Case cases[] = {
      {"31 entries", 31, 0, "missing while the index lists 31 entries"},
      {"one entry", 2, 1, "missing while the index lists 1 entry"},
      {"every entry deleted", 3, 3, ""},
      {"a new file set", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(index_path());
    build(c.count, c.deleted);
    std::filesystem::remove(master_path());
    const Bytes before = read(index_path());
    if (*c.line == '\0') {
      EXPECT_EQ(check(), 0) << output_;
      EXPECT_TRUE(has_line(output_, "consistent")) << output_;
    } else {
      EXPECT_EQ(check(), 1) << output_;
      EXPECT_TRUE(has_line(output_, master_path() + ": " + c.line)) << output_;
      EXPECT_TRUE(has_line(output_, "1 problem")) << output_;
      // No rebuild of the index brings the master file back.
      EXPECT_EQ(output_.find("--rebuild"), std::string::npos) << output_;
    }
    EXPECT_EQ(read(index_path()), before);
    EXPECT_FALSE(std::filesystem::exists(master_path()));
  }
}

// The check never reads under a running program, nor files that a journal says were
// left half changed.
TEST_F(IndexCheckerTest, RefusesWhileTheProgramHoldsTheDriveOrAChangeWaitsToBeUndone) {
  build(31);
  {
    PosixFileSystem fs;
    Pager program(fs);
    ASSERT_EQ(program.attach_drive(dir_ + "/QUILLR.LCK", dir_ + "/QUILLR.WAL"), 0);
    EXPECT_EQ(check(), 2) << output_;
    EXPECT_NE(output_.find("in use by the program"), std::string::npos) << output_;
  }
  EXPECT_EQ(check(), 0) << output_;

  journal::Contents hot;
  hot.files.push_back({"QUILLRX.IDX", 256});
  hot.images.push_back({0, 0, Bytes(256, 0)});
  const Bytes journal = journal::encode(hot);
  write(dir_ + "/QUILLR.JNL", journal);
  EXPECT_EQ(check(), 2) << output_;
  EXPECT_NE(output_.find("start the program once"), std::string::npos) << output_;
  // An invalidated journal (zero header) is the normal state between changes.
  Bytes invalidated = journal;
  std::fill(invalidated.begin(), invalidated.begin() + journal::kHeaderSize, 0);
  write(dir_ + "/QUILLR.JNL", invalidated);
  EXPECT_EQ(check(), 0) << output_;
  std::remove((dir_ + "/QUILLR.JNL").c_str());

  // The log: a whole commit in it waits for the program's start; one that names a
  // file that is not a payroll file is damage, which the check names; a log just reset
  // is the normal state between runs.
  const auto header = wal::header(4);
  const Bytes node(256, 0);
  for (const char* name : {"QUILLRX.IDX", "OTHER.DAT"}) {
    UnsetBytes log(header.begin(), header.end());
    wal::encode_commit(4, 1, {{name, 256}}, {{0, 0, node.data(), node.size()}}, &log);
    write(dir_ + "/QUILLR.WAL", Bytes(log.begin(), log.end()));
    if (std::string(name) == "OTHER.DAT") {
      EXPECT_EQ(check(), 1) << output_;
      EXPECT_EQ(output_, dir_ +
                             "/QUILLR.WAL: names a file that is not a payroll file: OTHER.DAT; "
                             "the program stops on it until it is taken away\n");
    } else {
      EXPECT_EQ(check(), 2) << output_;
      EXPECT_NE(output_.find("start the program once"), std::string::npos) << output_;
    }
  }
  write(dir_ + "/QUILLR.WAL", Bytes(header.begin(), header.end()));
  EXPECT_EQ(check(), 0) << output_;
}

}  // namespace
}  // namespace quillary
