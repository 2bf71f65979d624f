// quillary-stubs [--force] [--posted N] DIRECTORY OUT.pdf
//
// Writes an earnings statement (a pay stub) for each open transaction of the payroll
// files in DIRECTORY to OUT.pdf, or with --posted N for each transaction that posting
// entry N of the pay history posted: US Letter pages, three statements to a page with
// cut lines between them (reports/earnings_statements.h has what a statement shows). Reads
// only: it shares the data drive's lock with other readers and refuses while the
// program holds it or while an interrupted change waits to be undone. OUT.pdf follows
// the tools' output rules (reports/tool_output.h): never one of the program's files, an
// existing file only when it is a PDF or with --force. Exit status: 0 written, 1 nothing
// to print, refused or failed, 2 a wrong argument.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "data/file_names.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "reports/earnings_statements.h"
#include "reports/file_set_reader.h"
#include "reports/tool_output.h"
#include "statement_pages.h"

namespace {

constexpr char kName[] = "quillary-stubs";

constexpr char kUsage[] =
    "usage: quillary-stubs [--force] [--posted N] DIRECTORY OUT.pdf\n"
    "       quillary-stubs --help | --version\n"
    "Writes an earnings statement for each open transaction of the payroll files in\n"
    "DIRECTORY, three to a US Letter page, to OUT.pdf.\n"
    "  --posted N   for each transaction posted by entry N of the pay history instead\n"
    "  --force      replace an existing OUT.pdf that is not a PDF\n"
    "OUT.pdf is never one of the program's files.\n";

constexpr int kFailed = 1;

// The longest entry number taken: far more entries than any history holds.
constexpr size_t kMostEntryDigits = 15;

struct Arguments {
  bool force = false;
  uint64_t posted = 0;  // the posting entry's sequence number, 0 for the open transactions
  std::vector<std::string> files;
};

int wrong_argument(const std::string& message) {
  return quillary::usage_error(kName, message, kUsage, std::cerr);
}

// A history entry's sequence number: 1 or more, in decimal digits alone.
bool parse_entry(const std::string& text, uint64_t* sequence) {
  if (text.empty() || text.size() > kMostEntryDigits) return false;
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *sequence = n;
  return n > 0;
}

// Empty when out may be written; otherwise the message.
std::string refused_output(quillary::FileSystem& fs, const Arguments& a) {
  quillary::OutputRule rule;
  for (std::string_view name : quillary::program_file_names()) {
    rule.inputs.push_back(quillary::data_file_in(a.files[0], name));
  }
  rule.own_beginnings = {"%PDF-"};
  rule.own_kind = "a PDF";
  rule.force = a.force;
  return quillary::output_refusal(fs, a.files[1], rule);
}

int write_statements(quillary::FileSystem& fs, const quillary::StatementRun& run,
                     const std::string& out) {
  quillary::pdf::PdfDocument document;
  std::string pdf;
  if (!quillary::pdf::add_statement_pages(document, run.employer, run.statements) ||
      !document.save(&pdf)) {
    std::cerr << kName << ": " << document.error() << "\n";
    return kFailed;
  }
  const quillary::OutputWrite written = quillary::write_output(fs, out, pdf);
  if (!written.message.empty()) std::cerr << kName << ": " << written.message << "\n";
  return written.status;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = quillary::standard_option(argc, argv, kName, kUsage, std::cout)) {
    return *status;
  }
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      a.force = true;
    } else if (arg == "--posted") {
      if (a.posted != 0 || i + 1 == argc || !parse_entry(argv[++i], &a.posted)) {
        return wrong_argument("--posted takes the number of an entry of the pay history, once");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrong_argument("unknown option " + arg);
    } else if (arg.empty()) {
      return wrong_argument("an empty file name");
    } else {
      a.files.push_back(arg);
    }
  }
  if (a.files.size() != 2) return wrong_argument("give the directory and OUT.pdf");

  quillary::PosixFileSystem fs;
  if (const std::string why = refused_output(fs, a); !why.empty()) {
    std::cerr << kName << ": " << why << "\n";
    return kFailed;
  }
  const quillary::StatementRun run =
      a.posted == 0 ? quillary::read_open_statements(fs, a.files[0])
                    : quillary::read_posted_statements(fs, a.files[0], a.posted);
  if (run.status != 0) {
    std::cerr << kName << ": " << run.message << "\n";
    return run.status;
  }
  for (const std::string& warning : run.warnings) {
    std::cerr << kName << ": warning: " << warning << "\n";
  }
  return write_statements(fs, run, a.files[1]);
}
