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
// Files

namespace {

// A commit writes changed records in pieces of at most this many bytes (a record
// longer than that goes out alone)...
constexpr off_t kWriteBytes = 1024 * 1024;
// ... and a piece takes in the unchanged records up to the next changed one when they
// are no more than this many bytes, lie inside the durable length and are all cached.
constexpr off_t kGapBytes = 64 * 1024;

}  // namespace

void Pager::File::forget() {
  known = false;
  durable_length = length = 0;
  bytes.clear();
  loaded.clear();
  stamps.clear();
  dirty.clear();
  dirty_slot.clear();
  before.clear();
  before_used = 0;
}

void Pager::File::make_room(int records) {
  if (static_cast<int>(loaded.size()) >= records) return;
  // The whole file is taken at once the first time, so that a run through it does not
  // move the cache at every chunk.
  const size_t durable_records =
      static_cast<size_t>((durable_length + record_length - 1) / record_length);
  if (loaded.capacity() < durable_records) {
    bytes.reserve(durable_records * record_length);
    loaded.reserve(durable_records);
    stamps.reserve(durable_records);
    dirty_slot.reserve(durable_records);
  }
  bytes.resize(static_cast<size_t>(records) * record_length);  // unset until loaded
  loaded.resize(records, 0);
  stamps.resize(records, 0);
  dirty_slot.resize(records, 0);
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

void Pager::bad_handle() const {
  fail(EBADF, "pager", "handle");
}

const std::string& Pager::path(int handle) const {
  return file(handle).path;
}

int Pager::attach_drive(const std::string& lock_path, const std::string& journal_path,
                        DriveAccess access) {
  if (lock_fd_ >= 0) return 0;
  const bool exclusive = access == DriveAccess::kExclusive;
  int fd = -1;
  if (int err = fs_.lock(lock_path, exclusive, &fd); err != 0) return err;
  lock_fd_ = fd;
  read_only_ = !exclusive;
  journal_path_ = journal_path;
  journal_directory_ = directory_of(journal_path);
  return 0;
}

void Pager::detach_drive() {
  if (journal_fd_ >= 0) fs_.close(journal_fd_);
  journal_fd_ = -1;
  if (lock_fd_ >= 0) fs_.close(lock_fd_);
  lock_fd_ = -1;
  read_only_ = false;
}

int Pager::open(const std::string& path, int record_length) {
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
    // the next commit (for a file that was there and empty, that sync costs nothing).
    if (size == 0 && !read_only_) directory_dirty_ = true;
    // Written by someone else since (the program holds the drive, but a file can
    // still be copied over by hand): what was cached of it is no longer true.
    if (f.known && version != f.version) f.forget();
    if (!f.known) {
      f.known = true;
      f.durable_length = f.length = size;
      f.version = version;
    }
  }
  f.open = true;
  return handle;
}

void Pager::close(int handle) {
  File& f = file(handle);
  f.open = false;
  if (f.dirty.empty()) close_descriptor(f);
}

void Pager::close_descriptor(File& f) {
  if (f.fd < 0) return;
  // The version as the pager leaves the file, for the next open to compare. (Taken
  // here, not after every commit: on some kernels a stat after a write makes every
  // later write of the file update its inode.)
  if (fs_.file_version(f.fd, &f.version) != 0) f.forget();
  fs_.close(f.fd);
  f.fd = -1;
}

inline void Pager::load(File& f, int recno) {
  if (!f.cached(recno)) load_chunk(f, recno);
}

void Pager::load_chunk(File& f, int recno) {
  f.make_room(recno);
  if (f.offset(recno) >= f.durable_length) {
    std::memset(f.record(recno), 0, f.record_length);  // as a read past the end gives
    f.loaded[recno - 1] = 1;
    f.stamps[recno - 1] = ++changes_;
    return;
  }
  const int per_chunk = std::max<int>(1, static_cast<int>(read_chunk_bytes_ / f.record_length));
  const int first = (recno - 1) / per_chunk * per_chunk + 1;
  const off_t start = f.offset(first);
  const off_t end =
      std::min<off_t>(start + static_cast<off_t>(per_chunk) * f.record_length, f.durable_length);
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
  load(f, recno);
  std::memcpy(buf, f.record(recno), f.record_length);
}

const uint8_t* Pager::view_uncached(int handle, int recno) {
  File& f = file(handle);
  if (!f.open || f.fd < 0 || recno < 1) fail(!f.open || f.fd < 0 ? EBADF : EINVAL, f.path, "read");
  load(f, recno);
  return f.record(recno);
}

