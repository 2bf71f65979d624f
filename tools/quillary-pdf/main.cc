// quillary-pdf [--offset COLS,LINES] [--force] PRINTER-FILE OUT.pdf
// quillary-pdf [--offset COLS,LINES] [--force] --align quarterly|w2 OUT.pdf
// quillary-pdf --align quarterly|w2 --spool
//
// Lays the printer file (LPT1.PRN) out as a PDF of US Letter pages, 66 lines of 80
// columns a page in the built-in Courier, for printers that do not take the raw line
// printer output. --align prints one test form of the quarterly or the W-2 forms
// instead, every field filled with X and 9s, to the PDF or with --spool into the
// printer file LPT1.PRN of the current directory, so that the operator can line up
// the stationery (--offset moves the page by whole columns and lines). The spool takes
// the printer file's lock as a run of the program does, and refuses while one prints.
// OUT.pdf follows the tools' output rules (reports/tool_output.h): never one of the
// program's files or the printer file read, an existing file only when it is a PDF or
// with --force. Exit status: 0 done, 1 the printer file holds nothing to print, a file
// cannot be read or written, or the output is refused, 2 a wrong argument.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "page_layout.h"
#include "platform/command_line.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "reports/printing.h"
#include "reports/quarterly_forms.h"
#include "reports/tool_output.h"
#include "reports/w2_forms.h"

