// The pager: its record cache, the commit protocol and rollback, recovery from the
// journal at start-up, the journal format, the drive lock and the check for files
// changed behind its back.
#include "data/pager.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/coding.h"
#include "data/keyed_index.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "testing/crash_file_system.h"
#include "testing/fault_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kIdx = "QUILLRX.IDX";
const std::string kDat = "QUILLR.DAT";
const std::string kTrn = "QUILLRTN.TRN";
const std::string kJnl = "QUILLR.JNL";
const std::string kWal = "QUILLR.WAL";
const std::string kLck = "QUILLR.LCK";
const std::vector<std::string> kNames = {kIdx, kDat, kTrn};

// Bytes that differ from record to record and from file to file.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return b;
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Passes every call on and keeps a log of what changed the files (writes with their
// bytes, syncs, cuts, removals) and of the reads, by file name.
class RecordingFileSystem : public FileSystem {
 public:
  struct Event {
    std::string op;  // read write sync syncdir truncate remove
    std::string name;
    off_t offset = 0;
    size_t size = 0;
    Bytes bytes;  // of a write
    std::string text() const { return op + " " + name; }
  };
  explicit RecordingFileSystem(FileSystem& base) : base_(base) {}

  int open_rw(const std::string& path, int* fd) override {
    const int err = base_.open_rw(path, fd);
    if (err == 0) names_[*fd] = name_of(path);
    return err;
  }
  int open_read(const std::string& path, int* fd) override {
    const int err = base_.open_read(path, fd);
    if (err == 0) names_[*fd] = name_of(path);
    return err;
  }
  int close(int fd) override {
    names_.erase(fd);
    return base_.close(fd);
  }
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override {
    events_.push_back({"read", names_[fd], offset, n, {}});
    return base_.pread(fd, buf, n, offset, got);
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    const auto* p = static_cast<const uint8_t*>(buf);
    events_.push_back({"write", names_[fd], offset, n, Bytes(p, p + n)});
    return base_.pwrite(fd, buf, n, offset);
  }
  int file_size(int fd, off_t* size) override { return base_.file_size(fd, size); }
  int file_version(int fd, uint64_t* version) override { return base_.file_version(fd, version); }
  int read_file(const std::string& path, std::string* contents) override {
    return base_.read_file(path, contents);
  }
  int replace_file(const std::string& path, std::string_view contents) override {
    events_.push_back({"replace", name_of(path), 0, contents.size(), {}});
    return base_.replace_file(path, contents);
  }
  int remove_file(const std::string& path) override {
    events_.push_back({"remove", name_of(path), 0, 0, {}});
    return base_.remove_file(path);
  }
  bool directory_exists(const std::string& path) override { return base_.directory_exists(path); }
  bool file_exists(const std::string& path) override { return base_.file_exists(path); }
  int sync(int fd) override {
    events_.push_back({"sync", names_[fd], 0, 0, {}});
    return base_.sync(fd);
  }
  int sync_data(int fd) override {
    events_.push_back({"syncdata", names_[fd], 0, 0, {}});
    return base_.sync_data(fd);
  }
  int sync_directory(const std::string& path) override {
    events_.push_back({"syncdir", path, 0, 0, {}});
    return base_.sync_directory(path);
  }
  int truncate(int fd, off_t length) override {
    events_.push_back({"truncate", names_[fd], length, 0, {}});
    return base_.truncate(fd, length);
  }
  int lock(const std::string& path, bool exclusive, int* fd) override {
    const int err = base_.lock(path, exclusive, fd);
    if (err == 0) names_[*fd] = name_of(path);
    return err;
  }

  const std::vector<Event>& events() const { return events_; }
  // Everything but the reads, as "op name".
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const Event& e : events_) {
      if (e.op != "read") out.push_back(e.text());
    }
    return out;
  }
  long count(const std::string& op, const std::string& name) const {
    return std::count_if(events_.begin(), events_.end(),
                         [&](const Event& e) { return e.op == op && e.name == name; });
  }
  void clear() { events_.clear(); }

 private:
  FileSystem& base_;
  std::map<int, std::string> names_;
  std::vector<Event> events_;
};

// A memory file system, a fault injector and a recorder over it, and a pager on top
// holding the drive.
struct Rig {
  Rig() {
    EXPECT_EQ(pager.attach_drive(kLck, kWal), 0);
    pager.recover(kNames);
  }

  int open(const std::string& name, int length) { return pager.open(name, length); }
  Bytes get(int handle, int recno, int length) {
    Bytes b(length);
    pager.read(handle, recno, b.data());
    return b;
  }
  void put(int handle, int recno, const Bytes& b) {
    pager.write(handle, recno, b.data(), b.size());
  }
  // A commit, and the checkpoint that puts it into the data files.
  void commit() {
    pager.commit();
    pager.checkpoint();
  }

  MemoryFileSystem mem;
  FaultFileSystem fault{mem};
  RecordingFileSystem rec{fault};
  Pager pager{rec};
};

Bytes slice(const Bytes& b, size_t at, size_t n) {
  Bytes out(n, 0);
  for (size_t i = 0; i < n && at + i < b.size(); ++i) out[i] = b[at + i];
  return out;
}

// ---------------------------------------------------------------------------------------
// The cache

TEST(PagerCache, ARecordReadTwiceIsReadFromTheFileOnce) {
  Rig r;
  r.mem.contents(kDat) = pattern(10 * 84, 1);
  const int h = r.open(kDat, 84);
  const long reads = r.mem.reads();
  EXPECT_EQ(r.get(h, 3, 84), slice(r.mem.contents(kDat), 2 * 84, 84));
  EXPECT_EQ(r.get(h, 3, 84), slice(r.mem.contents(kDat), 2 * 84, 84));
  EXPECT_EQ(r.get(h, 9, 84), slice(r.mem.contents(kDat), 8 * 84, 84));
  EXPECT_EQ(r.mem.reads(), reads + 1);
  // Past the end: zeros, and nothing to read.
  EXPECT_EQ(r.get(h, 40, 84), Bytes(84, 0));
  EXPECT_EQ(r.mem.reads(), reads + 1);
}

// A prefetch is a hint and a cached view only looks: whatever the record numbers and
// count, of records cached or not, in the file or past its end, nothing is read and
// nothing changes; a cached view is the record's bytes when they are cached, else null.
TEST(PagerCache, APrefetchOrACachedViewReadsAndChangesNothing) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const struct {
    int recno, count;
  } hints[] = {{1, 1}, {3, 5},  {1, 10},   {10, 1},   {9, 5},       {3, kMax}, {11, 1},
               {0, 1}, {-1, 3}, {kMin, 1}, {kMax, 1}, {kMax, kMax}, {3, 0},    {3, kMin}};
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "nothing cached");
    Rig r;
    r.mem.contents(kDat) = pattern(10 * 84, 7);
    const int h = r.open(kDat, 84);
    if (cached) r.get(h, 3, 84);
    const long reads = r.mem.reads();
    for (const auto& hint : hints) {
      r.pager.prefetch(h, hint.recno, hint.count);
      const uint8_t* const viewed = r.pager.cached_view(h, hint.recno);
      if (!cached || hint.recno < 1 || hint.recno > 10) {
        EXPECT_EQ(viewed, nullptr) << "record " << hint.recno;
      } else {
        ASSERT_NE(viewed, nullptr) << "record " << hint.recno;
        EXPECT_EQ(Bytes(viewed, viewed + 84),
                  slice(r.mem.contents(kDat), static_cast<size_t>(hint.recno - 1) * 84, 84));
      }
    }
    EXPECT_EQ(r.mem.reads(), reads);
    for (int recno = 1; recno <= 10; ++recno) {
      EXPECT_EQ(r.get(h, recno, 84), slice(r.mem.contents(kDat), (recno - 1) * 84, 84));
    }
  }
}

// Record after record, forwards or backwards and then back the other way: every byte of
// the file is read exactly once, in reads that never overlap, and far fewer reads
// than records.
TEST(PagerCache, AWalkNeverReadsAPartOfTheFileTwice) {
  for (bool forwards : {true, false}) {
    SCOPED_TRACE(forwards ? "forwards" : "backwards");
    Rig r;
    const int records = 3000;
    // Not a whole number of records: the last one is cut short on the disk.
    r.mem.contents(kDat) = pattern(records * 84 - 30, 5);
    const Bytes disk = r.mem.contents(kDat);
    const int h = r.open(kDat, 84);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < records; ++i) {
        const int recno = (forwards == (pass == 0)) ? i + 1 : records - i;
        ASSERT_EQ(r.get(h, recno, 84), slice(disk, (recno - 1) * 84, 84)) << recno;
      }
    }
    std::vector<std::pair<off_t, off_t>> ranges;
    for (const auto& e : r.rec.events()) {
      if (e.op == "read") ranges.emplace_back(e.offset, e.offset + static_cast<off_t>(e.size));
    }
    std::sort(ranges.begin(), ranges.end());
    ASSERT_FALSE(ranges.empty());
    EXPECT_LT(ranges.size(), static_cast<size_t>(records / 50));
    EXPECT_EQ(ranges.front().first, 0);
    for (size_t i = 1; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].first, ranges[i - 1].second) << "read " << i;
    }
    EXPECT_GE(ranges.back().second, static_cast<off_t>(disk.size()));
  }
}

// Three digits and "!" or a quarter, as the employee keys are.
std::string key_for(int i) {
  std::string k = "000!";
  k[0] = static_cast<char>('0' + i / 500 % 10);
  k[1] = static_cast<char>('0' + i / 50 % 10);
  k[2] = static_cast<char>('0' + i / 5 % 10);
  k[3] = "!1234"[i % 5];
  return k;
}

