#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "testing/counting_file_system.h"
#include "testing/fault_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TempDir;

constexpr size_t kBlock = FilePrinter::kBlockBytes;

// n bytes of report lines: 78 characters and CR LF, the last line cut short.
std::string report_bytes(size_t n) {
  std::string out;
  while (out.size() < n) {
    std::string line(78, static_cast<char>('A' + out.size() / 80 % 26));
    line += "\r\n";
    out += line;
  }
  out.resize(n);
  return out;
}

// Puts the bytes; returns the first status other than 0 with the count of bytes put
// up to it (the failing one included), or 0 with every byte put.
std::pair<int, size_t> put_all(Printer& printer, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (const int status = printer.put(static_cast<uint8_t>(bytes[i])); status != 0) {
      return {status, i + 1};
    }
  }
  return {0, bytes.size()};
}

// The same through put() of spans of `span` bytes (0: the whole text at once); with
// in_place, each span is written into the printer's room where it has some for it, as
// the report lines go, and put() only where it has none.
std::pair<int, size_t> put_spans(Printer& printer, const std::string& bytes, size_t span,
                                 bool in_place = false) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = 0; at < bytes.size();) {
    const size_t count = span == 0 ? bytes.size() : std::min(span, bytes.size() - at);
    if (uint8_t* const room = in_place ? printer.room(count) : nullptr) {
      std::copy(data + at, data + at + count, room);
      printer.take(count);
    } else {
      size_t accepted = 0;
      if (const int status = printer.put(data + at, count, &accepted); status != 0) {
        return {status, at + accepted + 1};
      }
      EXPECT_EQ(accepted, count);
    }
    at += count;
  }
  return {0, bytes.size()};
}

// Byte by byte, and in spans that end inside, across and exactly at a block.
struct PutWay {
  const char* name;
  size_t span;  // SIZE_MAX: byte by byte
  bool in_place = false;
};
const PutWay kPutWays[] = {{"ByteByByte", SIZE_MAX},     {"Spans80", 80},
                           {"Spans80InPlace", 80, true},  // one span crosses each block end
                           {"Spans64InPlace", 64, true},  // one span ends at each
                           {"SpansOfABlock", kBlock},    {"AllAtOnce", 0}};

std::pair<int, size_t> put_way(Printer& printer, const std::string& bytes, const PutWay& way) {
  return way.span == SIZE_MAX ? put_all(printer, bytes)
                              : put_spans(printer, bytes, way.span, way.in_place);
}

