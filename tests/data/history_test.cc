// The history QUILLR.LOG: an entry's bytes, the entries the pager's commits append (and
// those they must not), the start of a history, the damage the program refuses at open
// and the reader reports, the year's close, and the history after a cut at every write
// and sync of a run of operations.
#include "data/history.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/coding.h"
#include "data/employer_file.h"
#include "data/master_file.h"
#include "data/payroll_files.h"
#include "data/transaction_file.h"
#include "platform/errors.h"
#include "testing/crash_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace quillary {
namespace {

using testing::CrashFileSystem;

const std::string kLck = "QUILLR.LCK";
const std::string kWal = "QUILLR.WAL";
const std::string kLog = "QUILLR.LOG";
const std::string kDat = "QUILLR.DAT";
const std::string kTrn = "QUILLRTN.TRN";
const std::string kIdx = "QUILLRX.IDX";

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string file_text(FileSystem& fs, const std::string& path) {
  std::string s;
  fs.read_file(path, &s);
  return s;
}

// A record of n bytes: a key, then bytes that differ with the seed.
std::vector<uint8_t> record(size_t n, const std::string& key, uint8_t seed) {
  std::vector<uint8_t> r(n);
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(seed + i);
  std::memcpy(r.data(), key.data(), std::min(key.size(), n));
  return r;
}

// A pager on the current directory with its history, as a run of the program has them.
struct DriveRun {
  explicit DriveRun(FileSystem& files, const Clock& clock) : fs(files), history(pager, fs, clock) {
    EXPECT_EQ(pager.attach_drive(kLck, kWal), 0);
    pager.recover(committed_file_names());
    history.open(".");
  }
  void write(const std::string& path, int length, int recno, const std::vector<uint8_t>& bytes) {
    const int h = pager.open(path, length);
    pager.write(h, recno, bytes.data(), bytes.size());
    pager.close(h);
  }
  FileSystem& fs;
  Pager pager{fs};
  History history;
};

HistoryOperation operation(HistoryKind kind, const std::string& employee = "") {
  HistoryOperation op;
  op.kind = kind;
  op.employee = employee;
  return op;
}

// Every entry of a history file, or the damage that stopped the reading.
std::vector<HistoryEntry> entries(FileSystem& fs, const std::string& path = kLog,
                                  HistoryDamage* damage = nullptr) {
  HistoryReader reader(fs, path);
  std::vector<HistoryEntry> out;
  if (reader.open() != 0) return out;
  HistoryEntry e;
  while (reader.next(&e)) out.push_back(e);
  if (damage != nullptr) *damage = reader.damage();
  EXPECT_TRUE(damage != nullptr || reader.damage() == HistoryDamage::kNone) << reader.what();
  return out;
}

// ---------------------------------------------------------------------------------------
// The format

TEST(HistoryFormat, Sha256IsTheStandardOne) {
  const std::string abc = "abc";
  const HistoryHash h = sha256(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(hex(h.data(), h.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An entry of one change (master record 2, 4 bytes before and after), byte for byte as
// the table in history.h lays it out; the hash is SHA-256 of bytes 0 to L - 33.
TEST(HistoryFormat, AnEntryByteForByte) {
  HistoryOperation op = operation(HistoryKind::kPosting, "");
  op.text = "12/31/26";
  std::string change = {1, 0, 4, 0, 4, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd', 'A', 'B', 'C', 'D'};
  HistoryHash previous{};
  previous[0] = 0xEE;
  const std::string e =
      encode_history_entry(7, kClosesYear, previous, "12-22-2026", "10:30:05", op, change, 1);

  std::string want = "QUILLHST";
  want += std::string{1, 0, 8, 0};            // version 1, flags 8
  const uint32_t length = 128 + 8 + 20 + 56;  // head, text, change, trailer
  want += std::string{static_cast<char>(length), 0, 0, 0};
  want += std::string{7, 0, 0, 0, 0, 0, 0, 0};  // sequence
  want += std::string(1, '\xEE') + std::string(31, '\0');
  want += "12-22-202610:30:05";
  want += e.substr(74, 20);         // UTC: depends on the zone, checked below
  want += std::string{8} + "   ";   // kind posting, no employee
  want += std::string{0, 0};        // year
  want += std::string(4, '\0');     // transaction record
  want += std::string(8, '\0');     // reference sequence
  want += std::string{8, 0, 0, 0};  // text length, 0
  want += std::string{1, 0, 0, 0};  // one change
  want += std::string(8, '\0');
  ASSERT_EQ(want.size(), 128u);
  want += "12/31/26" + change;
  want += "QUILLEND" + std::string{static_cast<char>(length), 0, 0, 0, 0, 0, 0, 0} +
          std::string{7, 0, 0, 0, 0, 0, 0, 0};
  const HistoryHash h = sha256(reinterpret_cast<const uint8_t*>(want.data()), want.size());
  want.append(reinterpret_cast<const char*>(h.data()), h.size());
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(e.data()), e.size()),
            hex(reinterpret_cast<const uint8_t*>(want.data()), want.size()));
  EXPECT_EQ(e.substr(74, 20), utc_text("12-22-2026", "10:30:05"));

  HistoryEntry d;
  std::string why;
  ASSERT_TRUE(decode_history_entry(e, &d, &why)) << why;
  EXPECT_EQ(d.sequence, 7u);
  EXPECT_EQ(d.kind, static_cast<int>(HistoryKind::kPosting));
  EXPECT_EQ(d.text, "12/31/26");
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].recno, 2);
  EXPECT_EQ(d.changes[0].before, "abcd");
  EXPECT_EQ(d.changes[0].after, "ABCD");
}

TEST(HistoryFormat, UtcFollowsTheZone) {
  const char* old = getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(utc_text("12-31-2026", "22:15:00"), "2027-01-01T03:15:00Z");
  EXPECT_EQ(utc_text("ab-31-2026", "22:15:00"), "0000-00-00T00:00:00Z");
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Each way an entry's bytes can break the format is refused, never read past.
TEST(HistoryFormat, DecodeRefusesBrokenEntries) {
  std::string change = {2, 0, 3, 0, 0, 0, 0, 0, 5, 0, 0, 0, 'x', 'y', 'z'};
  const std::string good = encode_history_entry(1, 0, {}, "01-02-2026", "03:04:05",
                                                operation(HistoryKind::kChange), change, 1);
  struct Case {
    const char* what;
    size_t at;
    char value;
  };
  const Case cases[] = {
      {"magic", 0, 'X'},
      {"version", 8, 2},
      {"length", 12, 1},
      {"text length", 112, 100},
      {"change count", 116, 9},
      {"file number", 128, 4},
      {"before length", 130, 9},
      {"record number", 136, 0},
      {"trailer magic", 143, 'X'},
      {"a hashed byte", 95, 'Q'},
      {"the hash", good.size() - 1, 0},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = bad[c.at] == c.value ? static_cast<char>(c.value + 1) : c.value;
    HistoryEntry e;
    std::string why;
    EXPECT_FALSE(decode_history_entry(bad, &e, &why)) << c.what;
  }
  HistoryEntry e;
  std::string why;
  EXPECT_FALSE(decode_history_entry(good.substr(0, good.size() - 1), &e, &why));
  EXPECT_TRUE(decode_history_entry(good, &e, &why)) << why;
}

// ---------------------------------------------------------------------------------------
// What the commits append

TEST(HistoryWriter, EachCommitOfRecordsAppendsOneEntryWithBeforeAndAfter) {
  MemoryFileSystem fs;
  FixedClock clock("03-04-2026", "09:10:11");
  DriveRun run(fs, clock);
  const auto first = record(kMasterRecordLength, "001!", 1);
  const auto second = record(kMasterRecordLength, "001!", 2);
  run.history.note(operation(HistoryKind::kEmployeeAdded, "001"));
  run.write(kDat, kMasterRecordLength, 2, first);
  run.pager.commit();
  run.write(kDat, kMasterRecordLength, 2, second);
  run.write(kTrn, kTransRecordLength, 2, record(kTransRecordLength, "0011", 3));
  run.pager.commit();  // undescribed

  const std::vector<HistoryEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].sequence, 1u);
  EXPECT_EQ(e[0].flags, kStartsHistory);
  EXPECT_EQ(e[0].kind, static_cast<int>(HistoryKind::kEmployeeAdded));
  EXPECT_EQ(e[0].employee, "001");
  EXPECT_EQ(e[0].local_date, "03-04-2026");
  ASSERT_EQ(e[0].changes.size(), 1u);
  EXPECT_FALSE(e[0].changes[0].had_before);  // past the end of a new file
  EXPECT_EQ(e[0].changes[0].after, std::string(first.begin(), first.end()));

  EXPECT_EQ(e[1].sequence, 2u);
  EXPECT_EQ(e[1].flags, 0);
  EXPECT_EQ(e[1].previous_hash, e[0].hash);
  EXPECT_EQ(e[1].kind, static_cast<int>(HistoryKind::kChange));
  EXPECT_EQ(e[1].employee, "001");  // from the records' keys
  ASSERT_EQ(e[1].changes.size(), 2u);
  EXPECT_EQ(e[1].changes[0].file, HistoryFile::kMaster);
  EXPECT_EQ(e[1].changes[0].before, std::string(first.begin(), first.end()));
  EXPECT_EQ(e[1].changes[0].after, std::string(second.begin(), second.end()));
  EXPECT_EQ(e[1].changes[1].file, HistoryFile::kTransactions);
  EXPECT_EQ(run.history.last_sequence(), 2u);
  EXPECT_EQ(run.history.last_hash(), e[1].hash);
}

// A record whose bytes change in a few places keeps its bytes after as the runs that
// differ: a transaction posted is its flag alone.
TEST(HistoryWriter, AfterBytesAreTheRunsThatDiffer) {
  MemoryFileSystem fs;
  FixedClock clock;
  DriveRun run(fs, clock);
  auto open_one = record(kTransRecordLength, "0121", 4);
  open_one[84] = ' ';
  run.write(kTrn, kTransRecordLength, 2, open_one);
  run.pager.commit();
  auto posted = open_one;
  posted[84] = 'X';
  posted[10] ^= 1;  // and two bytes apart: one run of 3
  posted[12] ^= 1;
  run.write(kTrn, kTransRecordLength, 2, posted);
  run.pager.commit();
  const std::vector<uint8_t>& log = fs.contents(kLog);
  const std::vector<HistoryEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 2u);
  const size_t change = e[1].offset + 128;
  std::string want = {2, 1, 93, 0, 93, 0, 8, 0, 2, 0, 0, 0};  // d: 2 + 3 and 2 + 1
  want.append(open_one.begin(), open_one.end());
  want += std::string{10,
                      3,
                      static_cast<char>(posted[10]),
                      static_cast<char>(posted[11]),
                      static_cast<char>(posted[12]),
                      84,
                      1,
                      'X'};
  EXPECT_EQ(std::string(log.begin() + static_cast<long>(change),
                        log.begin() + static_cast<long>(change + want.size())),
            want);
  EXPECT_EQ(e[1].length, 128u + want.size() + 56u);
  EXPECT_EQ(e[1].changes[0].after, std::string(posted.begin(), posted.end()));
}