TEST(PagerCache, FindsInAnIndexThatIsCachedReadNothing) {
  Rig r;
  FixedClock clock;
  const int keys = 2000;
  {
    RecordFile file(r.pager, 256);
    KeyedIndex index(file, clock);
    file.open(kIdx);
    for (int i = 0; i < keys; ++i) {
      index.entry_key = key_for(i * 7 % keys);
      index.entry_recno = static_cast<int16_t>(2 + i);
      index.index_command = "I";
      index.index_request();
      if (i % 100 == 99) r.commit();
    }
    r.commit();
  }
  // A new run over the same files: one walk loads the whole index.
  Pager pager(r.mem);
  RecordFile file(pager, 256);
  KeyedIndex index(file, clock);
  file.open(kIdx);
  index.index_command = "F";
  index.index_request();
  int walked = 0;
  while (index.index_found == 1) {
    ++walked;
    index.index_command = "N";
    index.index_request();
  }
  ASSERT_EQ(walked, keys);
  const long reads = r.mem.reads();
  auto find = [&](const std::string& k) {
    index.search_key = k;
    index.index_command = "G";
    index.index_request();
    return index.index_found == 1;
  };
  for (int i = 0; i < keys; i += 3) ASSERT_TRUE(find(key_for(i))) << key_for(i);
  EXPECT_FALSE(find("ZZZZ"));
  EXPECT_FALSE(find("000"));
  // Closed and opened again, unchanged on the disk: still all in memory.
  index.index_command = "C";
  index.index_request();
  file.open(kIdx);
  index.reset();
  for (int i = 1; i < keys; i += 3) ASSERT_TRUE(find(key_for(i))) << key_for(i);
  EXPECT_EQ(r.mem.reads(), reads);
}

TEST(PagerCache, WritesStayInMemoryUntilTheCommit) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 1);
  const Bytes before = r.mem.contents(kDat);
  const int h = r.open(kDat, 84);
  const Bytes a = pattern(84, 100);
  const Bytes b = pattern(10, 200);
  const long writes = r.mem.writes();
  r.put(h, 3, a);
  r.put(h, 7, b);
  EXPECT_EQ(r.mem.writes(), writes);
  EXPECT_EQ(r.mem.contents(kDat), before);
  EXPECT_TRUE(r.pager.pending());
  EXPECT_EQ(r.pager.pending_bytes(), 2 * 84);
  EXPECT_EQ(r.pager.length(h), 6 * 84 + 10);
  EXPECT_EQ(r.get(h, 3, 84), a);
  EXPECT_EQ(slice(r.get(h, 7, 84), 0, 10), b);

  r.pager.commit();
  // Committed into the log; the data file changes at the checkpoint.
  EXPECT_EQ(r.mem.contents(kDat), before);
  EXPECT_EQ(r.get(h, 3, 84), a);
  r.pager.checkpoint();
  Bytes expected = before;
  std::copy(a.begin(), a.end(), expected.begin() + 2 * 84);
  expected.resize(6 * 84 + 10, 0);
  std::copy(b.begin(), b.end(), expected.begin() + 6 * 84);
  EXPECT_EQ(r.mem.contents(kDat), expected);
  EXPECT_FALSE(r.pager.pending());
  EXPECT_EQ(r.pager.pending_bytes(), 0);
}

