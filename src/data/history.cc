/*
 * Keeps an append-only log in which an entry holds the hash of the one before it, so a changed,
 * lost or reordered entry shows when the file is read. An entry is built in one buffer: head,
 * text, changes, then a trailer with the hash. HistoryReader::next frames an entry by its head,
 * decode_entry checks it, and the reader checks its link; the directory check carries that link
 * from file to file. History hangs on the pager's commits: before_commit appends an entry,
 * committed adopts its sequence and hash or dropped forgets it, and checkpointed finishes a year
 * close by renaming the file.
 */
#include "data/history.h"

#include <errno.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "data/backup.h"
#include "data/coding.h"
#include "data/employer_file.h"
#include "data/index_node.h"
#include "data/master_file.h"
#include "data/payroll_files.h"
#include "data/transaction_file.h"
#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

using namespace history;

// ---------------------------------------------------------------------------------------
// The format

HistoryHash sha256(const uint8_t* data, size_t n) {
  HistoryHash hash{};
  unsigned int length = 0;
  // A digest that fails or has another length throws, so an entry is never written with a hash
  // that was not computed.
  if (EVP_Digest(data, n, hash.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != hash.size()) {
    throw DeviceError{error_code::kDeviceIo, "SHA-256 is not available"};
  }
  return hash;
}

std::string history_kind_text(int kind) {
  // Indexed by the value of the kind, so the order here must follow the HistoryKind values.
  static const char* const kTexts[kHistoryKinds] = {"change",
                                                    "employer data",
                                                    "employee added",
                                                    "employee changed",
                                                    "employee deleted",
                                                    "transaction stored",
                                                    "transaction changed",
                                                    "transaction deleted",
                                                    "posting",
                                                    "year-to-date reset",
                                                    "restore",
                                                    "index rebuild"};
  // decode_entry keeps the kind byte without checking it, so a value outside the table can arrive
  // here and is shown by its number.
  if (kind < 0 || kind >= kHistoryKinds) return "kind " + std::to_string(kind);
  return kTexts[kind];
}

// The date is read by position as month, day, year and the separators are not checked; the time is
// taken as local to the host. With a zone one hour ahead of UTC, "12-22-2026" and "10:30:05" give
// 2026-12-22T09:30:05Z.
std::string utc_text(const std::string& date, const std::string& time) {
  auto number = [](const std::string& s, size_t from, size_t n) {
    int v = 0;
    if (s.size() < from + n) return -1;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  std::tm local{};
  local.tm_mon = number(date, 0, 2) - 1;
  local.tm_mday = number(date, 3, 2);
  local.tm_year = number(date, 6, 4) - 1900;
  local.tm_hour = number(time, 0, 2);
  local.tm_min = number(time, 3, 2);
  local.tm_sec = number(time, 6, 2);
  // A negative value lets mktime work out whether daylight saving time was in force.
  local.tm_isdst = -1;
  std::tm utc{};
  // An unreadable field comes back as -1, which the shifts above turn into -2 for the month and
  // -1901 for the year; these limits catch both. Such a date gives the zero text instead of an
  // error, so a commit is not stopped by it.
  const bool readable = local.tm_mon >= 0 && local.tm_mday > 0 && local.tm_year > -1900 &&
                        local.tm_hour >= 0 && local.tm_min >= 0 && local.tm_sec >= 0;
  const std::time_t t = readable ? std::mktime(&local) : std::time_t(-1);
  if (t == std::time_t(-1) || gmtime_r(&t, &utc) == nullptr) return "0000-00-00T00:00:00Z";
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text, kUtcWidth);
}

namespace {

std::string hex_text(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// n bytes from exactly 2 n hexadecimal digits.
bool parse_hex(const std::string& digits, uint8_t* out, size_t n) {
  if (digits.size() != 2 * n) return false;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Capitals are refused, since hex_text writes lower case only.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    const int high = value(digits[2 * i]);
    const int low = value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For example "a7" gives 10 * 16 + 7 = 167.
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

void put_field(std::string& e, int at, const std::string& text, int width) {
  put_text(reinterpret_cast<uint8_t*>(e.data()) + at, text, width);
}

// The head and text of an entry at the start of e (kHeadSize bytes then the text),
// with the changes after them.
void start_entry(std::string& e, const HistoryOperation& operation) {
  // finish_entry cuts the text length by the same rule; the two must agree, or the changes would
  // be looked for at the wrong place.
  const size_t text = std::min<size_t>(operation.text.size(), kMaxText);
  // The head stays zero until finish_entry, because the length and the number of changes are known
  // only after the changes are appended.
  e.assign(kHeadSize, '\0');
  e.append(operation.text, 0, text);
}

// Fills the head of e (started by start_entry, the changes appended) and appends the
// trailer; returns the entry's hash.
HistoryHash finish_entry(std::string& e, uint64_t sequence, uint16_t flags,
                         const HistoryHash& previous, const std::string& date,
                         const std::string& time, const HistoryOperation& operation,
                         int change_count) {
  // Counts the trailer before it is appended, since the length also goes into the head.
  const size_t length = e.size() + kTrailerSize;
  auto* h = reinterpret_cast<uint8_t*>(e.data());
  std::memcpy(h, kMagic, sizeof kMagic);
  put_u16(h + kVersionAt, kVersion);
  put_u16(h + kFlagsAt, flags);
  put_u32(h + kLengthAt, static_cast<uint32_t>(length));
  put_u64(h + kSequenceAt, sequence);
  std::memcpy(h + kPreviousHashAt, previous.data(), previous.size());
  put_field(e, kDateAt, date, kDateWidth);
  put_field(e, kTimeAt, time, kTimeWidth);
  put_field(e, kUtcAt, utc_text(date, time), kUtcWidth);
  h[kKindAt] = static_cast<uint8_t>(operation.kind);
  put_field(e, kEmployeeAt, operation.employee, kEmployeeWidth);
  put_u16(h + kYearAt, static_cast<uint16_t>(operation.year));
  put_u32(h + kTransRecnoAt, static_cast<uint32_t>(operation.trans_recno));
  put_u64(h + kReferenceSequenceAt, operation.reference_sequence);
  put_u16(h + kTextLengthAt,
          static_cast<uint16_t>(std::min<size_t>(operation.text.size(), kMaxText)));
  put_u32(h + kChangeCountAt, static_cast<uint32_t>(change_count));
  const size_t trailer = e.size();
  // The append may move the buffer, so h must not be used after it and the trailer's pointer is
  // taken from e.data() again.
  e.append(kTrailerSize, '\0');
  auto* t = reinterpret_cast<uint8_t*>(e.data()) + trailer;
  std::memcpy(t, kEndMagic, sizeof kEndMagic);
  put_u32(t + kTrailerLengthAt, static_cast<uint32_t>(length));
  put_u64(t + kTrailerSequenceAt, sequence);
  // The hash covers everything before its own bytes. That includes the previous entry's hash in
  // the head, so it depends on the whole chain up to here.
  const HistoryHash hash = sha256(reinterpret_cast<const uint8_t*>(e.data()), length - kHashSize);
  std::memcpy(t + kHashAt, hash.data(), hash.size());
  return hash;
}

// The first offset from `from` on where the n bytes of a and b differ (n when none):
// eight at a time over equal stretches.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t from, size_t n) {
  while (from + 8 <= n && get_u64(a + from) == get_u64(b + from)) from += 8;
  while (from < n && a[from] == b[from]) ++from;
  return from;
}

// The runs of bytes in which after differs from before (n bytes each), as the format
// gives them, written at out; their length, or 0 when they would take no fewer bytes
// than after itself (out then holds no meaning). Runs apart by fewer than 3 equal bytes
// are joined: a run's head takes 2.
size_t write_differences(uint8_t* out, const uint8_t* before, const uint8_t* after, size_t n) {
  size_t used = 0;
  // Takes one run per pass. With ten bytes that differ at offsets 1 and 4, the scan passes the two
  // equal bytes between them, meets the third equal byte in a row at offset 7 and steps back to 5.
  // The run is offset 1, length 4, and takes 6 bytes with its head.
  for (size_t i = first_difference(before, after, 0, n); i < n;
       i = first_difference(before, after, i, n)) {
    size_t end = i + 1;
    // A run also ends at kMaxRun in the middle of a difference; the next pass then starts a new
    // run right where this one stopped.
    for (size_t same = 0; end < n && end - i < kMaxRun; ++end) {
      same = before[end] == after[end] ? same + 1 : 0;
      if (same == 3) {
        end -= 2;
        break;
      }
    }
    while (before[end - 1] == after[end - 1]) --end;
    // Giving up here also keeps the writes below within n bytes at out, the room longest_change
    // counts on.
    if (used + 2 + (end - i) >= n) return 0;
    // Offset and length are stored in one byte each, so an image longer than 256 bytes could not
    // be described this way.
    out[used] = static_cast<uint8_t>(i);
    out[used + 1] = static_cast<uint8_t>(end - i);
    std::memcpy(out + used + 2, after + i, end - i);
    used += 2 + (end - i);
    i = end;
  }
  // Equal images give 0 as well, so write_change stores such an after image in full.
  return used;
}

// The most bytes one change takes.
size_t longest_change(size_t before_length, size_t after_length) {
  return kChangeHeadSize + before_length + after_length;
}

// One change's head and bytes, written at out (longest_change bytes of room): its
// length.
size_t write_change(uint8_t* out, HistoryFile file, int recno, const uint8_t* before,
                    size_t before_length, const uint8_t* after, size_t after_length) {
  // The bytes are written first and the head last, because the length of the differences is known
  // only once they have been tried.
  uint8_t* at = out + kChangeHeadSize;
  if (before_length > 0) std::memcpy(at, before, before_length);
  at += before_length;
  size_t delta = 0;
  // Only images of the same length are compared; an added or deleted record has one empty image
  // and is stored whole.
  if (before_length == after_length && after_length > 0) {
    delta = write_differences(at, before, after, after_length);
  }
  // A failed try may have left part of its runs here; the full image overwrites them.
  if (delta == 0 && after_length > 0) std::memcpy(at, after, after_length);
  at += delta > 0 ? delta : after_length;
  std::memset(out, 0, kChangeHeadSize);
  out[kChangeFileAt] = static_cast<uint8_t>(file);
  out[kDeltaFlagAt] = delta > 0 ? 1 : 0;
  put_u16(out + kBeforeLengthAt, static_cast<uint16_t>(before_length));
  put_u16(out + kAfterLengthAt, static_cast<uint16_t>(after_length));
  put_u16(out + kDeltaLengthAt, static_cast<uint16_t>(delta));
  put_u32(out + kRecnoAt, static_cast<uint32_t>(recno));
  return static_cast<size_t>(at - out);
}

// The bytes after of a change given as differences (d bytes at p) from before; false
// when the runs break the format.
bool apply_differences(const uint8_t* p, size_t d, std::string* after) {
  size_t at = 0;
  size_t reach = 0;  // the end of the last run
  while (at < d) {
    if (d - at < 2) return false;
    const size_t offset = p[at];
    const size_t n = p[at + 1];
    at += 2;
    // A run must hold at least one byte, lie within both the given bytes and the image, and start
    // no earlier than the last one ended. Runs therefore cannot overlap or go backwards, and
    // nothing is written outside the image.
    if (n == 0 || d - at < n || offset < reach || offset + n > after->size()) return false;
    std::memcpy(after->data() + offset, p + at, n);
    at += n;
    reach = offset + n;
  }
  return true;
}

// What decoding found. The reader needs the cases apart: a trailer that does not match may be an
// append cut short, a wrong hash means the bytes were changed, and kMalformed covers the other
// breaks of the format.
enum class Decoded { kWhole, kMalformed, kNoTrailer, kWrongHash };

// The change at *at (the entry's bytes at p, its changes ending at body_end), *at moved
// past it: nullptr, or what breaks the format.
const char* decode_change(const uint8_t* p, size_t body_end, size_t* at, HistoryChange* change) {
  if (body_end - *at < static_cast<size_t>(kChangeHeadSize)) return "a change past the entry's end";
  const uint8_t* c = p + *at;
  const int file = c[kChangeFileAt];
  const bool delta = c[kDeltaFlagAt] == 1;
  const size_t before = get_u16(c + kBeforeLengthAt);
  const size_t after = get_u16(c + kAfterLengthAt);
  const size_t stored = delta ? get_u16(c + kDeltaLengthAt) : after;
  const uint32_t recno = get_u32(c + kRecnoAt);
  *at += kChangeHeadSize;
  // Everything the code below relies on is tested here, before an image byte is used. The upper
  // limit for recno is the largest 32-bit int, so the cast keeps its value; two empty images would
  // be a change of nothing; differences need images of equal length, and without them their length
  // must be zero.
  if (file < 1 || file > 3 || c[kDeltaFlagAt] > 1 || recno < 1 || recno > 0x7FFFFFFF ||
      before > kMaxRecordImage || after > kMaxRecordImage || (before == 0 && after == 0) ||
      (delta && before != after) || (!delta && get_u16(c + kDeltaLengthAt) != 0) ||
      body_end - *at < before + stored) {
    return "a change that breaks the format";
  }
  change->file = static_cast<HistoryFile>(file);
  change->recno = static_cast<int>(recno);
  // An empty image stands for a record that was not there: no before for an added one, no after
  // for a deleted one.
  change->had_before = before > 0;
  change->has_after = after > 0;
  const auto* bytes = reinterpret_cast<const char*>(p + *at);
  change->before.assign(bytes, before);
  if (delta) {
    // The runs hold only the changed stretches, so they are laid over a copy of the before image.
    change->after = change->before;
    if (!apply_differences(p + *at + before, stored, &change->after)) {
      return "differences that break the format";
    }
  } else {
    change->after.assign(bytes + before, after);
  }
  *at += before + stored;
  return nullptr;
}

// Goes from the frame (magic, version, length, trailer) to the counts, the changes and at last the
// hash. Lengths are tested before they are used to reach into the bytes. *entry is replaced only
// when the result is kWhole; on any other result it is left as it was and *why says what was
// found.
Decoded decode_entry(std::string_view bytes, HistoryEntry* entry, std::string* why) {
  auto bad = [&](Decoded d, const char* text) {
    *why = text;
    return d;
  };
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < static_cast<size_t>(kMinEntry)) return bad(Decoded::kMalformed, "shorter than an entry");
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return bad(Decoded::kMalformed, "no entry head");
  if (get_u16(p + kVersionAt) != kVersion) return bad(Decoded::kMalformed, "unknown version");
  if (get_u32(p + kLengthAt) != n) return bad(Decoded::kMalformed, "wrong entry length");
  const uint8_t* t = p + n - kTrailerSize;
  if (std::memcmp(t, kEndMagic, sizeof kEndMagic) != 0 || get_u32(t + kTrailerLengthAt) != n ||
      get_u64(t + kTrailerSequenceAt) != get_u64(p + kSequenceAt)) {
    return bad(Decoded::kNoTrailer, "no trailer that matches the head");
  }
  const size_t text = get_u16(p + kTextLengthAt);
  const uint32_t count = get_u32(p + kChangeCountAt);
  const size_t body_end = n - kTrailerSize;
  if (text > static_cast<size_t>(kMaxText) || kHeadSize + text > body_end) {
    return bad(Decoded::kMalformed, "text longer than the entry");
  }
  // Limits the count by the smallest size a change can have, before reserve asks for memory by it.
  // The text test above keeps this subtraction from wrapping below zero.
  if (count > (body_end - kHeadSize - text) / kChangeHeadSize) {
    return bad(Decoded::kMalformed, "more changes than the entry holds");
  }
  HistoryEntry e;
  e.length = static_cast<uint32_t>(n);
  e.sequence = get_u64(p + kSequenceAt);
  e.flags = get_u16(p + kFlagsAt);
  std::memcpy(e.previous_hash.data(), p + kPreviousHashAt, kHashSize);
  std::memcpy(e.hash.data(), t + kHashAt, kHashSize);
  e.local_date = get_text(p + kDateAt, kDateWidth);
  e.local_time = get_text(p + kTimeAt, kTimeWidth);
  e.utc = get_text(p + kUtcAt, kUtcWidth);
  e.kind = p[kKindAt];
  e.employee = get_text(p + kEmployeeAt, kEmployeeWidth);
  while (!e.employee.empty() && e.employee.back() == ' ') e.employee.pop_back();
  e.year = get_u16(p + kYearAt);
  // The mask drops the top bit, so the record number is never negative as an int.
  e.trans_recno = static_cast<int>(get_u32(p + kTransRecnoAt) & 0x7FFFFFFF);
  e.reference_sequence = get_u64(p + kReferenceSequenceAt);
  e.text.assign(bytes.substr(kHeadSize, text));
  size_t at = kHeadSize + text;
  e.changes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    HistoryChange change;
    if (const char* wrong = decode_change(p, body_end, &at, &change)) {
      return bad(Decoded::kMalformed, wrong);
    }
    e.changes.push_back(std::move(change));
  }
  if (at != body_end) return bad(Decoded::kMalformed, "bytes after the last change");
  if (sha256(p, n - kHashSize) != e.hash) {
    return bad(Decoded::kWrongHash, "its bytes do not give its hash");
  }
  // The bytes do not tell where they stood in the file, so the offset the caller set beforehand is
  // carried over.
  e.offset = entry->offset;
  *entry = std::move(e);
  return Decoded::kWhole;
}

}  // namespace

