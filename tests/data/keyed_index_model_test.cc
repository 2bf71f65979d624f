// Long random runs of the index against a std::map: inserts, deletes, finds and walks in
// both directions, the file closed and reopened at random points, growing to the 32000
// keys of a full master file and back to empty. Every result is compared with the map;
// the structural checker runs after every change while the tree is small and on a
// sampled schedule (and after every bulk step) when it is large, with a cheap local
// check (the changed key and its neighbours) after every other change.
//
// Each run goes either straight to the file or through the pager. Through the pager,
// the changes are committed at random points and sometimes rolled back instead (the
// model is put back as it was at the last commit), and at the end a new pager over the
// same files must see exactly what was committed.
//
// Seeds: QUILLARY_INDEX_SEED=<n> repeats one run; the seeds used are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace quillary {
namespace {

enum class Storage { kDirect, kPager };

class ModelRun {
 public:
  // How an operation ended: committed, rolled back, or neither (more to come first).
  enum class End { kOpen, kCommitted, kRolledBack };

  ModelRun(uint64_t seed, Storage storage)
      : seed_(seed), storage_(storage), rng_(seed), file_(make_file(pager_)) {
    if (storage_ == Storage::kPager) {
      if (pager_.attach_drive("QUILLR.LCK", "QUILLR.WAL") != 0) ADD_FAILURE() << "drive lock";
    }
    file_->open("QUILLRX.IDX");
  }

