/*
 * Checks the path of a screen image from its text sources to the console. Loader tests write small
 * image files into the current directory, call load_screen_image and compare the characters,
 * attributes and messages on the rig's console. An image file is a seven-byte header, then pairs
 * of character and attribute bytes, then an end byte. Source tests cover the conversion from a
 * drawing and a colour map to cells and file bytes, and the last tests compare the program's own
 * images with the fields the engine will place on them.
 */
#include "forms/screen_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "forms/catalogue.h"
#include "forms/form_engine.h"
#include "forms/form_test_support.h"
#include "forms/screen_source.h"
#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

// Takes ints so that values above 7Fh can be listed without a narrowing error where char is
// signed. Zero bytes are kept, since nothing here treats them as an end.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A header with the given segment, offset and N, followed by `body`.
std::string image_file(int n, const std::string& body, int segment = 0xB800, int offset = 0) {
  // The marker FDh is followed by three words, low byte first. N counts bytes, not cells: 4000 is
  // 0FA0h and is stored as A0 0F.
  return bytes({0xFD, segment & 0xFF, segment >> 8, offset & 0xFF, offset >> 8, n & 0xFF, n >> 8}) +
         body;
}

// `cells` cells of character 'a' + (i % 26) with attribute 1Eh.
std::string cell_bytes(int cells) {
  // Neither the letters nor attribute 1Eh occur on a blank screen, so each cell that arrives is
  // counted by loaded_cells.
  std::string out;
  for (int i = 0; i < cells; ++i) {
    out.push_back(static_cast<char>('a' + i % 26));
    out.push_back(static_cast<char>(0x1E));
  }
  return out;
}

// Fixture for the loader tests. GoogleTest builds a new one for each test, so every test starts
// with its own rig and an initialised form engine; cases looped inside one test share that rig and
// have to reset what they change.
class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override { init_form_engine(rig.s.con, rig.s.forms); }
  // Counts the cells that differ from a blank with attribute 07h.
  int loaded_cells() const {
    // A cell counts if either its character or its attribute changed, which lets a half-loaded
    // last cell show up.
    int n = 0;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (rig.con.char_at(r, c) != ' ' || rig.con.attr_at(r, c) != 0x07) ++n;
      }
    }
    return n;
  }
  TestRig rig;
};

TEST_F(ScreenImageTest, CopiesCellsFromTheTopLeftWhateverTheSavedAddress) {
  // Two cells: 'A' yellow on blue, 'B' bright white on red.
  write_file_bytes("QUILLIN.SCR",
                   image_file(4, bytes({'A', 0x1E, 'B', 0x4F, 0x1A}), 0x1234, 0x0F00));
  // The header claims address 1234h:0F00h, so finding the cells at row 1, column 1 shows that it
  // is ignored. In an attribute the high digit is the background and the low digit the foreground:
  // 1Eh is 14 on 1.
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.con.char_at(1, 1), 'A');
  EXPECT_EQ(rig.con.attr_at(1, 1), 0x1E);
  EXPECT_EQ(rig.con.char_at(1, 2), 'B');
  EXPECT_EQ(rig.con.attr_at(1, 2), 0x4F);
  EXPECT_EQ(loaded_cells(), 2);  // the 1Ah after the image is not loaded
}

