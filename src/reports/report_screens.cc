/*
 * Tells the operator that there is nothing to post and closes the store's files once the alert has
 * returned.
 */
#include "reports/report_screens.h"

#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

void show_no_transactions(Desk& d, PayrollStore& store) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  show_alert(d.con, {12, 25, "NO TRANSACTIONS TO POST!", 13, 25, "Press any key to continue. "});
  store.close_all();
}

}  // namespace quillary
