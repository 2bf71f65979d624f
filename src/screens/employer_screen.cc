/*
 * Shows the employer's data in twelve prompt entries, eleven values and an answer, and stores them
 * when the operator answers "Y". Two tables drive the screen: one places the fixed labels, the
 * other gives each entry its place, type and neighbours. The edit works on a copy of the data,
 * offered as defaults and read back by the same entry numbers, so the order of the table and both
 * blocks of assignments must agree.
 */
#include "screens/employer_screen.h"

#include "data/payroll_store.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

struct Label {
  int row, column;
  const char* text;
};

constexpr Label kLabels[] = {
    {9, 12, "Federal ID"},
    {9, 42, "State W.H. ID"},
    {10, 12, "State U.T. ID"},
    {10, 42, "Maximum State   $"},
    {11, 12, "Local W.H. ID"},
    {11, 42, "Maximum FICA    $"},
    {12, 12, "State Name"},
    {12, 42, "Locality Name"},
    {13, 19, "_________________________________________"},
    {14, 19, "Employer Name:"},
    {15, 19, "Address:"},
    {16, 19, "City-State-Zip"},
    {18, 29, "Process it?  (Y/N)"},
};

// left, right, up and down are entry numbers counted from 1, with 0 for none. Entry 3, for
// example, leads left to 2, right to 4, up to 1 and down to 5.
struct Entry {
  int row, column, length;
  const char* type;
  int left, right, up, down;
};

// Entries 1 to 12: the eleven values in file order, then the answer.
constexpr Entry kEntries[] = {
    {9, 28, 11, "A", 0, 2, 0, 3},      {9, 58, 10, "A", 1, 3, 1, 3},
    {10, 28, 10, "A", 2, 4, 1, 5},     {10, 60, 8, "N", 3, 5, 3, 5},
    {11, 28, 10, "A", 4, 6, 3, 7},     {11, 60, 8, "N", 5, 7, 5, 7},
    {12, 28, 7, "A", 6, 8, 5, 9},      {12, 58, 7, "A", 7, 9, 7, 9},
    {14, 36, 25, "A", 8, 10, 7, 10},   {15, 36, 25, "A", 9, 11, 9, 11},
    {16, 36, 28, "A", 10, 12, 10, 12}, {18, 49, 1, "U", 11, 0, 11, 0},
};

void draw_screen(Desk& s) {
  open_screen(s.con, {kCyan, 3, 22, 36, 3, kBrown, 4, 30, "EMPLOYER MASTER FILE"});
  s.con.colour(kCyan, kBlack);
  draw_box(s.con, 8, 10, 60, 10);
  for (const Label& l : kLabels) print_at(s.con, l.row, l.column, l.text);
}

}  // namespace

void edit_employer_data(Desk& s, PayrollStore& store) {
  EmployerData e = store.employer();
  for (;;) {
    draw_screen(s);
    for (int i = 0; i < 12; ++i) {
      const Entry& d = kEntries[i];
      // The table counts from 0, the prompt entries from 1.
      PromptField& f = s.prompts.define(i + 1, d.row, d.column, d.length, d.type);
      f.link_left = d.left;
      f.link_right = d.right;
      f.link_up = d.up;
      f.link_down = d.down;
    }
    // The two maxima are offered as their standard number text.
    s.prompts[1].default_text = e.federal_id;
    s.prompts[2].default_text = e.state_wh_id;
    s.prompts[3].default_text = e.state_ut_id;
    s.prompts[4].default_text = number_text(e.state_maximum);
    s.prompts[5].default_text = e.local_wh_id;
    s.prompts[6].default_text = number_text(e.fica_maximum);
    s.prompts[7].default_text = e.state_name;
    s.prompts[8].default_text = e.locality_name;
    s.prompts[9].default_text = e.employer_name;
    s.prompts[10].default_text = e.employer_address;
    s.prompts[11].default_text = e.employer_city_state_zip;
    run_prompt_fields(s.con, s.prompts, 12);
    // e is still unchanged here, so any answer but "Y", an empty one too, redraws the screen with
    // the stored values and drops what was typed.
    if (s.prompts[12].value != "Y") {
      s.con.beep();
      continue;
    }
    e.federal_id = s.prompts[1].value;
    e.state_wh_id = s.prompts[2].value;
    e.state_ut_id = s.prompts[3].value;
    // The maxima were offered as text through number_text and are turned back into numbers here.
    e.state_maximum = text_to_number(s.prompts[4].value);
    e.local_wh_id = s.prompts[5].value;
    e.fica_maximum = text_to_number(s.prompts[6].value);
    e.state_name = s.prompts[7].value;
    e.locality_name = s.prompts[8].value;
    e.employer_name = s.prompts[9].value;
    e.employer_address = s.prompts[10].value;
    e.employer_city_state_zip = s.prompts[11].value;
    store.store_employer(e);
    return;
  }
}

}  // namespace quillary
