#include "data/pager.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "data/coding.h"
#include "platform/errors.h"

namespace quillary {

// ---------------------------------------------------------------------------------------
// Journal format

namespace journal {

namespace {

// CRC-32 (the reflected polynomial 0xEDB88320) sixteen bytes at a time: table k gives
// the remainder of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (size_t k = 1; k < t.size(); ++k) {
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
  return t;
}
constexpr CrcTables kCrc = make_crc_tables();

// The register c (before the final inversion) after the bytes: sixteen at a time by
// the tables.
uint32_t crc_by_table(uint32_t c, const uint8_t* data, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint32_t a = c ^ get_u32(data + i);
    const uint32_t b = get_u32(data + i + 4);
    const uint32_t d = get_u32(data + i + 8);
    const uint32_t e = get_u32(data + i + 12);
    c = kCrc[15][a & 0xFF] ^ kCrc[14][(a >> 8) & 0xFF] ^ kCrc[13][(a >> 16) & 0xFF] ^
        kCrc[12][a >> 24] ^ kCrc[11][b & 0xFF] ^ kCrc[10][(b >> 8) & 0xFF] ^
        kCrc[9][(b >> 16) & 0xFF] ^ kCrc[8][b >> 24] ^ kCrc[7][d & 0xFF] ^
        kCrc[6][(d >> 8) & 0xFF] ^ kCrc[5][(d >> 16) & 0xFF] ^ kCrc[4][d >> 24] ^
        kCrc[3][e & 0xFF] ^ kCrc[2][(e >> 8) & 0xFF] ^ kCrc[1][(e >> 16) & 0xFF] ^ kCrc[0][e >> 24];
  }
  for (; i < n; ++i) c = kCrc[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLARY_CRC_FOLDING 1

// Below this many bytes the tables are as quick as folding.
constexpr size_t kFoldingMinimum = 64;

// The register c after the bytes (n >= 64, a multiple of 16) by carry-less
// multiplication: four 128-bit lanes folded forward 64 bytes at a time, then into one
// lane, which folds the rest 16 bytes at a time; the 128 bits left are reduced to 64,
// then to the 32-bit remainder by Barrett's method. The constants are powers of x
// modulo the polynomial (bit-reflected) for the distance each fold moves its bits, then
// the polynomial itself and its Barrett quotient.
inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Lane x moved forward by k's distance and added into next.
__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc_by_folding(uint32_t c, const uint8_t* data,
                                                                 size_t n) {
  const __m128i four_lanes = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i one_lane = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i to_64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low_32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  n -= 64;
  for (; n >= 64; data += 64, n -= 64) {
    x1 = fold(x1, four_lanes, load(data));
    x2 = fold(x2, four_lanes, load(data + 16));
    x3 = fold(x3, four_lanes, load(data + 32));
    x4 = fold(x4, four_lanes, load(data + 48));
  }
  x1 = fold(x1, one_lane, x2);
  x1 = fold(x1, one_lane, x3);
  x1 = fold(x1, one_lane, x4);
  for (; n >= 16; data += 16, n -= 16) x1 = fold(x1, one_lane, load(data));

  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, one_lane, 0x10));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low_32), to_64, 0x00));
  // 64 bits to 32.
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low_32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low_32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, q), 1));
}

bool cpu_can_fold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

}  // namespace

uint32_t crc32(const uint8_t* data, size_t n) {
  return crc32_by_folding(data, n);
}

uint32_t crc32_by_table(const uint8_t* data, size_t n) {
  return crc_by_table(0xFFFFFFFFu, data, n) ^ 0xFFFFFFFFu;
}

bool crc32_folding_available() {
#ifdef QUILLARY_CRC_FOLDING
  return cpu_can_fold();
#else
  return false;
#endif
}

uint32_t crc32_by_folding(const uint8_t* data, size_t n) {
#ifdef QUILLARY_CRC_FOLDING
  if (n >= kFoldingMinimum && cpu_can_fold()) {
    const size_t folded = n & ~size_t{15};
    const uint32_t c = crc_by_folding(0xFFFFFFFFu, data, folded);
    return crc_by_table(c, data + folded, n - folded) ^ 0xFFFFFFFFu;
  }
#endif
  return crc32_by_table(data, n);
}

namespace {

size_t encoded_size(const std::vector<FileEntry>& files, const std::vector<ImageView>& images) {
  size_t size = kHeaderSize;
  for (const FileEntry& f : files) size += kFileEntryFixed + f.name.size();
  for (const ImageView& image : images) size += kImageFixed + image.length;
  return size;
}

// Writes all encoded_size(files, images) bytes at out.
void encode_at(const std::vector<FileEntry>& files, const std::vector<ImageView>& images,
               size_t size, uint8_t* out) {
  uint8_t* at = out + kHeaderSize;
  for (const FileEntry& f : files) {
    *at++ = static_cast<uint8_t>(f.name.size());
    at = std::copy(f.name.begin(), f.name.end(), at);
    put_u32(at, f.old_length);
    at += 4;
  }
  for (const ImageView& image : images) {
    *at++ = static_cast<uint8_t>(image.file);
    put_u32(at, image.offset);
    put_u16(at + 4, static_cast<uint16_t>(image.length));
    at = std::copy(image.bytes, image.bytes + image.length, at + 6);
  }
  uint8_t* h = out;
  std::memcpy(h, kMagic, sizeof kMagic);
  put_u32(h + kVersionAt, kVersion);
  put_u32(h + kBodyLengthAt, static_cast<uint32_t>(size - kHeaderSize));
  put_u32(h + kBodyCrcAt, crc32(h + kHeaderSize, size - kHeaderSize));
  put_u32(h + kFileCountAt, static_cast<uint32_t>(files.size()));
  put_u32(h + kImageCountAt, static_cast<uint32_t>(images.size()));
  put_u32(h + kHeaderCrcAt, crc32(h, kHeaderCrcAt));
}

}  // namespace

std::vector<uint8_t> encode(const std::vector<FileEntry>& files,
                            const std::vector<ImageView>& images) {
  const size_t size = encoded_size(files, images);
  std::vector<uint8_t> out(size);
  encode_at(files, images, size, out.data());
  return out;
}

void encode(const std::vector<FileEntry>& files, const std::vector<ImageView>& images,
            UnsetBytes* bytes) {
  const size_t size = encoded_size(files, images);
  bytes->resize(size);
  encode_at(files, images, size, bytes->data());
}

std::vector<uint8_t> encode(const Contents& contents) {
  std::vector<ImageView> images;
  images.reserve(contents.images.size());
  for (const Image& image : contents.images) {
    images.push_back({image.file, image.offset, image.bytes.data(), image.bytes.size()});
  }
  return encode(contents.files, images);
}

