/*
 * Calls standard_option and usage_error with made-up arguments and compares the returned status
 * and the text caught in a string stream. The run helper puts the program name in front, so the
 * tables hold just what a user would type after it. A status of 0 means that the option was
 * answered; an empty status means that the program should go on with its arguments itself.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/version.h"

namespace quillary {
namespace {

constexpr char kUsage[] = "Usage: tool [--help | --version]\n";

struct Outcome {
  std::optional<int> status;
  std::string out;
};

Outcome run(std::vector<const char*> args) {
  // The list is taken by value, so this leaves the caller's table alone. Slot 0 holds the program
  // name as in main: {"DIR", "--help"} goes in as three entries.
  args.insert(args.begin(), "tool");
  std::ostringstream out;
  const auto status =
      standard_option(static_cast<int>(args.size()), args.data(), "tool", kUsage, out);
  return {status, out.str()};
}

TEST(StandardOption, HelpAndVersionAnywhereTheFirstOneActing) {
  const std::string version = std::string("tool ") + kVersion + "\n";
  const struct {
    std::vector<const char*> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kUsage},
      {{"--version"}, version},
      {{"DIR", "--help"}, kUsage},
      {{"--bogus", "--version"}, version},
      {{"--version", "--help"}, version},
      {{"--help", "--version"}, kUsage},
  };
  for (const auto& c : cases) {
    const Outcome got = run(c.args);
    // An empty optional never equals 0, so this also fails when the option was not recognised.
    EXPECT_EQ(got.status, 0) << c.args[0];
    EXPECT_EQ(got.out, c.out) << c.args[0];
  }
}

TEST(StandardOption, AnythingElseIsLeftToTheProgram) {
  // Near misses matter here: "--help=" and "--versions" begin with a real option, so matching by
  // prefix would wrongly accept them.
  const std::vector<std::vector<const char*>> cases = {
      {}, {"DIR"}, {"--dump", "DIR"}, {"-help"}, {"--help="}, {"--versions"}, {"-h"}, {"-"}, {""}};
  for (const auto& args : cases) {
    const Outcome got = run(args);
    // The first case has no args[0] to print; reading it would be undefined.
    EXPECT_FALSE(got.status.has_value()) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(got.out, "");
  }
}

TEST(StandardOption, AnOutputThatFailsGivesStatusOne) {
  std::ostringstream out;
  // With badbit set beforehand, every insertion fails, so status 1 must come from checking the
  // stream after writing.
  out.setstate(std::ios::badbit);
  const char* args[] = {"tool", "--version"};
  EXPECT_EQ(standard_option(2, args, "tool", kUsage, out), 1);
}

TEST(UsageError, MessageThenUsageAndStatusTwo) {
  std::ostringstream err;
  EXPECT_EQ(usage_error("tool", "unknown option '--x'", kUsage, err), 2);
  EXPECT_EQ(err.str(), "tool: unknown option '--x'\nUsage: tool [--help | --version]\n");
}

}  // namespace
}  // namespace quillary