// The same writes through the pager (then a commit) and straight to a file leave the
// same bytes, and the pager reports the length the direct file has at every step.
TEST(PagerCache, ACommittedFileHoldsWhatDirectWritesWouldLeave) {
  struct Write {
    int recno;  // 0: a commit
    size_t n;
    uint8_t seed;
  };
  struct Case {
    const char* name;
    size_t initial_length;
    std::vector<Write> writes;
  };
  const int L = 84;
  const Case cases[] = {
      {"a record overwritten", 5 * L, {{2, L, 10}}},
      {"the start of a record overwritten", 5 * L, {{2, 10, 10}}},
      {"a record added at the end", 5 * L, {{6, L, 10}}},
      {"part of a new record at the end", 5 * L, {{6, 10, 10}}},
      {"part of a new record past a gap", 5 * L, {{9, 10, 10}}},
      {"part, then all of a new record", 5 * L, {{6, 10, 10}, {6, L, 20}}},
      {"all, then part of a new record", 5 * L, {{6, L, 10}, {6, 10, 20}}},
      {"part of a new record, committed, then the rest",
       5 * L,
       {{6, 10, 10}, {0, 0, 0}, {6, L, 20}}},
      {"part of a new record, committed, then part of the next",
       5 * L,
       {{6, 10, 10}, {0, 0, 0}, {7, 5, 20}}},
      {"a short last record written shorter", 5 * L + 30, {{6, 5, 10}}},
      {"a short last record written longer", 5 * L + 30, {{6, 50, 10}}},
      {"a short last record and the next one", 5 * L + 30, {{7, 20, 10}}},
      {"an empty file, records out of order", 0, {{3, L, 10}, {1, 20, 20}, {2, L, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference: a real file in a temporary directory.
    testing::TempDir dir;
    const Bytes initial = pattern(c.initial_length, 1);
    testing::write_file_bytes(kDat, std::string(initial.begin(), initial.end()));
    PosixFileSystem posix;
    RecordFile direct(posix, L);
    direct.open(kDat);
    Rig r;
    r.mem.contents(kDat) = pattern(c.initial_length, 1);
    RecordFile paged(r.pager, L);
    paged.open(kDat);
    for (const Write& w : c.writes) {
      if (w.recno == 0) {
        r.commit();
        continue;
      }
      const Bytes b = pattern(L, w.seed);
      direct.write(w.recno, b.data(), w.n);
      paged.write(w.recno, b.data(), w.n);
      EXPECT_EQ(paged.length_bytes(), direct.length_bytes()) << "record " << w.recno;
    }
    r.commit();
    const std::string on_disk = testing::read_file_bytes(kDat);
    EXPECT_EQ(r.mem.contents(kDat), Bytes(on_disk.begin(), on_disk.end()));
    EXPECT_EQ(paged.length_bytes(), direct.length_bytes());
    // And a new run reads the same records.
    Pager fresh(r.mem);
    RecordFile again(fresh, L);
    again.open(kDat);
    for (int recno = 1; recno <= direct.record_count() + 1; ++recno) {
      Bytes x(L), y(L);
      direct.read(recno, x.data());
      again.read(recno, y.data());
      EXPECT_EQ(x, y) << "record " << recno;
    }
  }
}

// A write of no bytes past the end leaves a real file as it is, but the pager takes the
// file to end where the record starts, and goes on saying so after the commit.
// Nothing in the program writes no bytes; enable once the pager ignores such writes.
TEST(PagerCache, AnEmptyWritePastTheEndLeavesTheLengthAlone) {
  MemoryFileSystem mem;
  mem.contents(kDat) = pattern(5 * 84, 1);
  Pager pager(mem);
  pager.set_durability(Pager::Durability::kNone);
  const int h = pager.open(kDat, 84);
  const Bytes b(84, 7);
  pager.write(h, 8, b.data(), 0);
  EXPECT_EQ(pager.length(h), 5 * 84);
  pager.commit();
  EXPECT_EQ(mem.contents(kDat).size(), 5u * 84);
  EXPECT_EQ(pager.length(h), 5 * 84);
}

// A write whose bytes the caller puts in place is the same write: the same cache,
// stamps, length, pending bytes, journal and records on the disk, and a rollback puts
// back what the record held before. Records are rewritten, partly written, written
// past the end and written twice in one operation.
TEST(PagerCache, AWriteInPlaceIsTheSameWrite) {
  struct Write {
    int recno;
    size_t n;
    uint8_t seed;
  };
  const Write writes[] = {{2, 84, 10}, {3, 20, 11}, {8, 30, 12}, {2, 84, 13}, {4, 1, 14}};
  Rig copied;
  Rig in_place;
  for (Rig* r : {&copied, &in_place}) r->mem.contents(kDat) = pattern(5 * 84, 1);
  const int hc = copied.open(kDat, 84);
  const int hp = in_place.open(kDat, 84);
  for (bool commit : {false, true}) {
    for (const Write& w : writes) {
      const Bytes b = pattern(w.n, w.seed);
      const uint64_t stamp_before = in_place.pager.stamp(hp, w.recno);
      copied.put(hc, w.recno, b);
      std::copy(b.begin(), b.end(), in_place.pager.write_in_place(hp, w.recno, w.n));
      EXPECT_NE(in_place.pager.stamp(hp, w.recno), stamp_before) << "record " << w.recno;
      EXPECT_EQ(in_place.pager.length(hp), copied.pager.length(hc));
      EXPECT_EQ(in_place.pager.pending_bytes(), copied.pager.pending_bytes());
    }
    for (int recno = 1; recno <= 9; ++recno) {
      EXPECT_EQ(in_place.get(hp, recno, 84), copied.get(hc, recno, 84)) << "record " << recno;
    }
    for (Rig* r : {&copied, &in_place}) {
      r->rec.clear();
      if (commit) {
        r->commit();
      } else {
        r->pager.rollback();
      }
    }
    ASSERT_EQ(in_place.rec.events().size(), copied.rec.events().size());
    for (size_t i = 0; i < copied.rec.events().size(); ++i) {
      const auto& a = copied.rec.events()[i];
      const auto& b = in_place.rec.events()[i];
      EXPECT_EQ(b.text(), a.text()) << "event " << i;
      EXPECT_EQ(b.offset, a.offset) << "event " << i;
      EXPECT_EQ(b.bytes, a.bytes) << "event " << i;
    }
    EXPECT_EQ(in_place.mem.contents(kDat), copied.mem.contents(kDat));
    EXPECT_EQ(in_place.mem.contents(kWal), copied.mem.contents(kWal));
    for (int recno = 1; recno <= 9; ++recno) {
      EXPECT_EQ(in_place.get(hp, recno, 84), copied.get(hc, recno, 84)) << "record " << recno;
    }
  }
  EXPECT_EQ(in_place.mem.contents(kDat).size(), 7u * 84 + 30);
}

// A write in place that cannot be done hands out nothing and leaves the cache alone.
TEST(PagerCache, AWriteInPlaceThatCannotBeDoneChangesNothing) {
  struct Case {
    const char* what;
    int recno;
    size_t n;
    bool read_only;
    bool closed;
  };
  const Case cases[] = {
      {"record 0", 0, 84, false, false},
      {"nothing to write", 2, 0, false, false},
      {"longer than a record", 2, 85, false, false},
      {"read-only pager", 2, 84, true, false},
      {"closed file", 2, 84, false, true},
  };
  for (const Case& c : cases) {
    MemoryFileSystem mem;
    mem.contents(kDat) = pattern(5 * 84, 1);
    Pager pager(mem);
    ASSERT_EQ(
        pager.attach_drive(
            kLck, kWal, c.read_only ? Pager::DriveAccess::kShared : Pager::DriveAccess::kExclusive),
        0);
    const int h = pager.open(kDat, 84);
    if (c.closed) pager.close(h);
    EXPECT_THROW(pager.write_in_place(h, c.recno, c.n), DeviceError) << c.what;
    EXPECT_FALSE(pager.pending()) << c.what;
    EXPECT_EQ(pager.length(h), 5 * 84) << c.what;
  }
}

// Changed records that are neighbours go out in one write, whatever the order they
// were changed in; a record changed more than once is written once. (The whole file
// is in the cache here, so records apart go out together too when the unchanged ones
// between them are on the disk.)
TEST(PagerCache, NeighbouringChangesGoOutInOneWrite) {
  struct Case {
    std::vector<int> recnos;
    long writes;
  };
  const Case cases[] = {
      {{3, 4, 5, 9}, 2},
      {{2, 2, 2}, 1},
      {{8, 1, 7, 2}, 2},
      {{1, 3, 5}, 1},
      {{6, 8}, 2},  // past the end, with nothing on the disk between
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1},
      {{6, 7, 5}, 1},  // 6, 7 past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.recnos));
    Rig r;
    r.mem.contents(kDat) = pattern(5 * 84, 1);
    Bytes expected = r.mem.contents(kDat);
    const int h = r.open(kDat, 84);
    uint8_t seed = 50;
    for (int recno : c.recnos) {
      const Bytes b = pattern(84, seed += 13);
      r.put(h, recno, b);
      expected.resize(std::max<size_t>(expected.size(), recno * 84), 0);
      std::copy(b.begin(), b.end(), expected.begin() + (recno - 1) * 84);
    }
    r.commit();
    EXPECT_EQ(r.rec.count("write", kDat), c.writes);
    EXPECT_EQ(r.mem.contents(kDat), expected);
  }
}

// A checkpoint's write takes in the unchanged records between two changed ones when
// they are cached, inside the old length and no more than 64 KiB, up to 1 MiB a write.
// Each write carries exactly the file's new bytes, and the commit record in the log
// holds the new bytes of the changed records only.
TEST(PagerCache, AWriteSpansCachedUnchangedRecordsBetweenChangedOnes) {
  struct Case {
    const char* name;
    int length;                   // of a record
    size_t size;                  // of the file, in bytes
    std::vector<int> read_first;  // records read before the changes
    std::vector<int> changed;
    std::vector<std::pair<off_t, size_t>> writes;  // of the file: offset, size
  };
  // With chunks of 64 KiB, 780 records of 84 bytes are one chunk of the cache and 65520
  // bytes.
  const auto at = [](int recno, int length) { return static_cast<off_t>(recno - 1) * length; };
  const auto r84 = [&](int recno) { return at(recno, 84); };
  std::vector<int> tenth;
  for (int recno = 1; recno <= 6000; recno += 10) tenth.push_back(recno);
  std::vector<int> all(6000);
  for (int i = 0; i < 6000; ++i) all[i] = i + 1;
  const Case cases[] = {
      {"cached gap", 84, 100 * 84, {}, {3, 7}, {{r84(3), 5 * 84}}},
      {"gap to the old end, then appended", 84, 5 * 84, {}, {2, 6}, {{r84(2), 5 * 84}}},
      // Records 6 and 7 are cached as zeros, but the disk holds nothing there.
      {"cached gap past the old end", 84, 5 * 84, {6, 7}, {4, 8}, {{r84(4), 84}, {r84(8), 84}}},
      {"gap over a record cut short", 84, 5 * 84 - 30, {}, {3, 6}, {{r84(3), 84}, {r84(6), 84}}},
      {"chunk unread", 84, 2000 * 84, {}, {780, 1561}, {{r84(780), 84}, {r84(1561), 84}}},
      {"chunk read", 84, 2000 * 84, {1000}, {780, 1561}, {{r84(780), 782 * 84}}},
      {"gap of 64 KiB at most", 84, 3000 * 84, {1, 1000}, {1, 782}, {{0, 782 * 84}}},
      {"gap of more", 84, 3000 * 84, {1, 1000}, {1, 783}, {{0, 84}, {r84(783), 84}}},
      // Every tenth record of 6000 changed, all of them cached.
      {"1 MiB cap", 256, 6000 * 256, all, tenth, {{0, 4091 * 256}, {4100 * 256, 1891 * 256}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.pager.set_read_chunk_bytes(64 * 1024);
    r.mem.contents(kDat) = pattern(c.size, 1);
    const Bytes old = r.mem.contents(kDat);
    Bytes expected = old;
    const int h = r.open(kDat, c.length);
    for (int recno : c.read_first) r.get(h, recno, c.length);
    uint8_t seed = 50;
    for (int recno : c.changed) {
      const Bytes b = pattern(c.length, seed += 13);
      r.put(h, recno, b);
      expected.resize(std::max<size_t>(expected.size(), static_cast<size_t>(recno) * c.length));
      std::copy(b.begin(), b.end(), expected.begin() + at(recno, c.length));
    }
    r.rec.clear();
    r.commit();

    std::vector<std::pair<off_t, size_t>> writes;
    for (const auto& e : r.rec.events()) {
      if (e.op != "write" || e.name != kDat) continue;
      writes.emplace_back(e.offset, e.size);
      EXPECT_EQ(e.bytes, slice(expected, e.offset, e.size)) << "write at " << e.offset;
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(r.mem.contents(kDat), expected);

    // The log: the new bytes of the changed records, each once, in record order.
    std::optional<wal::Contents> log;
    for (const auto& e : r.rec.events()) {
      if (e.op != "write" || e.name != kWal || e.bytes.size() < 8 ||
          !std::equal(e.bytes.begin(), e.bytes.begin() + 8, wal::kCommitMagic)) {
        continue;
      }
      const auto header = wal::header(get_u64(e.bytes.data() + wal::kCommitSaltAt));
      std::string bytes(header.begin(), header.end());
      bytes.append(e.bytes.begin(), e.bytes.end());
      log = wal::decode(bytes);
    }
    ASSERT_TRUE(log.has_value());
    ASSERT_EQ(log->commits.size(), 1u);
    std::vector<std::pair<off_t, size_t>> images;
    for (const journal::Image& image : log->commits[0].images) {
      images.emplace_back(image.offset, image.bytes.size());
      EXPECT_EQ(image.bytes, slice(expected, image.offset, image.bytes.size()));
    }
    std::vector<int> changed = c.changed;
    std::sort(changed.begin(), changed.end());
    std::vector<std::pair<off_t, size_t>> wanted;
    for (int recno : changed) wanted.emplace_back(at(recno, c.length), c.length);
    EXPECT_EQ(images, wanted);
  }
}

// The cache's storage is not cleared before records are loaded into it: whatever it held
// before (records of a longer file, changes rolled back or cut off), a record reads as
// the file and the pending changes make it, and zeros past the end. Chunks of ten
// records, so that a chunk can hold records cached before the rest of it.
TEST(PagerCache, EveryRecordReadsAsTheFileAndTheChangesMakeIt) {
  // kShorten cuts the file on the disk while the pager has it open, keeping record n,
  // which the pager has cached.
  enum Op { kRead, kWrite, kCommit, kCut, kRollback, kReplace, kShorten };
  struct Step {
    Op op;
    int a = 0;  // record (read, write) or length (cut, replace, shorten)
    int n = 0;  // bytes of a write, record of a shortening
  };
  struct Case {
    const char* name;
    size_t initial_length;
    std::vector<Step> steps;
  };
  const int L = 84;
  const Case cases[] = {
      {"a chunk read after a record of it was written past the end and committed",
       5 * L,
       {{kWrite, 7, 10}, {kCommit}, {kRead, 3}, {kRead, 6}, {kRead, 7}, {kRead, 8}}},
      {"a chunk read after records of it past the end were read and written",
       5 * L + 30,
       {{kRead, 8}, {kWrite, 9, 20}, {kCommit}, {kRead, 6}, {kRead, 8}, {kRead, 9}}},
      {"records past a committed cut",
       25 * L,
       {{kRead, 1},
        {kRead, 11},
        {kRead, 21},
        {kCut, 3 * L + 10},
        {kCommit},
        {kRead, 4},
        {kRead, 12},
        {kRead, 25},
        {kWrite, 15, 10},
        {kRead, 14},
        {kRead, 16}}},
      {"records past an end written, then rolled back",
       5 * L,
       {{kWrite, 8, 30},
        {kWrite, 12, L},
        {kRollback},
        {kRead, 8},
        {kRead, 12},
        {kRead, 6},
        {kWrite, 6, 10},
        {kRead, 6}}},
      {"a chunk read short, after a record of it was written",
       5 * L,
       {{kWrite, 7, 10},
        {kCommit},
        {kShorten, 3 * L + 20, 7},
        {kRead, 3},
        {kRead, 4},
        {kRead, 6},
        {kRead, 7},
        {kWrite, 7, L}}},
      {"a longer file replaced by a shorter one",
       25 * L,
       {{kRead, 1},
        {kRead, 11},
        {kRead, 21},
        {kReplace, 8 * L + 5},
        {kRead, 9},
        {kRead, 12},
        {kRead, 5},
        {kRead, 22},
        {kWrite, 14, 10},
        {kRead, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.pager.set_read_chunk_bytes(10 * L);
    r.mem.contents(kDat) = pattern(c.initial_length, 1);
    Bytes now = r.mem.contents(kDat);  // with the pending changes
    Bytes durable = now;
    int h = r.open(kDat, L);
    uint8_t seed = 40;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (s.op) {
        case kRead: {
          const Bytes want = slice(now, static_cast<size_t>(s.a - 1) * L, L);
          const uint8_t* viewed = r.pager.view(h, s.a);
          EXPECT_EQ(Bytes(viewed, viewed + L), want) << "as viewed in the cache";
          EXPECT_EQ(r.get(h, s.a, L), want);
          break;
        }
        case kWrite: {
          const Bytes b = pattern(s.n, seed += 17);
          r.put(h, s.a, b);
          const size_t at = static_cast<size_t>(s.a - 1) * L;
          now.resize(std::max(now.size(), at + b.size()), 0);
          std::copy(b.begin(), b.end(), now.begin() + at);
          break;
        }
        case kCommit:
          r.commit();
          durable = now;
          break;
        case kCut:
          r.pager.cut(h, s.a);
          now.resize(std::min<size_t>(now.size(), s.a));
          break;
        case kRollback:
          r.pager.rollback();
          now = durable;
          break;
        case kReplace:
          r.pager.close(h);
          r.mem.contents(kDat) = pattern(s.a, seed += 17);
          now = durable = r.mem.contents(kDat);
          h = r.open(kDat, L);
          break;
        case kShorten: {
          const Bytes kept = slice(now, static_cast<size_t>(s.n - 1) * L, L);
          r.mem.contents(kDat).resize(s.a);
          const size_t length = now.size();
          now = r.mem.contents(kDat);
          now.resize(length, 0);
          const size_t at = static_cast<size_t>(s.n - 1) * L;
          std::copy(kept.begin(), kept.begin() + std::min<size_t>(L, length - at),
                    now.begin() + at);
          break;
        }
      }
      EXPECT_EQ(r.pager.length(h), static_cast<off_t>(now.size()));
    }
    r.commit();
    EXPECT_EQ(r.mem.contents(kDat), now);
    const int records = static_cast<int>(now.size() / L) + 3;
    for (int recno = 1; recno <= records; ++recno) {
      EXPECT_EQ(r.get(h, recno, L), slice(now, static_cast<size_t>(recno - 1) * L, L))
          << "record " << recno;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Rollback

TEST(PagerRollback, TheCacheHoldsTheOldBytesAndNothingIsWritten) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 1);
  const Bytes before = r.mem.contents(kDat);
  const int h = r.open(kDat, 84);
  const Bytes old2 = r.get(h, 2, 84);
  r.put(h, 2, pattern(84, 90));
  r.put(h, 2, pattern(84, 91));
  r.put(h, 3, pattern(20, 92));  // never read before the change
  r.put(h, 8, pattern(30, 93));  // grows the file
  r.rec.clear();
  r.pager.rollback();

  EXPECT_TRUE(r.rec.events().empty());
  EXPECT_FALSE(r.pager.pending());
  EXPECT_EQ(r.pager.pending_bytes(), 0);
  EXPECT_EQ(r.pager.length(h), 5 * 84);
  EXPECT_EQ(r.get(h, 2, 84), old2);
  EXPECT_EQ(r.get(h, 3, 84), slice(before, 2 * 84, 84));
  EXPECT_EQ(r.get(h, 8, 84), Bytes(84, 0));
  EXPECT_EQ(r.mem.contents(kDat), before);

  // Nothing rolled back comes back with the next commit.
  const Bytes b4 = pattern(84, 94);
  r.put(h, 4, b4);
  r.commit();
  Bytes expected = before;
  std::copy(b4.begin(), b4.end(), expected.begin() + 3 * 84);
  EXPECT_EQ(r.mem.contents(kDat), expected);
}

// ---------------------------------------------------------------------------------------
// The commit protocol

// A commit is one write to the log and one fdatasync of it; the data files wait for the
// checkpoint, which writes them, makes them durable and resets the log. A new log gets
// its room and its header first, and the names of new files are made durable once.
TEST(PagerCommit, ACommitIsOneWriteAndOneFlushOfTheLog) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 1);
  const Bytes before = r.mem.contents(kDat);
  const int dat = r.open(kDat, 84);
  const int trn = r.open(kTrn, 93);  // created by the open
  r.put(dat, 2, pattern(84, 40));
  r.put(dat, 6, pattern(84, 41));
  r.put(trn, 1, pattern(93, 42));
  r.rec.clear();
  r.pager.commit();
  const std::vector<std::string> first = {
      "write " + kWal, "sync " + kWal,  "write " + kWal,    "syncdata " + kWal,
      "syncdir .",     "write " + kWal, "syncdata " + kWal,
  };
  EXPECT_EQ(r.rec.changes(), first);
  EXPECT_EQ(r.mem.contents(kDat), before);
  EXPECT_TRUE(r.mem.contents(kTrn).empty());
  // The room: 64 KiB of zeros; the header at 0; the commit record right after it.
  const auto& events = r.rec.events();
  std::vector<const RecordingFileSystem::Event*> writes;
  for (const auto& e : events) {
    if (e.op == "write") writes.push_back(&e);
  }
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0]->offset, 0);
  EXPECT_EQ(writes[0]->bytes, Bytes(64 * 1024, 0));
  EXPECT_EQ(writes[1]->offset, 0);
  EXPECT_EQ(writes[1]->size, static_cast<size_t>(wal::kHeaderSize));
  EXPECT_EQ(writes[2]->offset, wal::kHeaderSize);
  const Bytes& log = r.mem.contents(kWal);
  const auto contents =
      wal::decode(std::string_view(reinterpret_cast<const char*>(log.data()), log.size()));
  ASSERT_TRUE(contents.has_value());
  EXPECT_FALSE(contents->torn);
  ASSERT_EQ(contents->commits.size(), 1u);
  const wal::Commit& c = contents->commits[0];
  EXPECT_EQ(c.sequence, 1u);
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[0].name, kDat);
  EXPECT_EQ(c.files[0].new_length, 6u * 84);
  EXPECT_EQ(c.files[1].name, kTrn);
  EXPECT_EQ(c.files[1].new_length, 93u);
  ASSERT_EQ(c.images.size(), 3u);
  EXPECT_EQ(c.images[0].offset, 84u);
  EXPECT_EQ(c.images[0].bytes, pattern(84, 40));
  EXPECT_EQ(c.images[1].offset, 5u * 84);
  EXPECT_EQ(c.images[1].bytes, pattern(84, 41));
  EXPECT_EQ(c.images[2].file, 1);
  EXPECT_EQ(c.images[2].bytes, pattern(93, 42));

  // The next commit: one write and one flush, nothing else.
  r.rec.clear();
  r.put(dat, 3, pattern(84, 43));
  r.pager.commit();
  const std::vector<std::string> second = {"write " + kWal, "syncdata " + kWal};
  EXPECT_EQ(r.rec.changes(), second);
  EXPECT_EQ(r.pager.stats().commits, 2);

  // The checkpoint: records 2 to 6 of QUILLR.DAT in one write, each file made durable,
  // then the log's header with a new salt.
  r.rec.clear();
  r.pager.checkpoint();
  const std::vector<std::string> checkpoint = {"write " + kDat, "sync " + kDat,
                                               "write " + kTrn, "sync " + kTrn,
                                               "write " + kWal, "syncdata " + kWal};
  EXPECT_EQ(r.rec.changes(), checkpoint);
  Bytes expected = before;
  expected.resize(6 * 84, 0);
  for (const auto& [recno, seed] : {std::pair{2, 40}, {6, 41}, {3, 43}}) {
    const Bytes b = pattern(84, static_cast<uint8_t>(seed));
    std::copy(b.begin(), b.end(), expected.begin() + (recno - 1) * 84);
  }
  EXPECT_EQ(r.mem.contents(kDat), expected);
  EXPECT_EQ(r.mem.contents(kTrn), pattern(93, 42));
  const Bytes& reset = r.mem.contents(kWal);
  const auto after =
      wal::decode(std::string_view(reinterpret_cast<const char*>(reset.data()), reset.size()));
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->commits.empty());
  EXPECT_FALSE(after->torn);

  // A commit past the log's room grows it: the record, zeros to the next 64 KiB step, one
  // fsync (the new length with the bytes), and no zeros where the record goes.
  const int idx = r.open(kIdx, 256);
  for (int recno = 1; recno <= 300; ++recno)
    r.put(idx, recno, pattern(256, static_cast<uint8_t>(recno)));
  r.rec.clear();
  r.pager.commit();
  EXPECT_EQ(r.rec.changes(),
            (std::vector<std::string>{"write " + kWal, "write " + kWal, "sync " + kWal}));
  const size_t record_end = r.rec.events()[0].offset + r.rec.events()[0].size;
  EXPECT_GT(record_end, 64u * 1024);
  EXPECT_EQ(r.rec.events()[1].offset, static_cast<off_t>(record_end));
  EXPECT_EQ(r.mem.contents(kWal).size(), 128u * 1024);
  const Bytes& grown = r.mem.contents(kWal);
  const auto three =
      wal::decode(std::string_view(reinterpret_cast<const char*>(grown.data()), grown.size()));
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->commits.size(), 1u);
  EXPECT_EQ(three->commits[0].images.size(), 300u);
  r.pager.checkpoint();

  // A new run over files and a log that all exist: one write and one flush again.
  r.pager.detach_drive();
  RecordingFileSystem rec(r.mem);
  Pager next(rec);
  ASSERT_EQ(next.attach_drive(kLck, kWal), 0);
  EXPECT_FALSE(next.recover(kNames));
  const int h = next.open(kDat, 84);
  const Bytes b = pattern(84, 44);
  next.write(h, 1, b.data(), b.size());
  rec.clear();
  next.commit();
  EXPECT_EQ(rec.changes(), second);
}

TEST(PagerCommit, NothingPendingIsANoOp) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 1);
  const int h = r.open(kDat, 84);
  r.get(h, 2, 84);
  r.rec.clear();
  r.commit();
  r.put(h, 2, pattern(84, 9));
  r.pager.rollback();
  r.commit();
  EXPECT_TRUE(r.rec.events().empty());
  EXPECT_FALSE(r.mem.exists(kJnl));
  EXPECT_EQ(r.pager.stats().commits, 0);
}