std::optional<Contents> decode(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < static_cast<size_t>(kHeaderSize)) return std::nullopt;
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (get_u32(p + kHeaderCrcAt) != crc32(p, kHeaderCrcAt)) return std::nullopt;
  if (get_u32(p + kVersionAt) != kVersion) return std::nullopt;
  const uint32_t body_length = get_u32(p + kBodyLengthAt);
  if (body_length > bytes.size() - kHeaderSize) return std::nullopt;
  const uint8_t* body = p + kHeaderSize;
  if (get_u32(p + kBodyCrcAt) != crc32(body, body_length)) return std::nullopt;
  const uint32_t file_count = get_u32(p + kFileCountAt);
  const uint32_t image_count = get_u32(p + kImageCountAt);
  // Each entry takes some bytes of the body, which bounds the counts before anything
  // is allocated for them.
  if (file_count > body_length / (kFileEntryFixed + 1) ||
      image_count > body_length / (kImageFixed + 1)) {
    return std::nullopt;
  }

  Contents c;
  size_t at = 0;
  auto left = [&] { return body_length - at; };
  for (uint32_t i = 0; i < file_count; ++i) {
    if (left() < 1) return std::nullopt;
    const size_t name_length = body[at++];
    if (name_length < 1 || name_length > kMaxNameLength) return std::nullopt;
    if (left() < name_length + 4) return std::nullopt;
    FileEntry f;
    f.name.assign(reinterpret_cast<const char*>(body + at), name_length);
    at += name_length;
    f.old_length = get_u32(body + at);
    at += 4;
    for (const FileEntry& other : c.files) {
      if (other.name == f.name) return std::nullopt;
    }
    c.files.push_back(std::move(f));
  }
  for (uint32_t i = 0; i < image_count; ++i) {
    if (left() < static_cast<size_t>(kImageFixed)) return std::nullopt;
    Image image;
    image.file = body[at];
    image.offset = get_u32(body + at + 1);
    const uint32_t n = get_u16(body + at + 5);
    at += kImageFixed;
    if (image.file >= static_cast<int>(c.files.size())) return std::nullopt;
    if (n < 1 || n > static_cast<uint32_t>(kMaxImageLength) || left() < n) return std::nullopt;
    if (image.offset > c.files[image.file].old_length ||
        n > c.files[image.file].old_length - image.offset) {
      return std::nullopt;
    }
    image.bytes.assign(body + at, body + at + n);
    at += n;
    c.images.push_back(std::move(image));
  }
  if (at != body_length) return std::nullopt;
  return c;
}

}  // namespace journal

// ---------------------------------------------------------------------------------------
// Log format