const uint8_t* Pager::cached_view(int handle, int recno) const {
  File& f = file(handle);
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
  if (length >= f.length) return;
  // Every record from the one that holds the new end changes: their before-images keep
  // the dropped bytes for the journal.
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
    if (!f->dirty.empty()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Commit and rollback

void Pager::sync_directory_if_needed() {
  if (!directory_dirty_) return;
  ++stats_.syncs;
  if (int err = fs_.sync_directory(journal_directory_); err != 0) {
    fail(err, journal_directory_, "sync");
  }
  directory_dirty_ = false;
}

void Pager::write_journal(const std::vector<File*>& changed) {
  std::vector<journal::FileEntry> files;
  std::vector<journal::ImageView>& images = journal_images_;
  images.clear();
  for (File* f : changed) {
    if (directory_of(f->path) != journal_directory_) fail(EXDEV, f->path, "journal");
    const int number = static_cast<int>(files.size());
    files.push_back({base_name(f->path), static_cast<uint32_t>(f->durable_length)});
    // The before-images in record order, each cut to the old length.
    for (int i : f->order) {
      const off_t off = f->offset(f->dirty[i]);
      if (off >= f->durable_length) continue;
      const size_t n =
          static_cast<size_t>(std::min<off_t>(f->record_length, f->durable_length - off));
      images.push_back({number, static_cast<uint32_t>(off),
                        f->before.data() + static_cast<size_t>(i) * f->record_length, n});
    }
  }
  UnsetBytes& bytes = journal_bytes_;
  journal::encode(files, images, &bytes);
  std::copy(bytes.begin(), bytes.begin() + journal::kHeaderSize, journal_header_.begin());

  if (journal_fd_ < 0) {
    const bool existed = fs_.file_exists(journal_path_);
    if (int err = fs_.open_rw(journal_path_, &journal_fd_); err != 0) {
      journal_fd_ = -1;
      fail(err, journal_path_, "open");
    }
    if (!existed) directory_dirty_ = true;
  }
  ++stats_.writes;
  if (int err = fs_.pwrite(journal_fd_, bytes.data(), bytes.size(), 0); err != 0) {
    fail(err, journal_path_, "write");
  }
  ++stats_.syncs;
  if (int err = fs_.sync(journal_fd_); err != 0) fail(err, journal_path_, "sync");
  // The journal's name and any data file created since the last time must be durable
  // before the first data byte changes.
  sync_directory_if_needed();
}

bool Pager::joins(const File& f, off_t start, int last, int next) {
  if (f.offset(next + 1) - start > kWriteBytes) return false;
  if (next == last + 1) return true;
  // The records between hold what the disk holds: writing them again changes nothing,
  // so the journal needs no image of them. Past the durable length the disk holds
  // nothing, and nothing but changed records is written there.
  const off_t gap_end = f.offset(next);
  if (gap_end - f.offset(last + 1) > kGapBytes || gap_end > f.durable_length) return false;
  for (int r = last + 1; r < next; ++r) {
    if (!f.loaded[r - 1]) return false;
  }
  return true;
}

void Pager::write_records(File& f) {
  // The records in order; dirty itself keeps its order, which pairs it with before.
  const std::vector<int>& order = f.order;
  auto record = [&](size_t k) { return f.dirty[order[k]]; };
  size_t i = 0;
  while (i < order.size()) {
    const off_t start = f.offset(record(i));
    size_t j = i + 1;
    while (j < order.size() && joins(f, start, record(j - 1), record(j))) ++j;
    const off_t end = std::min<off_t>(f.offset(record(j - 1) + 1), f.length);
    if (end > start) {
      ++stats_.writes;
      if (int err =
              fs_.pwrite(f.fd, f.bytes.data() + start, static_cast<size_t>(end - start), start);
          err != 0) {
        fail(err, f.path, "write");
      }
    }
    i = j;
  }
}

void Pager::invalidate_journal() {
  const uint8_t zeros[journal::kHeaderSize] = {};
  ++stats_.writes;
  int err = fs_.pwrite(journal_fd_, zeros, sizeof zeros, 0);
  if (err == 0) {
    ++stats_.syncs;
    err = fs_.sync(journal_fd_);
  }
  if (err != 0) {
    // The operation failed as far as the operator sees: put the header back, so that
    // the next start undoes it rather than keeping it, if the disk still lets us.
    fs_.pwrite(journal_fd_, journal_header_.data(), journal_header_.size(), 0);
    fs_.sync(journal_fd_);
    fail(err, journal_path_, "invalidate");
  }
}

void Pager::finish(File& f) {
  f.durable_length = f.length;
  for (int r : f.dirty) f.dirty_slot[r - 1] = 0;
  f.dirty.clear();
  f.before_used = 0;
  f.order.clear();
  if (!f.open) close_descriptor(f);
}

void Pager::commit() {
  std::vector<File*> changed;
  for (auto& f : files_) {
    if (!f->dirty.empty()) changed.push_back(f.get());
  }
  if (changed.empty()) return;
  for (File* f : changed) f->sort_dirty();
  const bool durable = durability_ == Durability::kDurable;
  if (durable) {
    if (journal_path_.empty()) fail(EINVAL, changed.front()->path, "commit without a journal");
    write_journal(changed);
  }
  for (File* f : changed) {
    write_records(*f);
    if (f->length < f->durable_length) {
      ++stats_.writes;
      if (int err = fs_.truncate(f->fd, f->length); err != 0) fail(err, f->path, "cut");
    }
  }
  if (durable) {
    for (File* f : changed) {
      ++stats_.syncs;
      if (int err = fs_.sync(f->fd); err != 0) fail(err, f->path, "sync");
    }
    invalidate_journal();
  }
  for (File* f : changed) finish(*f);
  pending_bytes_ = 0;
  ++stats_.commits;
}

void Pager::rollback() {
  for (auto& fp : files_) {
    File& f = *fp;
    for (size_t i = 0; i < f.dirty.size(); ++i) {
      std::memcpy(f.bytes.data() + f.offset(f.dirty[i]), f.before.data() + i * f.record_length,
                  f.record_length);
      f.stamps[f.dirty[i] - 1] = ++changes_;
    }
    f.length = f.durable_length;
    finish(f);
  }
  pending_bytes_ = 0;
}

int Pager::remove(const std::string& path) {
  if (read_only_) return EROFS;
  for (auto& f : files_) {
    if (f->path != path) continue;
    if (!f->dirty.empty()) return EBUSY;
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
  return journal_directory_ == "." ? name : journal_directory_ + "/" + name;
}

std::optional<journal::Contents> Pager::read_journal(int fd, bool* invalidated) {
  *invalidated = false;
  off_t size = 0;
  if (int err = fs_.file_size(fd, &size); err != 0) fail(err, journal_path_, "size");
  std::string header(journal::kHeaderSize, '\0');
  size_t got = 0;
  if (int err = fs_.pread(fd, header.data(), header.size(), 0, &got); err != 0) {
    fail(err, journal_path_, "read");
  }
  if (got != static_cast<size_t>(journal::kHeaderSize)) return std::nullopt;
  if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; })) {
    *invalidated = true;
    return std::nullopt;
  }
  const auto* h = reinterpret_cast<const uint8_t*>(header.data());
  const uint64_t body = get_u32(h + journal::kBodyLengthAt);
  if (body > static_cast<uint64_t>(size) - journal::kHeaderSize) return std::nullopt;
  std::string bytes(journal::kHeaderSize + body, '\0');
  if (int err = fs_.pread(fd, bytes.data(), bytes.size(), 0, &got); err != 0) {
    fail(err, journal_path_, "read");
  }
  bytes.resize(got);
  return journal::decode(bytes);
}