  // ---- single operations, each compared with the model ----
  void insert(const std::string& key, int16_t recno) {
    index_.entry_key = key;
    index_.entry_recno = recno;
    command("I");
    const bool present = model_.count(key) != 0;
    ASSERT_EQ(index_.index_found, present ? 1 : 0) << where("insert " + key);
    if (!present) {
      note_change(key);
      model_[key] = recno;
    }
    after_change(key);
  }
  void remove(const std::string& key) {
    index_.entry_key = key;
    command("D");
    const bool present = model_.count(key) != 0;
    ASSERT_EQ(index_.index_found, present ? 1 : 0) << where("delete " + key);
    if (present) note_change(key);
    model_.erase(key);
    after_change(key);
  }
  // Finds key and checks the entry, then steps once each way from it.
  void find(const std::string& key) {
    index_.search_key = key;
    command("G");
    auto it = model_.find(key);
    ASSERT_EQ(index_.index_found, it != model_.end() ? 1 : 0) << where("find " + key);
    if (it == model_.end()) return;
    ASSERT_EQ(index_.entry_recno, it->second) << where("find " + key);
    ASSERT_EQ(index_.found_key, key) << where("find " + key);
    command("N");
    auto after = std::next(it);
    if (after == model_.end()) {
      ASSERT_EQ(index_.index_found, 0) << where("next after " + key);
    } else {
      ASSERT_EQ(index_.found_key, after->first) << where("next after " + key);
      ASSERT_EQ(index_.entry_recno, after->second) << where("next after " + key);
      command("P");
      ASSERT_EQ(index_.found_key, key) << where("previous back to " + key);
      if (it == model_.begin()) {
        command("P");
        ASSERT_EQ(index_.index_found, 0) << where("previous before " + key);
        ASSERT_EQ(index_.found_key, "") << where("previous before " + key);
      } else {
        command("P");
        ASSERT_EQ(index_.found_key, std::prev(it)->first) << where("previous before " + key);
      }
    }
  }
  // From a key found, `steps` steps forward, then finds of the keys that follow in
  // order, as the runs look up an employee's quarter entries after the walk reached the
  // name entry; then the walk goes on from the last of them.
  void walk_then_find_ahead(int steps, int ahead) {
    if (model_.empty()) return;
    auto it = model_.find(random_present_key());
    index_.search_key = it->first;
    command("G");
    for (int i = 0; i < steps && std::next(it) != model_.end(); ++i) {
      ++it;
      command("N");
      ASSERT_EQ(index_.found_key, it->first) << where("step before finding ahead");
    }
    for (int i = 0; i < ahead && std::next(it) != model_.end(); ++i) {
      ++it;
      index_.search_key = it->first;
      command("G");
      ASSERT_EQ(index_.index_found, 1) << where("find ahead " + it->first);
      ASSERT_EQ(index_.entry_recno, it->second) << where("find ahead " + it->first);
    }
    index_.search_key = it->first;
    command("G");
    command("N");
    if (std::next(it) == model_.end()) {
      ASSERT_EQ(index_.index_found, 0) << where("next after the last key found ahead");
    } else {
      ASSERT_EQ(index_.found_key, std::next(it)->first) << where("next after " + it->first);
    }
  }
  // The same walk with the entries ahead taken in one step, finds or nexts, as the runs
  // take an employee's quarter entries: the entries given must be the next keys in
  // order, none read for them, and after some of them are taken the interface and the
  // cursor must be as after those commands: the walk goes on from the last one.
  void walk_then_take_ahead(int steps, int ahead, char taken_with) {
    if (model_.empty()) return;
    auto it = model_.find(random_present_key());
    if (pick(4) == 0) {
      // From a miss too: its cursor rests on the slot of the next key, or past the end
      // of the leaf (then nothing is ahead in it), and the entries ahead come after it.
      const std::string missing = it->first + "\x01";
      if (model_.count(missing) != 0) return;
      index_.search_key = missing;
      command("G");
      ASSERT_EQ(index_.index_found, 0) << where("miss before taking ahead");
      if (++it == model_.end()) return;
      steps = 0;
    } else {
      index_.search_key = it->first;
      command("G");
    }
    for (int i = 0; i < steps && std::next(it) != model_.end(); ++i) {
      ++it;
      command("N");
      ASSERT_EQ(index_.found_key, it->first) << where("step before taking ahead");
    }
    std::array<KeyedIndex::EntryAhead, 8> entries;
    const int n = index_.entries_after_cursor(entries.data(), ahead);
    ASSERT_LE(n, ahead);
    auto at = it;
    for (int i = 0; i < n; ++i) {
      ++at;
      ASSERT_NE(at, model_.end()) << where("an entry ahead past the last key");
      ASSERT_EQ(entries[i].key, at->first) << where("entry ahead " + std::to_string(i));
      ASSERT_EQ(entries[i].recno, at->second) << where("entry ahead " + std::to_string(i));
    }
    if (n == 0 || (taken_with == 'G' && !index_.finds_follow_cursor())) return;
    ++taken_;
    const int k = 1 + pick(n);
    const int16_t found_before = index_.index_found;
    index_.take_after_cursor(taken_with, k);
    std::advance(it, k);
    const std::string what = std::string("taking ") + std::to_string(k) + " with " + taken_with;
    ASSERT_EQ(index_.index_command, std::string(1, taken_with)) << where(what);
    ASSERT_EQ(index_.index_status, 0) << where(what);
    ASSERT_EQ(index_.found_key, it->first) << where(what);
    ASSERT_EQ(index_.entry_recno, it->second) << where(what);
    if (taken_with == 'G') {
      ASSERT_EQ(index_.search_key, it->first) << where(what);
      ASSERT_EQ(index_.index_found, 1) << where(what);
    } else {
      ASSERT_EQ(index_.index_found, found_before) << where(what);  // as a next leaves it
    }
    // Then the walk goes on: a find of the key after, or a next and a previous.
    auto after = std::next(it);
    if (after != model_.end() && pick(2) == 0) {
      index_.search_key = after->first;
      command("G");
      ASSERT_EQ(index_.index_found, 1) << where("find after " + what);
      ASSERT_EQ(index_.entry_recno, after->second) << where("find after " + what);
      return;
    }
    command("N");
    if (after == model_.end()) {
      ASSERT_EQ(index_.index_found, 0) << where("next after " + what);
      return;
    }
    ASSERT_EQ(index_.found_key, after->first) << where("next after " + what);
    ASSERT_EQ(index_.entry_recno, after->second) << where("next after " + what);
    command("P");
    ASSERT_EQ(index_.found_key, it->first) << where("previous after " + what);
  }
  // First/next over at most `steps` entries, or the whole index when steps < 0.
  void walk_forward(long steps) {
    command("F");
    if (model_.empty()) {
      ASSERT_EQ(index_.index_found, 0) << where("first on empty");
      return;
    }
    auto it = model_.begin();
    for (long i = 0;; ++i) {
      ASSERT_EQ(index_.index_found, 1) << where("walk forward");
      ASSERT_EQ(index_.found_key, it->first) << where("walk forward step " + std::to_string(i));
      ASSERT_EQ(index_.entry_recno, it->second) << where("walk forward " + it->first);
      if (steps >= 0 && i >= steps) return;
      command("N");
      if (++it == model_.end()) {
        ASSERT_EQ(index_.index_found, 0) << where("next past the last key");
        return;
      }
    }
  }
  void walk_backward(long steps) {
    command("L");
    if (model_.empty()) {
      ASSERT_EQ(index_.index_found, 0) << where("last on empty");
      return;
    }
    auto it = model_.rbegin();
    for (long i = 0;; ++i) {
      ASSERT_EQ(index_.index_found, 1) << where("walk backward");
      ASSERT_EQ(index_.found_key, it->first) << where("walk backward step " + std::to_string(i));
      ASSERT_EQ(index_.entry_recno, it->second) << where("walk backward " + it->first);
      if (steps >= 0 && i >= steps) return;
      command("P");
      if (++it == model_.rend()) {
        ASSERT_EQ(index_.index_found, 0) << where("previous past the first key");
        return;
      }
    }
  }
  void reopen() {
    command("C");
    file_->open("QUILLRX.IDX");
    ++reopens_;
    full_check();
  }