// changes must hold entries as write_change lays them out, and change_count their number. Neither
// is checked here: the hash seals whatever is given, and a count that does not fit is found only
// by decoding.
std::string encode_history_entry(uint64_t sequence, uint16_t flags, const HistoryHash& previous,
                                 const std::string& date, const std::string& time,
                                 const HistoryOperation& operation, const std::string& changes,
                                 int change_count) {
  std::string e;
  start_entry(e, operation);
  e += changes;
  finish_entry(e, sequence, flags, previous, date, time, operation, change_count);
  return e;
}

bool decode_history_entry(std::string_view bytes, HistoryEntry* entry, std::string* why) {
  return decode_entry(bytes, entry, why) == Decoded::kWhole;
}

// ---------------------------------------------------------------------------------------
// Reading

HistoryReader::HistoryReader(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

HistoryReader::~HistoryReader() {
  if (fd_ >= 0) fs_.close(fd_);
}

int HistoryReader::open() {
  if (fd_ >= 0) return 0;
  if (int err = fs_.open_read(path_, &fd_); err != 0) {
    fd_ = -1;
    return err;
  }
  off_t size = 0;
  if (int err = fs_.file_size(fd_, &size); err != 0) return err;
  // The size is taken once, so entries appended after this are not seen by this reader.
  size_ = static_cast<uint64_t>(size);
  return 0;
}

// Must come before the first next() to link one file to another. Without it the first entry is
// accepted with whatever sequence and previous hash it has.
void HistoryReader::expect(uint64_t sequence, const HistoryHash& hash) {
  have_last_ = true;
  last_sequence_ = sequence;
  last_hash_ = hash;
}

// Returns false so that next() can return the call itself. The damage stays set, and next() gives
// nothing more after it.
bool HistoryReader::stop(HistoryDamage damage, uint64_t at, std::string what) {
  damage_ = damage;
  damage_at_ = at;
  damage_text_ = std::move(what);
  return false;
}

// Reads the head first, because it holds the length, then the whole entry. False means either the
// end or damage, and damage() tells which; after damage the position stays at the start of the bad
// entry.
bool HistoryReader::next(HistoryEntry* entry) {
  if (fd_ < 0 || damage_ != HistoryDamage::kNone || at_ >= size_) return false;
  const uint64_t left = size_ - at_;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(left, kHeadSize));
  buffer_.resize(head);
  size_t got = 0;
  if (int err = fs_.pread(fd_, buffer_.data(), head, static_cast<off_t>(at_), &got);
      err != 0 || got != head) {
    // Fewer bytes than the file's known size promises is a failure of the device, not an entry cut
    // short.
    throw DeviceError{error_code_for_errno(err != 0 ? err : EIO), path_ + ": read"};
  }
  // Compares as many bytes as are left, so even a one-byte tail is sorted: the start of an entry
  // goes on to be called torn, anything else is not an entry.
  const size_t magic = std::min(head, sizeof kMagic);
  if (std::memcmp(buffer_.data(), kMagic, magic) != 0) {
    return stop(HistoryDamage::kNotAnEntry, at_, "bytes that are not an entry");
  }
  if (head < static_cast<size_t>(kHeadSize)) {
    return stop(HistoryDamage::kTorn, at_, "the last entry is cut short");
  }
  const auto* h = reinterpret_cast<const uint8_t*>(buffer_.data());
  const uint32_t length = get_u32(h + kLengthAt);
  // The limits keep a wrong length from sizing the buffer.
  if (get_u16(h + kVersionAt) != kVersion || length < kMinEntry || length > kMaxEntry) {
    return stop(HistoryDamage::kNotAnEntry, at_, "an entry head that breaks the format");
  }
  if (length > left) {
    return stop(HistoryDamage::kTorn, at_,
                "the last entry is cut short: " + std::to_string(left) + " of its " +
                    std::to_string(length) + " bytes");
  }
  buffer_.resize(length);
  if (int err = fs_.pread(fd_, buffer_.data(), length, static_cast<off_t>(at_), &got);
      err != 0 || got != length) {
    throw DeviceError{error_code_for_errno(err != 0 ? err : EIO), path_ + ": read"};
  }
  std::string why;
  entry->offset = at_;
  switch (decode_entry(buffer_, entry, &why)) {
    case Decoded::kWhole:
      break;
    case Decoded::kNoTrailer:
      // The last entry's bytes not all written (a write that stopped, zeros where the
      // rest belongs) is an append cut short; inside the file, damage.
      if (at_ + length == size_)
        return stop(HistoryDamage::kTorn, at_, "the last entry is cut short");
      return stop(HistoryDamage::kNotAnEntry, at_, why);
    case Decoded::kWrongHash: {
      // Taken from the raw bytes, since decode_entry leaves *entry unfilled when the hash is
      // wrong.
      const uint64_t sequence =
          get_u64(reinterpret_cast<const uint8_t*>(buffer_.data()) + kSequenceAt);
      return stop(HistoryDamage::kAltered, at_,
                  "entry " + std::to_string(sequence) + " was changed: " + why);
    }
    case Decoded::kMalformed:
      return stop(HistoryDamage::kNotAnEntry, at_, why);
  }
  // An entry can be sound in itself and still be out of place; only this comparison with the one
  // before shows a removed, repeated or exchanged entry.
  if (have_last_ && (entry->sequence != last_sequence_ + 1 || entry->previous_hash != last_hash_)) {
    return stop(HistoryDamage::kBrokenChain, at_,
                "entry " + std::to_string(entry->sequence) + " does not follow entry " +
                    std::to_string(last_sequence_) +
                    (entry->sequence != last_sequence_ + 1 ? " (sequence)" : " (hash)"));
  }
  // These flags tell how a file begins, so they are allowed at offset 0 only.
  if (at_ > 0 && (entry->flags & (kStartsHistory | kAfterGap | kContinuesYear)) != 0) {
    return stop(HistoryDamage::kBrokenChain, at_,
                "entry " + std::to_string(entry->sequence) + " starts a history inside the file");
  }
  have_last_ = true;
  last_sequence_ = entry->sequence;
  last_hash_ = entry->hash;
  at_ += length;
  return true;
}

