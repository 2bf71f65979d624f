// For the tests that run a built tool as its user would, through the shell in the
// current directory: its exit status and what it wrote to its standard output and
// standard error, its refusal of wrong arguments, and the output of the commands that
// read back the files it wrote.
#pragma once

#include <string>

namespace quillary::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool (its path) with the arguments (shell words) after the shell commands
// before, its outputs sent to tool.out and tool.err in the current directory and read
// back. A tool that hangs or waits for something is stopped after a minute: status
// 124; a shell that does not exit normally gives status -1.
ToolRun run_tool(const std::string& tool, const std::string& arguments,
                 const std::string& before = "");

// Expects the run to be a refusal of wrong arguments by the command-line convention
// (platform/command_line.h): status 2, nothing on standard output, and "TOOL: message"
// then the usage on standard error. Each failure names the arguments that were run.
void expect_usage_error(const ToolRun& r, const std::string& tool, const std::string& message,
                        const std::string& arguments);

// What the shell command writes to its standard output ("" when it cannot be started).
std::string output_of(const std::string& command);

}  // namespace quillary::testing
