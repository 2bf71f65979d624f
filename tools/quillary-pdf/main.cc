// quillary-pdf [--offset COLS,LINES] PRINTER-FILE OUT.pdf
// quillary-pdf [--offset COLS,LINES] --align quarterly|w2 OUT.pdf
// quillary-pdf --align quarterly|w2 --spool
//
// Lays the printer file (LPT1.PRN) out as a PDF of US Letter pages, 66 lines of 80
// columns a page in the built-in Courier, for printers that do not take the raw line
// printer output. --align prints one test form of the quarterly or the W-2 forms
// instead, every field filled with X and 9s, to the PDF or with --spool into the
// printer file LPT1.PRN of the current directory, so that the operator can line up
// the stationery (--offset moves the page by whole columns and lines). Exit status: 0
// done, 1 the printer file is empty or a file cannot be read or written, 2 a wrong
// argument.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "page_layout.h"
#include "pdf_pages.h"
#include "platform/command_line.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "reports/printing.h"
#include "reports/quarterly_forms.h"
#include "reports/w2_forms.h"

namespace {

using quillary::FileSystem;
using quillary::PosixFileSystem;

constexpr char kUsage[] =
    "usage: quillary-pdf [--offset COLS,LINES] PRINTER-FILE OUT.pdf\n"
    "       quillary-pdf [--offset COLS,LINES] --align quarterly|w2 OUT.pdf\n"
    "       quillary-pdf --align quarterly|w2 --spool\n"
    "       quillary-pdf --help | --version\n"
    "Lays a printer file (LPT1.PRN) out as US Letter pages of 66 lines of 80 columns.\n"
    "  --offset COLS,LINES       shift the page right and down (negative: left and up)\n"
    "  --align quarterly|w2      one test form of the quarterly or the W-2 forms\n"
    "  --spool                   with --align: append the test form to LPT1.PRN\n";

constexpr int kMostOffset = 999;
constexpr int kFailed = 1;

struct Arguments {
  int column_offset = 0;
  int line_offset = 0;
  bool offset = false;
  std::string align;  // "quarterly" or "w2", or empty
  bool spool = false;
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

int spool_test_form(FileSystem& fs, const std::string& form) {
  quillary::FilePrinter printer(fs);
  quillary::ReportPrinter p(printer);
  try {
    print_test_form(form, p);
    quillary::end_print_run(p);
  } catch (const quillary::PrinterFault& fault) {
    quillary::abandon_print_run(p);
    std::cerr << "quillary-pdf: the printer file LPT1.PRN: " << printer_status_text(fault.code)
              << "\n";
    return kFailed;
  }
  return 0;
}

int write_pdf(FileSystem& fs, const std::string& printed, const Arguments& a,
              const std::string& out) {
  quillary::pdf::PdfDocument document;
  std::string pdf;
  const bool made = quillary::pdf::lay_out_pages(
                        printed, a.column_offset, a.line_offset,
                        [&](const quillary::pdf::Page& page) { return document.add_page(page); }) &&
                    document.save(&pdf);
  if (!made) {
    std::cerr << "quillary-pdf: " << document.error() << "\n";
    return kFailed;
  }
  if (const int err = fs.replace_file(out, pdf); err != 0) {
    std::cerr << "quillary-pdf: cannot write " << out << ": " << std::strerror(err) << "\n";
    return kFailed;
  }
  return 0;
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
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrong_argument("unknown option " + arg);
    } else {
      a.files.push_back(arg);
    }
  }
  if (a.spool && (a.align.empty() || a.offset || !a.files.empty())) {
    return wrong_argument("--spool goes with --align alone");
  }
  const size_t wanted = a.spool ? 0 : a.align.empty() ? 2 : 1;
  if (a.files.size() != wanted) return wrong_argument("wrong number of files");

  PosixFileSystem fs;
  if (a.spool) return spool_test_form(fs, a.align);
  if (!a.align.empty()) {
    MemoryPrinter printer;
    quillary::ReportPrinter p(printer);
    print_test_form(a.align, p);
    return write_pdf(fs, printer.bytes, a, a.files[0]);
  }

  const std::string& in = a.files[0];
  std::string printed;
  if (const int err = read_printer_file(fs, in, &printed); err != 0) {
    std::cerr << "quillary-pdf: cannot read " << in << ": " << std::strerror(err) << "\n";
    return kFailed;
  }
  if (printed.empty()) {
    std::cerr << "quillary-pdf: " << in << " is empty: nothing was printed\n";
    return kFailed;
  }
  return write_pdf(fs, printed, a, a.files[1]);
}