TEST(HistoryWriter, IndexOnlyCommitsAndRollbacksLeaveNoEntry) {
  MemoryFileSystem fs;
  FixedClock clock;
  DriveRun run(fs, clock);
  run.write(kIdx, 256, 1, record(256, "", 9));
  run.pager.commit();  // only the index: no entry
  run.history.note(operation(HistoryKind::kEmployeeChanged, "002"));
  run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "002!", 1));
  run.pager.rollback();  // forgets the note too
  run.write(kIdx, 256, 1, record(256, "", 10));
  run.pager.commit();
  EXPECT_TRUE(entries(fs).empty());

  // A described operation gets its entry even when only the index changed.
  run.history.note(operation(HistoryKind::kIndexRebuild));
  run.write(kIdx, 256, 2, record(256, "", 11));
  run.pager.commit();
  const std::vector<HistoryEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, static_cast<int>(HistoryKind::kIndexRebuild));
  EXPECT_TRUE(e[0].changes.empty());
}

TEST(HistoryWriter, ANewRunFindsTheEndAndGoesOnWithTheChain) {
  MemoryFileSystem fs;
  FixedClock clock;
  HistoryHash last{};
  {
    DriveRun run(fs, clock);
    for (int i = 0; i < 3; ++i) {
      run.write(kDat, kMasterRecordLength, 2 + i, record(kMasterRecordLength, "003!", 1));
      run.pager.commit();
    }
    last = run.history.last_hash();
  }
  DriveRun next(fs, clock);
  EXPECT_EQ(next.history.last_sequence(), 3u);
  EXPECT_EQ(next.history.last_hash(), last);
  next.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "003!", 7));
  next.pager.commit();
  const std::vector<HistoryEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[3].previous_hash, last);
  EXPECT_EQ(e[3].flags, 0);
}

