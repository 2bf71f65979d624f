// The pages of the printer file as the line printer puts them on paper: 66 lines of 80
// columns a page, each cell the character of the PDF's built-in Courier
// (WinAnsiEncoding) that shows the code page 437 byte printed there (common/pdf_pages.h).
#pragma once

#include <functional>
#include <string_view>

#include "common/pdf_pages.h"

namespace quillary::pdf {

// Lays the printed bytes out on pages. CR returns to column 0, LF moves down one line
// (keeping the column), a form feed moves to the top of the next page unless nothing
// is on the current one yet; a line feed past line 66 starts the next page. Every other
// byte is a character (a blank never erases what was overprinted before it). Each page
// is then shifted by column_offset columns and line_offset lines; what falls off the
// page is dropped. A page counts once anything (a character or a line end) went onto it.
// Calls page with each page in turn (one page is held at a time); stops early, and
// returns false, when page returns false.
bool lay_out_pages(std::string_view printed, int column_offset, int line_offset,
                   const std::function<bool(const Page&)>& page);

}  // namespace quillary::pdf