namespace wal {

std::array<uint8_t, kHeaderSize> header(uint64_t salt) {
  std::array<uint8_t, kHeaderSize> h{};
  std::memcpy(h.data(), kMagic, sizeof kMagic);
  put_u32(h.data() + kVersionAt, kVersion);
  put_u64(h.data() + kSaltAt, salt);
  put_u32(h.data() + kHeaderCrcAt, journal::crc32(h.data(), kHeaderCrcAt));
  return h;
}

std::optional<uint64_t> header_salt(const uint8_t* bytes, size_t n) {
  if (n < static_cast<size_t>(kHeaderSize)) return std::nullopt;
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (get_u32(bytes + kHeaderCrcAt) != journal::crc32(bytes, kHeaderCrcAt)) return std::nullopt;
  if (get_u32(bytes + kVersionAt) != kVersion) return std::nullopt;
  return get_u64(bytes + kSaltAt);
}

void encode_commit(uint64_t salt, uint32_t sequence, const std::vector<FileEntry>& files,
                   const std::vector<journal::ImageView>& images, UnsetBytes* out) {
  size_t body = 1 + 4;
  for (const FileEntry& f : files) body += kFileEntryFixed + f.name.size();
  for (const journal::ImageView& image : images) body += kImageFixed + image.length;
  const size_t start = out->size();
  out->resize(start + kCommitHeadSize + body);
  uint8_t* const head = out->data() + start;
  uint8_t* at = head + kCommitHeadSize;
  *at++ = static_cast<uint8_t>(files.size());
  for (const FileEntry& f : files) {
    *at++ = static_cast<uint8_t>(f.name.size());
    at = std::copy(f.name.begin(), f.name.end(), at);
    put_u32(at, f.new_length);
    at += 4;
  }
  put_u32(at, static_cast<uint32_t>(images.size()));
  at += 4;
  for (const journal::ImageView& image : images) {
    *at++ = static_cast<uint8_t>(image.file);
    put_u32(at, image.offset);
    put_u16(at + 4, static_cast<uint16_t>(image.length));
    at = std::copy(image.bytes, image.bytes + image.length, at + 6);
  }
  std::memcpy(head, kCommitMagic, sizeof kCommitMagic);
  put_u64(head + kCommitSaltAt, salt);
  put_u32(head + kSequenceAt, sequence);
  put_u32(head + kBodyLengthAt, static_cast<uint32_t>(body));
  put_u32(head + kBodyCrcAt, journal::crc32(head + kCommitHeadSize, body));
  put_u32(head + kCommitCrcAt, journal::crc32(head, kCommitCrcAt));
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

namespace {

// The body of a commit record whose checksum held, or nothing when it breaks a rule.
std::optional<Commit> decode_body(const uint8_t* body, size_t length) {
  Commit c;
  size_t at = 0;
  auto left = [&] { return length - at; };
  if (left() < 1) return std::nullopt;
  const size_t file_count = body[at++];
  if (file_count < 1) return std::nullopt;
  for (size_t i = 0; i < file_count; ++i) {
    if (left() < 1) return std::nullopt;
    const size_t name_length = body[at++];
    if (name_length < 1 || name_length > kMaxNameLength || left() < name_length + 4) {
      return std::nullopt;
    }
    FileEntry f;
    f.name.assign(reinterpret_cast<const char*>(body + at), name_length);
    if (!plain_file_name(f.name)) return std::nullopt;
    at += name_length;
    f.new_length = get_u32(body + at);
    at += 4;
    for (const FileEntry& other : c.files) {
      if (other.name == f.name) return std::nullopt;
    }
    c.files.push_back(std::move(f));
  }
  if (left() < 4) return std::nullopt;
  const uint32_t image_count = get_u32(body + at);
  at += 4;
  if (image_count > left() / (kImageFixed + 1)) return std::nullopt;
  c.images.reserve(image_count);
  for (uint32_t i = 0; i < image_count; ++i) {
    if (left() < static_cast<size_t>(kImageFixed)) return std::nullopt;
    journal::Image image;
    image.file = body[at];
    image.offset = get_u32(body + at + 1);
    const uint32_t n = get_u16(body + at + 5);
    at += kImageFixed;
    if (image.file >= static_cast<int>(c.files.size())) return std::nullopt;
    if (n < 1 || n > static_cast<uint32_t>(kMaxImageLength) || left() < n) return std::nullopt;
    const uint32_t file_length = c.files[image.file].new_length;
    if (image.offset > file_length || n > file_length - image.offset) return std::nullopt;
    image.bytes.assign(body + at, body + at + n);
    at += n;
    c.images.push_back(std::move(image));
  }
  if (at != length) return std::nullopt;
  return c;
}

}  // namespace

std::optional<Contents> decode(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::optional<uint64_t> salt = header_salt(p, bytes.size());
  if (!salt) return std::nullopt;
  Contents contents;
  size_t at = kHeaderSize;
  contents.used = at;
  for (uint32_t sequence = 1;; ++sequence) {
    if (bytes.size() - at < static_cast<size_t>(kCommitHeadSize)) break;
    const uint8_t* head = p + at;
    if (std::memcmp(head, kCommitMagic, sizeof kCommitMagic) != 0 ||
        get_u64(head + kCommitSaltAt) != *salt || get_u32(head + kSequenceAt) != sequence ||
        get_u32(head + kCommitCrcAt) != journal::crc32(head, kCommitCrcAt)) {
      break;  // the end: zeros, or a record from before the last reset
    }
    // The head is this log's next record: a body that does not hold is one cut short.
    const uint32_t body = get_u32(head + kBodyLengthAt);
    std::optional<Commit> commit;
    if (body <= bytes.size() - at - kCommitHeadSize &&
        get_u32(head + kBodyCrcAt) == journal::crc32(head + kCommitHeadSize, body)) {
      commit = decode_body(head + kCommitHeadSize, body);
    }
    if (!commit) {
      contents.torn = true;
      break;
    }
    commit->sequence = sequence;
    contents.commits.push_back(std::move(*commit));
    at += kCommitHeadSize + body;
    contents.used = at;
  }
  return contents;
}

}  // namespace wal

// ---------------------------------------------------------------------------------------
// Files

namespace {

// A checkpoint writes records in pieces of at most this many bytes (a record longer
// than that goes out alone)...
constexpr off_t kWriteBytes = 1024 * 1024;
// ... and a piece takes in the unchanged records up to the next changed one when they
// are no more than this many bytes, lie inside the disk length and are all cached.
constexpr off_t kGapBytes = 64 * 1024;
// The log grows (zeros written and made durable) in steps of at least this many bytes.
constexpr size_t kLogGrowth = 64 * 1024;

// Reads a whole file that is there (ENOENT when it is not).
int read_whole_file(FileSystem& fs, const std::string& path, std::string* bytes) {
  int fd = -1;
  if (int err = fs.open_read(path, &fd); err != 0) return err;
  off_t size = 0;
  int err = fs.file_size(fd, &size);
  if (err == 0) {
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    err = fs.pread(fd, bytes->data(), bytes->size(), 0, &got);
    bytes->resize(got);
  }
  fs.close(fd);
  return err;
}

std::string path_beside(const std::string& directory, const std::string& name) {
  return directory == "." ? name : directory + "/" + name;
}

bool names_known(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

int work_waits(FileSystem& fs, const std::string& lock_directory,
               const std::vector<std::string>& names, bool* waits, std::string* damage) {
  *waits = false;
  if (damage != nullptr) damage->clear();
  auto foreign = [&](const std::string& file, const std::string& name) {
    if (damage != nullptr && damage->empty() && !names.empty() && !names_known(names, name)) {
      *damage = file + ": names a file that is not a payroll file: " + name;
    }
  };
  std::string bytes;
  int err = read_whole_file(fs, path_beside(lock_directory, kLogFileName), &bytes);
  if (err != 0 && err != ENOENT) return err;
  if (err == 0) {
    const std::optional<wal::Contents> log = wal::decode(bytes);
    if (log && !log->commits.empty()) {
      *waits = true;
      for (const wal::Commit& c : log->commits) {
        for (const wal::FileEntry& f : c.files) foreign(kLogFileName, f.name);
      }
      return 0;
    }
  }
  err = read_whole_file(fs, path_beside(lock_directory, kJournalFileName), &bytes);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  const std::optional<journal::Contents> journal = journal::decode(bytes);
  if (!journal) return 0;
  // A journal that names other files waits too: the recovery stops on it as damage.
  *waits = true;
  for (const journal::FileEntry& f : journal->files) foreign(kJournalFileName, f.name);
  return 0;
}

void Pager::File::forget() {
  known = false;
  disk_length = committed_length = length = 0;
  bytes.clear();
  loaded.clear();
  stamps.clear();
  dirty.clear();
  dirty_slot.clear();
  before.clear();
  before_used = 0;
  unsynced.clear();
  unsynced_flag.clear();
  appended_pending.clear();
  appended_committed.clear();
}

void Pager::File::make_room(int records) {
  if (static_cast<int>(loaded.size()) >= records) return;
  // The whole file is taken at once the first time, so that a run through it does not
  // move the cache at every chunk.
  const size_t disk_records =
      static_cast<size_t>((disk_length + record_length - 1) / record_length);
  if (loaded.capacity() < disk_records) {
    bytes.reserve(disk_records * record_length);
    loaded.reserve(disk_records);
    stamps.reserve(disk_records);
    dirty_slot.reserve(disk_records);
    unsynced_flag.reserve(disk_records);
  }
  bytes.resize(static_cast<size_t>(records) * record_length);  // unset until loaded
  loaded.resize(records, 0);
  stamps.resize(records, 0);
  dirty_slot.resize(records, 0);
  unsynced_flag.resize(records, 0);
}

// When many records changed, a pass over the slots is cheaper than a sort.
void Pager::File::sort_dirty() {
  order.clear();
  if (dirty.size() * 32 >= dirty_slot.size()) {
    for (int slot : dirty_slot) {
      if (slot != 0) order.push_back(slot - 1);
    }
    return;
  }
  for (size_t i = 0; i < dirty.size(); ++i) order.push_back(static_cast<int>(i));
  std::sort(order.begin(), order.end(), [this](int a, int b) { return dirty[a] < dirty[b]; });
}

Pager::Pager(FileSystem& fs) : fs_(fs) {}

Pager::~Pager() {
  for (auto& f : files_) {
    if (f->fd >= 0) fs_.close(f->fd);
  }
  detach_drive();
}

void Pager::fail(int err, const std::string& path, const char* what) const {
  throw DeviceError{error_code_for_errno(err), path + ": " + what + ": " + std::strerror(err)};
}

void Pager::fail_hard(int err, const std::string& path, const char* what) {
  state_ = State::kFailed;
  fail(err, path, what);
}

void Pager::bad_handle() const {
  fail(EBADF, "pager", "handle");
}

void Pager::require_usable(const char* what) const {
  if (state_ == State::kFailed) {
    throw DeviceError{error_code::kDeviceIo,
                      std::string("pager: ") + what + ": refused after an earlier failure"};
  }
}

void Pager::require_ready_for_files(const char* what) {
  require_usable(what);
  if (state_ != State::kAttached) return;
  if (!read_only_) {
    recover({});
    return;
  }
  if (work_waits({})) {
    throw DeviceError{error_code::kDeviceIo,
                      log_path_ + ": " + what + ": a change waits to be applied"};
  }
  state_ = State::kReady;
}

const std::string& Pager::path(int handle) const {
  return file(handle).path;
}

int Pager::attach_drive(const std::string& lock_path, const std::string& log_path,
                        DriveAccess access) {
  require_usable("attach");
  if (lock_fd_ >= 0) return 0;
  const bool exclusive = access == DriveAccess::kExclusive;
  int fd = -1;
  if (int err = fs_.lock(lock_path, exclusive, &fd); err != 0) return err;
  lock_fd_ = fd;
  read_only_ = !exclusive;
  log_path_ = log_path;
  directory_ = directory_of(log_path);
  journal_path_ = sibling(kJournalFileName);
  state_ = State::kAttached;
  return 0;
}

void Pager::detach_drive() {
  if (log_fd_ >= 0) fs_.close(log_fd_);
  log_fd_ = -1;
  log_used_ = log_room_ = 0;
  if (lock_fd_ >= 0) fs_.close(lock_fd_);
  lock_fd_ = -1;
  read_only_ = false;
  if (state_ != State::kFailed) state_ = State::kDetached;
}

int Pager::open(const std::string& path, int record_length) {
  require_ready_for_files("open");
  int handle = 0;
  while (handle < static_cast<int>(files_.size()) && files_[handle]->path != path) ++handle;
  if (handle == static_cast<int>(files_.size())) {
    files_.push_back(std::make_unique<File>());
    files_.back()->path = path;
    files_.back()->record_length = record_length;
  }
  File& f = *files_[handle];
  if (f.record_length != record_length) fail(EINVAL, path, "open");
  if (f.fd < 0) {
    int fd = -1;
    int err = read_only_ ? fs_.open_read(path, &fd) : fs_.open_rw(path, &fd);
    if (err == ENOENT && !fs_.directory_exists(directory_of(path))) err = ENXIO;
    if (err != 0) fail(err, path, "open");
    f.fd = fd;
    uint64_t version = 0;
    off_t size = 0;
    if (int e = fs_.file_state(fd, &version, &size); e != 0) fail(e, path, "size");
    // An empty file may be one the opening just created: its name is made durable with
    // the next checkpoint (for a file that was there and empty, that sync costs nothing).
    if (size == 0 && !read_only_) directory_dirty_ = true;
    // Written by someone else since (the program holds the drive, but a file can
    // still be copied over by hand): what was cached of it is no longer true.
    if (f.known && version != f.version) f.forget();
    if (!f.known) {
      f.known = true;
      f.disk_length = f.committed_length = f.length = size;
      f.version = version;
    }
  }
  f.open = true;
  return handle;
}

void Pager::close(int handle) {
  File& f = file(handle);
  f.open = false;
  if (f.dirty.empty() && !f.waits_for_checkpoint()) close_descriptor(f);
  checkpoint_if_idle();
}

void Pager::checkpoint_if_idle() {
  if (state_ != State::kReady || log_used_ <= static_cast<size_t>(wal::kHeaderSize)) return;
  for (const auto& f : files_) {
    if ((f->open && !f->appended) || f->changed()) return;
  }
  checkpoint();
}

void Pager::close_descriptor(File& f) {
  if (f.fd < 0) return;
  // The version as the pager leaves the file, for the next open to compare. (Taken
  // here, not after every write: on some kernels a stat after a write makes every
  // later write of the file update its inode.)
  if (fs_.file_version(f.fd, &f.version) != 0) f.forget();
  fs_.close(f.fd);
  f.fd = -1;
}

inline void Pager::load(File& f, int recno) {
  if (!f.cached(recno)) load_chunk(f, recno);
}

void Pager::load_chunk(File& f, int recno) {
  require_usable("read");
  f.make_room(recno);
  if (f.offset(recno) >= f.disk_length) {
    std::memset(f.record(recno), 0, f.record_length);  // as a read past the end gives
    f.loaded[recno - 1] = 1;
    f.stamps[recno - 1] = ++changes_;
    return;
  }
  const int per_chunk = std::max<int>(1, static_cast<int>(read_chunk_bytes_ / f.record_length));
  const int first = (recno - 1) / per_chunk * per_chunk + 1;
  const off_t start = f.offset(first);
  const off_t end =
      std::min<off_t>(start + static_cast<off_t>(per_chunk) * f.record_length, f.disk_length);
  const int last = static_cast<int>((end - 1) / f.record_length) + 1;
  f.make_room(last);
  const size_t size = static_cast<size_t>(end - start);
  size_t got = 0;
  if (std::find(f.loaded.begin() + (first - 1), f.loaded.begin() + last, 1) ==
      f.loaded.begin() + last) {
    // Nothing of the chunk is cached yet (a run's first pass): it goes straight into
    // the cache, and what the file does not hold reads as zeros.
    uint8_t* dst = f.bytes.data() + start;
    ++stats_.reads;
    if (int err = fs_.pread(f.fd, dst, size, start, &got); err != 0) fail(err, f.path, "read");
    std::memset(dst + got, 0, static_cast<size_t>(f.offset(last + 1) - start) - got);
    std::fill(f.loaded.begin() + (first - 1), f.loaded.begin() + last, 1);
    std::fill(f.stamps.begin() + (first - 1), f.stamps.begin() + last, ++changes_);
    return;
  }
  // Some records of the chunk are cached, and may be changed: the others are taken from
  // a copy of it.
  UnsetBytes chunk(size);
  ++stats_.reads;
  if (int err = fs_.pread(f.fd, chunk.data(), chunk.size(), start, &got); err != 0) {
    fail(err, f.path, "read");
  }
  for (int r = first; r <= last; ++r) {
    if (f.loaded[r - 1]) continue;
    const size_t at = static_cast<size_t>(f.offset(r) - start);
    uint8_t* dst = f.record(r);
    const size_t n = at < got ? std::min<size_t>(f.record_length, got - at) : 0;
    std::memcpy(dst, chunk.data() + at, n);
    std::memset(dst + n, 0, f.record_length - n);
    f.loaded[r - 1] = 1;
    f.stamps[r - 1] = ++changes_;
  }
}

void Pager::read(int handle, int recno, uint8_t* buf) {
  File& f = file(handle);
  if (!f.open || f.fd < 0 || recno < 1) {
    std::memset(buf, 0, f.record_length);
    fail(!f.open || f.fd < 0 ? EBADF : EINVAL, f.path, "read");
  }
  require_usable("read");
  load(f, recno);
  std::memcpy(buf, f.record(recno), f.record_length);
}

const uint8_t* Pager::view_uncached(int handle, int recno) {
  File& f = file(handle);
  if (!f.open || f.fd < 0 || recno < 1) fail(!f.open || f.fd < 0 ? EBADF : EINVAL, f.path, "read");
  require_usable("read");
  load(f, recno);
  return f.record(recno);
}

const uint8_t* Pager::cached_view(int handle, int recno) const {
  File& f = file(handle);
  if (state_ == State::kFailed) return nullptr;
  if (recno < 1 || recno > static_cast<int>(f.loaded.size()) || !f.cached(recno)) return nullptr;
  return f.record(recno);
}

void Pager::prefetch(int handle, int recno, int count) const {
  File& f = file(handle);
  const int records = static_cast<int>(f.loaded.size());
  if (recno < 1 || recno > records || count < 1 || !f.cached(recno)) return;
  const int last = recno - 1 + std::min(count, records - recno + 1);
  const uint8_t* const first_byte = f.record(recno);
  const uint8_t* const last_byte = f.record(last) + f.record_length - 1;
  for (const uint8_t* at = first_byte; at < last_byte; at += 64) __builtin_prefetch(at);
  __builtin_prefetch(last_byte);
}

void Pager::write(int handle, int recno, const uint8_t* buf, size_t n) {
  File& f = file_to_write(handle, recno, n);
  if (n == 0) return;  // as a write of nothing leaves a file alone; the checks stay
  std::memcpy(change_record(f, recno, n), buf, n);
}

uint8_t* Pager::write_in_place(int handle, int recno, size_t n) {
  File& f = file_to_write(handle, recno, n);
  if (n == 0) fail(EINVAL, f.path, "write");
  return change_record(f, recno, n);
}

Pager::File& Pager::file_to_write(int handle, int recno, size_t n) {
  File& f = file(handle);
  if (!f.open || f.fd < 0) fail(EBADF, f.path, "write");
  if (recno < 1 || n > static_cast<size_t>(f.record_length)) fail(EINVAL, f.path, "write");
  if (read_only_) fail(EROFS, f.path, "write");
  require_usable("write");
  return f;
}

uint8_t* Pager::change_record(File& f, int recno, size_t n) {
  load(f, recno);
  mark_dirty(f, recno);
  f.stamps[recno - 1] = ++changes_;
  f.length = std::max<off_t>(f.length, f.offset(recno) + static_cast<off_t>(n));
  return f.record(recno);
}

void Pager::mark_dirty(File& f, int recno) {
  if (f.dirty_slot[recno - 1] != 0) return;
  const uint8_t* record = f.record(recno);
  f.dirty.push_back(recno);
  f.dirty_slot[recno - 1] = static_cast<int>(f.dirty.size());
  const size_t at = f.before_used;
  f.before_used += f.record_length;
  // Grown by doubling (resizing a record at a time costs a pass over its bytes).
  if (f.before.size() < f.before_used)
    f.before.resize(std::max(2 * f.before.size(), f.before_used));
  std::memcpy(f.before.data() + at, record, f.record_length);
  pending_bytes_ += f.record_length;
}

void Pager::cut(int handle, off_t length) {
  File& f = file(handle);
  if (!f.open || f.fd < 0) fail(EBADF, f.path, "cut");
  if (length < 0) fail(EINVAL, f.path, "cut");
  require_usable("cut");
  if (length >= f.length) return;
  // Every record from the one that holds the new end changes: their before-images keep
  // the dropped bytes for a rollback.
  const int first = static_cast<int>(length / f.record_length) + 1;
  const int last = static_cast<int>((f.length - 1) / f.record_length) + 1;
  for (int r = first; r <= last; ++r) {
    load(f, r);
    mark_dirty(f, r);
    f.stamps[r - 1] = ++changes_;
  }
  std::memset(f.bytes.data() + length, 0, static_cast<size_t>(f.offset(last + 1) - length));
  f.length = length;
}

off_t Pager::length(int handle) const {
  return file(handle).length;
}

bool Pager::pending() const {
  for (const auto& f : files_) {
    if (f->changed()) return true;
  }
  return false;
}

int Pager::open_appended(const std::string& path) {
  const int handle = open(path, journal::kMaxImageLength);
  File& f = *files_[handle];
  f.appended = true;
  return handle;
}

void Pager::append(int handle, const uint8_t* data, size_t n) {
  File& f = file(handle);
  if (!f.appended || !f.open || f.fd < 0) fail(EBADF, f.path, "append");
  if (read_only_) fail(EROFS, f.path, "append");
  require_usable("append");
  f.appended_pending.insert(f.appended_pending.end(), data, data + n);
  f.length += static_cast<off_t>(n);
}

void Pager::release_appended(int handle) {
  File& f = file(handle);
  if (!f.appended || f.changed() || f.waits_for_checkpoint()) fail(EBUSY, f.path, "release");
  if (f.fd >= 0) fs_.close(f.fd);
  f.fd = -1;
  f.open = false;
  f.appended = false;
  f.forget();
}

void Pager::pending_records(std::string_view name, std::vector<PendingRecord>* out) {
  out->clear();
  for (auto& fp : files_) {
    File& f = *fp;
    if (f.dirty.empty() || base_name(f.path) != name || directory_of(f.path) != directory_) {
      continue;
    }
    f.sort_dirty();
    for (int i : f.order) {
      const int recno = f.dirty[i];
      const off_t off = f.offset(recno);
      PendingRecord r;
      r.recno = recno;
      if (off < f.committed_length) {
        r.before = f.before.data() + static_cast<size_t>(i) * f.record_length;
        r.before_length =
            static_cast<size_t>(std::min<off_t>(f.record_length, f.committed_length - off));
      }
      if (off < f.length) {
        r.after = f.record(recno);
        r.after_length = static_cast<size_t>(std::min<off_t>(f.record_length, f.length - off));
      }
      out->push_back(r);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Commit, checkpoint and rollback

void Pager::sync_directory_if_needed() {
  if (!directory_dirty_) return;
  ++stats_.syncs;
  const std::string& dir = directory_.empty() ? std::string(".") : directory_;
  if (int err = fs_.sync_directory(dir); err != 0) fail_hard(err, dir, "sync");
  directory_dirty_ = false;
}

void Pager::open_log() {
  if (log_fd_ >= 0) return;
  const bool existed = fs_.file_exists(log_path_);
  if (int err = fs_.open_rw(log_path_, &log_fd_); err != 0) {
    log_fd_ = -1;
    fail_hard(err, log_path_, "open");
  }
  off_t size = 0;
  if (int err = fs_.file_size(log_fd_, &size); err != 0) fail_hard(err, log_path_, "size");
  log_room_ = static_cast<size_t>(size);
  // Whatever the log held was applied by the recovery: it starts again, under a salt
  // its old records cannot have.
  std::array<uint8_t, wal::kHeaderSize> old{};
  size_t got = 0;
  if (int err = fs_.pread(log_fd_, old.data(), old.size(), 0, &got); err != 0) {
    fail_hard(err, log_path_, "read");
  }
  // The recovery left no commit that counts under a valid header: the log goes on
  // under its salt. Any other (a new log, a header that does not hold) starts afresh.
  if (const std::optional<uint64_t> salt = wal::header_salt(old.data(), got)) {
    log_salt_ = *salt;
    log_used_ = wal::kHeaderSize;
    log_appended_ = 0;
    log_sequence_ = 0;
    return;
  }
  log_salt_ = 0;
  if (!existed) directory_dirty_ = true;
  grow_log(kLogGrowth);
  reset_log();
  sync_directory_if_needed();
}

void Pager::grow_log(size_t bytes) {
  if (bytes <= log_room_) return;
  const size_t room = (bytes + kLogGrowth - 1) / kLogGrowth * kLogGrowth;
  const std::vector<uint8_t> zeros(room - log_room_, 0);
  ++stats_.writes;
  if (int err = fs_.pwrite(log_fd_, zeros.data(), zeros.size(), static_cast<off_t>(log_room_));
      err != 0) {
    fail_hard(err, log_path_, "grow");
  }
  ++stats_.syncs;
  if (int err = fs_.sync(log_fd_); err != 0) fail_hard(err, log_path_, "sync");
  log_room_ = room;
}

void Pager::reset_log() {
  ++log_salt_;
  const std::array<uint8_t, wal::kHeaderSize> h = wal::header(log_salt_);
  ++stats_.writes;
  if (int err = fs_.pwrite(log_fd_, h.data(), h.size(), 0); err != 0) {
    fail_hard(err, log_path_, "write");
  }
  ++stats_.syncs;
  if (int err = fs_.sync_data(log_fd_); err != 0) fail_hard(err, log_path_, "sync");
  log_used_ = wal::kHeaderSize;
  log_appended_ = 0;
  log_sequence_ = 0;
}

void Pager::encode_log_commit(const std::vector<File*>& changed) {
  std::vector<wal::FileEntry> files;
  std::vector<journal::ImageView>& images = log_images_;
  images.clear();
  for (File* f : changed) {
    if (directory_of(f->path) != directory_) fail(EXDEV, f->path, "log");
    const int number = static_cast<int>(files.size());
    files.push_back({base_name(f->path), static_cast<uint32_t>(f->length)});
    if (f->appended) {
      // The added bytes, in pieces of the longest image.
      const size_t n = f->appended_pending.size();
      for (size_t at = 0; at < n; at += journal::kMaxImageLength) {
        const size_t piece = std::min<size_t>(journal::kMaxImageLength, n - at);
        images.push_back({number,
                          static_cast<uint32_t>(f->committed_length + static_cast<off_t>(at)),
                          f->appended_pending.data() + at, piece});
      }
      log_appended_ += n;
    }
    // The new bytes in record order, each cut to the new length.
    for (int i : f->order) {
      const off_t off = f->offset(f->dirty[i]);
      if (off >= f->length) continue;
      const size_t n = static_cast<size_t>(std::min<off_t>(f->record_length, f->length - off));
      images.push_back({number, static_cast<uint32_t>(off), f->record(f->dirty[i]), n});
    }
  }
  log_bytes_.clear();
  wal::encode_commit(log_salt_, log_sequence_ + 1, files, images, &log_bytes_);
}

void Pager::append_to_log() {
  const size_t end = log_used_ + log_bytes_.size();
  ++stats_.writes;
  if (int err =
          fs_.pwrite(log_fd_, log_bytes_.data(), log_bytes_.size(), static_cast<off_t>(log_used_));
      err != 0) {
    fail_hard(err, log_path_, "write");
  }
  ++stats_.syncs;
  if (end <= log_room_) {
    if (int err = fs_.sync_data(log_fd_); err != 0) fail_hard(err, log_path_, "sync");
  } else {
    // A commit past the room grows it: the record, then zeros to the next step, and the
    // new length made durable with the bytes (no zeros written where the record goes).
    const size_t room = (end + kLogGrowth - 1) / kLogGrowth * kLogGrowth;
    if (room > end) {
      const std::vector<uint8_t> zeros(room - end, 0);
      ++stats_.writes;
      if (int err = fs_.pwrite(log_fd_, zeros.data(), zeros.size(), static_cast<off_t>(end));
          err != 0) {
        fail_hard(err, log_path_, "grow");
      }
    }
    if (int err = fs_.sync(log_fd_); err != 0) fail_hard(err, log_path_, "sync");
    log_room_ = room;
  }
  log_used_ = end;
  ++log_sequence_;
}

bool Pager::joins(const File& f, off_t start, int last, int next) {
  if (f.offset(next + 1) - start > kWriteBytes) return false;
  if (next == last + 1) return true;
  // The records between hold what the disk holds: writing them again changes nothing.
  // Past the disk length the disk holds nothing, and nothing but changed records is
  // written there.
  const off_t gap_end = f.offset(next);
  if (gap_end - f.offset(last + 1) > kGapBytes || gap_end > f.disk_length) return false;
  for (int r = last + 1; r < next; ++r) {
    if (!f.loaded[r - 1]) return false;
  }
  return true;
}

// The records (sorted, each once) from the cache to the file, runs of neighbours in one
// write, each cut to the committed length.
void Pager::write_records(File& f, const std::vector<int>& records) {
  size_t i = 0;
  while (i < records.size()) {
    const off_t start = f.offset(records[i]);
    size_t j = i + 1;
    while (j < records.size() && joins(f, start, records[j - 1], records[j])) ++j;
    const off_t end = std::min<off_t>(f.offset(records[j - 1] + 1), f.committed_length);
    if (end > start) {
      ++stats_.writes;
      if (int err =
              fs_.pwrite(f.fd, f.bytes.data() + start, static_cast<size_t>(end - start), start);
          err != 0) {
        fail_hard(err, f.path, "write");
      }
    }
    i = j;
  }
}

// A checkpoint's part for one file: its committed records written, the file cut to its
// committed length, both made durable.
void Pager::write_back(File& f) {
  if (f.fd < 0) {
    if (int err = fs_.open_rw(f.path, &f.fd); err != 0) {
      f.fd = -1;
      fail_hard(err, f.path, "open");
    }
  }
  std::sort(f.unsynced.begin(), f.unsynced.end());
  write_records(f, f.unsynced);
  if (!f.appended_committed.empty()) {
    ++stats_.writes;
    if (int err = fs_.pwrite(f.fd, f.appended_committed.data(), f.appended_committed.size(),
                             f.disk_length);
        err != 0) {
      fail_hard(err, f.path, "write");
    }
  }
  if (f.committed_length < f.disk_length) {
    ++stats_.writes;
    if (int err = fs_.truncate(f.fd, f.committed_length); err != 0) fail_hard(err, f.path, "cut");
  }
  ++stats_.syncs;
  if (int err = fs_.sync(f.fd); err != 0) fail_hard(err, f.path, "sync");
}

void Pager::finish(File& f) {
  f.committed_length = f.length;
  if (!f.appended_pending.empty()) {
    if (f.appended_committed.empty()) {
      f.appended_committed.swap(f.appended_pending);
    } else {
      f.appended_committed.insert(f.appended_committed.end(), f.appended_pending.begin(),
                                  f.appended_pending.end());
    }
    f.appended_pending.clear();
  }
  for (int r : f.dirty) f.dirty_slot[r - 1] = 0;
  f.dirty.clear();
  f.before_used = 0;
  f.order.clear();
}

void Pager::commit() {
  require_usable("commit");
  if (hook_ != nullptr && pending()) hook_->before_commit();
  std::vector<File*> changed;
  for (auto& f : files_) {
    if (f->changed()) changed.push_back(f.get());
  }
  if (changed.empty()) {
    if (hook_ != nullptr) hook_->dropped();
    return;
  }
  if (wait_hook_ != nullptr) wait_hook_->before_wait();
  for (File* f : changed) f->sort_dirty();
  if (durability_ == Durability::kNone) {
    commit_without_log(changed);
    return;
  }
  if (state_ == State::kDetached || log_path_.empty()) {
    fail(EINVAL, changed.front()->path, "commit without a log");
  }
  if (read_only_) fail(EROFS, changed.front()->path, "commit");
  if (state_ == State::kAttached) recover({});
  open_log();
  encode_log_commit(changed);
  append_to_log();
  for (File* f : changed) {
    for (int r : f->dirty) {
      if (f->unsynced_flag[r - 1] == 0) {
        f->unsynced_flag[r - 1] = 1;
        f->unsynced.push_back(r);
      }
    }
    finish(*f);
  }
  pending_bytes_ = 0;
  ++stats_.commits;
  bool hook_checkpoints = false;
  if (hook_ != nullptr) {
    hook_->committed();
    hook_checkpoints = hook_->checkpoint_now();
  }
  if (hook_checkpoints || log_used_ - log_appended_ > checkpoint_bytes_) {
    checkpoint();
  } else {
    checkpoint_if_idle();
  }
}

// Straight to the files: the records, a cut, appended bytes at the end, nothing made
// durable.
void Pager::commit_without_log(const std::vector<File*>& changed) {
  for (File* f : changed) {
    std::vector<int> records;
    for (int i : f->order) records.push_back(f->dirty[i]);
    f->committed_length = f->length;
    write_records(*f, records);
    if (!f->appended_pending.empty()) {
      ++stats_.writes;
      if (int err = fs_.pwrite(f->fd, f->appended_pending.data(), f->appended_pending.size(),
                               f->disk_length);
          err != 0) {
        fail_hard(err, f->path, "write");
      }
      f->appended_pending.clear();
    }
    if (f->length < f->disk_length) {
      ++stats_.writes;
      if (int err = fs_.truncate(f->fd, f->length); err != 0) fail_hard(err, f->path, "cut");
    }
    f->disk_length = f->length;
    finish(*f);
    if (!f->open) close_descriptor(*f);
  }
  pending_bytes_ = 0;
  ++stats_.commits;
  if (hook_ != nullptr) hook_->committed();
}

void Pager::checkpoint() {
  require_usable("checkpoint");
  if (pending()) fail(EBUSY, log_path_, "checkpoint with changes pending");
  std::vector<File*> waiting;
  for (auto& f : files_) {
    if (f->waits_for_checkpoint()) waiting.push_back(f.get());
  }
  if (waiting.empty() && log_used_ <= static_cast<size_t>(wal::kHeaderSize)) return;
  if (wait_hook_ != nullptr) wait_hook_->before_wait();
  for (File* f : waiting) write_back(*f);
  sync_directory_if_needed();
  if (log_fd_ >= 0) reset_log();
  for (File* f : waiting) {
    for (int r : f->unsynced) f->unsynced_flag[r - 1] = 0;
    f->unsynced.clear();
    f->appended_committed.clear();
    f->disk_length = f->committed_length;
    if (!f->open) close_descriptor(*f);
  }
  ++stats_.checkpoints;
  if (hook_ != nullptr) hook_->checkpointed();
}

void Pager::rollback() {
  for (auto& fp : files_) {
    File& f = *fp;
    for (size_t i = 0; i < f.dirty.size(); ++i) {
      std::memcpy(f.bytes.data() + f.offset(f.dirty[i]), f.before.data() + i * f.record_length,
                  f.record_length);
      f.stamps[f.dirty[i] - 1] = ++changes_;
    }
    f.appended_pending.clear();
    f.length = f.committed_length;
    finish(f);
    if (!f.open && !f.waits_for_checkpoint()) close_descriptor(f);
  }
  pending_bytes_ = 0;
  if (hook_ != nullptr) hook_->dropped();
}

int Pager::remove(const std::string& path) {
  if (read_only_) return EROFS;
  require_usable("remove");
  for (auto& f : files_) {
    if (f->path == path && f->changed()) return EBUSY;
  }
  // No commit in the log may name the file once it is gone (a recovery would make it
  // again): the log goes into the files first.
  if (state_ == State::kReady && log_used_ > static_cast<size_t>(wal::kHeaderSize)) checkpoint();
  for (auto& f : files_) {
    if (f->path != path) continue;
    if (f->waits_for_checkpoint()) checkpoint();
    if (f->fd >= 0) fs_.close(f->fd);
    f->fd = -1;
    f->open = false;
    f->forget();
  }
  return fs_.remove_file(path);
}

// ---------------------------------------------------------------------------------------
// Recovery

std::string Pager::sibling(const std::string& name) const {
  return path_beside(directory_.empty() ? std::string(".") : directory_, name);
}

bool Pager::work_waits(const std::vector<std::string>& names) {
  if (log_path_.empty()) return false;
  bool waits = false;
  if (int err = quillary::work_waits(fs_, directory_.empty() ? "." : directory_, names, &waits);
      err != 0) {
    fail(err, log_path_, "read");
  }
  return waits;
}

bool Pager::recover(const std::vector<std::string>& names) {
  require_usable("recover");
  if (read_only_) fail(EROFS, log_path_, "recover");
  if (state_ == State::kDetached || state_ == State::kReady) return false;
  try {
    bool undone = recover_journal(names);
    undone |= recover_log(names);
    state_ = State::kReady;
    return undone;
  } catch (const DeviceError&) {
    state_ = State::kFailed;
    throw;
  }
}

bool Pager::recover_log(const std::vector<std::string>& names) {
  if (!fs_.file_exists(log_path_)) return false;
  std::string bytes;
  if (int err = read_whole_file(fs_, log_path_, &bytes); err != 0) fail(err, log_path_, "read");
  const std::optional<wal::Contents> log = wal::decode(bytes);
  if (!log) return false;  // no header that holds: nothing was ever committed under it
  if (log->commits.empty() && !log->torn) return false;
  for (const wal::Commit& c : log->commits) {
    for (const wal::FileEntry& entry : c.files) {
      // An empty list is a recovery the first open asked for: the names are those the
      // log was written with.
      if (!names.empty() && !names_known(names, entry.name)) {
        fail(EINVAL, log_path_, ("names a file that is not a payroll file: " + entry.name).c_str());
      }
    }
  }
  apply_commits(log->commits);
  // Applied and durable (or only a record cut short to drop): the log starts again,
  // under a salt its records cannot have.
  int fd = -1;
  if (int err = fs_.open_rw(log_path_, &fd); err != 0) fail(err, log_path_, "open");
  const uint64_t salt =
      wal::header_salt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).value_or(0);
  const auto h = wal::header(salt + 1);
  int err = fs_.pwrite(fd, h.data(), h.size(), 0);
  if (err == 0) err = fs_.sync_data(fd);
  fs_.close(fd);
  if (err != 0) fail(err, log_path_, "reset");
  return log->torn;
}

void Pager::apply_commits(const std::vector<wal::Commit>& commits) {
  // Each file the log names, in the order it first appears, with its length at the end.
  std::vector<std::string> names;
  for (const wal::Commit& c : commits) {
    for (const wal::FileEntry& entry : c.files) {
      if (!names_known(names, entry.name)) names.push_back(entry.name);
    }
  }
  bool created = false;
  for (const std::string& name : names) {
    const std::string path = sibling(name);
    created |= !fs_.file_exists(path);
    int fd = -1;
    if (int err = fs_.open_rw(path, &fd); err != 0) fail(err, path, "open");
    int err = 0;
    // In order: a later commit's bytes over an earlier one's, each cut where its commit
    // left the file.
    for (const wal::Commit& c : commits) {
      for (size_t n = 0; n < c.files.size() && err == 0; ++n) {
        if (c.files[n].name != name) continue;
        for (const journal::Image& image : c.images) {
          if (image.file != static_cast<int>(n) || err != 0) continue;
          err = fs_.pwrite(fd, image.bytes.data(), image.bytes.size(), image.offset);
        }
        off_t size = 0;
        if (err == 0) err = fs_.file_size(fd, &size);
        if (err == 0 && size != static_cast<off_t>(c.files[n].new_length)) {
          err = fs_.truncate(fd, c.files[n].new_length);
        }
      }
    }
    if (err == 0) err = fs_.sync(fd);
    fs_.close(fd);
    if (err != 0) fail(err, path, "apply the log");
    forget_recovered(path);
  }
  if (created) sync_recovered_directory();
}

void Pager::forget_recovered(const std::string& path) {
  for (auto& f : files_) {
    if (f->path == path && f->dirty.empty()) f->forget();
  }
}

void Pager::sync_recovered_directory() {
  const std::string dir = directory_.empty() ? std::string(".") : directory_;
  if (int err = fs_.sync_directory(dir); err != 0) fail(err, dir, "sync");
}

bool Pager::journal_fits_files(const journal::Contents& contents,
                               const std::vector<std::string>& names) {
  // Only the program's own files, and only as a commit leaves them: a commit only ever
  // lengthens a file, and the old length was durable before it began, so a file shorter
  // than its old length means the journal was not written over these files (and
  // applying it would grow them to any size) unless the operation cut the file, and
  // then the journal holds every byte between its length and the old length. A file
  // that is there but cannot be opened or sized is a device error, never a file of
  // length 0.
  for (size_t n = 0; n < contents.files.size(); ++n) {
    const journal::FileEntry& entry = contents.files[n];
    if (!wal::plain_file_name(entry.name)) return false;
    if (!names.empty() && !names_known(names, entry.name)) return false;
    off_t length = 0;
    const std::string path = sibling(entry.name);
    if (fs_.file_exists(path)) {
      int data_fd = -1;
      if (int err = fs_.open_read(path, &data_fd); err != 0) fail(err, path, "open");
      const int err = fs_.file_size(data_fd, &length);
      fs_.close(data_fd);
      if (err != 0) fail(err, path, "size");
    }
    if (length >= static_cast<off_t>(entry.old_length)) continue;
    std::vector<std::pair<uint32_t, uint32_t>> covered;  // [offset, end) of each image
    for (const journal::Image& image : contents.images) {
      if (image.file == static_cast<int>(n)) {
        covered.emplace_back(image.offset,
                             image.offset + static_cast<uint32_t>(image.bytes.size()));
      }
    }
    std::sort(covered.begin(), covered.end());
    uint64_t reach = static_cast<uint64_t>(length);
    for (const auto& [begin, end] : covered) {
      if (begin > reach) break;
      reach = std::max<uint64_t>(reach, end);
    }
    if (reach < entry.old_length) return false;
  }
  return true;
}

void Pager::roll_back_files(const journal::Contents& contents) {
  bool created = false;
  for (size_t n = 0; n < contents.files.size(); ++n) {
    const journal::FileEntry& entry = contents.files[n];
    const std::string path = sibling(entry.name);
    created |= !fs_.file_exists(path);
    int data_fd = -1;
    if (int err = fs_.open_rw(path, &data_fd); err != 0) fail(err, path, "open");
    int err = 0;
    for (const journal::Image& image : contents.images) {
      if (image.file != static_cast<int>(n) || err != 0) continue;
      err = fs_.pwrite(data_fd, image.bytes.data(), image.bytes.size(), image.offset);
    }
    if (err == 0) err = fs_.truncate(data_fd, entry.old_length);
    if (err == 0) err = fs_.sync(data_fd);
    fs_.close(data_fd);
    if (err != 0) fail(err, path, "roll back");
    forget_recovered(path);
  }
  if (created) sync_recovered_directory();
}

// The earlier version's journal: a hot one is rolled back as that version did; then it
// goes (and its going is made durable), hot or not. One that names other files, or
// does not fit them, is damage: it stays, and the recovery stops.
bool Pager::recover_journal(const std::vector<std::string>& names) {
  if (!fs_.file_exists(journal_path_)) return false;
  std::string bytes;
  if (int err = read_whole_file(fs_, journal_path_, &bytes); err != 0) {
    fail(err, journal_path_, "read");
  }
  const std::optional<journal::Contents> contents = journal::decode(bytes);
  bool undone = false;
  if (contents) {
    if (!journal_fits_files(*contents, names)) {
      fail(EINVAL, journal_path_, "does not fit the payroll files");
    }
    roll_back_files(*contents);
    undone = true;
  }
  if (int err = fs_.remove_file(journal_path_); err != 0 && err != ENOENT) {
    fail(err, journal_path_, "remove");
  }
  const std::string dir = directory_.empty() ? std::string(".") : directory_;
  if (int err = fs_.sync_directory(dir); err != 0) fail(err, dir, "sync");
  return undone;
}

void put_file_bytes(Pager& pager, const std::string& path, int record_length,
                    const std::string& bytes) {
  const int handle = pager.open(path, record_length);
  std::vector<uint8_t> current(record_length);
  const size_t records = (bytes.size() + record_length - 1) / record_length;
  for (size_t r = 1; r <= records; ++r) {
    const size_t at = (r - 1) * record_length;
    const size_t n = std::min<size_t>(record_length, bytes.size() - at);
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    pager.read(handle, static_cast<int>(r), current.data());
    if (r == records || std::memcmp(current.data(), record, n) != 0) {
      pager.write(handle, static_cast<int>(r), record, n);
    }
  }
  pager.cut(handle, static_cast<off_t>(bytes.size()));
  pager.close(handle);
}

}  // namespace quillary