// Without a history, a file set that shows activity starts after a gap; one that does
// not starts its history.
TEST(HistoryWriter, AMissingHistoryStartsAfterAGapWhenFilesShowActivity) {
  struct Case {
    const char* what;
    std::string file;
    size_t bytes;
    uint16_t flags;
  };
  const Case cases[] = {
      {"nothing", "", 0, kStartsHistory},
      {"an empty master file's placeholder", kDat, kMasterRecordLength, kStartsHistory},
      {"a master record", kDat, 2 * kMasterRecordLength, kAfterGap},
      {"a transaction", kTrn, 2 * kTransRecordLength, kAfterGap},
      {"employer data", "QUILLNAM.DTA", 10, kAfterGap},
      {"a backup", "BACKUP/20260101-101010-post/BACKUP.INF", 10, kAfterGap},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    FixedClock clock;
    if (!c.file.empty()) {
      if (c.file.rfind("BACKUP", 0) == 0) {
        fs.make_directory("BACKUP");
        fs.make_directory("BACKUP/20260101-101010-post");
      }
      fs.contents(c.file).assign(c.bytes, ' ');
    }
    DriveRun run(fs, clock);
    run.write(kDat, kMasterRecordLength, 5, record(kMasterRecordLength, "004!", 1));
    run.pager.commit();
    const std::vector<HistoryEntry> e = entries(fs);
    ASSERT_EQ(e.size(), 1u) << c.what;
    EXPECT_EQ(e[0].flags, c.flags) << c.what;
  }
}