  // The end of one operation of the program. Through the pager it is committed now and
  // then (so one commit may hold several operations), and now and then rolled back
  // with whatever else is pending, the model with it.
  End end_operation() {
    if (storage_ != Storage::kPager) return End::kOpen;
    const int what = pick(100);
    if (what < 2) {
      pager_.rollback();
      index_.reset();
      roll_model_back();
      ++rollbacks_;
      full_check();
      return End::kRolledBack;
    }
    if (what < 10) {
      pager_.commit();
      undo_.clear();
      ++commits_;
      return End::kCommitted;
    }
    return End::kOpen;
  }

  // The end of the run: what is pending is committed or rolled back, and a new pager
  // (or file) over the same files, with a new index engine, holds exactly the
  // committed keys.
  void finish() {
    if (storage_ == Storage::kPager) {
      if (pick(2) == 0) {
        pager_.commit();
        undo_.clear();
      } else {
        pager_.rollback();
        roll_model_back();
      }
      command("C");
      pager_.detach_drive();
    } else {
      command("C");
    }
    Pager pager(fs_);
    if (storage_ == Storage::kPager) {
      ASSERT_EQ(pager.attach_drive("QUILLR.LCK", "QUILLR.WAL"), 0) << where("drive lock");
      ASSERT_FALSE(pager.recover({"QUILLRX.IDX"})) << where("a hot journal left");
    }
    std::unique_ptr<RecordFile> file = make_file(pager);
    file->open("QUILLRX.IDX");
    full_check(*file);
    KeyedIndex index(*file, clock_);
    bool reached = index_first(index);
    for (const auto& [k, r] : model_) {
      ASSERT_TRUE(reached) << where("fresh walk");
      ASSERT_EQ(index.found_key, k) << where("fresh walk");
      ASSERT_EQ(index.entry_recno, r) << where("fresh walk");
      reached = index_next(index);
    }
    ASSERT_FALSE(reached) << where("fresh walk past the end");
  }

  // The structural checker, and the whole content against the model.
  void full_check() { full_check(*file_); }
  void full_check(RecordFile& file) {
    RecordFileReader reader(file);
    IndexCheckOptions options;
    options.collect_entries = true;
    const IndexCheck check = check_index(reader, options);
    ++full_checks_;
    for (const std::string& p : check.problems) ADD_FAILURE() << where(p);
    ASSERT_TRUE(check.ok()) << where("checker");
    ASSERT_EQ(check.entries.size(), model_.size()) << where("key count");
    size_t i = 0;
    for (const auto& [k, r] : model_) {
      ASSERT_EQ(check.entries[i].key, k) << where("content");
      ASSERT_EQ(check.entries[i].pointer, r) << where("content");
      ++i;
    }
    max_depth_ = std::max(max_depth_, check.depth);
    max_keys_ = std::max(max_keys_, model_.size());
  }

  // ---- random helpers ----
  std::mt19937_64& rng() { return rng_; }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  int16_t recno() { return static_cast<int16_t>(2 + pick(32000)); }
  const std::map<std::string, int16_t>& model() const { return model_; }
  std::string random_present_key() {
    if (model_.empty()) return "0000";
    auto it = model_.lower_bound(random_bytes_key());
    if (it == model_.end()) it = model_.begin();
    return it->first;
  }
  std::string random_bytes_key() {
    std::string k(4, '\0');
    for (char& c : k) c = static_cast<char>(pick(256));
    return k;
  }
  // A random probe: a find, a short walk or a reopen.
  void probe() {
    const int what = pick(100);
    if (what < 50) {
      find(random_present_key());
    } else if (what < 70) {
      find(random_bytes_key());
    } else if (what < 80) {
      walk_forward(pick(40));
    } else if (what < 90) {
      walk_backward(pick(40));
    } else if (what < 92) {
      reopen();
    } else if (what < 94) {
      walk_then_find_ahead(pick(40), 1 + pick(8));
    } else {
      walk_then_take_ahead(pick(40), 1 + pick(8), pick(2) == 0 ? 'G' : 'N');
    }
  }

