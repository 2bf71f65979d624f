// The payroll store's look-up of a whole employee and its posting steps, on files made
// the way the screens make them.
#include "data/payroll_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

// An employee with only some quarter records (an addition cut short by the capacity
// limit leaves the later ones out) comes back with what was found, the rest zero.
TEST(PayrollStore, FindEmployeeGivesTheNameRecordAndTheQuartersFound) {
  struct Case {
    const char* name;
    std::vector<Amounts> quarters;
    int found;
  };
  const Case cases[] = {
      {"all four", {wages(100), wages(200, 5), wages(300), wages(400)}, 4},
      {"two", {wages(100), wages(200, 5)}, 2},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayrollRig rig(nullptr);
    rig.employee("007", "JONES MARY", c.quarters, "123-45-6789", "12 ELM ST", "SPRINGFIELD IL");
    rig.employee("008", "SMITH JOHN", {wages(1), wages(2), wages(3), wages(4)});
    PayrollStore& store = rig.t.s.store;

    const std::optional<Employee> e = store.find_employee("007");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->number, "007");
    EXPECT_EQ(e->ssn, "123-45-6789");
    EXPECT_EQ(e->name, "JONES MARY          ");
    EXPECT_EQ(e->address, "12 ELM ST           ");
    EXPECT_EQ(e->city_state_zip, "SPRINGFIELD IL           ");
    EXPECT_EQ(e->quarters_found, c.found);
    for (int q = 1; q <= kQuarters; ++q) {
      const double expected = q <= c.found ? c.quarters[static_cast<size_t>(q - 1)].regular_pay : 0;
      EXPECT_EQ(e->quarter(q).regular_pay, expected) << "quarter " << q;
    }
    EXPECT_EQ(e->quarter(2).premium_pay, c.found >= 2 ? 5 : 0);
    EXPECT_FALSE(store.find_employee("009").has_value());
    EXPECT_FALSE(store.find_employee_name("009").has_value());
    rig.t.s.store.close_all();
  }
}

// Posting through the store: the transaction's amounts go into its quarter record and
// it is marked posted; the records change only at post, after both look-ups.
TEST(PayrollStore, PostAddsIntoTheQuarterAndMarksTheTransaction) {
  PayrollRig rig(nullptr);
  rig.employee("007", "JONES MARY", {wages(100), wages(200), wages(0), wages(0)});
  State& s = rig.t.s;
  s.store.close_employees();
  write_transactions(
      s, {transaction("0072", wages(50, 7), "CHK 1"), transaction("0091", wages(1), "NOBODY")});
  open_employees(s, s.store);
  s.store.open_transactions();

  std::vector<std::string> seen;
  s.store.for_each_transaction([&](int recno, TransactionRecord& t) {
    const std::string* name = s.store.find_posting_employee(recno, t);
    seen.push_back(name == nullptr ? "none" : *name);
    if (name == nullptr) return;
    const std::optional<PostingTarget> target = s.store.find_quarter(t);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->quarter.regular_pay, 200);
    s.store.post(recno, t, *target);
    EXPECT_EQ(t.posted_flag, "X");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"JONES MARY          ", "none"}));
  s.store.commit();

  const std::optional<Employee> e = s.store.find_employee("007");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->quarter(2).regular_pay, 250);
  EXPECT_EQ(e->quarter(2).premium_pay, 7);
  EXPECT_EQ(e->quarter(1).regular_pay, 100);
  TransactionRecord posted, open;
  s.store.read_transaction(2, posted);
  s.store.read_transaction(3, open);
  EXPECT_EQ(posted.posted_flag, "X");
  EXPECT_EQ(open.posted_flag, " ");
  s.store.close_all();
}

}  // namespace
}  // namespace quillary::testing