// The employer data stored through the pager: the file holds the new line at once, and
// the entry its records before and after.
TEST(HistoryWriter, StoringTheEmployerDataLeavesItsEntry) {
  MemoryFileSystem fs;
  FixedClock clock;
  PayrollFiles f(fs, clock);
  f.employer.employer_name = "ACME \"TOOL\" CO";
  store_employer_data(f);
  const std::string first = employer_data_line(f.employer);
  EXPECT_EQ(f.employer.employer_name, "ACME 'TOOL' CO");  // as written
  EXPECT_EQ(file_text(fs, "QUILLNAM.DTA"), first);
  f.employer.employer_name = "ACME";
  store_employer_data(f);
  const std::string second = employer_data_line(f.employer);
  EXPECT_EQ(file_text(fs, "QUILLNAM.DTA"), second);
  f.pager.detach_drive();

  const std::vector<HistoryEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, static_cast<int>(HistoryKind::kEmployerData));
  EXPECT_EQ(e[0].flags, kStartsHistory);
  ASSERT_EQ(e[1].changes.size(), 1u);
  const HistoryChange& c = e[1].changes[0];
  EXPECT_EQ(c.file, HistoryFile::kEmployerData);
  EXPECT_EQ(c.recno, 1);
  EXPECT_EQ(c.before, first);
  EXPECT_EQ(c.after, second);
}

// ---------------------------------------------------------------------------------------
// Damage

// Two whole entries, for the damage below.
std::string two_entries(MemoryFileSystem& fs) {
  FixedClock clock;
  DriveRun run(fs, clock);
  for (int i = 0; i < 2; ++i) {
    run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "005!", i));
    run.pager.commit();
  }
  run.pager.checkpoint();
  std::vector<uint8_t>& b = fs.contents(kLog);
  return std::string(b.begin(), b.end());
}

