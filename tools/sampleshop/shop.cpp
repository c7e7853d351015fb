// The sample installation, table by table.
#include "shop.h"

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/value.h"
#include "data/index_file.h"
#include "data/memory_file.h"
#include "table_writer.h"

namespace sampleshop {

namespace {

// The day the shop's files were last written.
const platform::LocalTime last_update{2026, 11, 30, 0};

// Replaces an existing file. The single check after flush covers open, write and flush alike,
// because a stream that failed at any of these stays failed.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The FILE values are names without extension and must agree with the files written below: SALES,
// INVENT, SALETEMP and MSALES are tables, SALEDATE and INVCODE are indexes from
// write_stale_indexes. INVDESC and MSDATE are named here but get no file.
void write_settings(const std::string& dir) {
    using core::Value;
    write_file(dir + "/S-DEFINE.DAT",
               data::encode_memory_file({
                   {"FILE1", Value::character("SALES")},
                   {"FILE2", Value::character("SALEDATE")},
                   {"FILE3", Value::character("INVENT")},
                   {"FILE4", Value::character("INVCODE")},
                   {"FILE5", Value::character("SALETEMP")},
                   {"FILE6", Value::character("INVDESC")},
                   {"FILE7", Value::character("MSALES")},
                   {"FILE8", Value::character("MSDATE")},
                   {"ZS_COLOR1", Value::character("W+/B,N/W")},
                   {"ZS_COLOR2", Value::character("GR+/B")},
                   {"ZS_HEADING", Value::character("Corner Hardware & Supply - Main Street Store")},
                   {"ZS_TAXRATE", Value::num(6.5, 5, 2)},  // used by the main application only
               }));
}

// The counters agree with the sales table: 10452 is the highest number in SALES.DBF and 30
// November 2026 is its date. The work table goes on from there with 10453 and 10454.
void write_counters(const std::string& dir) {
    using core::Value;
    write_file(dir + "/CP.DAT", data::encode_memory_file({
                                    {"ZSLASTALL", Value::num(15234.75, 13, 2)},
                                    {"ZSLASTCUS", Value::whole(57)},
                                    {"ZSLASTDAY", Value::date(core::julian_day({2026, 11, 30}))},
                                    {"ZSLASTINV", Value::whole(10452)},
                                }));
}

using Fields = std::vector<data::Field>;

// Shared by SALES.DBF and SALETEMP.DBF, so both keep one structure. Records give their values by
// position, so a change of order or number here needs the same change in every add call of
// write_sales and write_sales_work.
const Fields sales_fields = {
    {"TRANS_NO", 'N', 6},  {"DATE", 'D', 8}, {"SOLD_TO", 'C', 25},     {"SOLD_TONO", 'N', 5},
    {"PROD_CODE", 'C', 10}, {"QTY", 'N', 5}, {"AMOUNT", 'N', 10, 2}, {"PAID", 'L', 1},
};

// Master list of the product codes: the sales, receipts, monthly, serial number and adjustment
// records all use codes from here, so a renamed code has to be changed there as well.
void write_inventory(const std::string& dir) {
    TableWriter t(dir, "INVENT.DBF",
                  {{"PROD_CODE", 'C', 10}, {"PROD_DESC", 'C', 30}, {"ON_HAND", 'N', 6}, {"COST", 'N', 9, 2},
                   {"PRICE", 'N', 9, 2}, {"LAST_RECV", 'D', 8}, {"TAXABLE", 'L', 1}},
                  last_update);
    t.add({"HW-1001", "Claw hammer 16 oz", "24", number(6.10, 2), number(12.95, 2), date(2026, 10, 2), "T"});
    t.add({"HW-1002", "Screwdriver set, 6 pieces", "15", number(4.75, 2), number(9.49, 2), date(2026, 9, 14), "T"});
    // A deleted record stays in the file with '*' as its mark, so this table holds six records,
    // five of them live.
    t.add_deleted({"HW-0990", "Hand drill (discontinued)", "0", number(11.00, 2), number(19.99, 2), date(2025, 3, 1), "T"});
    t.add({"PL-2040", "Copper pipe 1/2 in x 10 ft", "60", number(8.20, 2), number(14.25, 2), date(2026, 11, 20), "T"});
    t.add({"GD-3100", "Garden hose 50 ft", "12", number(13.40, 2), number(24.99, 2), date(2026, 4, 8), "T"});
    t.add({"EL-4005", "Extension cord 25 ft", "30", number(5.60, 2), number(10.99, 2), date(2026, 11, 2), "F"});
    t.finish();
}

// Amounts are quantity times the PRICE in INVENT.DBF, for example 4 x 12.95 = 51.80 for invoice
// 10447. Customer numbers refer to CUSTOMER.DBF, except 0 for a walk-in sale, which has no
// customer record.
void write_sales(const std::string& dir) {
    TableWriter t(dir, "SALES.DBF", sales_fields, last_update);
    t.add({"10447", date(2026, 11, 27), "Miller Construction", "12", "HW-1001", "4", number(51.80, 2), "T"});
    t.add({"10448", date(2026, 11, 27), "J. Ortega", "31", "PL-2040", "6", number(85.50, 2), "T"});
    // The returned sale: its note and its ledger entry are deleted as well, and credit 88 in
    // CREDIT.DBF carries the same 14.25.
    t.add_deleted({"10449", date(2026, 11, 28), "J. Ortega", "31", "PL-2040", "1", number(14.25, 2), "F"});
    t.add({"10450", date(2026, 11, 28), "Greenleaf Gardens", "7", "GD-3100", "2", number(49.98, 2), "F"});
    // Same customer 12 as in the first sale, but with the name in lower case: the two match by
    // number, or by name only when case is ignored.
    t.add({"10451", date(2026, 11, 29), "miller construction", "12", "EL-4005", "3", number(32.97, 2), "T"});
    t.add({"10452", date(2026, 11, 30), "Walk-in", "0", "HW-1002", "1", number(9.49, 2), "T"});
    t.finish();
}

// The work table that the run re-creates from the sales table's structure; the last run made it
// so, and a day's entry left two sales in it.
void write_sales_work(const std::string& dir) {
    TableWriter t(dir, "SALETEMP.DBF", sales_fields, last_update);
    t.add({"10453", date(2026, 11, 30), "Greenleaf Gardens", "7", "HW-1001", "1", number(12.95, 2), "F"});
    t.add({"10454", date(2026, 11, 30), "Walk-in", "0", "GD-3100", "2", number(49.98, 2), "T"});
    t.finish();
}

// Stored in lower case, as it came from a DOS disk; the run only opens and closes it.
void write_notes(const std::string& dir, const std::optional<std::uint32_t>& generated) {
    TableWriter t(dir, "salenote.dbf",
                  {{"NOTE_INVO", 'N', 6}, {"NOTE_CUNO", 'N', 5}, {"NOTE_DATE", 'D', 8}, {"NOTE_TEXT", 'C', 60}},
                  last_update);
    // An explicit count of 0 differs from no count: it skips the samples and the loop below, which
    // leaves a table without records.
    if (!generated) {
        t.add({"10447", "12", date(2026, 11, 27), "Deliver to the site on Elm Street, back gate"});
        t.add({"10448", "31", date(2026, 11, 27), "Customer brings own fittings"});
        t.add_deleted({"10449", "31", date(2026, 11, 28), "Returned, see credit 88"});
        t.add({"10450", "7", date(2026, 11, 28), "Invoice to head office"});
    }
    // Generated notes: invoice numbers ascending, customer numbers scattered, as a busy shop has them.
    std::uint32_t scatter = 12345;
    // The start value is fixed, so the same count gives the same records on each run, which keeps
    // measurements comparable.
    for (std::uint32_t i = 0; i < generated.value_or(0); ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow here is intended.
        // The customer number is taken from the upper 16 bits, as the low bits of such a generator
        // repeat after short periods.
        scatter = scatter * 1103515245u + 12345u;
        // Two hundred notes share a day: i = 0 to 199 fall on 1 January 2020, and i = 200 starts 2
        // January. Ten million notes span about 137 years, so the year keeps four digits.
        const long day = core::julian_day({2020, 1, 1}) + i / 200;
        const core::CalendarDate d = core::calendar_date(day);
        // Both numbers must fit their fields, as too long a value throws. The invoice number stays
        // at six digits: i = 899999 gives 999999, and i = 900000 starts again at 100000. The
        // customer number lies between 1 and 9999.
        t.add({std::to_string(100000 + i % 900000), std::to_string(1 + (scatter >> 16) % 9999),
               date(d.year, d.month, d.day), "Note " + std::to_string(i + 1) + " for the invoice"});
    }
    t.finish();
}

// Dates and costs of the live receipts repeat LAST_RECV and COST of the same products in
// INVENT.DBF, and VEND_NO refers to VENDOR.DBF. The deleted record is the second receipt again,
// dated a day later.
void write_receipts(const std::string& dir) {
    TableWriter t(dir, "RECEIVE.DBF",
                  {{"DATE", 'D', 8}, {"PROD_CODE", 'C', 10}, {"QTY", 'N', 6}, {"COST", 'N', 9, 2}, {"VEND_NO", 'N', 5}},
                  last_update);
    t.add({date(2026, 11, 20), "PL-2040", "40", number(8.20, 2), "3"});
    t.add({date(2026, 11, 2), "EL-4005", "24", number(5.60, 2), "1"});
    t.add_deleted({date(2026, 11, 3), "EL-4005", "24", number(5.60, 2), "1"});
    t.finish();
}

// One record per completed year, dated on its last day; 2026 has none because the shop's last
// update falls within it.
void write_yearly(const std::string& dir) {
    TableWriter t(dir, "YEARLY.DBF",
                  {{"MDATE", 'D', 8}, {"SALES", 'N', 12, 2}, {"COST", 'N', 12, 2}, {"TRANS", 'N', 6}}, last_update);
    t.add({date(2024, 12, 31), number(182345.10, 2), number(120411.75, 2), "8122"});
    t.add({date(2025, 12, 31), number(190012.00, 2), number(126300.40, 2), "8540"});
    t.finish();
}

// One open and one paid record, so that both states of U_PAID occur.
void write_cod(const std::string& dir) {
    TableWriter t(dir, "UPSCOD.DBF",
                  {{"U_DATE", 'D', 8}, {"U_ALTNO", 'N', 6}, {"U_TONA", 'C', 25}, {"U_AMOUNT", 'N', 9, 2}, {"U_PAID", 'L', 1}},
                  last_update);
    t.add({date(2026, 11, 18), "5012", "Lakeside Cabins", number(212.40, 2), "F"});
    t.add({date(2026, 11, 25), "5013", "R. Patel", number(48.00, 2), "T"});
    t.finish();
}

// Charges are positive and payments negative, so the two live records of customer 12 add up to
// zero.
void write_ledger(const std::string& dir) {
    TableWriter t(dir, "LEDGER.DBF",
                  {{"CU_NAME", 'C', 30}, {"CU_NO", 'N', 5}, {"LD_DATE", 'D', 8}, {"LD_AMOUNT", 'N', 10, 2}, {"LD_DESC", 'C', 30}},
                  last_update);
    t.add({"Miller Construction", "12", date(2026, 11, 27), number(51.80, 2), "Invoice 10447"});
    t.add({"Miller Construction", "12", date(2026, 11, 29), number(-51.80, 2), "Payment, cheque 2231"});
    t.add_deleted({"J. Ortega", "31", date(2026, 11, 28), number(14.25, 2), "Invoice 10449"});
    t.finish();
}

// Each record is one product in one month, dated on the month's last day, so October's date occurs
// twice. Amounts again follow the inventory price: 31 x 12.95 = 401.45.
void write_monthly(const std::string& dir) {
    TableWriter t(dir, "MSALES.DBF",
                  {{"MDATE", 'D', 8}, {"PROD_CODE", 'C', 10}, {"QTY", 'N', 7}, {"AMOUNT", 'N', 12, 2}}, last_update);
    t.add({date(2026, 9, 30), "HW-1001", "31", number(401.45, 2)});
    t.add({date(2026, 10, 31), "HW-1001", "27", number(349.65, 2)});
    t.add({date(2026, 10, 31), "PL-2040", "88", number(1254.00, 2)});
    t.finish();
}

void write_serials(const std::string& dir) {
    TableWriter t(dir, "SERIAL.DBF",
                  {{"PROD_CODE", 'C', 10}, {"SERIAL_NO", 'C', 20}, {"SOLD", 'D', 8}, {"TRANS_NO", 'N', 6}}, last_update);
    t.add({"EL-4005", "EC25-00917", date(2026, 11, 29), "10451"});
    // A unit not yet sold: the empty values are padded to blanks, which leaves a blank date and a
    // blank number in the record.
    t.add({"EL-4005", "EC25-00918", "", ""});
    t.finish();
}

// Customers and vendors share one layout, with a memo field for remarks.
const Fields party_fields = {
    {"CU_NO", 'N', 5},    {"CU_NAME", 'C', 30},  {"CU_CPU", 'C', 20},    {"CU_ADDR", 'C', 30},
    {"CU_ZIP", 'C', 10},  {"CU_PHONE", 'C', 14}, {"CU_TAXFREE", 'L', 1}, {"CU_NOTE", 'M', 10},
};

void write_customers(const std::string& dir) {
    TableWriter t(dir, "CUSTOMER.DBF", party_fields, last_update, "CUSTOMER.DBT");
    // The memo call is an argument, so its text is in the memo file before add writes the record
    // that holds the returned block number.
    t.add({"7", "Greenleaf Gardens", "Anna Berg", "12 Orchard Road", "04101", "(207) 555-0142", "F",
           t.memo("Pays at the end of the month.\r\nAsk for Anna.")});
    // The 600 dots bring this text to 651 characters, more than one 512-byte block of a .DBT file,
    // so that a memo spanning blocks occurs too.
    t.add({"12", "Miller Construction", "Tom Miller", "400 Industrial Way", "04102", "(207) 555-0199", "F",
           t.memo(std::string("Account customer since 1994. Credit limit $2,500.\r\n") + std::string(600, '.'))});
    // An empty value in the memo field leaves it blank: the record has no memo and nothing goes to
    // the memo file.
    t.add_deleted({"19", "Harbor Marine (closed)", "", "1 Pier Street", "04103", "", "F", ""});
    t.add({"31", "J. Ortega", "Jorge Ortega", "88 Elm Street", "04101", "(207) 555-0107", "F", ""});
    t.add({"44", "St. Mark's School", "Facilities", "5 Church Lane", "04104", "(207) 555-0110", "T",
           t.memo("Tax exempt, certificate on file.")});
    t.finish();
}

// Uses the customer layout, so the vendor number is in CU_NO. Numbers 1 and 3 are the ones VEND_NO
// in RECEIVE.DBF refers to.
void write_vendors(const std::string& dir) {
    TableWriter t(dir, "VENDOR.DBF", party_fields, last_update, "VENDOR.DBT");
    t.add({"1", "Northeast Electric Supply", "Dana Ruiz", "77 Commerce Drive", "01801", "(781) 555-0123", "F",
           t.memo("Orders by fax before noon ship the same day.")});
    t.add({"3", "Bay State Plumbing Wholesale", "Sam Cho", "9 Canal Street", "02114", "(617) 555-0180", "F", ""});
    t.finish();
}

// TRANS_NO holds the credit's own number here, not an invoice number: 88 is the credit that the
// deleted note on invoice 10449 mentions.
void write_credits(const std::string& dir) {
    TableWriter t(dir, "CREDIT.DBF",
                  {{"DATE", 'D', 8}, {"TRANS_NO", 'N', 6}, {"CU_NO", 'N', 5}, {"AMOUNT", 'N', 10, 2}, {"REASON", 'C', 30}},
                  last_update);
    t.add({date(2026, 11, 28), "88", "31", number(14.25, 2), "Returned unused, invoice 10449"});
    t.add_deleted({date(2026, 11, 29), "89", "12", number(5.00, 2), "Entered twice"});
    t.finish();
}

// QTY is signed: -1 takes a damaged hose out of stock, 2 adds pieces found in a count.
void write_adjustments(const std::string& dir) {
    TableWriter t(dir, "ADJUST.DBF",
                  {{"DATE", 'D', 8}, {"PROD_CODE", 'C', 10}, {"QTY", 'N', 6}, {"REASON", 'C', 30}}, last_update);
    t.add({date(2026, 11, 15), "GD-3100", "-1", "Damaged in the yard"});
    t.add({date(2026, 11, 30), "HW-1002", "2", "Count correction"});
    t.finish();
}

// Index files as earlier use left them: a header page and an empty leaf; the run builds them anew.
void write_stale_index(const std::string& path, const std::string& expression, std::uint16_t key_length,
                       data::KeyKind kind) {
    // Zero-filled, two pages long: the header goes to the front, and the untouched second page is
    // the empty leaf.
    std::vector<std::uint8_t> bytes(2 * data::index_page_size, 0);
    data::encode_index_header(data::IndexHeader::for_key(expression, key_length, kind, false), bytes.data());
    write_file(path, bytes);
}

// Character keys are as long as their field, 10 for prod_code and 30 for cu_name. Numeric keys
// take 8 bytes whatever the field's width, as with the six-digit trans_no, and the date is indexed
// as a numeric key too.
void write_stale_indexes(const std::string& dir) {
    write_stale_index(dir + "/INVCODE.NDX", "prod_code", 10, data::KeyKind::Character);
    write_stale_index(dir + "/SALEDATE.NDX", "date", 8, data::KeyKind::Numeric);
    write_stale_index(dir + "/SALENO.NDX", "trans_no", 8, data::KeyKind::Numeric);
    write_stale_index(dir + "/CUSTOMER.NDX", "UPPER(cu_name)", 30, data::KeyKind::Character);
    write_stale_index(dir + "/custno.ndx", "cu_no", 8, data::KeyKind::Numeric);
}

}  // namespace

// The directory must exist already. No step reads what another wrote; the files agree only through
// the constants in the functions above. The first failure leaves by exception, and the files
// finished until then remain.
void write_shop(const std::string& dir, const ShopOptions& options) {
    write_settings(dir);
    write_counters(dir);
    write_inventory(dir);
    write_sales(dir);
    write_sales_work(dir);
    write_notes(dir, options.generated_notes);
    write_receipts(dir);
    write_yearly(dir);
    write_cod(dir);
    write_ledger(dir);
    write_monthly(dir);
    write_serials(dir);
    write_customers(dir);
    write_vendors(dir);
    write_credits(dir);
    write_adjustments(dir);
    write_stale_indexes(dir);
    // Only the two letters that open a DOS program file, not a program that could run.
    if (options.variant) write_file(dir + "/QOR254.EXE", {'M', 'Z'});
}

}  // namespace sampleshop