// The wait hook (the console, which shows the screen then) is told before a commit or
// a checkpoint writes or syncs anything, and not when there is nothing to write.
TEST(PagerCommit, TheWaitHookIsToldBeforeACommitOrACheckpointWrites) {
  // The number of file system calls the recorder had seen at each call of the hook.
  struct Hook : WaitHook {
    explicit Hook(const RecordingFileSystem& files) : rec(files) {}
    void before_wait() override { seen.push_back(rec.events().size()); }
    const RecordingFileSystem& rec;
    std::vector<size_t> seen;
  };
  for (const Pager::Durability durability :
       {Pager::Durability::kDurable, Pager::Durability::kNone}) {
    SCOPED_TRACE(durability == Pager::Durability::kDurable ? "durable" : "without durability");
    Rig r;
    Hook hook(r.rec);
    r.pager.set_wait_hook(&hook);
    r.pager.set_durability(durability);
    const int dat = r.open(kDat, 84);
    r.put(dat, 2, pattern(84, 40));
    r.rec.clear();
    r.pager.commit();
    EXPECT_EQ(hook.seen, std::vector<size_t>{0});
    EXPECT_FALSE(r.rec.changes().empty());
    r.pager.commit();  // nothing pending
    const size_t before_checkpoint = r.rec.events().size();
    r.pager.checkpoint();
    r.pager.checkpoint();  // nothing committed since
    const std::vector<size_t> expected = durability == Pager::Durability::kDurable
                                             ? std::vector<size_t>{0, before_checkpoint}
                                             : std::vector<size_t>{0};
    EXPECT_EQ(hook.seen, expected);
  }
}