TEST(HistoryDamage, TheReaderSaysWhatAndWhere) {
  MemoryFileSystem base;
  const std::string good = two_entries(base);
  const size_t second = entries(base)[1].offset;
  struct Case {
    const char* what;
    std::string bytes;
    HistoryDamage damage;
    size_t entries;
    uint64_t where;
  };
  std::string altered = good;
  altered[second - 100] ^= 1;  // a byte of the first entry's changes
  std::string second_altered = good;
  second_altered[second + 140] ^= 1;
  std::string zeros_at_end = good;
  std::fill(zeros_at_end.end() - 60, zeros_at_end.end(), '\0');  // power lost mid-write
  const Case cases[] = {
      {"whole", good, HistoryDamage::kNone, 2, 0},
      {"last entry cut short", good.substr(0, good.size() - 10), HistoryDamage::kTorn, 1, second},
      {"only a head's start", good.substr(0, second + 5), HistoryDamage::kTorn, 1, second},
      {"last entry's end not written", zeros_at_end, HistoryDamage::kTorn, 1, second},
      {"garbage after the end", good + "garbage", HistoryDamage::kNotAnEntry, 2, good.size()},
      {"an entry changed", altered, HistoryDamage::kAltered, 0, 0},
      {"the last entry changed", second_altered, HistoryDamage::kAltered, 1, second},
      {"an entry taken out", good.substr(second), HistoryDamage::kNone, 1, 0},
      {"an entry doubled", good + good.substr(second), HistoryDamage::kBrokenChain, 2, good.size()},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    fs.contents(kLog).assign(c.bytes.begin(), c.bytes.end());
    HistoryDamage damage = HistoryDamage::kNone;
    EXPECT_EQ(entries(fs, kLog, &damage).size(), c.entries) << c.what;
    EXPECT_EQ(damage, c.damage) << c.what;
    const HistoryCheck check = check_history_file(fs, kLog);
    EXPECT_EQ(check.damage, c.damage) << c.what;
    if (c.damage != HistoryDamage::kNone) {
      EXPECT_EQ(check.damage_at, c.where) << c.what;
    }
  }
}

// The program refuses a history whose end is not a whole entry, and changes nothing.
TEST(HistoryDamage, OpeningRefusesABadTailAndChangesNothing) {
  MemoryFileSystem base;
  const std::string good = two_entries(base);
  const std::string cases[] = {good.substr(0, good.size() - 1), good + std::string(56, 'x'),
                               good.substr(0, 100)};
  for (const std::string& bytes : cases) {
    MemoryFileSystem fs;
    fs.contents(kLog).assign(bytes.begin(), bytes.end());
    FixedClock clock;
    Pager pager(fs);
    History history(pager, fs, clock);
    ASSERT_EQ(pager.attach_drive(kLck, kWal), 0);
    EXPECT_THROW(history.open("."), DeviceError);
    EXPECT_EQ(file_text(fs, kLog), bytes);
    // A commit does not go past it either.
    const auto r = record(kMasterRecordLength, "006!", 1);
    const int h = pager.open(kDat, kMasterRecordLength);
    pager.write(h, 2, r.data(), r.size());
    EXPECT_THROW(pager.commit(), DeviceError);
    pager.rollback();
    pager.close(h);
    EXPECT_EQ(file_text(fs, kLog), bytes);
    EXPECT_FALSE(fs.exists(kDat) && fs.contents(kDat).size() > 0);
  }
}

// ---------------------------------------------------------------------------------------
// The year's close

TEST(HistoryYear, TheResetClosesTheFileAndTheNextEntryChainsToIt) {
  MemoryFileSystem fs;
  FixedClock clock("12-30-2026", "17:00:00");
  DriveRun run(fs, clock);
  run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "007!", 1));
  run.pager.commit();
  run.history.note(operation(HistoryKind::kYearEndReset));
  run.write(kDat, kMasterRecordLength, 3, record(kMasterRecordLength, "0071", 0));
  run.pager.commit();
  EXPECT_FALSE(fs.exists(kLog));
  const std::vector<HistoryEntry> closed = entries(fs, "QUILLR.LOG.2026");
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1].flags, kClosesYear);
  EXPECT_EQ(closed[1].year, 2026);

  clock.set("01-05-2027", "08:00:00");
  run.write(kDat, kMasterRecordLength, 3, record(kMasterRecordLength, "0071", 4));
  run.pager.commit();
  const std::vector<HistoryEntry> next = entries(fs);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].flags, kContinuesYear);
  EXPECT_EQ(next[0].sequence, 3u);
  EXPECT_EQ(next[0].previous_hash, closed[1].hash);
  EXPECT_EQ(closed_history_files(fs, "."), std::vector<std::string>{"QUILLR.LOG.2026"});
}

