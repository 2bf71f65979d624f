/*
 * Checks through a Console that scripted keys arrive in order, that a flush drops only type-ahead,
 * and that sounds are recorded.
 */
#include "testing/headless.h"

#include <gtest/gtest.h>

#include "platform/console.h"

namespace quillary {
namespace {

TEST(HeadlessBackend, ScriptSoundsAndTheEndOfTheScript) {
  HeadlessBackend backend;
  Console con(backend);
  backend.type("ab");
  backend.type_ahead("c");
  backend.key("d");
  EXPECT_EQ(con.wait_key(), "a");
  EXPECT_EQ(con.inkey(), "b");
  con.flush_keys();  // discards the waiting "c" only
  EXPECT_EQ(con.wait_key(), "d");
  // With the script empty, a poll gives an empty text while a blocking wait throws.
  EXPECT_EQ(con.inkey(), "");
  EXPECT_THROW(con.wait_key(), OutOfKeys);
  con.beep();
  con.sound(500, 1);
  EXPECT_EQ(backend.beep_count(), 1);
  EXPECT_EQ(backend.sounds.back(), (SoundEvent{false, 500, 1}));
}

}  // namespace
}  // namespace quillary