TEST(PagerCommit, WithoutDurabilityOnlyTheRecordsAreWritten) {
  MemoryFileSystem mem;
  RecordingFileSystem rec(mem);
  Pager pager(rec);  // no drive, so no journal either
  pager.set_durability(Pager::Durability::kNone);
  mem.contents(kDat) = pattern(5 * 84, 1);
  const int h = pager.open(kDat, 84);
  for (int recno : {2, 3, 7}) {
    const Bytes b = pattern(84, static_cast<uint8_t>(recno));
    pager.write(h, recno, b.data(), b.size());
  }
  pager.commit();
  EXPECT_EQ(rec.changes(), (std::vector<std::string>{"write " + kDat, "write " + kDat}));
  EXPECT_FALSE(mem.exists(kJnl));
  EXPECT_EQ(mem.contents(kDat).size(), 7u * 84);
}

// A commit or a checkpoint that fails leaves the pager failed: from then on it refuses
// every call that reads, writes, commits or opens (the cache may no longer be what the
// disk holds), and takes only the rollback, the closing and the letting go of the drive.
TEST(PagerCommit, AFailureInACommitOrACheckpointRefusesEverythingAfter) {
  struct Case {
    const char* stop;
    bool in_checkpoint;
    FaultFileSystem::Op op;
    long nth;
  };
  // A log that exists already, so a commit is one write and one flush of it.
  const Case cases[] = {
      {"the commit record", false, FaultFileSystem::Op::kWrite, 1},
      {"the log's flush", false, FaultFileSystem::Op::kSync, 1},
      {"a data write", true, FaultFileSystem::Op::kWrite, 1},
      {"a data sync", true, FaultFileSystem::Op::kSync, 1},
      {"the log's reset", true, FaultFileSystem::Op::kWrite, 2},
      {"the reset's flush", true, FaultFileSystem::Op::kSync, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    Rig r;
    r.mem.contents(kDat) = pattern(10 * 84, 1);
    const int h = r.open(kDat, 84);
    r.put(h, 1, pattern(84, 1));
    r.commit();  // the log is there now
    for (int recno : {9, 2, 5}) r.put(h, recno, pattern(84, static_cast<uint8_t>(recno)));
    if (c.in_checkpoint) r.pager.commit();
    r.fault.arm(c.op, c.nth, EIO);
    EXPECT_THROW(c.in_checkpoint ? r.pager.checkpoint() : r.pager.commit(), DeviceError);
    r.fault.disarm();
    EXPECT_EQ(r.pager.state(), Pager::State::kFailed);
    Bytes buf(84);
    EXPECT_THROW(r.pager.read(h, 3, buf.data()), DeviceError);
    EXPECT_THROW(r.pager.write(h, 3, buf.data(), 84), DeviceError);
    EXPECT_THROW(r.pager.commit(), DeviceError);
    EXPECT_THROW(r.pager.checkpoint(), DeviceError);
    EXPECT_THROW(r.pager.open(kTrn, 93), DeviceError);
    EXPECT_EQ(r.pager.cached_view(h, 1), nullptr);
    const long writes = r.mem.writes();
    EXPECT_NO_THROW(r.pager.rollback());
    EXPECT_NO_THROW(r.pager.close(h));
    EXPECT_NO_THROW(r.pager.detach_drive());
    EXPECT_EQ(r.mem.writes(), writes);
  }
}

TEST(PagerCommit, ADurableCommitWithoutTheDriveFailsBeforeWritingAnything) {
  MemoryFileSystem mem;
  RecordingFileSystem rec(mem);
  Pager pager(rec);
  const int h = pager.open(kDat, 84);
  const Bytes b = pattern(84, 1);
  pager.write(h, 1, b.data(), b.size());
  EXPECT_THROW(pager.commit(), DeviceError);
  EXPECT_TRUE(rec.changes().empty());
}

// ---------------------------------------------------------------------------------------
// Recovery

// Three files, one of them ending in a short record; an operation that overwrites
// records (whole and in part), and grows two of the files.
struct Scene {
  void set_up(MemoryFileSystem& mem, const std::string& dir = "") {
    mem.contents(dir + kIdx) = pattern(4 * 256, 1);
    mem.contents(dir + kDat) = pattern(5 * 84, 2);
    mem.contents(dir + kTrn) = pattern(3 * 93 + 40, 3);
  }
  void change(Rig& r, const std::string& dir = "") {
    const int idx = r.open(dir + kIdx, 256);
    const int dat = r.open(dir + kDat, 84);
    const int trn = r.open(dir + kTrn, 93);
    r.put(idx, 2, pattern(256, 10));
    r.put(idx, 6, pattern(256, 11));
    r.put(dat, 5, pattern(10, 12));
    r.put(dat, 9, pattern(84, 13));
    r.put(trn, 4, pattern(93, 14));
    r.put(trn, 1, pattern(50, 15));
  }
};

std::map<std::string, Bytes> snapshot(MemoryFileSystem& mem, const std::string& dir = "") {
  std::map<std::string, Bytes> out;
  for (const std::string& name : kNames) out[name] = mem.contents(dir + name);
  return out;
}

FaultFileSystem::Op fault_kind(const std::string& op) {
  return op == "write" ? FaultFileSystem::Op::kWrite : FaultFileSystem::Op::kSync;
}

// The commit and the checkpoint after it are stopped at each of their writes and syncs
// in turn; the next start finds the files before the operation or after it, byte for
// byte, never between.
TEST(PagerRecovery, ACommitOrCheckpointStoppedAnywhereLeavesBeforeOrAfter) {
  Scene scene;
  // A clean run, to learn the steps and the files after.
  std::vector<RecordingFileSystem::Event> steps;
  std::map<std::string, Bytes> after;
  {
    Rig r;
    scene.set_up(r.mem);
    scene.change(r);
    r.rec.clear();
    r.commit();
    for (const auto& e : r.rec.events()) {
      if (e.op == "write" || e.op == "sync" || e.op == "syncdata" || e.op == "syncdir") {
        steps.push_back(e);
      }
    }
    after = snapshot(r.mem);
  }
  ASSERT_GE(steps.size(), 10u);
  bool saw_after_by_recovery = false;
  for (size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE("stopped at step " + std::to_string(step) + ": " + steps[step].text());
    const auto kind = fault_kind(steps[step].op);
    long nth = 0;
    for (size_t i = 0; i <= step; ++i) nth += fault_kind(steps[i].op) == kind ? 1 : 0;

    MemoryFileSystem mem;
    scene.set_up(mem);
    const auto before = snapshot(mem);
    {
      Rig r;
      scene.set_up(r.mem);
      scene.change(r);
      r.fault.arm(kind, nth, EIO);
      EXPECT_THROW(r.commit(), DeviceError);
      // The program stops here; its memory file system is the disk the next run finds.
      r.pager.detach_drive();
      for (const std::string& name : kNames) mem.contents(name) = r.mem.contents(name);
      if (r.mem.exists(kWal)) mem.contents(kWal) = r.mem.contents(kWal);
    }
    const bool changed_by_recovery = snapshot(mem) != after;
    Pager next(mem);
    ASSERT_EQ(next.attach_drive(kLck, kWal), 0);
    EXPECT_FALSE(next.recover(kNames));
    const auto files = snapshot(mem);
    EXPECT_TRUE(files == before || files == after);
    saw_after_by_recovery |= files == after && changed_by_recovery;
    // Recovered once: a second recovery changes nothing.
    next.detach_drive();
    Pager again(mem);
    ASSERT_EQ(again.attach_drive(kLck, kWal), 0);
    EXPECT_FALSE(again.recover(kNames));
    EXPECT_EQ(snapshot(mem), files);
    // What a new run reads is what the files hold.
    const int h = again.open(kTrn, 93);
    Bytes rec(93);
    again.read(h, 4, rec.data());
    EXPECT_EQ(rec, slice(files.at(kTrn), 3 * 93, 93));
  }
  // Some stop fell after the commit and before the checkpoint had made the files so.
  EXPECT_TRUE(saw_after_by_recovery);
}

TEST(PagerRecovery, ALogOnADriveDirectoryIsAppliedToTheFilesThere) {
  MemoryFileSystem mem;
  FaultFileSystem fault(mem);
  Scene().set_up(mem, "B/");
  Bytes expected = mem.contents("B/" + kDat);
  expected.resize(8 * 84, 0);
  const Bytes b = pattern(84, 77);
  for (int recno : {2, 8}) std::copy(b.begin(), b.end(), expected.begin() + (recno - 1) * 84);
  {
    Pager pager(fault);
    ASSERT_EQ(pager.attach_drive("B/" + kLck, "B/" + kWal), 0);
    EXPECT_FALSE(pager.recover(kNames));
    const int dat = pager.open("B/" + kDat, 84);
    pager.write(dat, 2, b.data(), b.size());
    pager.write(dat, 8, b.data(), b.size());
    pager.commit();
    // Stopped in the checkpoint, at the sync of the data file.
    fault.arm(FaultFileSystem::Op::kSync, 1, EIO);
    EXPECT_THROW(pager.checkpoint(), DeviceError);
  }
  EXPECT_TRUE(mem.exists("B/" + kWal));
  EXPECT_FALSE(mem.exists(kWal));

  Pager next(mem);
  ASSERT_EQ(next.attach_drive("B/" + kLck, "B/" + kWal), 0);
  EXPECT_FALSE(next.recover(kNames));
  EXPECT_EQ(mem.contents("B/" + kDat), expected);
  EXPECT_FALSE(mem.exists(kDat));
}

// A log of two commits to QUILLR.DAT (record 2 changed, then record 3 and the file cut
// to three records), spoilt in every way that matters: only whole commit records of
// this log, in order, are applied; a record cut short is dropped and reported; a log
// that names a file that is not a payroll file is damage and changes nothing.
TEST(PagerRecovery, OnlyTheWholeCommitsOfTheLogAreApplied) {
  const uint64_t salt = 5;
  auto log_of = [&](std::vector<std::vector<wal::FileEntry>> files, std::vector<Bytes> records,
                    std::vector<uint32_t> sequences, uint64_t commit_salt = 5) {
    UnsetBytes out;
    const auto header = wal::header(salt);
    out.assign(header.begin(), header.end());
    for (size_t i = 0; i < records.size(); ++i) {
      const uint32_t offset = i == 0 ? 84 : 2 * 84;
      wal::encode_commit(commit_salt, sequences[i], files[i],
                         {{0, offset, records[i].data(), records[i].size()}}, &out);
    }
    return Bytes(out.begin(), out.end());
  };
  const std::vector<wal::FileEntry> five = {{kDat, 5 * 84}};
  const std::vector<wal::FileEntry> three = {{kDat, 3 * 84}};
  const Bytes first(84, 0xAA), second(84, 0xBB);
  const Bytes good = log_of({five, three}, {first, second}, {1, 2});
  const size_t second_record = wal::kHeaderSize + (good.size() - wal::kHeaderSize) / 2;
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 0x40;
    return b;
  };
  const Bytes dat = pattern(5 * 84, 1);
  Bytes one = dat;
  std::copy(first.begin(), first.end(), one.begin() + 84);
  Bytes both = slice(one, 0, 3 * 84);
  std::copy(second.begin(), second.end(), both.begin() + 2 * 84);
  enum Outcome { kNothing, kFirst, kBoth, kRefused };
  struct Case {
    const char* name;
    Bytes log;
    Outcome outcome;
    bool torn;
  };
  const Case cases[] = {
      {"whole", good, kBoth, false},
      {"the second cut short", Bytes(good.begin(), good.end() - 10), kFirst, true},
      {"the second's body changed", flipped(good.size() - 1), kFirst, true},
      {"the second's head changed", flipped(second_record + 17), kFirst, false},
      {"the first's body changed", flipped(second_record - 1), kNothing, true},
      {"the header changed", flipped(9), kNothing, false},
      {"from before the last reset", log_of({five, three}, {first, second}, {1, 2}, 4), kNothing,
       false},
      {"a sequence number missing", log_of({five, three}, {first, second}, {1, 3}), kFirst, false},
      {"a header alone", Bytes(good.begin(), good.begin() + wal::kHeaderSize), kNothing, false},
      {"empty", Bytes{}, kNothing, false},
      {"naming another file", log_of({{{"OTHER.DAT", 5 * 84}}}, {first}, {1}), kRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem mem;
    mem.contents(kDat) = dat;
    mem.contents("OTHER.DAT") = pattern(5 * 84, 2);
    mem.contents(kWal) = c.log;
    Pager pager(mem);
    ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
    if (c.outcome == kRefused) {
      EXPECT_THROW(pager.recover(kNames), DeviceError);
      EXPECT_EQ(pager.state(), Pager::State::kFailed);
      EXPECT_EQ(mem.contents(kWal), c.log);
      EXPECT_EQ(mem.contents(kDat), dat);
      EXPECT_EQ(mem.contents("OTHER.DAT"), pattern(5 * 84, 2));
      continue;
    }
    EXPECT_EQ(pager.recover(kNames), c.torn);
    EXPECT_EQ(mem.contents(kDat), c.outcome == kBoth ? both : c.outcome == kFirst ? one : dat);
    EXPECT_EQ(mem.contents("OTHER.DAT"), pattern(5 * 84, 2));
    Pager again(mem);
    pager.detach_drive();
    ASSERT_EQ(again.attach_drive(kLck, kWal), 0);
    EXPECT_FALSE(again.recover(kNames));
  }
}

// The journal of the earlier version, met at the first start: a hot one is rolled back
// as that version did and then removed, a damaged or finished one is removed, and one
// that does not fit the files is damage: it stays, and the recovery stops.
journal::Contents sample_contents(const std::string& name = kDat) {
  journal::Contents c;
  c.files.push_back({name, 3 * 84});
  c.images.push_back({0, 84, Bytes(84, 0xEE)});
  return c;
}

TEST(PagerRecovery, AJournalOfTheEarlierVersionIsRolledBackOnceAndRemoved) {
  const Bytes good = journal::encode(sample_contents());
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 0x40;
    return b;
  };
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
  Bytes zero_header = good;
  std::fill(zero_header.begin(), zero_header.begin() + journal::kHeaderSize, 0);
  journal::Contents two = sample_contents();
  two.files.push_back({"OTHER.DAT", 0});
  // An old length beyond the file's end: no commit leaves that.
  journal::Contents longer = sample_contents();
  longer.files[0].old_length = 6 * 84;
  enum Outcome { kApplied, kRemoved, kRefused };
  struct Case {
    const char* name;
    Bytes journal;
    Outcome outcome;
  };
  const Case cases[] = {
      {"intact", good, kApplied},
      {"a body byte changed", flipped(good.size() - 1), kRemoved},
      {"the body checksum changed", flipped(16), kRemoved},
      {"the header checksum changed", flipped(28), kRemoved},
      {"cut inside the header", cut(20), kRemoved},
      {"cut inside the body", cut(good.size() - 10), kRemoved},
      {"empty", Bytes{}, kRemoved},
      {"a zero header", zero_header, kRemoved},
      {"naming another file", journal::encode(sample_contents("OTHER.DAT")), kRefused},
      {"naming a file elsewhere", journal::encode(sample_contents("B/QUILLR.DAT")), kRefused},
      {"naming an allowed file and another", journal::encode(two), kRefused},
      {"an old length past the file's end", journal::encode(longer), kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem mem;
    mem.contents(kDat) = pattern(5 * 84, 1);
    mem.contents("OTHER.DAT") = pattern(5 * 84, 2);
    mem.contents("B/QUILLR.DAT") = pattern(5 * 84, 3);
    mem.contents(kJnl) = c.journal;
    const Bytes dat = mem.contents(kDat);
    const Bytes other = mem.contents("OTHER.DAT");
    const Bytes elsewhere = mem.contents("B/QUILLR.DAT");
    Pager pager(mem);
    ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
    if (c.outcome == kRefused) {
      EXPECT_THROW(pager.recover(kNames), DeviceError);
      EXPECT_EQ(mem.contents(kJnl), c.journal);
    } else {
      EXPECT_EQ(pager.recover(kNames), c.outcome == kApplied);
      EXPECT_FALSE(mem.exists(kJnl));
    }
    if (c.outcome == kApplied) {
      Bytes expected = slice(dat, 0, 3 * 84);
      std::fill(expected.begin() + 84, expected.begin() + 2 * 84, 0xEE);
      EXPECT_EQ(mem.contents(kDat), expected);
    } else {
      EXPECT_EQ(mem.contents(kDat), dat);
    }
    EXPECT_EQ(mem.contents("OTHER.DAT"), other);
    EXPECT_EQ(mem.contents("B/QUILLR.DAT"), elsewhere);
  }
}

// A journal whose data file cannot be opened or sized is a device error, not a file of
// length 0: the journal stays for the next start, and nothing is rolled back.
TEST(PagerRecovery, AJournalIsKeptWhenItsFileCannotBeRead) {
  MemoryFileSystem mem;
  mem.contents(kDat) = pattern(5 * 84, 1);
  const Bytes journal = journal::encode(sample_contents());
  mem.contents(kJnl) = journal;
  FaultFileSystem fault(mem);
  Pager pager(fault);
  ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
  fault.arm(FaultFileSystem::Op::kOpen, 2, EIO);  // the journal's, then the data file's
  EXPECT_THROW(pager.recover(kNames), DeviceError);
  EXPECT_EQ(mem.contents(kJnl), journal);
  EXPECT_EQ(mem.contents(kDat), pattern(5 * 84, 1));
}

// Cutting files in a commit: the bytes past the new end are gone from the file and
// from the cache, and a later write past the end grows the file again from zeros.
TEST(PagerCut, TheCommitShortensTheFile) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 2);
  const int dat = r.open(kDat, 84);
  r.pager.cut(dat, 2 * 84 + 10);
  EXPECT_EQ(r.pager.length(dat), 2 * 84 + 10);
  EXPECT_EQ(r.mem.contents(kDat), pattern(5 * 84, 2));  // nothing before the commit
  r.commit();
  EXPECT_EQ(r.mem.contents(kDat), slice(pattern(5 * 84, 2), 0, 2 * 84 + 10));
  Bytes third = slice(pattern(5 * 84, 2), 2 * 84, 84);
  std::fill(third.begin() + 10, third.end(), 0);
  EXPECT_EQ(r.get(dat, 3, 84), third);
  EXPECT_EQ(r.get(dat, 4, 84), Bytes(84, 0));
  r.put(dat, 5, pattern(84, 9));
  r.commit();
  Bytes expected = slice(pattern(5 * 84, 2), 0, 2 * 84 + 10);
  expected.resize(4 * 84, 0);
  const Bytes fifth = pattern(84, 9);
  expected.insert(expected.end(), fifth.begin(), fifth.end());
  EXPECT_EQ(r.mem.contents(kDat), expected);
  // Rolled back, a cut leaves the file and the cache as they were.
  r.pager.cut(dat, 0);
  r.pager.rollback();
  EXPECT_EQ(r.get(dat, 5, 84), fifth);
  r.commit();
  EXPECT_EQ(r.mem.contents(kDat), expected);
}