TEST_F(ScreenImageTest, ImageSizes) {
  struct Case {
    const char* name;
    int n;
    int body_cells;
    int expected_cells;
  };
  // N is in bytes and the last two columns are in cells. N = 2000 gives 1000 cells, and N = 7
  // gives three whole cells plus the character of a fourth. For FFFFh the body holds 4200 bytes,
  // but only 4000 fit the screen.
  const Case cases[] = {
      {"N = 0 copies nothing", 0, 10, 0},
      {"N = 2000 fills rows 1-12 and half of row 13", 2000, 2000, 1000},
      {"a full screen", 4000, 2000, 2000},
      {"a file shorter than N loads what it holds", 4000, 5, 5},
      {"an odd N loads the character of the last cell", 7, 10, 4},
      {"N above 4000 loads only the first 4000 bytes", 0xFFFF, 2100, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.con.clear_screen();
    write_file_bytes("QUILLIN.SCR", image_file(c.n, cell_bytes(c.body_cells)));
    load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
    EXPECT_EQ(loaded_cells(), c.expected_cells);
    // Short, odd and oversized images are not errors. The check looks for the word and not for an
    // empty row, because a full image puts letters on row 24 too.
    EXPECT_EQ(rig.row(24).find("Error"), std::string::npos);
  }
  // The N = 2000 case lands exactly on row 13, column 40.
  write_file_bytes("QUILLIN.SCR", image_file(2000, cell_bytes(2000)));
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  // Cell 1000 is the last one loaded: twelve full rows take 960 cells, and the remaining 40 end at
  // column 40 of row 13.
  EXPECT_EQ(rig.con.attr_at(13, 40), 0x1E);
  EXPECT_EQ(rig.con.attr_at(13, 41), 0x07);
}

TEST_F(ScreenImageTest, ClearsTheScreenFirstAndAnEmptyNameOnlyClears) {
  // The junk is written in other colours, so the test can tell a screen whose attributes were
  // reset from one where only the text was wiped.
  rig.con.colour(4, 1);
  rig.con.locate(5, 5);
  rig.con.write("junk");
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "");
  EXPECT_EQ(rig.row(5), "");
  EXPECT_EQ(rig.con.attr_at(5, 5), 0x07);
  EXPECT_EQ(rig.row(24), "");
}

TEST_F(ScreenImageTest, FailuresClearTheScreenAndReportOnRow24) {
  // The exists flag separates a missing file from an empty one, which have the same contents here
  // but give different messages.
  struct Case {
    const char* name;
    bool exists;
    std::string file;
    std::string row24;
  };
  // A missing file has its own text, a wrong marker gives 54, and a file ending before the seven
  // header bytes gives 62. In the last case both faults are present and 62 wins, so the length is
  // checked before the marker.
  const Case cases[] = {
      {"missing file", false, "", " File QUILLCG.SCR not found in current directory"},
      {"first byte not FDh", true, bytes({0xFE, 0, 0xB8, 0, 0, 4, 0, 'A', 0x1E, 'B', 0x1E}),
       "Error !!!  54  at line  61600"},
      {"empty file", true, "", "Error !!!  62  at line  61600"},
      {"file ends inside the header", true, bytes({0xFD, 0, 0xB8}),
       "Error !!!  62  at line  61600"},
      {"a short header is reported before its marker", true, bytes({0x00, 0, 0xB8}),
       "Error !!!  62  at line  61600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("QUILLCG.SCR");
    // The file of the previous case has just been removed; otherwise a case without a file would
    // load the old one.
    if (c.exists) write_file_bytes("QUILLCG.SCR", c.file);
    rig.con.locate(1, 1);
    rig.con.write("old screen");
    load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLCG");
    EXPECT_EQ(rig.row(24), c.row24);
    for (int r = 1; r <= 25; ++r) {
      if (r != 24) {
        EXPECT_EQ(rig.row(r), "") << "row " << r;
      }
    }
    EXPECT_EQ(rig.con.attr_at(24, 2), 0x07);
  }
}

TEST_F(ScreenImageTest, TheGeneralMessageHasItsTrailingBlankAndALineEnd) {
  write_file_bytes("QUILLIN.SCR", bytes({0x00, 0, 0, 0, 0, 0, 0}));
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  // Compares a fixed width of 31 columns because the trailing blanks matter here, while the
  // strings expected from row() leave them out. The line end after the message on row 24 explains
  // the cursor at row 25, column 1.
  EXPECT_EQ(rig.text_at(24, 1, 31), "Error !!!  54  at line  61600  ");
  EXPECT_EQ(rig.con.cursor().row, 25);
  EXPECT_EQ(rig.con.cursor().column, 1);
  // The not-found message has no line end.
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLXX");
  EXPECT_EQ(rig.text_at(24, 1, 49), " File QUILLXX.SCR not found in current directory ");
  EXPECT_EQ(rig.con.cursor().row, 24);
  // The message is 49 characters long including its outer blanks, so the cursor rests just behind
  // it in column 50.
  EXPECT_EQ(rig.con.cursor().column, 50);
}

TEST_F(ScreenImageTest, OtherReadErrorsGiveTheirCode) {
  write_file_bytes("QUILLIN.SCR", image_file(4, cell_bytes(2)));
  // The file on disk is valid, so code 57 can only come from the armed EIO, and the blank first
  // cell shows that nothing was drawn.
  rig.fs.arm(FaultFileSystem::Op::kReadFile, 1, EIO);
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.row(24), "Error !!!  57  at line  61600");
  EXPECT_EQ(rig.con.char_at(1, 1), ' ');
}

