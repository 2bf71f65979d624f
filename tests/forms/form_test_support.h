// Helpers shared by the form engine tests: the screen images built from their sources
// in the repository, a small extra form with a date field and every picture character,
// and running a form until its key script runs out.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/catalogue.h"
#include "forms/form_engine.h"
#include "forms/screen_source.h"
#include "testing/headless.h"
#include "testing/test_rig.h"

namespace quillary::testing {

// Key scripts.
using Keys = std::vector<std::string>;
inline Keys repeat(const std::string& key, int n) {
  return Keys(static_cast<size_t>(n), key);
}
inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string asset_path(const std::string& name) {
  std::string here = __FILE__;  // .../tests/forms/form_test_support.h
  const size_t cut = here.rfind("/tests/forms/");
  return here.substr(0, cut) + "/assets/screens/" + name;
}

inline std::string read_asset(const std::string& name) {
  std::ifstream in(asset_path(name), std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The 4000 cell bytes of one of the program's images (QUILLIN or QUILLCG).
inline std::vector<uint8_t> image_cells(const std::string& image) {
  std::vector<uint8_t> cells;
  std::string error;
  const bool ok = build_screen_cells(read_asset(image + ".txt"), read_asset(image + ".colours"),
                                     &cells, &error);
  EXPECT_TRUE(ok) << image << ": " << error;
  return cells;
}

// Writes QUILLIN.SCR and QUILLCG.SCR into the current directory.
inline void install_screen_images() {
  for (const char* image : {"QUILLIN", "QUILLCG"}) {
    write_file_bytes(std::string(image) + ".SCR", [&] {
      const std::vector<uint8_t> file = screen_image_file(image_cells(image));
      return std::string(file.begin(), file.end());
    }());
  }
}

// Field numbers of the test form.
enum TestField {
  kPictures = 1,  // "S" "YL!XAN9#", row 4, column 10: one of each picture character
  kDate = 2,      // "D" "99/99/99", row 6, column 10, month first
  kDayFirst = 3,  // "D" "99/99/99" "@E", row 6, column 30
  kInteger = 4,   // "I" "######", row 8, column 10
  kHidden = 5,    // "S" "XXXXXX" "@H", row 8, column 30
  kDigits = 6,    // "R" "999.99", row 10, column 10 ("9" in a numeric field)
  kSigned = 7,    // "S" "99", row 10, column 30 ("9" in a text field)
};
inline constexpr int kTestFieldCount = 7;

// Appends the test form to the engine's tables; its fields are bound to scratch texts
// 1-7 (scratch[f] for field f) and start as the scratch texts hold them.
inline int add_test_form(State& s) {
  const int first = static_cast<int>(s.forms.catalogue.size()) + 1;
  struct Row {
    int row, column;
    const char *type, *picture, *options;
  };
  const Row rows[] = {
      {4, 10, "S", "YL!XAN9#", ""}, {6, 10, "D", "99/99/99", ""}, {6, 30, "D", "99/99/99", "@E"},
      {8, 10, "I", "######", ""},   {8, 30, "S", "XXXXXX", "@H"}, {10, 10, "R", "999.99", ""},
      {10, 30, "S", "99", ""},
  };
  int f = 1;
  for (const Row& r : rows) {
    CatalogueEntry e;
    e.def.fg_colour = 0;
    e.def.bg_colour = 7;
    e.def.field_row = r.row;
    e.def.field_column = r.column;
    e.def.field_type = r.type;
    e.def.picture = r.picture;
    e.def.field_length = static_cast<int>(e.def.picture.size());
    e.def.options = r.options;
    e.binding = {BindingKind::kScratch, f++};
    s.forms.catalogue.push_back(e);
  }
  s.forms.forms_table.push_back({"", kTestFieldCount, first, 0, 0, 0, FormStart::kAsHeld});
  return static_cast<int>(s.forms.forms_table.size());
}

// The form tests set up a form's records in the program state's working records (the
// transaction, its record number, the employee's name record) and read the working
// transaction afterwards: these run the engine on records made from them and copy the
// transaction back, also when the key script runs out.
inline FormRecords form_records_of(const State& s) {
  return FormRecords{s.trans, s.trans_recno, s.master.master_key.substr(0, 3),
                     s.master.employee_name};
}
struct TransactionCopyBack {
  State& s;
  FormRecords& records;
  ~TransactionCopyBack() { s.trans = records.trans; }
};
inline void open_form(Console& con, FormEngine& e, State& s) {
  FormRecords records = form_records_of(s);
  const TransactionCopyBack back{s, records};
  open_form(con, e, s.fs, records);
}
inline void init_form_values(FormEngine& e, State& s, int n) {
  FormRecords records = form_records_of(s);
  const TransactionCopyBack back{s, records};
  init_form_values(e, records, n);
}

// Runs open_form until the key script is used up; the test then inspects the state the
// form was in while it waited for the next key.
inline void open_until_keys_run_out(State& s) {
  EXPECT_THROW(open_form(s.con, s.forms, s), OutOfKeys);
}

inline const SoundEvent kMessageSound{false, 500, 1};
inline const SoundEvent kClick{false, 1300, 0.1};
inline const SoundEvent kBeep{true, 0, 0};

}  // namespace quillary::testing