// A commit that writes some files and cuts others, stopped by a kill or a power loss at
// each of its steps: the next start finds the files as before or as after, never
// between.
TEST(PagerCut, ACutStoppedAnywhereIsUndoneAtTheNextStart) {
  using testing::CrashFileSystem;
  const std::map<std::string, Bytes> before = {
      {kIdx, pattern(6 * 256, 1)}, {kDat, pattern(7 * 84 + 20, 2)}, {kTrn, pattern(3 * 93, 3)}};
  auto change = [](Pager& pager) {
    const int idx = pager.open(kIdx, 256);
    const int dat = pager.open(kDat, 84);
    const int trn = pager.open(kTrn, 93);
    pager.write(idx, 2, pattern(256, 10).data(), 256);
    pager.cut(idx, 3 * 256);
    pager.cut(dat, 84 + 5);
    pager.write(trn, 5, pattern(93, 11).data(), 93);
    pager.cut(trn, 0);  // as emptied, then written again
    pager.write(trn, 2, pattern(93, 12).data(), 93);
  };
  std::map<std::string, Bytes> after = before;
  after[kIdx].resize(3 * 256);
  const Bytes second = pattern(256, 10);
  std::copy(second.begin(), second.end(), after[kIdx].begin() + 256);
  after[kDat].resize(84 + 5);
  after[kTrn] = Bytes(93, 0);
  const Bytes trn2 = pattern(93, 12);
  after[kTrn].insert(after[kTrn].end(), trn2.begin(), trn2.end());

  auto files = [](CrashFileSystem& fs) {
    std::map<std::string, Bytes> out;
    for (const auto& [path, bytes] : fs.snapshot(kNames))
      out[path] = Bytes(bytes.begin(), bytes.end());
    return out;
  };
  for (auto mode : {CrashFileSystem::Mode::kKill, CrashFileSystem::Mode::kPowerLoss}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(testing::mode_name(mode)) + " at " + std::to_string(n));
      CrashFileSystem fs;
      for (const auto& [path, bytes] : before) {
        int fd = -1;
        ASSERT_EQ(fs.open_rw(path, &fd), 0);
        ASSERT_EQ(fs.pwrite(fd, bytes.data(), bytes.size(), 0), 0);
        fs.close(fd);
      }
      fs.settle();
      bool finished = false;
      {
        Pager pager(fs);
        ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
        change(pager);
        fs.cut_at(mode, n);
        try {
          pager.commit();
          pager.checkpoint();
          finished = !fs.cut_reached();
        } catch (const DeviceError&) {
        }
        pager.detach_drive();
      }
      fs.restart();
      Pager next(fs);
      ASSERT_EQ(next.attach_drive(kLck, kWal), 0);
      next.recover(kNames);
      if (finished) {
        EXPECT_EQ(files(fs), after);
        break;
      }
      EXPECT_TRUE(files(fs) == before || files(fs) == after);
    }
  }
}