namespace {

// Reads the rest of the file into *c.
void read_through(HistoryReader& reader, HistoryCheck* c) {
  HistoryEntry e;
  while (reader.next(&e)) {
    if (c->entries == 0) {
      c->first_sequence = e.sequence;
      c->first_flags = e.flags;
    }
    ++c->entries;
    c->last_sequence = e.sequence;
    c->last_hash = e.hash;
    c->last_flags = e.flags;
    if ((e.flags & kAfterGap) != 0) c->gaps.push_back(e.sequence);
  }
  c->damage = reader.damage();
  c->damage_at = reader.where();
  // The number is inferred as the one after the last whole entry, and is 0 when none was read. It
  // is set without damage too, so look at damage first.
  c->damaged_sequence = c->entries == 0 ? 0 : c->last_sequence + 1;
  c->what = reader.what();
}

}  // namespace

HistoryCheck check_history_file(FileSystem& fs, const std::string& path) {
  HistoryCheck check;
  HistoryReader reader(fs, path);
  // A file that cannot be opened is told in err; a failure while reading is thrown as a
  // DeviceError to the caller.
  if ((check.err = reader.open()) != 0) return check;
  read_through(reader, &check);
  return check;
}

namespace {

constexpr char kClosedSuffix[] = ".";

// Whether name is QUILLR.LOG.YYYY or QUILLR.LOG.YYYY-N.
bool is_closed_history_name(const std::string& name) {
  const std::string prefix = std::string(kHistoryFileName) + kClosedSuffix;
  if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const bool digit = rest[i] >= '0' && rest[i] <= '9';
    // A dash is allowed only as the fifth character and with something behind it: "2026" and
    // "2026-2" pass, "2026-" does not.
    if (!digit && !(i == 4 && rest[i] == '-' && rest.size() > 5)) return false;
  }
  return true;
}