// A second reset in the same year keeps the first year's file; a start that finds the
// reset's entry last in QUILLR.LOG renames it then.
TEST(HistoryYear, AnInterruptedCloseIsFinishedAtTheNextOpen) {
  MemoryFileSystem fs;
  FixedClock clock("12-30-2026", "17:00:00");
  {
    DriveRun run(fs, clock);
    run.history.note(operation(HistoryKind::kYearEndReset));
    run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "008!", 1));
    run.pager.commit();
  }
  ASSERT_TRUE(fs.exists("QUILLR.LOG.2026"));
  // As if the rename had not happened: the closed file back under the live name.
  ASSERT_EQ(fs.rename("QUILLR.LOG.2026", kLog), 0);
  fs.contents("QUILLR.LOG.2026") = {'x'};  // a name already taken
  DriveRun next(fs, clock);
  EXPECT_FALSE(fs.exists(kLog));
  EXPECT_EQ(entries(fs, "QUILLR.LOG.2026-2").size(), 1u);
  next.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "008!", 2));
  next.pager.commit();
  ASSERT_EQ(entries(fs).size(), 1u);
  EXPECT_EQ(entries(fs)[0].flags, kContinuesYear);
}

// ---------------------------------------------------------------------------------------
// Crashes

// The operations of the crash test, each one commit with one entry; the last closes
// the year. The index changes with some, as in the program.
void run_operations(DriveRun& run) {
  struct Step {
    HistoryKind kind;
    std::string file;
    int recno;
  };
  const Step steps[] = {
      {HistoryKind::kEmployeeAdded, kDat, 2}, {HistoryKind::kTransactionStored, kTrn, 2},
      {HistoryKind::kPosting, kDat, 3},       {HistoryKind::kTransactionStored, kTrn, 3},
      {HistoryKind::kYearEndReset, kDat, 3},
  };
  uint8_t seed = 0;
  for (const Step& s : steps) {
    const int length = s.file == kDat ? kMasterRecordLength : kTransRecordLength;
    run.history.note(operation(s.kind, "009"));
    run.write(s.file, length, s.recno, record(length, "0091", ++seed));
    run.write(kIdx, 256, 1, record(256, "", seed));
    if (s.kind == HistoryKind::kPosting) {
      run.write(kTrn, kTransRecordLength, 2, record(kTransRecordLength, "0091", 99));
    }
    run.pager.commit();
  }
  run.pager.checkpoint();
}

// The entries of the whole history, closed year first, each chained to the one before;
// fails on any damage or second half.
std::vector<HistoryEntry> whole_history(FileSystem& fs) {
  std::vector<HistoryEntry> all;
  std::vector<std::string> files = closed_history_files(fs, ".");
  files.push_back(kLog);
  for (const std::string& path : files) {
    HistoryReader reader(fs, path);
    if (reader.open() != 0) continue;
    if (!all.empty()) reader.expect(all.back().sequence, all.back().hash);
    HistoryEntry e;
    while (reader.next(&e)) all.push_back(e);
    EXPECT_EQ(reader.damage(), HistoryDamage::kNone) << path << ": " << reader.what();
  }
  return all;
}