TEST(PagerRecovery, NoJournalNothingToDo) {
  MemoryFileSystem mem;
  mem.contents(kDat) = pattern(5 * 84, 1);
  Pager pager(mem);
  EXPECT_FALSE(pager.recover(kNames));  // no drive attached
  ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
  EXPECT_FALSE(pager.recover(kNames));
  EXPECT_FALSE(mem.exists(kJnl));
  EXPECT_FALSE(mem.exists(kWal));
  EXPECT_EQ(mem.contents(kDat), pattern(5 * 84, 1));
}

// ---------------------------------------------------------------------------------------
// The log format

// A header of salt 2 and a commit record that writes "ABC" at byte 420 of QUILLR.DAT and
// leaves it 504 bytes long, byte for byte as the format's table gives them (the CRC-32
// values worked out apart from the code).
TEST(LogFormat, AHeaderAndACommitRecordByteForByte) {
  const auto h = wal::header(2);
  const Bytes header(h.begin(), h.end());
  Bytes want = {'Q', 'U', 'I', 'L', 'L', 'W', 'A', 'L', 1, 0, 0, 0, 0,    0,    0,    0,
                2,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0xF9, 0x3F, 0x8C, 0x66};
  EXPECT_EQ(header, want);

  const Bytes abc = {'A', 'B', 'C'};
  UnsetBytes out;
  wal::encode_commit(2, 1, {{"QUILLR.DAT", 504}}, {{0, 420, abc.data(), abc.size()}}, &out);
  const Bytes body = {1, 10, 'Q', 'U', 'I', 'L', 'L',  'R',  '.', 'D', 'A', 'T', 0xF8, 0x01, 0,
                      0, 1,  0,   0,   0,   0,   0xA4, 0x01, 0,   0,   3,   0,   'A',  'B',  'C'};
  Bytes record = {'Q', 'U', 'I',  'L',  'L',  'C',  'M',  'T',  2,    0,   0,
                  0,   0,   0,    0,    0,    1,    0,    0,    0,    30,  0,
                  0,   0,   0x7F, 0x68, 0x47, 0xF8, 0x21, 0x83, 0x96, 0x24};
  record.insert(record.end(), body.begin(), body.end());
  EXPECT_EQ(Bytes(out.begin(), out.end()), record);

  Bytes log = header;
  log.insert(log.end(), record.begin(), record.end());
  log.resize(log.size() + 100, 0);  // the room after it
  const auto contents =
      wal::decode(std::string_view(reinterpret_cast<const char*>(log.data()), log.size()));
  ASSERT_TRUE(contents.has_value());
  EXPECT_FALSE(contents->torn);
  EXPECT_EQ(contents->used, header.size() + record.size());
  ASSERT_EQ(contents->commits.size(), 1u);
  EXPECT_EQ(contents->commits[0].files[0].name, "QUILLR.DAT");
  EXPECT_EQ(contents->commits[0].files[0].new_length, 504u);
  ASSERT_EQ(contents->commits[0].images.size(), 1u);
  EXPECT_EQ(contents->commits[0].images[0].offset, 420u);
  EXPECT_EQ(contents->commits[0].images[0].bytes, abc);
}

// Bodies against the rules are records cut short, never applied: an image past its
// file's new length, a file number out of range, a name with a directory, two entries
// for one file, bytes left over.
TEST(LogFormat, BodiesAgainstTheRulesAreNotApplied) {
  const Bytes rec(84, 'R');
  const struct {
    const char* what;
    std::vector<wal::FileEntry> files;
    std::vector<journal::ImageView> images;
  } cases[] = {
      {"past the new length", {{"QUILLR.DAT", 100}}, {{0, 84, rec.data(), 84}}},
      {"file number out of range", {{"QUILLR.DAT", 168}}, {{1, 84, rec.data(), 84}}},
      {"a name with a directory", {{"B/QUILLR.DAT", 168}}, {{0, 84, rec.data(), 84}}},
      {"a name that is a directory", {{"..", 168}}, {{0, 84, rec.data(), 84}}},
      {"one file twice", {{"QUILLR.DAT", 168}, {"QUILLR.DAT", 168}}, {{0, 84, rec.data(), 84}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto h = wal::header(1);
    UnsetBytes out(h.begin(), h.end());
    wal::encode_commit(1, 1, c.files, c.images, &out);
    const auto contents =
        wal::decode(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    ASSERT_TRUE(contents.has_value());
    EXPECT_TRUE(contents->commits.empty());
    EXPECT_TRUE(contents->torn);
  }
}

// ---------------------------------------------------------------------------------------
// The journal format

std::string_view view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void expect_same(const journal::Contents& a, const journal::Contents& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].name, b.files[i].name);
    EXPECT_EQ(a.files[i].old_length, b.files[i].old_length);
  }
  ASSERT_EQ(a.images.size(), b.images.size());
  for (size_t i = 0; i < a.images.size(); ++i) {
    EXPECT_EQ(a.images[i].file, b.images[i].file);
    EXPECT_EQ(a.images[i].offset, b.images[i].offset);
    EXPECT_EQ(a.images[i].bytes, b.images[i].bytes);
  }
}

journal::Contents varied_contents() {
  journal::Contents c;
  c.files.push_back({kIdx, 10 * 256});
  c.files.push_back({"ABCDEFGH.XYZ", 1000});  // the longest name
  c.files.push_back({"Q", 0});
  c.files.push_back({kTrn, 3 * 93 + 40});
  c.images.push_back({0, 0, pattern(256, 1)});
  c.images.push_back({0, 9 * 256, pattern(256, 2)});  // ends at the old length
  c.images.push_back({1, 999, pattern(1, 3)});
  c.images.push_back({3, 3 * 93, pattern(40, 4)});
  c.images.push_back({1, 17, pattern(100, 5)});
  return c;
}

TEST(JournalFormat, ContentsSurviveARoundTrip) {
  for (const journal::Contents& c : {varied_contents(), journal::Contents{}}) {
    const Bytes bytes = journal::encode(c);
    ASSERT_GE(bytes.size(), static_cast<size_t>(journal::kHeaderSize));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QUILLJNL");
    const auto back = journal::decode(view(bytes));
    ASSERT_TRUE(back.has_value());
    expect_same(*back, c);
    EXPECT_EQ(journal::encode(*back), bytes);
    // What follows the body is left over from longer journals.
    Bytes longer = bytes;
    longer.insert(longer.end(), 300, 0x5A);
    const auto again = journal::decode(view(longer));
    ASSERT_TRUE(again.has_value());
    expect_same(*again, c);
  }
}