// The last entry of a history file: its sequence, hash and flags, by its trailer. False
// when the file has no entry or its tail is not a whole entry (*damaged then).
bool last_entry(FileSystem& fs, const std::string& path, HistoryEntry* entry, bool* damaged) {
  *damaged = false;
  // Works from the end: the trailer gives the length, the length leads back to the head, and
  // decode_entry checks the entry found. Earlier entries are not looked at. An empty file, or one
  // that cannot be opened, gives false without *damaged.
  int fd = -1;
  if (fs.open_read(path, &fd) != 0) return false;
  off_t size = 0;
  std::string bytes;
  bool whole = false;
  if (fs.file_size(fd, &size) == 0 && size > 0) {
    *damaged = true;
    uint8_t t[kTrailerSize];
    size_t got = 0;
    if (size >= kMinEntry && fs.pread(fd, t, sizeof t, size - kTrailerSize, &got) == 0 &&
        got == sizeof t && std::memcmp(t, kEndMagic, sizeof kEndMagic) == 0) {
      const uint32_t length = get_u32(t + kTrailerLengthAt);
      if (length >= kMinEntry && length <= kMaxEntry && static_cast<off_t>(length) <= size) {
        bytes.resize(length);
        std::string why;
        entry->offset = static_cast<uint64_t>(size - length);
        whole = fs.pread(fd, bytes.data(), length, size - length, &got) == 0 && got == length &&
                decode_entry(bytes, entry, &why) == Decoded::kWhole;
      }
    }
    *damaged = !whole;
  }
  fs.close(fd);
  return whole;
}

}  // namespace