TEST_F(ScreenImageTest, ReadFromTheCurrentDirectoryNotTheDataDrive) {
  ASSERT_EQ(::mkdir("B", 0700), 0);
  write_file_bytes("B/QUILLIN.SCR", image_file(2, bytes({'B', 0x07})));
  write_file_bytes("QUILLIN.SCR", image_file(2, bytes({'C', 0x07})));
  // The two files differ in their letter, so the first cell tells which was read. Setting the data
  // drive must not redirect the loader to the copy in B.
  rig.s.data_drive = "B:";
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.con.char_at(1, 1), 'C');
}

TEST_F(ScreenImageTest, AnImageMissingHereComesFromTheInstalledDirectory) {
  ASSERT_EQ(::mkdir("share", 0700), 0);
  write_file_bytes("share/QUILLIN.SCR", image_file(2, bytes({'S', 0x07})));
  // The fallback directory is consulted only when the image is absent from the current directory.
  // A file that is present but damaged is reported as error 54 and not replaced by the good copy
  // in share.
  rig.s.forms.screen_image_fallback = "share";
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.con.char_at(1, 1), 'S');
  // One in the current directory comes first, even a damaged one.
  write_file_bytes("QUILLIN.SCR", image_file(2, bytes({'C', 0x07})));
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.con.char_at(1, 1), 'C');
  write_file_bytes("QUILLIN.SCR", bytes({0x00, 0, 0, 0, 0, 0, 0}));
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLIN");
  EXPECT_EQ(rig.row(24), "Error !!!  54  at line  61600");
  // Missing from both: the message names the current directory, as without one.
  load_screen_image(rig.s.con, rig.s.forms, rig.s.fs, "QUILLCG");
  EXPECT_EQ(rig.text_at(24, 1, 49), " File QUILLCG.SCR not found in current directory ");
}

TEST_F(ScreenImageTest, TheColourPageIsAlwaysChosen) {
  // Set to true first, so that the false afterwards must be the work of detect_text_page.
  rig.s.forms.monochrome_page = true;
  detect_text_page(rig.s.forms);
  EXPECT_FALSE(rig.s.forms.monochrome_page);
}

// The source format of the images and the file bytes built from it.
TEST(ScreenSource, BuildsCellsAndTheFileBytes) {
  std::vector<uint8_t> cells;
  std::string error;
  // The drawing literal is split before the A because a hex escape would otherwise swallow it as
  // another digit. The input also covers a CR LF line end, an empty line and a lower-case colour
  // digit.
  ASSERT_TRUE(
      build_screen_cells("\xE2\x95\x94"
                         "A\r\n\n  \xE2\x94\x80\n",
                         "2F\n\n  e\n", &cells, &error))
      << error;
  ASSERT_EQ(cells.size(), 4000u);
  EXPECT_EQ(cells[0], 201);   // double top-left corner
  EXPECT_EQ(cells[1], 0x02);  // green
  EXPECT_EQ(cells[2], 'A');
  EXPECT_EQ(cells[3], 0x0F);
  EXPECT_EQ(cells[4], ' ');
  EXPECT_EQ(cells[5], 0x07);
  EXPECT_EQ(cells[160], ' ');  // row 2 left blank
  // A cell lies at 160 * (row - 1) + 2 * (column - 1), so row 3, column 3 is byte 324, with its
  // attribute right after it.
  EXPECT_EQ(cells[320 + 4], 196);
  EXPECT_EQ(cells[320 + 5], 0x0E);
  EXPECT_EQ(cells[3998], ' ');
  EXPECT_EQ(cells[3999], 0x07);

  const std::vector<uint8_t> file = screen_image_file(cells);
  // Seven header bytes, 4000 cell bytes and the closing 1Ah make 4008.
  ASSERT_EQ(file.size(), 4008u);
  const std::vector<uint8_t> header(file.begin(), file.begin() + 7);
  EXPECT_EQ(header, (std::vector<uint8_t>{0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F}));
  EXPECT_EQ(file[7], 201);
  EXPECT_EQ(file[4007], 0x1A);
}