namespace {

using quillary::FileSystem;
using quillary::PosixFileSystem;

constexpr char kUsage[] =
    "usage: quillary-pdf [--offset COLS,LINES] [--force] PRINTER-FILE OUT.pdf\n"
    "       quillary-pdf [--offset COLS,LINES] [--force] --align quarterly|w2 OUT.pdf\n"
    "       quillary-pdf --align quarterly|w2 --spool\n"
    "       quillary-pdf --help | --version\n"
    "Lays a printer file (LPT1.PRN) out as US Letter pages of 66 lines of 80 columns.\n"
    "  --offset COLS,LINES       shift the page right and down (negative: left and up)\n"
    "  --align quarterly|w2      one test form of the quarterly or the W-2 forms\n"
    "  --spool                   with --align: append the test form to LPT1.PRN\n"
    "  --force                   replace an existing OUT.pdf that is not a PDF\n"
    "OUT.pdf is never one of the program's files or the printer file read.\n";

constexpr int kMostOffset = 999;
constexpr int kFailed = 1;

struct Arguments {
  int column_offset = 0;
  int line_offset = 0;
  bool offset = false;
  std::string align;  // "quarterly" or "w2", or empty
  bool spool = false;
  bool force = false;
  std::vector<std::string> files;
};

// A printer that keeps the bytes of the test form for the PDF.
class MemoryPrinter : public quillary::Printer {
 public:
  int put(uint8_t byte) override {
    bytes.push_back(static_cast<char>(byte));
    return 0;
  }
  std::string bytes;
};

bool parse_int(const std::string& text, int* value) {
  if (text.empty() || text.size() > 4) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (v > kMostOffset) return false;
  *value = text[0] == '-' ? -v : v;
  return true;
}

bool parse_offset(const std::string& text, Arguments* a) {
  const size_t comma = text.find(',');
  return comma != std::string::npos && parse_int(text.substr(0, comma), &a->column_offset) &&
         parse_int(text.substr(comma + 1), &a->line_offset);
}

int wrong_argument(const std::string& message) {
  return quillary::usage_error("quillary-pdf", message, kUsage, std::cerr);
}

// Reads the whole printer file through the platform's file layer.
int read_printer_file(FileSystem& fs, const std::string& path, std::string* bytes) {
  int fd = -1;
  int err = fs.open_read(path, &fd);
  if (err != 0) return err;
  off_t size = 0;
  err = fs.file_size(fd, &size);
  bytes->clear();
  constexpr size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  while (err == 0) {
    size_t got = 0;
    err = fs.pread(fd, chunk.data(), kChunk, static_cast<off_t>(bytes->size()), &got);
    if (err != 0 || got == 0) break;
    bytes->append(chunk.data(), got);
  }
  fs.close(fd);
  return err;
}

std::string printer_status_text(int status) {
  switch (status) {
    case quillary::error_code::kOutOfPaper:
      return "out of paper (the disk is full)";
    case quillary::error_code::kDeviceIo:
      return "device I/O error";
    default:
      return "device time-out (it cannot be opened or written)";
  }
}

void print_test_form(const std::string& form, quillary::ReportPrinter& p) {
  if (form == "quarterly") {
    quillary::print_quarterly_test_form(p);
  } else {
    quillary::print_w2_test_form(p);
  }
}

// The test form through the program's own printer: the run holds the printer file's
// lock, and a run of the program that holds it keeps the form out of its pages.
int spool_test_form(FileSystem& fs, const std::string& form) {
  quillary::FilePrinter printer(fs);
  printer.set_lock_wait_ms(0);  // never into a run that prints
  quillary::ReportPrinter p(printer);
  try {
    print_test_form(form, p);
    quillary::end_print_run(p);
  } catch (const quillary::PrinterFault& fault) {
    quillary::abandon_print_run(p);
    std::cerr << "quillary-pdf: the printer file " << quillary::kPrinterFileName << ": "
              << (printer.in_use() ? "a run of the program is printing; spool the test form "
                                     "after it has ended"
                                   : printer_status_text(fault.code))
              << "\n";
    return kFailed;
  }
  return 0;
}

// The PDF of the printed bytes; in names the printer file in the message when nothing
// in it makes a page.
int write_pdf(FileSystem& fs, const std::string& printed, const Arguments& a, const std::string& in,
              const std::string& out) {
  quillary::pdf::PdfDocument document;
  std::string pdf;
  int pages = 0;
  const bool laid_out = quillary::pdf::lay_out_pages(printed, a.column_offset, a.line_offset,
                                                     [&](const quillary::pdf::Page& page) {
                                                       ++pages;
                                                       return document.add_page(page);
                                                     });
  if (laid_out && pages == 0) {
    // Only carriage returns and form feeds: a document without pages is no PDF to print.
    std::cerr << "quillary-pdf: " << in
              << " holds no printed line, only carriage returns or form feeds: nothing was "
                 "printed\n";
    return kFailed;
  }
  if (!laid_out || !document.save(&pdf)) {
    std::cerr << "quillary-pdf: " << document.error() << "\n";
    return kFailed;
  }
  const quillary::OutputWrite written = quillary::write_output(fs, out, pdf);
  if (!written.message.empty()) std::cerr << "quillary-pdf: " << written.message << "\n";
  return written.status;
}

// Empty when out may be written; otherwise the message.
std::string refused_output(FileSystem& fs, const Arguments& a, const std::string& out) {
  quillary::OutputRule rule;
  if (a.align.empty()) rule.inputs.push_back(a.files[0]);
  rule.own_beginnings = {"%PDF-"};
  rule.own_kind = "a PDF";
  rule.force = a.force;
  return quillary::output_refusal(fs, out, rule);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          quillary::standard_option(argc, argv, "quillary-pdf", kUsage, std::cout)) {
    return *status;
  }
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--offset") {
      if (a.offset || i + 1 == argc || !parse_offset(argv[++i], &a)) {
        return wrong_argument("--offset takes COLS,LINES, two whole numbers from -999 to 999");
      }
      a.offset = true;
    } else if (arg == "--align") {
      if (!a.align.empty() || i + 1 == argc) return wrong_argument("--align takes quarterly or w2");
      a.align = argv[++i];
      if (a.align != "quarterly" && a.align != "w2") {
        return wrong_argument("--align takes quarterly or w2, not " + a.align);
      }
    } else if (arg == "--spool") {
      a.spool = true;
    } else if (arg == "--force") {
      a.force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrong_argument("unknown option " + arg);
    } else {
      a.files.push_back(arg);
    }
  }
  if (a.spool && (a.align.empty() || a.offset || a.force || !a.files.empty())) {
    return wrong_argument("--spool goes with --align alone");
  }
  const size_t wanted = a.spool ? 0 : a.align.empty() ? 2 : 1;
  if (a.files.size() != wanted) return wrong_argument("wrong number of files");

  PosixFileSystem fs;
  if (a.spool) return spool_test_form(fs, a.align);
  const std::string& out = a.files.back();
  if (const std::string why = refused_output(fs, a, out); !why.empty()) {
    std::cerr << "quillary-pdf: " << why << "\n";
    return kFailed;
  }
  if (!a.align.empty()) {
    MemoryPrinter printer;
    quillary::ReportPrinter p(printer);
    print_test_form(a.align, p);
    return write_pdf(fs, printer.bytes, a, "the test form", out);
  }

  const std::string& in = a.files[0];
  std::string printed;
  if (const int err = read_printer_file(fs, in, &printed); err != 0) {
    std::cerr << "quillary-pdf: cannot read " << in << ": " << quillary::file_error_text(err)
              << "\n";
    return kFailed;
  }
  if (printed.empty()) {
    std::cerr << "quillary-pdf: " << in << " is empty: nothing was printed\n";
    return kFailed;
  }
  return write_pdf(fs, printed, a, in, out);
}