TEST(HistoryCrash, ACutAnywhereLeavesAnEntryForExactlyTheCommittedOperations) {
  for (auto mode : {CrashFileSystem::Mode::kKill, CrashFileSystem::Mode::kPowerLoss}) {
    for (long n = 1;; ++n) {
      CrashFileSystem fs;
      FixedClock clock("12-30-2026", "17:00:00");
      bool finished = false;
      {
        DriveRun run(fs, clock);
        fs.cut_at(mode, n);
        try {
          run_operations(run);
          finished = !fs.cut_reached();
        } catch (const DeviceError&) {
        }
        run.pager.detach_drive();
      }
      fs.restart();
      {
        DriveRun next(fs, clock);  // recovers, finishes a close
      }
      const std::vector<HistoryEntry> all = whole_history(fs);
      // The data files are exactly what the entries' after-images make of empty files.
      std::map<std::string, std::string> made;
      for (const HistoryEntry& e : all) {
        for (const HistoryChange& c : e.changes) {
          std::string& f = made[c.file == HistoryFile::kMaster ? kDat : kTrn];
          const size_t length =
              c.file == HistoryFile::kMaster ? kMasterRecordLength : kTransRecordLength;
          const size_t at = (c.recno - 1) * length;
          if (f.size() < at + c.after.size()) f.resize(at + c.after.size(), '\0');
          f.replace(at, c.after.size(), c.after);
        }
      }
      EXPECT_EQ(file_text(fs, kDat), made[kDat]) << "cut " << n;
      EXPECT_EQ(file_text(fs, kTrn), made[kTrn]) << "cut " << n;
      for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1) << "cut " << n;
      if (finished) {
        EXPECT_GT(n, 20) << "the operations make more writes and syncs than that";
        EXPECT_EQ(all.size(), 5u);
        EXPECT_FALSE(fs.has_file(kLog));
        break;
      }
      // A closed year is always whole: the reset's entry is its last.
      if (fs.has_file("QUILLR.LOG.2026")) {
        EXPECT_EQ(all.size(), 5u) << "cut " << n;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The check of a directory's whole history

TEST(HistoryCheckDirectory, ClosedYearsAndTheLiveFileMakeOneChain) {
  MemoryFileSystem fs;
  FixedClock clock("12-30-2026", "17:00:00");
  {
    DriveRun run(fs, clock);
    run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "010!", 1));
    run.pager.commit();
    run.history.note(operation(HistoryKind::kYearEndReset));
    run.write(kDat, kMasterRecordLength, 3, record(kMasterRecordLength, "0101", 0));
    run.pager.commit();
    run.write(kDat, kMasterRecordLength, 3, record(kMasterRecordLength, "0101", 5));
    run.pager.commit();
    run.pager.checkpoint();
  }
  HistoryDirectoryCheck c = check_history_directory(fs, ".");
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.lines, (std::vector<std::string>{
                         "QUILLR.LOG.2026: 2 entries, 1 to 2, closed by a year-to-date reset",
                         "QUILLR.LOG: 1 entry, 3 to 3"}));
  EXPECT_TRUE(c.warnings.empty());

  // The closed year's last entry rewritten whole (hash and all) still breaks the chain
  // where the next file begins.
  std::vector<uint8_t>& closed = fs.contents("QUILLR.LOG.2026");
  const std::vector<HistoryEntry> e = entries(fs, "QUILLR.LOG.2026");
  std::string last(closed.begin() + static_cast<long>(e[1].offset), closed.end());
  HistoryEntry decoded;
  std::string why;
  ASSERT_TRUE(decode_history_entry(last, &decoded, &why));
  HistoryOperation op = operation(HistoryKind::kYearEndReset);
  op.year = 2026;
  const std::string forged =
      encode_history_entry(2, kClosesYear, e[0].hash, "12-31-2026", "17:00:00", op, "", 0);
  closed.resize(e[1].offset);
  closed.insert(closed.end(), forged.begin(), forged.end());
  c = check_history_directory(fs, ".");
  ASSERT_EQ(c.problems.size(), 1u);
  EXPECT_NE(c.problems[0].find("QUILLR.LOG: at byte 0: the chain breaks"), std::string::npos)
      << c.problems[0];
}

TEST(HistoryCheckDirectory, ATornEndIsAProblemAndAGapAWarning) {
  MemoryFileSystem fs;
  fs.contents(kDat).assign(3 * kMasterRecordLength, 'x');  // activity before the history
  FixedClock clock;
  {
    DriveRun run(fs, clock);
    run.write(kDat, kMasterRecordLength, 2, record(kMasterRecordLength, "011!", 1));
    run.pager.commit();
    run.pager.checkpoint();
  }
  HistoryDirectoryCheck c = check_history_directory(fs, ".");
  EXPECT_TRUE(c.ok());
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("entry 1 begins after a gap"), std::string::npos);

  fs.contents(kLog).resize(fs.contents(kLog).size() - 3);
  c = check_history_directory(fs, ".");
  ASSERT_EQ(c.problems.size(), 1u);
  EXPECT_EQ(c.problems[0].rfind("QUILLR.LOG: at byte 0: the last entry was cut short", 0), 0u)
      << c.problems[0];
}

}  // namespace
}  // namespace quillary