  // ---- bookkeeping ----
  void bulk_done() {
    full_check();
    ++bulk_steps_;
  }
  void report() const {
    std::printf(
        "  seed %llu: %ld operations, %ld changes, %ld full checks, %ld reopens, "
        "%ld commits, %ld rollbacks, %zu keys at most, depth %d at most, %ld takes ahead\n",
        static_cast<unsigned long long>(seed_), operations_, changes_, full_checks_, reopens_,
        commits_, rollbacks_, max_keys_, max_depth_, taken_);
  }
  std::string where(const std::string& what) const {
    return what + " (seed " + std::to_string(seed_) + ", operation " + std::to_string(operations_) +
           ", " + std::to_string(model_.size()) +
           " keys; rerun with QUILLARY_INDEX_SEED=" + std::to_string(seed_) + ")";
  }

 private:
  void note_change(const std::string& key) {
    if (storage_ != Storage::kPager) return;
    auto it = model_.find(key);
    undo_.push_back({key, it != model_.end(), it != model_.end() ? it->second : int16_t{0}});
  }
  void roll_model_back() {
    for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
      if (u->present) {
        model_[u->key] = u->recno;
      } else {
        model_.erase(u->key);
      }
    }
    undo_.clear();
  }
  std::unique_ptr<RecordFile> make_file(Pager& pager) {
    if (storage_ == Storage::kPager) return std::make_unique<RecordFile>(pager, 256);
    return std::make_unique<RecordFile>(fs_, 256);
  }
  void command(const char* c) {
    index_.index_command = c;
    index_.index_request();
    ++operations_;
  }
  void after_change(const std::string& key) {
    ++changes_;
    if (model_.size() < 400 || changes_ % 250 == 0) {
      full_check();
      return;
    }
    // Local check: the key's place and its neighbours on both sides.
    find(key);
    auto it = model_.lower_bound(key);
    if (it != model_.end()) find(it->first);
    if (it != model_.begin()) find(std::prev(it)->first);
  }

  uint64_t seed_;
  Storage storage_;
  std::mt19937_64 rng_;
  MemoryFileSystem fs_;
  Pager pager_{fs_};
  std::unique_ptr<RecordFile> file_;
  FixedClock clock_;
  KeyedIndex index_{*file_, clock_};
  std::map<std::string, int16_t> model_;
  // What the model held before each change since the last commit, so that it can be
  // put back as it was then (cheaper than a copy of 32000 keys at every commit).
  struct Undo {
    std::string key;
    bool present;
    int16_t recno;
  };
  std::vector<Undo> undo_;
  long commits_ = 0;
  long rollbacks_ = 0;
  long operations_ = 0;
  long changes_ = 0;
  long full_checks_ = 0;
  long reopens_ = 0;
  long taken_ = 0;
  long bulk_steps_ = 0;
  size_t max_keys_ = 0;
  int max_depth_ = 0;
};

std::vector<uint64_t> seeds(std::vector<uint64_t> defaults) {
  if (const char* s = std::getenv("QUILLARY_INDEX_SEED")) return {std::strtoull(s, nullptr, 10)};
  return defaults;
}

// Employee numbers of three characters, as the screens pad them.
std::string employee_number(int i) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(3, '0');
  s[0] = digits[(i / 36 / 36) % 36];
  s[1] = digits[(i / 36) % 36];
  s[2] = digits[i % 36];
  return s;
}
const char kSuffixes[] = "!1234";

class KeyedIndexModel : public ::testing::TestWithParam<Storage> {};