TEST(ScreenSource, RejectsFaultySources) {
  struct Case {
    const char* name;
    std::string drawing;
    std::string colours;
    const char* error;
  };
  // Columns in the messages count characters, not bytes: the two-byte character after "ab" is
  // reported at column 3, and the sequence cut off after "a" at column 2.
  const Case cases[] = {
      {"26 lines", std::string(26, '\n') + "x", "", "drawing: more than 25 lines"},
      {"81 characters", std::string(81, 'x'), "", "drawing: more than 80 characters on line 1"},
      {"no code page 437 form", "ab\xC3\xA9", "",
       "no code page 437 form for the character at line 1 column 3"},
      {"malformed UTF-8", "a\xE2\x95", "", "malformed UTF-8 at line 1 column 2"},
      {"control character", "a\tb", "", "no code page 437 form"},
      {"colour map too wide", "", std::string(81, '7'), "colour map: more than 80 characters"},
      {"bad colour digit", "", "\n 7x", "not a colour digit at line 2 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cells;
    std::string error;
    EXPECT_FALSE(build_screen_cells(c.drawing, c.colours, &cells, &error));
    // Looks for the expected text inside the message, so a case may give only the part that
    // matters.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The program's two images leave every field area and row 25 to the engine.
TEST(FormImages, LeaveTheFieldAreasAndTheMessageLineFree) {
  TestRig rig;
  for (int form = 1; form <= 2; ++form) {
    const FormTableEntry* entry = form_entry(rig.s.forms, form);
    ASSERT_NE(entry, nullptr);
    const std::vector<uint8_t> cells = image_cells(entry->screen_image);
    ASSERT_EQ(cells.size(), 4000u);
    // Turns a screen position counted from 1 into the index of its character byte; row 25, column
    // 1 is byte 3840.
    auto char_at = [&](int r, int c) {
      return cells[static_cast<size_t>(160 * (r - 1) + 2 * (c - 1))];
    };
    for (int f = 1; f <= entry->field_count; ++f) {
      // get_field puts the definition into the engine's single field record, which d refers to. It
      // has to run before d is read, and the next call overwrites the record.
      get_field(rig.s.forms, rig.s.trans, form, f);
      const FieldDef& d = rig.s.forms.field;
      for (int c = d.field_column; c < d.field_column + d.field_length; ++c) {
        EXPECT_EQ(char_at(d.field_row, c), ' ')
            << entry->screen_image << " field " << f << " row " << d.field_row << " column " << c;
      }
      // A blank column keeps each field apart from its label.
      EXPECT_EQ(char_at(d.field_row, d.field_column - 1), ' ')
          << entry->screen_image << " field " << f;
    }
    // Row 25 is checked across its full width because the engine uses it for messages, which would
    // otherwise mix with the drawing.
    for (int c = 1; c <= 80; ++c)
      EXPECT_EQ(char_at(25, c), ' ') << entry->screen_image << " column " << c;
  }
}

TEST(FormImages, LabelEveryFieldAndTheKeys) {
  auto text_of = [](const std::string& image) {
    const std::vector<uint8_t> cells = image_cells(image);
    std::string text;
    // Steps by two to take the characters and leave out the attributes. The rows are joined
    // without line breaks, so the searches below prove that a label is present, not where it
    // stands.
    for (size_t i = 0; i < cells.size(); i += 2) text.push_back(static_cast<char>(cells[i]));
    return text;
  };
  const std::vector<std::string> common = {
      "Regular pay",       "Premium pay", "FICA",        "Federal withholding", "State withholding",
      "Local withholding", "Deduction 1", "Deduction 2", "Deduction 3",         "NET PAY",
      "Reference",         "F10",         "Esc"};
  const std::string in = text_of("QUILLIN");
  const std::string cg = text_of("QUILLCG");
  for (const std::string& label : common) {
    EXPECT_NE(in.find(label), std::string::npos) << "QUILLIN " << label;
    EXPECT_NE(cg.find(label), std::string::npos) << "QUILLCG " << label;
  }
  // These labels are required only in QUILLIN and the next list only in QUILLCG, which would
  // reveal two images that had been swapped.
  for (const char* label : {"NEW TRANSACTION", "Quarter", "Employee", "Name"}) {
    EXPECT_NE(in.find(label), std::string::npos) << label;
  }
  for (const char* label : {"CHANGE A TRANSACTION", "Transaction no.", "Employee no.", "F4"}) {
    EXPECT_NE(cg.find(label), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace quillary::testing
