// A console backend for tests: keys come from a script, and the grid, the cursor and
// every beep and tone are recorded. Running out of keys throws OutOfKeys, so a test
// that expects more input than it gave fails at once instead of hanging.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"

namespace quillary {

struct OutOfKeys : std::logic_error {
  OutOfKeys() : std::logic_error("headless console: the key script ran out") {}
};

struct SoundEvent {
  bool beep = false;  // true for the console beep; hz and ticks are then 0
  int hz = 0;
  double ticks = 0;
  bool operator==(const SoundEvent&) const = default;
};

class HeadlessBackend : public ConsoleBackend {
 public:
  // Queues one key text.
  void key(std::string k) { keys_.push_back({std::move(k), false}); }
  // Queues each character of text as one key.
  void type(std::string_view text) {
    for (char c : text) key(std::string(1, c));
  }
  // Queues a key that is already waiting when a routine flushes type-ahead.
  void type_ahead(std::string k) { keys_.push_back({std::move(k), true}); }
  size_t keys_left() const { return keys_.size(); }

  void present(const Grid& grid, const CursorState& cursor) override {
    grid_ = grid;
    cursor_ = cursor;
  }
  std::string read_key(int timeout_ms) override;
  bool key_waiting() override { return !keys_.empty() && keys_.front().waiting; }
  void beep() override { sounds.push_back({true, 0, 0}); }
  void sound(int hz, double ticks) override { sounds.push_back({false, hz, ticks}); }

  int beep_count() const;
  std::vector<SoundEvent> sounds;

 private:
  struct ScriptedKey {
    std::string text;
    bool waiting;
  };
  std::deque<ScriptedKey> keys_;
  Grid grid_{};
  CursorState cursor_{};
};

}  // namespace quillary
