/*
 * Prepares an employer, employees and transactions for a report, runs it and returns the printed
 * text, with helpers that build the expected lines and split the printed ones. The rig's
 * constructor opens the master files, each added employee writes to them, and the run closes them
 * before the report starts, so employees have to be added before the run. Transactions go through
 * a file opened and closed for each list.
 */
#include "testing/payroll_rig.h"

namespace quillary::testing {

const std::vector<std::string>& w2_register_heading() {
  static const std::vector<std::string> heading = {
      "   ",
      "",
      "",
      kRule,
      "ACME TOOL CO                      W2 REGISTER ",
      "EMP#   SOCIAL-SEC-NO   NAME                           REGULAR    PREMIUM",
      "                                   FICA     FED WH   STATE WH   LOCAL WH",
      "                               DEDUCT 1   DEDUCT 2   DEDUCT 3    NET PAY",
      kRule,
      "",
  };
  return heading;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string page(const std::vector<std::string>& lines) {
  std::string out = joined(lines);
  // Three lines get 63 more line ends; a list of 66 or more gets none.
  for (size_t i = lines.size(); i < 66; ++i) out += "\r\n";
  return out;
}

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2) {
    out.push_back(bytes.substr(from, at - from));
  }
  // After the loop from stands just behind the last CR LF, so any text left over makes it smaller
  // than the size. The check does not stop the test, and the leftover text is not in the result.
  // Empty input passes and gives no lines.
  EXPECT_EQ(from, bytes.size()) << "output does not end with CR LF";
  return out;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

TransactionRecord transaction(const std::string& key, const Amounts& amounts,
                              const std::string& reference, const std::string& flag) {
  TransactionRecord t;
  // Copies the amounts through the base that both types share; the other fields follow one by one.
  static_cast<Amounts&>(t) = amounts;
  t.trans_key = key;
  t.reference = reference;
  t.posted_flag = flag;
  return t;
}

void write_transactions(State& s, const std::vector<TransactionRecord>& list) {
  open_trans_file(s);
  for (const TransactionRecord& t : list) {
    // The count is raised first and its new value is the record number, so a count of 1 puts the
    // next transaction in record 2.
    ++s.trans_count;
    s.trans_recno = s.trans_count;
    s.trans = t;
    write_transaction(s);
  }
  close_trans_file(s);
}

Amounts wages(double regular, double premium) {
  Amounts a;
  a.regular_pay = regular;
  a.premium_pay = premium;
  return a;
}

PayrollRig::PayrollRig(Report report) : report_(report) {
  EmployerData& e = t.s.employer;
  e.employer_name = "ACME TOOL CO";
  e.employer_address = "1 MAIN ST";
  e.employer_city_state_zip = "SPRINGFIELD IL 62701";
  e.federal_id = "11-1111111";
  e.state_wh_id = "WH1";
  e.state_maximum = 7000;
  e.fica_maximum = 45000;
  e.state_name = "STATE";
  e.locality_name = "CITY";
  open_employees(t.s, t.s.store);
}

void PayrollRig::employee(const std::string& number, const std::string& name,
                          const std::vector<Amounts>& quarters, const std::string& ssn,
                          const std::string& address, const std::string& city) {
  State& s = t.s;
  s.master.master_key = number + "!";
  s.master.ssn = ssn;
  s.master.employee_name = name;
  s.master.employee_address = address;
  s.master.employee_city_state_zip = city;
  // The key must be in s.master before this call, which enters it in the index; the record itself
  // is written after it.
  add_record();
  write_name_record(s);
  for (size_t q = 1; q <= quarters.size(); ++q) {
    // Quarters count from 1 and the list from 0: quarters[0] goes under the number followed by
    // "1". The name fields stay as set above.
    static_cast<Amounts&>(s.master) = quarters[q - 1];
    s.master.master_key = number + std::to_string(q);
    add_record();
    write_quarter_record(s);
  }
}

std::string PayrollRig::run(const std::string& keys) {
  close_master_files(t.s);
  // The report runs to its end inside this function, so all its keys must be queued beforehand.
  t.keys.type(keys);
  report_(t.s.store, t.s.print, t.s);
  return t.printer.text();
}

void PayrollRig::add_record() {
  State& s = t.s;
  // A record has to be taken first, because the index entry pairs the key with s.master_recno.
  if (!take_master_record(s)) refuse_employee_addition(s, s.store);
  index_insert(s.index, s.master.master_key, s.master_recno);
}

}  // namespace quillary::testing
