/*
 * Runs shell commands for tests and collects their results. run_tool goes through two files in the
 * current directory, so each run overwrites the outputs of the one before, while output_of reads a
 * pipe and drops the exit status.
 */
#include "testing/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "testing/test_rig.h"

namespace quillary::testing {

ToolRun run_tool(const std::string& tool, const std::string& arguments, const std::string& before) {
  // before is joined on as it stands, so it must bring its own separator, as in "umask 077; ".
  const std::string command =
      before + "timeout 60 " + tool + " " + arguments + " >tool.out 2>tool.err";
  const int raw = std::system(command.c_str());
  ToolRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file_bytes("tool.out");
  r.err = read_file_bytes("tool.err");
  return r;
}

void expect_usage_error(const ToolRun& r, const std::string& tool, const std::string& message,
                        const std::string& arguments) {
  EXPECT_EQ(r.status, 2) << arguments;
  EXPECT_EQ(r.out, "") << arguments;
  // rfind from position 0 can match only at the start, so the rest of the usage text is not
  // compared.
  EXPECT_EQ(r.err.rfind(tool + ": " + message + "\nusage: " + tool, 0), 0u)
      << arguments << ": " << r.err;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace quillary::testing