bool Pager::journal_fits_files(const journal::Contents& contents,
                               const std::vector<std::string>& names) {
  // Only the program's own files, and only as a commit leaves them: a commit only ever
  // lengthens a file, and the old length was durable before it began, so a file shorter
  // than its old length means the journal was not written over these files (and
  // applying it would grow them to any size) unless the operation cut the file, and
  // then the journal holds every byte between its length and the old length.
  for (size_t n = 0; n < contents.files.size(); ++n) {
    const journal::FileEntry& entry = contents.files[n];
    if (std::find(names.begin(), names.end(), entry.name) == names.end()) return false;
    off_t length = 0;
    int data_fd = -1;
    if (fs_.file_exists(sibling(entry.name)) && fs_.open_read(sibling(entry.name), &data_fd) == 0) {
      fs_.file_size(data_fd, &length);
      fs_.close(data_fd);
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
    for (auto& f : files_) {
      if (f->path == path && f->dirty.empty()) f->forget();
    }
  }
  if (created) {
    if (int err = fs_.sync_directory(journal_directory_); err != 0) {
      fail(err, journal_directory_, "sync");
    }
  }
}

bool Pager::journal_is_hot(const std::vector<std::string>& names) {
  if (journal_path_.empty() || !fs_.file_exists(journal_path_)) return false;
  int fd = -1;
  if (int err = fs_.open_read(journal_path_, &fd); err != 0) fail(err, journal_path_, "open");
  bool invalidated = false;
  std::optional<journal::Contents> contents;
  try {
    contents = read_journal(fd, &invalidated);
  } catch (...) {
    fs_.close(fd);
    throw;
  }
  fs_.close(fd);
  return contents && journal_fits_files(*contents, names);
}

bool Pager::recover(const std::vector<std::string>& names) {
  if (read_only_) fail(EROFS, journal_path_, "recover");
  if (journal_path_.empty() || !fs_.file_exists(journal_path_)) return false;
  int fd = -1;
  if (int err = fs_.open_rw(journal_path_, &fd); err != 0) fail(err, journal_path_, "open");
  struct Closer {
    FileSystem& fs;
    int& fd;
    ~Closer() {
      if (fd >= 0) fs.close(fd);
    }
  } closer{fs_, fd};

  bool invalidated = false;
  std::optional<journal::Contents> contents = read_journal(fd, &invalidated);
  if (invalidated) return false;
  if (contents && !journal_fits_files(*contents, names)) contents.reset();
  if (!contents) {
    // Never finished being written, so nothing was changed after it: it goes.
    fs_.close(fd);
    fd = -1;
    if (int err = fs_.remove_file(journal_path_); err != 0 && err != ENOENT) {
      fail(err, journal_path_, "remove");
    }
    return false;
  }
  roll_back_files(*contents);
  const uint8_t zeros[journal::kHeaderSize] = {};
  if (int err = fs_.pwrite(fd, zeros, sizeof zeros, 0); err != 0) fail(err, journal_path_, "write");
  if (int err = fs_.sync(fd); err != 0) fail(err, journal_path_, "sync");
  return true;
}

}  // namespace quillary