std::string contents(MemoryFileSystem& memory, const std::string& path = "LPT1.PRN") {
  const std::vector<uint8_t>& bytes = memory.contents(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(FilePrinter, AppendsExactBytesOwnerOnly) {
  TempDir dir;
  PosixFileSystem posix;
  {
    FilePrinter printer(posix);
    for (char c : std::string("AB\r\n")) EXPECT_EQ(printer.put(static_cast<uint8_t>(c)), 0);
  }
  {
    FilePrinter printer(posix);
    for (char c : std::string("C\r\n")) EXPECT_EQ(printer.put(static_cast<uint8_t>(c)), 0);
  }
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "AB\r\nC\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LPT1.PRN", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The printer file holds the employees' social security numbers: one that was left
// readable by others is made owner-only when a run opens it, its bytes kept. A device
// the file links to is not the program's and keeps its mode.
TEST(FilePrinter, AWidePrinterFileIsMadeOwnerOnly) {
  TempDir dir;
  testing::write_file_bytes("LPT1.PRN", "OLD\r\n");
  ASSERT_EQ(chmod("LPT1.PRN", 0644), 0);
  struct stat device_before {};
  ASSERT_EQ(stat("/dev/null", &device_before), 0);
  ASSERT_EQ(symlink("/dev/null", "NULL.PRN"), 0);
  PosixFileSystem posix;
  FilePrinter printer(posix);
  FilePrinter device(posix, "NULL.PRN");
  for (FilePrinter* p : {&printer, &device}) {
    EXPECT_EQ(put_all(*p, "NEW\r\n").first, 0);
    EXPECT_EQ(p->end_of_run(), 0);
  }
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "OLD\r\nNEW\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LPT1.PRN", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_EQ(st.st_mode, device_before.st_mode);
  if (st.st_mode != device_before.st_mode) chmod("/dev/null", device_before.st_mode & 07777);
}

// A run holds an exclusive lock on the printer file from its first byte to its end. A
// holder outside the printer (here the test's own opening, as quillary-pdf --spool in
// another process holds it) makes the run a time-out that writes nothing; once it has
// let go, the next run prints. While a run prints, nobody else gets the lock.
TEST(FilePrinter, ARunHoldsThePrinterFilesLock) {
  TempDir dir;
  testing::write_file_bytes("LPT1.PRN", "EARLIER\r\n");
  PosixFileSystem posix;
  FilePrinter printer(posix);
  printer.set_lock_wait_ms(0);
  const int holder = ::open("LPT1.PRN", O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(printer.put('X'), error_code::kDeviceTimeout);
  EXPECT_TRUE(printer.in_use());
  EXPECT_EQ(printer.end_of_run(), error_code::kDeviceTimeout);
  ::close(holder);

  EXPECT_EQ(put_all(printer, "RUN\r\n").first, 0);
  EXPECT_FALSE(printer.in_use());
  const int other = ::open("LPT1.PRN", O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  FilePrinter second(posix);
  second.set_lock_wait_ms(40);
  EXPECT_EQ(second.put('Y'), error_code::kDeviceTimeout);
  EXPECT_TRUE(second.in_use());
  EXPECT_EQ(printer.end_of_run(), 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "EARLIER\r\nRUN\r\n");
}

// A holder that lets go within the wait (a test form spooled at the moment a run
// starts) delays the run's first byte, no more.
TEST(FilePrinter, ARunWaitsBrieflyForAHolderToLetGo) {
  TempDir dir;
  testing::write_file_bytes("LPT1.PRN", "FORM\r\n");
  PosixFileSystem posix;
  FilePrinter printer(posix);
  const int holder = ::open("LPT1.PRN", O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  std::thread let_go([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(holder);
  });
  EXPECT_EQ(put_all(printer, "RUN\r\n").first, 0);
  EXPECT_FALSE(printer.in_use());
  EXPECT_EQ(printer.end_of_run(), 0);
  let_go.join();
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "FORM\r\nRUN\r\n");
}

// A file system whose lock of an open file fails with a chosen errno value.
class LockFailingFileSystem : public MemoryFileSystem {
 public:
  explicit LockFailingFileSystem(int err) : err_(err) {}
  int lock_open_file(int) override { return err_; }

 private:
  int err_;
};

// Only another holder of the lock keeps a run from printing; a file that cannot be
// locked at all (a device that takes no locks) is printed to without the lock.
TEST(FilePrinter, ALockThatCannotBeTakenForAnotherReasonPrintsWithoutIt) {
  struct Case {
    int err;
    int status;
    std::string printed;
  };
  const Case cases[] = {
      {ENOLCK, 0, "AB\r\n"},
      {EINVAL, 0, "AB\r\n"},
      {EWOULDBLOCK, error_code::kDeviceTimeout, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.err));
    LockFailingFileSystem memory(c.err);
    FilePrinter printer(memory);
    printer.set_lock_wait_ms(0);
    EXPECT_EQ(put_all(printer, "AB\r\n").first, c.status);
    EXPECT_EQ(printer.end_of_run(), c.status);
    EXPECT_EQ(printer.in_use(), c.err == EWOULDBLOCK);
    EXPECT_EQ(contents(memory), c.printed);
  }
}

TEST(FilePrinter, StatusMapping) {
  TempDir dir;
  PosixFileSystem posix;
  {
    // A printer file on a full device is out of paper, at the write that carries the
    // bytes: here the end of the run.
    ASSERT_EQ(symlink("/dev/full", "LPT1.PRN"), 0);
    FilePrinter printer(posix);
    EXPECT_EQ(printer.put('A'), 0);  // buffered
    EXPECT_EQ(printer.put('\n'), 0);
    EXPECT_EQ(printer.end_of_run(), error_code::kOutOfPaper);
  }
  {
    // A printer file that cannot be opened is a time-out.
    ASSERT_EQ(mkdir("dir.prn", 0700), 0);
    FilePrinter printer(posix, "dir.prn");
    EXPECT_EQ(printer.put('\n'), error_code::kDeviceTimeout);
  }
  {
    // So is a link to anything but a character device; its target is left alone.
    testing::write_file_bytes("listing.txt", "KEEP\n");
    ASSERT_EQ(symlink("listing.txt", "LINK.PRN"), 0);
    FilePrinter printer(posix, "LINK.PRN");
    EXPECT_EQ(printer.put('\n'), error_code::kDeviceTimeout);
    EXPECT_EQ(printer.end_of_run(), error_code::kDeviceTimeout);
    EXPECT_EQ(read_file_bytes("listing.txt"), "KEEP\n");
  }
}

// The printer file may be a pipe to a spooler: the run is appended, not written at an
// offset.
TEST(FilePrinter, PipeAsThePrinterFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo("LPT1.PRN", 0600), 0);
  const int reader = ::open("LPT1.PRN", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PosixFileSystem posix;
  FilePrinter printer(posix);
  EXPECT_EQ(put_all(printer, "PAGE 1\r\n").first, 0);
  EXPECT_EQ(printer.end_of_run(), 0);
  char buf[32] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "PAGE 1\r\n");
  ::close(reader);
}

TEST(FilePrinter, RunGoesOutInBlocksThroughOneOpen) {
  for (const PutWay& way : kPutWays) {
    SCOPED_TRACE(way.name);
    MemoryFileSystem memory;
    CountingFileSystem fs(memory);
    FilePrinter printer(fs);
    const std::string run = report_bytes(200 * 1024);
    EXPECT_EQ(put_way(printer, run, way), std::make_pair(0, run.size()));
    // Three whole blocks went out as they filled; the rest waits for the run's end.
    EXPECT_EQ(fs.writes, std::vector<size_t>(3, kBlock));
    EXPECT_EQ(fs.closes, 0);
    EXPECT_EQ(printer.end_of_run(), 0);
    EXPECT_EQ(fs.writes, (std::vector<size_t>{kBlock, kBlock, kBlock, run.size() - 3 * kBlock}));
    EXPECT_EQ(fs.opens, 1);
    EXPECT_EQ(fs.sizes, 0);  // appended: no size call
    EXPECT_EQ(fs.closes, 1);
    EXPECT_EQ(contents(memory), run);
    // A run's end with nothing printed touches no file.
    EXPECT_EQ(printer.end_of_run(), 0);
    EXPECT_EQ(fs.opens, 1);
    EXPECT_EQ(fs.closes, 1);
    EXPECT_EQ(fs.writes.size(), 4u);
  }
}

TEST(FilePrinter, EachRunOpensTheFileAgainSoItCanBeTakenAwayBetweenRuns) {
  MemoryFileSystem memory;
  CountingFileSystem fs(memory);
  memory.contents("LPT1.PRN") = {'O', 'L', 'D'};
  FilePrinter printer(fs);

  EXPECT_EQ(put_all(printer, "AB\r\n").first, 0);
  EXPECT_EQ(printer.end_of_run(), 0);
  EXPECT_EQ(contents(memory), "OLDAB\r\n");  // appended
  EXPECT_EQ(fs.opens, 1);
  EXPECT_EQ(fs.closes, 1);

  // The operator takes the pages away: the next run makes the file again.
  ASSERT_EQ(memory.remove_file("LPT1.PRN"), 0);
  EXPECT_EQ(put_all(printer, "C\r\n").first, 0);
  EXPECT_EQ(fs.opens, 2);
  EXPECT_EQ(printer.end_of_run(), 0);
  EXPECT_EQ(fs.closes, 2);
  EXPECT_EQ(contents(memory), "C\r\n");
}

TEST(FilePrinter, RemovedBetweenRunsIsCreatedAgainOwnerOnly) {
  TempDir dir;
  PosixFileSystem posix;
  FilePrinter printer(posix);
  EXPECT_EQ(put_all(printer, "AB\r\n").first, 0);
  EXPECT_EQ(printer.end_of_run(), 0);
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "AB\r\n");
  ASSERT_EQ(unlink("LPT1.PRN"), 0);
  EXPECT_EQ(put_all(printer, "C\r\n").first, 0);
  EXPECT_EQ(printer.end_of_run(), 0);
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "C\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LPT1.PRN", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that fails: its status comes from the put that filled the block, or from the
// end of the run for the last part; the blocks written before stay in the file,
// nothing of the failed block or after it goes out, and every later byte of the run is
// refused with the same status.
struct WriteFailure {
  const char* name;
  size_t run_bytes;
  long failing_write;  // counted from 1
  int err;
  int status;
  bool at_put;  // the status comes from a put (the block filled), else from end_of_run
};

const WriteFailure kWriteFailures[] = {
    {"SecondBlockOutOfPaper", 2 * kBlock + 10, 2, ENOSPC, error_code::kOutOfPaper, true},
    {"LastPartOutOfPaper", kBlock + 100, 2, ENOSPC, error_code::kOutOfPaper, false},
    {"QuotaIsOutOfPaper", kBlock + 100, 2, EDQUOT, error_code::kOutOfPaper, false},
    {"FileTooBigIsOutOfPaper", 2 * kBlock, 1, EFBIG, error_code::kOutOfPaper, true},
    {"IoErrorAtTheBlock", 2 * kBlock + 10, 2, EIO, error_code::kDeviceIo, true},
    {"IoErrorAtTheEnd", 100, 1, EIO, error_code::kDeviceIo, false},
    {"OtherErrorIsATimeOut", kBlock + 100, 2, EBADF, error_code::kDeviceTimeout, false},
};

class FilePrinterWriteFailure : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(FilePrinterWriteFailure, KeepsWhatWasWrittenAndRefusesTheRest) {
  const WriteFailure& c = GetParam();
  for (const PutWay& way : kPutWays) {
    SCOPED_TRACE(way.name);
    MemoryFileSystem memory;
    CountingFileSystem fs(memory);
    fs.arm(FaultFileSystem::Op::kWrite, c.failing_write, c.err);
    FilePrinter printer(fs);
    const std::string run = report_bytes(c.run_bytes);
    const size_t failing_block_end = static_cast<size_t>(c.failing_write) * kBlock;

    const auto [status, put] = put_way(printer, run, way);
    if (c.at_put) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(put, failing_block_end);  // the byte that filled the failing block
      EXPECT_EQ(printer.put('x'), c.status);
      EXPECT_EQ(printer.flush(), c.status);
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(printer.end_of_run(), c.status);
    const std::string kept = run.substr(0, static_cast<size_t>(c.failing_write - 1) * kBlock);
    EXPECT_EQ(contents(memory), kept);
    EXPECT_EQ(fs.writes.size(), static_cast<size_t>(c.failing_write));
    EXPECT_EQ(fs.opens, 1);
    EXPECT_EQ(fs.closes, 1);

    // The failure ends with the run: the next run appends after what was kept.
    EXPECT_EQ(put_all(printer, "NEXT\r\n").first, 0);
    EXPECT_EQ(printer.end_of_run(), 0);
    EXPECT_EQ(contents(memory), kept + "NEXT\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePrinterWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer file that cannot be opened refuses the run's first byte: a
// time-out, or out of paper when the disk is full. Nothing stays open and the next run
// tries again.
TEST(FilePrinter, OpenFailure) {
  struct Case {
    FaultFileSystem::Op op;
    int err;
    int status;
  };
  const Case cases[] = {
      {FaultFileSystem::Op::kOpen, EACCES, error_code::kDeviceTimeout},
      {FaultFileSystem::Op::kOpen, EIO, error_code::kDeviceTimeout},
      {FaultFileSystem::Op::kOpen, ENOSPC, error_code::kOutOfPaper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.err));
    MemoryFileSystem memory;
    CountingFileSystem fs(memory);
    fs.arm(c.op, 1, c.err);
    FilePrinter printer(fs);
    EXPECT_EQ(printer.put('A'), c.status);
    EXPECT_EQ(printer.put('B'), c.status);
    EXPECT_EQ(printer.end_of_run(), c.status);
    EXPECT_TRUE(fs.writes.empty());
    EXPECT_EQ(fs.closes, fs.opens - (c.op == FaultFileSystem::Op::kOpen ? 1 : 0));
    EXPECT_EQ(put_all(printer, "C\r\n").first, 0);
    EXPECT_EQ(printer.end_of_run(), 0);
    EXPECT_EQ(contents(memory), "C\r\n");
  }
}

// Every call of a run that may keep the program waiting on the device (its opening,
// with the wait for its lock, each write of a block, its closing) is announced to the
// wait hook first, so that the screen can be brought up to date; a put() that only
// fills the block is not.
class WaitLog : public WaitHook {
 public:
  void before_wait() override { calls.push_back("wait"); }
  std::vector<std::string> calls;
};

class LoggingFileSystem : public MemoryFileSystem {
 public:
  LoggingFileSystem(WaitLog& log, int busy_locks) : log_(log), busy_locks_(busy_locks) {}
  int open_append(const std::string& path, int* fd) override {
    log_.calls.push_back("open");
    return MemoryFileSystem::open_append(path, fd);
  }
  int lock_open_file(int) override {
    log_.calls.push_back("lock");
    return busy_locks_-- > 0 ? EWOULDBLOCK : 0;
  }
  int append(int fd, const void* buf, size_t n) override {
    log_.calls.push_back("write " + std::to_string(n));
    return MemoryFileSystem::append(fd, buf, n);
  }
  int close(int fd) override {
    log_.calls.push_back("close");
    return MemoryFileSystem::close(fd);
  }

 private:
  WaitLog& log_;
  int busy_locks_;
};

TEST(FilePrinter, TellsItsWaitHookBeforeEachCallThatMayWait) {
  struct Case {
    const char* what;
    int busy_locks;  // lock attempts that find another holder
    std::vector<std::string> calls;
  };
  const std::string rest = std::to_string(150000 - 2 * kBlock);
  const std::string block = std::to_string(kBlock);
  const Case cases[] = {
      {"a run of two blocks and a part",
       0,
       {"wait", "open", "lock", "wait", "write " + block, "wait", "write " + block, "wait",
        "write " + rest, "wait", "close"}},
      {"a run that waits for the lock",
       2,
       {"wait", "open", "lock", "lock", "lock", "wait", "write " + block, "wait", "write " + block,
        "wait", "write " + rest, "wait", "close"}},
      {"a run that finds the lock held", 1000, {"wait", "open", "lock", "lock", "lock", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitLog log;
    LoggingFileSystem files(log, c.busy_locks);
    FilePrinter printer(files);
    printer.set_wait_hook(&log);
    printer.set_lock_wait_ms(40);  // two retries
    put_spans(printer, report_bytes(150000), 80, true);
    printer.end_of_run();
    EXPECT_EQ(log.calls, c.calls);
  }
}

}  // namespace
}  // namespace quillary