TEST(JournalFormat, TheChecksumIsTheStandardCrc32) {
  const auto crc = [](std::string_view text) {
    return journal::crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(crc("12345678"), 0x9AE0DAAFu);  // one whole eight-byte step, no tail
  EXPECT_EQ(crc(std::string(1000, 'a')), 0x9A38DA03u);
  EXPECT_EQ(journal::crc32(nullptr, 0), 0u);
}

// The CRC-32 computed bit by bit, the reference for the table and folding ways.
uint32_t bitwise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Every length, so that every mix of whole steps and single bytes is taken, against the
// checksum computed bit by bit.
TEST(JournalFormat, TheChecksumAgreesWithABitwiseCrc32AtEveryLength) {
  Bytes data(200);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  for (size_t at : {0, 1, 3}) {
    for (size_t n = 0; at + n <= 150; ++n) {
      ASSERT_EQ(journal::crc32(data.data() + at, n), bitwise(data.data() + at, n))
          << "at " << at << ", " << n << " bytes";
    }
  }
}

// The checksum by tables and by carry-less multiplication (where the processor has it;
// else that path is the tables again): the same values at every length that mixes the
// folding steps with the bytes left over, and on buffers of many folding blocks.
TEST(JournalFormat, BothWaysOfTheChecksumGiveTheSameValues) {
  Bytes data((1 << 20) + 64);
  uint32_t x = 987654321;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  struct Way {
    const char* name;
    uint32_t (*crc)(const uint8_t*, size_t);
  };
  const Way ways[] = {{"tables", journal::crc32_by_table},
                      {"folding", journal::crc32_by_folding},
                      {"chosen", journal::crc32}};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The folding is built for this processor family: it must be what runs wherever the
  // processor can do it, or the values below would only test the tables twice.
  EXPECT_EQ(journal::crc32_folding_available(),
            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
#endif
  if (!journal::crc32_folding_available()) {
    std::printf("this processor cannot fold: the folding path is the tables\n");
  }
  for (const Way& way : ways) {
    const auto crc = [&](std::string_view text) {
      return way.crc(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    EXPECT_EQ(crc("123456789"), 0xCBF43926u) << way.name;
    EXPECT_EQ(crc(std::string(1000, 'a')), 0x9A38DA03u) << way.name;
    EXPECT_EQ(way.crc(nullptr, 0), 0u) << way.name;
    for (size_t at : {0, 1, 7}) {
      for (size_t n = 0; n <= 300; ++n) {
        ASSERT_EQ(way.crc(data.data() + at, n), bitwise(data.data() + at, n))
            << way.name << " at " << at << ", " << n << " bytes";
      }
    }
    for (size_t n : {size_t{4096}, size_t{65536 + 15}, size_t{1} << 20, data.size() - 3}) {
      EXPECT_EQ(way.crc(data.data() + 3, n), bitwise(data.data() + 3, n))
          << way.name << ", " << n << " bytes";
    }
  }
}

TEST(JournalFormat, EveryChangeOfOneByteIsRejected) {
  const Bytes good = journal::encode(varied_contents());
  for (uint8_t mask : {0x01, 0x80, 0xFF}) {
    for (size_t at = 0; at < good.size(); ++at) {
      Bytes bad = good;
      bad[at] ^= mask;
      EXPECT_FALSE(journal::decode(view(bad)).has_value()) << "byte " << at << " ^ " << int(mask);
    }
  }
}

TEST(JournalFormat, EveryTruncationIsRejected) {
  const Bytes good = journal::encode(varied_contents());
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(journal::decode(view(Bytes(good.begin(), good.begin() + n))).has_value())
        << n << " bytes";
  }
}

// Journals with sound checksums whose contents break the format's rules.
class RawJournal {
 public:
  RawJournal& file(const std::string& name, uint32_t old_length, int name_length = -1) {
    body_.push_back(static_cast<uint8_t>(name_length < 0 ? name.size() : name_length));
    body_.insert(body_.end(), name.begin(), name.end());
    put32(old_length);
    ++files_;
    return *this;
  }
  RawJournal& image(int file, uint32_t offset, uint32_t n, uint32_t actual = ~0u) {
    body_.push_back(static_cast<uint8_t>(file));
    put32(offset);
    body_.push_back(static_cast<uint8_t>(n));
    body_.push_back(static_cast<uint8_t>(n >> 8));
    const Bytes b = pattern(actual == ~0u ? n : actual, 9);
    body_.insert(body_.end(), b.begin(), b.end());
    ++images_;
    return *this;
  }
  RawJournal& extra(size_t n) {
    body_.insert(body_.end(), n, 0);
    return *this;
  }
  RawJournal& counts(uint32_t files, uint32_t images) {
    files_ = files;
    images_ = images;
    return *this;
  }
  RawJournal& version(uint32_t v) {
    version_ = v;
    return *this;
  }
  Bytes bytes() const {
    Bytes out(journal::kHeaderSize, 0);
    std::copy(journal::kMagic, journal::kMagic + 8, out.begin());
    set32(out, 8, version_);
    set32(out, 12, static_cast<uint32_t>(body_.size()));
    set32(out, 16, journal::crc32(body_.data(), body_.size()));
    set32(out, 20, files_);
    set32(out, 24, images_);
    set32(out, 28, journal::crc32(out.data(), 28));
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  Bytes body_;
  uint32_t files_ = 0;
  uint32_t images_ = 0;
  uint32_t version_ = journal::kVersion;
};

TEST(JournalFormat, ContentsAgainstTheRulesAreRejected) {
  struct Case {
    const char* name;
    RawJournal journal;
    bool accepted;
  };
  const Case cases[] = {
      {"well formed", RawJournal().file(kDat, 100).image(0, 0, 84), true},
      {"an image ending at the old length", RawJournal().file(kDat, 100).image(0, 16, 84), true},
      {"no images", RawJournal().file(kDat, 0), true},
      {"an image one byte past the old length", RawJournal().file(kDat, 100).image(0, 17, 84),
       false},
      {"an image at the old length", RawJournal().file(kDat, 100).image(0, 100, 1), false},
      {"an offset that wraps", RawJournal().file(kDat, 100).image(0, 0xFFFFFFF0u, 32), false},
      {"an image of an empty file", RawJournal().file(kDat, 0).image(0, 0, 1), false},
      {"a file number one past the last", RawJournal().file(kDat, 100).image(1, 0, 10), false},
      {"a file number of 255", RawJournal().file(kDat, 100).image(255, 0, 10), false},
      {"an image before any file", RawJournal().image(0, 0, 10).file(kDat, 100), false},
      {"more files counted than there are", RawJournal().file(kDat, 100).counts(2, 0), false},
      {"more images counted than there are",
       RawJournal().file(kDat, 100).image(0, 0, 10).counts(1, 2), false},
      {"fewer images counted than there are",
       RawJournal().file(kDat, 100).image(0, 0, 10).image(0, 10, 10).counts(1, 1), false},
      {"a file count of 2^32 - 1", RawJournal().file(kDat, 100).counts(0xFFFFFFFFu, 0), false},
      {"an image count of 2^32 - 1",
       RawJournal().file(kDat, 100).image(0, 0, 10).counts(1, 0xFFFFFFFFu), false},
      {"an empty name", RawJournal().file("", 100), false},
      {"a name of 13 characters", RawJournal().file("ABCDEFGHI.XYZ", 100), false},
      {"a name length past the body", RawJournal().file("AB", 100, 200), false},
      {"the same file twice", RawJournal().file(kDat, 100).file(kDat, 100), false},
      {"an empty image", RawJournal().file(kDat, 1000).image(0, 0, 0), false},
      {"an image of 257 bytes", RawJournal().file(kDat, 1000).image(0, 0, 257), false},
      {"an image longer than the body", RawJournal().file(kDat, 1000).image(0, 0, 200, 20), false},
      {"bytes left in the body", RawJournal().file(kDat, 100).image(0, 0, 10).extra(3), false},
      {"version 2", RawJournal().file(kDat, 100).version(2), false},
  };
  for (const Case& c : cases) {
    const Bytes b = c.journal.bytes();
    EXPECT_EQ(journal::decode(view(b)).has_value(), c.accepted) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// The drive's lock

void expect_one_holder(FileSystem& fs) {
  auto first = std::make_unique<Pager>(fs);
  ASSERT_EQ(first->attach_drive(kLck, kWal), 0);
  EXPECT_EQ(first->attach_drive(kLck, kWal), 0);  // already attached
  EXPECT_TRUE(first->drive_attached());
  {
    Pager second(fs);
    EXPECT_EQ(second.attach_drive(kLck, kWal), EWOULDBLOCK);
    EXPECT_FALSE(second.drive_attached());
    first->detach_drive();
    EXPECT_FALSE(first->drive_attached());
    EXPECT_EQ(second.attach_drive(kLck, kWal), 0);
    EXPECT_EQ(first->attach_drive(kLck, kWal), EWOULDBLOCK);
  }
  // The second pager is gone, and its lock with it.
  EXPECT_EQ(first->attach_drive(kLck, kWal), 0);
  Pager third(fs);
  EXPECT_EQ(third.attach_drive(kLck, kWal), EWOULDBLOCK);
  first.reset();
  EXPECT_EQ(third.attach_drive(kLck, kWal), 0);
}

TEST(PagerLock, OnePagerAtATimeHoldsTheDrive) {
  {
    SCOPED_TRACE("memory");
    MemoryFileSystem mem;
    expect_one_holder(mem);
  }
  {
    SCOPED_TRACE("posix");
    testing::TempDir dir;
    PosixFileSystem posix;
    expect_one_holder(posix);
  }
}

// ---------------------------------------------------------------------------------------
// Files changed behind the pager's back

TEST(PagerCache, AFileChangedBetweenCloseAndOpenIsReadAfresh) {
  Rig r;
  r.mem.contents(kDat) = pattern(5 * 84, 1);
  int h = r.open(kDat, 84);
  const Bytes old2 = r.get(h, 2, 84);
  r.pager.close(h);
  // Unchanged: the cache stands.
  long reads = r.mem.reads();
  h = r.open(kDat, 84);
  EXPECT_EQ(r.get(h, 2, 84), old2);
  EXPECT_EQ(r.mem.reads(), reads);
  r.pager.close(h);
  // Other bytes, the same length.
  r.mem.contents(kDat)[84 + 5] ^= 0xFF;
  h = r.open(kDat, 84);
  EXPECT_EQ(r.get(h, 2, 84), slice(r.mem.contents(kDat), 84, 84));
  EXPECT_NE(r.get(h, 2, 84), old2);
  r.pager.close(h);
  // Changed after a commit of ours.
  h = r.open(kDat, 84);
  r.put(h, 3, pattern(84, 60));
  r.commit();
  r.pager.close(h);
  r.mem.contents(kDat)[2 * 84] ^= 0xFF;
  h = r.open(kDat, 84);
  EXPECT_EQ(r.get(h, 3, 84), slice(r.mem.contents(kDat), 2 * 84, 84));
  // A different length.
  r.pager.close(h);
  r.mem.contents(kDat).resize(2 * 84);
  h = r.open(kDat, 84);
  EXPECT_EQ(r.pager.length(h), 2 * 84);
  EXPECT_EQ(r.get(h, 3, 84), Bytes(84, 0));
}

}  // namespace
}  // namespace quillary