// Employees added and removed in bulk, five keys each, up to 6400 employees (32000
// keys) and back to none, with probes in between.
TEST_P(KeyedIndexModel, EmployeesGrowToAFullMasterFileAndShrinkToEmpty) {
  for (uint64_t seed : seeds({1})) {
    ModelRun run(seed, GetParam());
    std::vector<int> pool(16000);
    for (int i = 0; i < 16000; ++i) pool[i] = i;
    std::shuffle(pool.begin(), pool.end(), run.rng());
    std::vector<int> present;
    std::vector<int> present_committed;
    // Adding or dropping one employee is one operation of the program.
    auto end_operation = [&] {
      switch (run.end_operation()) {
        case ModelRun::End::kCommitted:
          present_committed = present;
          break;
        case ModelRun::End::kRolledBack:
          present = present_committed;
          break;
        case ModelRun::End::kOpen:
          break;
      }
    };
    size_t next_new = 0;
    auto add = [&](int e) {
      for (int q = 0; q < 5; ++q) run.insert(employee_number(e) + kSuffixes[q], run.recno());
      present.push_back(e);
      end_operation();
    };
    auto drop = [&]() {
      const int at = run.pick(static_cast<int>(present.size()));
      const int e = present[at];
      present[at] = present.back();
      present.pop_back();
      // Name record first, as the maintenance screen removes them, then the quarters.
      for (int q = 0; q < 5; ++q) run.remove(employee_number(e) + kSuffixes[q]);
      end_operation();
    };
    // Grow: batches of additions with some removals and probes.
    while (present.size() < 6400 && next_new < pool.size()) {
      const int batch = 1 + run.pick(200);
      for (int b = 0; b < batch && present.size() < 6400 && next_new < pool.size(); ++b) {
        add(pool[next_new++]);
        if (::testing::Test::HasFatalFailure()) return;
        if (run.pick(8) == 0 && !present.empty()) drop();
        if (run.pick(4) == 0) run.probe();
        if (::testing::Test::HasFatalFailure()) return;
      }
      run.bulk_done();
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(run.model().size(), 32000u) << run.where("full master file");
    run.walk_forward(-1);
    run.walk_backward(-1);
    run.reopen();
    // Shrink: batches of removals with some re-additions and probes.
    while (!present.empty()) {
      const int batch = 1 + run.pick(300);
      for (int b = 0; b < batch && !present.empty(); ++b) {
        drop();
        if (::testing::Test::HasFatalFailure()) return;
        if (run.pick(10) == 0 && next_new < pool.size()) add(pool[next_new++]);
        if (run.pick(4) == 0) run.probe();
        if (::testing::Test::HasFatalFailure()) return;
      }
      run.bulk_done();
      if (::testing::Test::HasFatalFailure()) return;
    }
    run.walk_forward(-1);
    run.walk_backward(-1);
    run.finish();
    run.report();
  }
}

// Arbitrary 4-byte keys (every byte value) in random order, rising and falling runs,
// and deletion in key order from either end.
TEST_P(KeyedIndexModel, ArbitraryKeysAndOrderedRuns) {
  for (uint64_t seed : seeds({11, 12})) {
    ModelRun run(seed, GetParam());
    for (int round = 0; round < 3; ++round) {
      const int target = 2000 + run.pick(6000);
      const int mode = run.pick(3);  // 0 random, 1 rising, 2 falling
      uint32_t base = static_cast<uint32_t>(run.rng()());
      for (int i = 0; i < target; ++i) {
        std::string k;
        if (mode == 0) {
          k = run.random_bytes_key();
        } else {
          const uint32_t v = mode == 1 ? base + static_cast<uint32_t>(i) * 7u
                                       : base - static_cast<uint32_t>(i) * 7u;
          k = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
               static_cast<char>(v)};
        }
        run.insert(k, run.recno());
        if (run.pick(6) == 0) run.remove(run.random_present_key());
        run.end_operation();
        if (run.pick(5) == 0) run.probe();
        if (::testing::Test::HasFatalFailure()) return;
      }
      run.bulk_done();
      if (::testing::Test::HasFatalFailure()) return;
      // Empty it: from the front, from the back, or at random.
      const int order = run.pick(3);
      while (!run.model().empty()) {
        std::string k;
        if (order == 0) {
          k = run.model().begin()->first;
        } else if (order == 1) {
          k = run.model().rbegin()->first;
        } else {
          k = run.random_present_key();
        }
        run.remove(k);
        if (run.pick(7) == 0) run.remove(run.random_bytes_key());  // mostly absent
        run.end_operation();
        if (run.pick(5) == 0) run.probe();
        if (::testing::Test::HasFatalFailure()) return;
      }
      run.bulk_done();
      if (::testing::Test::HasFatalFailure()) return;
    }
    run.finish();
    run.report();
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, KeyedIndexModel,
                         ::testing::Values(Storage::kDirect, Storage::kPager),
                         [](const ::testing::TestParamInfo<Storage>& info) {
                           return info.param == Storage::kDirect ? "Direct" : "Pager";
                         });

}  // namespace
}  // namespace quillary