// Ranked by the last sequence, not by name, as "2026-10" would sort before "2026-2". A file whose
// last entry cannot be read ranks as 0 and so comes first; equal ranks go by path.
std::vector<std::string> closed_history_files(FileSystem& fs, const std::string& directory) {
  std::vector<std::string> names;
  std::vector<std::pair<uint64_t, std::string>> ranked;
  if (fs.list_directory(directory, &names) != 0) return {};
  for (const std::string& name : names) {
    if (!is_closed_history_name(name)) continue;
    HistoryEntry last;
    bool damaged = false;
    const std::string path = path_in(directory, name);
    const uint64_t sequence = last_entry(fs, path, &last, &damaged) ? last.sequence : 0;
    ranked.emplace_back(sequence, path);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> paths;
  paths.reserve(ranked.size());
  for (auto& [sequence, path] : ranked) paths.push_back(std::move(path));
  return paths;
}

namespace {

std::string damage_text(const HistoryCheck& c, const std::string& path) {
  const std::string where = path + ": at byte " + std::to_string(c.damage_at) + ": ";
  switch (c.damage) {
    case HistoryDamage::kTorn:
      return where + "the last entry was cut short (an append that did not finish): " + c.what;
    case HistoryDamage::kNotAnEntry:
      return where + "not an entry (" + c.what + ")";
    case HistoryDamage::kAltered:
      return where + c.what + "; the chain breaks here";
    case HistoryDamage::kBrokenChain:
      return where + "the chain breaks: " + c.what;
    case HistoryDamage::kNone:
      break;
  }
  return "";
}

// One file's check into *report; expect_after when it must follow that entry.
HistoryCheck check_into(FileSystem& fs, const std::string& path, const HistoryCheck* after,
                        HistoryDirectoryCheck* report) {
  HistoryCheck c;
  try {
    HistoryReader reader(fs, path);
    if ((c.err = reader.open()) != 0) {
      report->problems.push_back(path + ": " + std::strerror(c.err));
      return c;
    }
    if (after != nullptr && after->entries > 0)
      reader.expect(after->last_sequence, after->last_hash);
    read_through(reader, &c);
  } catch (const DeviceError& e) {
    // A read failure becomes a problem in the report, and a directory check goes on with the next
    // file. Entries counted before the failure stay in c.
    report->problems.push_back(e.where);
    return c;
  }
  std::string line =
      path + ": " + std::to_string(c.entries) + (c.entries == 1 ? " entry" : " entries");
  if (c.entries > 0) {
    line += ", " + std::to_string(c.first_sequence) + " to " + std::to_string(c.last_sequence);
  }
  if ((c.last_flags & kClosesYear) != 0) line += ", closed by a year-to-date reset";
  report->lines.push_back(line);
  if (c.damage != HistoryDamage::kNone) report->problems.push_back(damage_text(c, path));
  // A gap is a warning and not a problem: the entries present are still linked, but what came
  // before them is unknown.
  for (uint64_t gap : c.gaps) {
    report->warnings.push_back(path + ": entry " + std::to_string(gap) +
                               " begins after a gap: no history was found before it, though "
                               "the files showed earlier activity");
  }
  return c;
}

}  // namespace

HistoryDirectoryCheck check_one_history_file(FileSystem& fs, const std::string& path) {
  HistoryDirectoryCheck report;
  check_into(fs, path, nullptr, &report);
  return report;
}

HistoryDirectoryCheck check_history_directory(FileSystem& fs, const std::string& directory) {
  HistoryDirectoryCheck report;
  // Closed files come oldest first and the live one last, so that each can be checked against the
  // end of the one before.
  std::vector<std::string> files = closed_history_files(fs, directory);
  const std::string live = path_in(directory, kHistoryFileName);
  if (fs.file_exists(live)) files.push_back(live);
  HistoryCheck previous;
  bool have_previous = false;
  for (const std::string& path : files) {
    // A file after a closed year continues it; the first file stands on its own.
    const HistoryCheck c = check_into(fs, path, have_previous ? &previous : nullptr, &report);
    // Needed beside the chain test, because a first entry can follow in both sequence and hash and
    // still lack the flag that marks it as continuing a closed year.
    if (have_previous && c.entries > 0 && (c.first_flags & kContinuesYear) == 0 && c.gaps.empty() &&
        (previous.last_flags & kClosesYear) != 0) {
      report.problems.push_back(path + ": its first entry does not continue the closed year");
    }
    // A file from which no entry was read does not replace the link, so the next one is still
    // checked against the last file that had entries.
    if (c.entries > 0) {
      previous = c;
      have_previous = true;
    }
  }
  return report;
}

// Sequence 0 in the result means there is no mark. The newest closed file is asked only when there
// is no live one, as just after a year close; a live file that is empty or has a damaged end gives
// no mark.
HistoryMark history_mark(FileSystem& fs, const std::string& directory) {
  HistoryMark mark;
  HistoryEntry last;
  bool damaged = false;
  std::string path = path_in(directory, kHistoryFileName);
  if (!fs.file_exists(path)) {
    const std::vector<std::string> closed = closed_history_files(fs, directory);
    if (closed.empty()) return mark;
    path = closed.back();
  }
  if (last_entry(fs, path, &last, &damaged)) {
    mark.sequence = last.sequence;
    mark.hash = last.hash;
  }
  return mark;
}

std::string history_manifest_line(const HistoryMark& mark) {
  if (mark.sequence == 0) return "";
  return "history " + std::to_string(mark.sequence) + " " +
         hex_text(mark.hash.data(), mark.hash.size()) + "\n";
}

HistoryMark backup_history_mark(FileSystem& fs, const std::string& backup_folder) {
  HistoryMark mark;
  std::string text;
  if (fs.read_file(path_in(backup_folder, kManifestName), &text) != 0 || text.size() > 4096) {
    return mark;
  }
  // The first "history" line counts, as the manifest's reader takes every key.
  for (size_t at = 0; at < text.size();) {
    // When the last line has no newline, find gives npos and the minimum brings it back to the end
    // of the text.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("history ", 0) != 0) continue;
    // 8 is the length of "history ". In "history 41 " and its digits the next blank is at 10, so
    // the number is the two characters from 8 and the hash starts at 11.
    const size_t space = line.find(' ', 8);
    const std::string number = line.substr(8, space == std::string::npos ? 0 : space - 8);
    const std::string digits = space == std::string::npos ? "" : line.substr(space + 1);
    HistoryHash hash{};
    // Eighteen digits always fit in 64 bits, so stoull below can neither overflow nor meet a
    // character it cannot read.
    if (number.empty() || number.size() > 18 ||
        number.find_first_not_of("0123456789") != std::string::npos ||
        !parse_hex(digits, hash.data(), hash.size())) {
      // A first history line that cannot be read ends the search with no mark; a later line is not
      // tried.
      return mark;
    }
    mark.sequence = std::stoull(number);
    mark.hash = hash;
    return mark;
  }
  return mark;
}

// ---------------------------------------------------------------------------------------
// Writing

History::History(Pager& pager, FileSystem& fs, const Clock& clock)
    : pager_(pager), fs_(fs), clock_(clock) {
  // The pager keeps a pointer to this object until the destructor takes it back, so the pager must
  // outlive it.
  pager_.set_commit_hook(this);
}

History::~History() {
  pager_.set_commit_hook(nullptr);
}

void History::open(const std::string& directory, const HistoryNames& names) {
  // Only the first call counts: later ones change neither the directory nor the names. With a
  // read-only pager the history stays closed, and before_commit then adds nothing.
  if (open_ || pager_.read_only()) return;
  // Recovery comes before the end of the file is read, so that the chain goes on from the last
  // committed entry and not from what an interrupted commit left.
  if (pager_.state() == Pager::State::kAttached) pager_.recover({});
  directory_ = directory.empty() ? "." : directory;
  names_ = names;
  path_ = path_in(directory_, kHistoryFileName);
  find_start(directory_);
  open_ = true;
}

// Sets the sequence, hash and start flags that the next entry is built from. A live file with a
// whole last entry is simply continued; otherwise the newest closed file, or signs of earlier use,
// decide how the new file begins.
void History::find_start(const std::string& directory) {
  HistoryEntry last;
  bool damaged = false;
  if (last_entry(fs_, path_, &last, &damaged)) {
    last_sequence_ = last.sequence;
    last_hash_ = last.hash;
    start_flags_ = 0;
    if ((last.flags & kClosesYear) == 0) return;
    // A year close stopped before its rename: finished now.
    close_year_ = last.year;
    finish_year_close();
    return;
  }
  if (damaged) {
    // Stops here because an entry appended behind a damaged end would have nothing sound to link
    // to.
    throw DeviceError{error_code::kDeviceIo,
                      path_ +
                          ": its end is not a whole entry (cut short or damaged); "
                          "quillary-check tells where"};
  }
  // No entry: the history continues a closed year, starts after a gap, or starts.
  const std::vector<std::string> closed = closed_history_files(fs_, directory);
  if (!closed.empty() && last_entry(fs_, closed.back(), &last, &damaged)) {
    last_sequence_ = last.sequence;
    if ((last.flags & kClosesYear) != 0) {
      last_hash_ = last.hash;
      start_flags_ = kContinuesYear;
      return;
    }
  }
  // Without a closing entry to link to, the new chain starts from a zero hash. If a closed file
  // had a readable last entry, its sequence was already taken over above, so the numbers still go
  // on from there.
  last_hash_ = HistoryHash{};
  start_flags_ = earlier_activity() ? kAfterGap : kStartsHistory;
}

// Looks for signs that the files were used before, so that a lost history is marked as a gap and
// not taken for a first start. The master and transaction files count once they are longer than
// one record, the employer file once it has any byte; then come the index and the backups.
bool History::earlier_activity() const {
  auto longer_than = [&](const std::string& name, off_t bytes) {
    int fd = -1;
    if (fs_.open_read(path_in(directory_, name), &fd) != 0) return false;
    off_t size = 0;
    const bool longer = fs_.file_size(fd, &size) == 0 && size > bytes;
    fs_.close(fd);
    return longer;
  };
  if (longer_than(names_.master, kMasterRecordLength) ||
      longer_than(names_.trans, kTransRecordLength) || longer_than(names_.employer, 0)) {
    return true;
  }
  // The index header's root: keys were inserted once.
  int fd = -1;
  if (fs_.open_read(path_in(directory_, names_.index), &fd) == 0) {
    uint8_t header[index_header::kSize] = {};
    size_t got = 0;
    const bool rooted = fs_.pread(fd, header, sizeof header, 0, &got) == 0 &&
                        got >= static_cast<size_t>(index_header::kRoots + 2) &&
                        get_i16(header + index_header::kRoots) != 0;
    fs_.close(fd);
    if (rooted) return true;
  }
  std::vector<std::string> backups;
  if (fs_.list_directory(path_in(directory_, kBackupFolder), &backups) != 0) return false;
  return std::any_of(backups.begin(), backups.end(), is_backup_name);
}

void History::finish_year_close() {
  // The pager's handle belongs to the file under its old name, so it is given up before the
  // rename; before_commit opens a new one for the next entry.
  if (handle_ >= 0) pager_.release_appended(handle_);
  handle_ = -1;
  const std::string base = path_ + "." + std::to_string(close_year_);
  std::string target = base;
  // Never replaces a closed file: the first free name is taken, for 2026 QUILLR.LOG.2026, then
  // QUILLR.LOG.2026-2, then -3.
  for (int counter = 2; fs_.file_exists(target); ++counter) {
    target = base + "-" + std::to_string(counter);
  }
  int err = fs_.rename(path_, target);
  // Makes the new name durable. If the run stops before the rename holds, the live file still ends
  // in the closing entry and find_start does the rename again.
  if (err == 0) err = fs_.sync_directory(directory_);
  if (err != 0) {
    throw DeviceError{error_code_for_errno(err),
                      path_ + ": closing the year: " + std::strerror(err)};
  }
  // The last sequence and hash are kept, so the first entry of the new file links to the closing
  // entry of the renamed one.
  start_flags_ = kContinuesYear;
}

void History::add_changes(const std::string& name, HistoryFile file, std::string* changes,
                          int* count, std::string* employee) {
  pager_.pending_records(name, &records_);
  size_t room = 0;
  // Room for the longest form of every change is made in one step, so the buffer does not move
  // while changes are written; the unused rest is cut off at the end.
  for (const PendingRecord& r : records_) room += longest_change(r.before_length, r.after_length);
  size_t used = changes->size();
  changes->resize(used + room);
  for (const PendingRecord& r : records_) {
    used += write_change(reinterpret_cast<uint8_t*>(changes->data()) + used, file, r.recno,
                         r.before, r.before_length, r.after, r.after_length);
    ++*count;
    // An undescribed change names the employee of its records' keys.
    if (employee->empty() && file != HistoryFile::kEmployerData) {
      // A deleted record has no after image, so its key is taken from the before image. The first
      // record with a usable key names the employee, and later ones do not change it.
      const uint8_t* key = r.after != nullptr ? r.after : r.before;
      const size_t length = r.after != nullptr ? r.after_length : r.before_length;
      if (length >= kMasterKeyWidth && key[0] != 0) {
        employee->assign(reinterpret_cast<const char*>(key), kEmployeeWidth);
      }
    }
  }
  changes->resize(used);
}

void History::before_commit() {
  appended_ = false;
  if (!enabled_) return;
  // Reached when nobody has opened the history yet; the names argument is then left at its
  // default.
  if (!open_) open(pager_.directory());
  if (!open_) return;  // a reader's pager: it never commits
  HistoryOperation operation = has_noted_ ? noted_ : HistoryOperation{};
  start_entry(entry_, operation);
  int count = 0;
  std::string employee;
  // Index changes are not recorded. The master file comes before the transactions, so for a change
  // without a note its records are the first to name the employee.
  add_changes(names_.employer, HistoryFile::kEmployerData, &entry_, &count, &employee);
  add_changes(names_.master, HistoryFile::kMaster, &entry_, &count, &employee);
  add_changes(names_.trans, HistoryFile::kTransactions, &entry_, &count, &employee);
  // A commit that touches none of these files leaves no entry, unless an operation was noted: that
  // is recorded even without changes.
  if (count == 0 && !has_noted_) return;
  if (!has_noted_) operation.employee = employee;
  uint16_t flags = start_flags_;
  pending_closes_ = operation.kind == HistoryKind::kYearEndReset;
  if (pending_closes_) {
    // The clock's date has the year at position 6: "12-22-2026" gives 2026.
    if (operation.year == 0) operation.year = std::atoi(clock_.date().substr(6, 4).c_str());
    pending_year_ = operation.year;
    flags |= kClosesYear;
  }
  // Held as pending until committed() runs, so a commit that fails does not move the chain.
  pending_sequence_ = last_sequence_ + 1;
  pending_hash_ = finish_entry(entry_, pending_sequence_, flags, last_hash_, clock_.date(),
                               clock_.time(), operation, count);
  if (handle_ < 0) handle_ = pager_.open_appended(path_);
  // Appended through the pager and not written directly, so that the entry and the changes it
  // describes are committed together or not at all.
  pager_.append(handle_, reinterpret_cast<const uint8_t*>(entry_.data()), entry_.size());
  appended_ = true;
}

void History::committed() {
  // The note goes even when no entry was appended, so it cannot describe a later commit.
  has_noted_ = false;
  if (!appended_) return;
  appended_ = false;
  last_sequence_ = pending_sequence_;
  last_hash_ = pending_hash_;
  // The start flags belong to the first entry of a file only; next() treats them as damage
  // anywhere else.
  start_flags_ = 0;
  if (pending_closes_) {
    // The rename waits for the checkpoint, since until then the pager's log may still hold bytes
    // for the history under its live name.
    close_waits_ = true;
    close_year_ = pending_year_;
  }
}

// The last sequence and hash are left alone, so the number is used again: after entry 41, a
// dropped 42 is followed by another 42.
void History::dropped() {
  has_noted_ = false;
  appended_ = false;
}

// Does nothing at an ordinary checkpoint; only the first one after a committed closing entry
// renames the file.
void History::checkpointed() {
  if (!close_waits_) return;
  close_waits_ = false;
  finish_year_close();
}

// ---------------------------------------------------------------------------------------
// The payroll files' history

void open_history(PayrollFiles& f) {
  // Base names, because the history joins them to the data directory itself and asks the pager for
  // pending records by the same names.
  HistoryNames names;
  names.master = base_name(host_path(f.master_file_name));
  names.trans = base_name(host_path(f.trans_file_name));
  names.employer = base_name(host_path(f.employer_file_name));
  names.index = base_name(host_path(f.index_file_name));
  f.history.open(f.pager.directory(), names);
}

}  // namespace quillary
