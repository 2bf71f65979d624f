// Loading screen-image files onto the console grid.
#include "forms/screen_image.h"

#include <algorithm>
#include <cerrno>

#include "forms/form_engine.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/errors.h"
#include "platform/file_system.h"

namespace quillary {

namespace {

// The low byte comes first: A0h, 0Fh gives 0FA0h, or 4000. The caller must make sure that at + 1
// is inside the span.
uint16_t get_le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

constexpr size_t kCountOffset = 5;

void clear_in_form_colours(Console& con, const FormEngine& e) {
  con.colour(kLightGrey, e.background_colour);
  con.clear_screen();
}

}  // namespace

int apply_screen_image(Console& con, std::span<const uint8_t> file) {
  // The whole header is read before its marker is looked at.
  if (file.size() < static_cast<size_t>(kScreenImageHeader)) return kInputPastEnd;
  if (file[0] != kScreenImageMarker) return error_code::kBadFileMode;
  const size_t declared = get_le16(file, kCountOffset);
  const size_t held = file.size() - kScreenImageHeader;
  // Taking the smallest keeps subspan within the file: 4000 declared with 1500 held loads 1500,
  // and a trailer byte after 4000 declared bytes is left out.
  const size_t n = std::min({declared, held, static_cast<size_t>(kScreenImageBytes)});
  con.load_image(file.subspan(kScreenImageHeader, n));
  return 0;
}

void detect_text_page(FormEngine& e) {
  e.monochrome_page = false;
}

void load_screen_image(Console& con, FormEngine& e, FileSystem& fs, const std::string& name) {
  // Clearing comes before the load, so cells that a short image does not reach keep the form
  // background.
  clear_in_form_colours(con, e);
  if (name.empty()) return;
  detect_text_page(e);
  const std::string file_name = name + ".SCR";
  std::string contents;
  int code = 0;
  int err = fs.read_file(file_name, &contents);
  // Only a missing file leads to the fallback directory; other errors are reported directly. The
  // second read's result replaces the first.
  if (err == ENOENT && !e.screen_image_fallback.empty()) {
    err = fs.read_file(e.screen_image_fallback + "/" + file_name, &contents);
  }
  if (err != 0) {
    code = error_code_for_errno(err);
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
    code = apply_screen_image(con, std::span<const uint8_t>(bytes, contents.size()));
  }
  if (code == 0) return;

  // The colour is set before clearing because the clear fills cells with the current attribute.
  // These colours remain in force on return.
  con.colour(kLightGrey, kBlack);
  con.clear_screen();
  con.locate(24, 1);
  if (code == error_code::kFileNotFound) {
    con.write(" File " + name + ".SCR not found in current directory ");
  } else {
    // Numbers print with their sign place and one trailing blank.
    con.write("Error !!! " + number_text(code) + "  at line " + number_text(kScreenLoadLine) + " ");
    con.line_end();
  }
}

}  // namespace quillary
