// Every report, the dashboard and the sales-tax figures over real HTTP, on generated books
// of 100,000 entries over three business years: a seller's mix of channel sales, refunds,
// stock purchases, running costs partly private, drawings, transfers, a few void and
// uncategorised entries, suppliers, marketplace orders, receipts, import batches and stock
// counts. The program is started on those books as its own process and each endpoint is
// asked for the middle year: one call to warm up, then N timed calls on one kept-alive
// connection. Prints the median and 95th percentile per endpoint against the target of at
// most 50 ms median; an endpoint the program does not have yet (404) is reported as such.
// Usage: reports_bench [path to ledgerwick] [--entries N] [--runs N] [--books DIR]
//                      [--journal FILE] [--only TEXT]
// --books keeps the books in DIR (made there when missing or smaller, else reused);
// --journal also writes them as a plain-text journal that ledger and hledger read;
// --only times just the endpoints whose address contains TEXT.
// Other options starting with "--" are ignored; the program defaults to the ledgerwick
// beside this benchmark's folder.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_program.h"
#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "services/ledger/seed.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double TARGET_MS = 50;

// One kind of entry in the mix: its category ("" for none), how often it comes up (out of
// the sum of weights), a few descriptions, its size range in cents, the business-use share
// (100 unless the cost is partly private) and the source it usually arrives through.
struct Kind {
    const char* code;
    int weight;
    std::array<const char*, 4> words;
    // The amount is drawn as low plus a remainder of high minus low, so low can occur and high
    // never does: INC-BL gives 500 to 29999 cents. Every row needs high above low, or the modulo
    // divides by zero.
    int64_t low, high;
    // This is passed on as business_use_pct only when it is below 100, so fully business rows
    // leave that field unset; 72.5 shows that a share need not be whole.
    double use;
    const char* source;
};
// ids.categories is filled in this same order and indexed by the position a draw lands on, so rows
// must not be reordered apart from their Ids. The weights add up to 964, so INC-BL comes up about
// 170 times in 964.
const Kind KINDS[] = {
    {"INC-BL", 170, {"BrickLink order", "Parts order", "Minifigure order", "Set order"}, 500, 30000, 100, "bricklink"},
    {"INC-BO", 80, {"Brick Owl order", "Order", "Parts order", "Minifigure order"}, 500, 20000, 100, "brickowl"},
    {"INC-EB", 60, {"eBay sale", "eBay auction", "Sold on eBay", "eBay bundle"}, 800, 40000, 100, "ebay"},
    {"INC-WEB", 30, {"Web shop order", "Website sale", "Online order", "Shop order"}, 1000, 25000, 100, "stripe"},
    {"INC-MARKETS", 20, {"Market stall takings", "Toy fair", "Swap meet", "Stall sales"}, 2000, 60000, 100, "manual"},
    {"INC-SHIP", 70, {"Postage charged", "Shipping", "Tracked postage", "Postage"}, 300, 2500, 100, "bricklink"},
    {"INC-OTHER", 5, {"Sorting job", "Display loan", "Workshop fee", "Misc income"}, 1000, 20000, 100, "manual"},
    {"INC-REFUND", 15, {"Refund to buyer", "Partial refund", "Missing part refund", "Refund"}, 200, 8000, 100, "paypal"},
    {"COGS-INV", 40, {"Bulk lot", "Auction win", "Retail sets", "Garage sale bricks"}, 1000, 90000, 100, "csv"},
    {"COGS-BULK", 25, {"Bulk bricks by weight", "Estate lot", "Tub of bricks", "Auction lot"}, 2000, 120000, 100, "csv"},
    {"COGS-BL", 30, {"BrickLink purchase", "Parts restock", "Missing parts", "Minifigure lot"}, 500, 30000, 100, "csv"},
    {"COGS-LEGO", 15, {"Retail store sets", "Sale sets", "Clearance sets", "Online store sets"}, 2000, 50000, 100, "csv"},
    {"COGS-FREIGHT", 10, {"Freight in", "Courier for stock", "Pallet freight", "Import freight"}, 1000, 15000, 100, "csv"},
    {"EXP-POSTAGE", 50, {"Post office", "Parcel post", "Stamps", "Postage labels"}, 200, 9000, 100, "csv"},
    {"EXP-POST-AP", 60, {"Parcel lodgement", "Post office", "Letter post", "Postage"}, 200, 5000, 100, "csv"},
    {"EXP-POST-PACK", 25, {"Satchels x 50", "Bubble wrap", "Boxes", "Tape"}, 300, 8000, 100, "csv"},
    {"EXP-FEE-BL", 40, {"BrickLink fee", "BrickLink invoice", "Store fee", "Commission"}, 50, 4000, 100, "csv"},
    {"EXP-FEE-BO", 20, {"Brick Owl fee", "Brick Owl invoice", "Commission", "Store fee"}, 50, 3000, 100, "csv"},
    {"EXP-FEE-EBAY", 20, {"eBay fee", "Final value fee", "Listing fee", "Promoted listing"}, 50, 5000, 100, "ebay"},
    {"EXP-FEE-STRIPE", 25, {"Stripe fee", "Card fee", "Processing fee", "Stripe charge fee"}, 20, 1500, 100, "stripe"},
    {"EXP-FEE-PAYPAL", 20, {"PayPal fee", "Transaction fee", "PayPal charge", "Currency fee"}, 20, 1500, 100, "paypal"},
    {"EXP-SUBS", 5, {"Inventory software", "Listing tool", "Price guide", "Shop plan"}, 1000, 5000, 100, "csv"},
    {"EXP-SUB-CLOUD", 5, {"Cloud storage", "Office suite", "Backup plan", "Email plan"}, 500, 3000, 100, "csv"},
    {"EXP-UTIL-NET", 6, {"Internet", "Mobile phone", "Broadband", "Phone plan"}, 3000, 12000, 60, "csv"},
    {"EXP-MVEH", 15, {"Fuel", "Car service", "Tyres", "Registration"}, 3000, 40000, 72.5, "csv"},
    {"EXP-HOME", 4, {"Electricity share", "Home office", "Heating", "Desk lamp"}, 2000, 30000, 35, "csv"},
    {"EXP-PRINT-LABEL", 10, {"Thermal labels", "Label rolls", "Printer labels", "Address labels"}, 500, 4000, 100, "csv"},
    {"EXP-EQ-STORAGE", 8, {"Sorting drawers", "Storage tubs", "Shelving", "Parts bins"}, 1000, 15000, 100, "csv"},
    {"EXP-OTHER", 15, {"Cleaning cloths", "Sorting trays", "Coffee for fair", "Misc supplies"}, 100, 5000, 100, "manual"},
    {"AST-EQUIP", 3, {"Laptop", "Label printer", "Camera", "Scales"}, 60000, 300000, 100, "manual"},
    {"DRW-PERSONAL", 30, {"Groceries", "Personal purchase", "Cash out", "Family dinner"}, 1000, 30000, 100, "csv"},
    {"TRF-INTERNAL", 20, {"Transfer to savings", "Transfer", "Sweep", "Move to tax account"}, 1000, 200000, 100, "csv"},
    {"CON-OWNER", 5, {"Owner top-up", "Capital in", "Owner contribution", "Loan from owner"}, 10000, 500000, 100, "manual"},
    {"TAX-PAYMENT", 3, {"Tax payment", "Quarterly tax", "Tax instalment", "Tax bill"}, 10000, 400000, 100, "csv"},
    {"", 5, {"Unknown card payment", "Direct debit", "Cash deposit", "Card purchase"}, 100, 20000, 100, "csv"},
};

struct Options {
    std::string program;
    // read_options raises any count below 1 to 1, including the 0 that atoi gives for text that is
    // not a number.
    int entries = 100000;
    int runs = 21;
    // An empty books string means a temporary folder that main deletes afterwards. An empty only
    // string matches every endpoint, because find of an empty string returns 0.
    std::string books, journal, only;
};

// An option takes the next argument as its value only when one follows. A trailing "--runs" with
// nothing after it fails the valued test and is then dropped by the "--" check. The first argument
// that does not start with "--" names the program, and any later ones are ignored.
Options read_options(int argc, char** argv) {
    Options o;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool valued = i + 1 < argc;
        if (a == "--entries" && valued)
            o.entries = std::max(1, std::atoi(argv[++i]));
        else if (a == "--runs" && valued)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--books" && valued)
            o.books = argv[++i];
        else if (a == "--journal" && valued)
            o.journal = argv[++i];
        else if (a == "--only" && valued)
            o.only = argv[++i];
        else if (a.substr(0, 2) != "--")
            plain.emplace_back(a);
    }
    // Without a plain argument the program path comes from bench::program_beside, given this
    // benchmark's own argv[0].
    o.program = plain.empty() ? bench::program_beside(argv[0]) : plain[0];
    return o;
}

// A statement prepared once and stepped many times.
class Statement {
public:
    // The statement is prepared on whatever connection db::get() gives at construction. Here every
    // Statement is built and destroyed inside one function, before main calls db::close_all.
    explicit Statement(const char* sql) {
        if (sqlite3_prepare_v2(db::get(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw db::Error(sqlite3_errcode(db::get()), sqlite3_errmsg(db::get()));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positions are 1-based as in SQLite. Returning *this lets binds chain straight into run(), as
    // the sales order insert does.
    Statement& bind(int at, int64_t value) { return check(sqlite3_bind_int64(stmt_, at, value)); }
    Statement& bind(int at, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the "buyer"
        // string can be bound inside a chained expression.
        return check(sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    // Runs a statement that returns no rows; the new row's id.
    int64_t run() {
        // The statement is reset right after the step so the next loop pass can rebind and run it
        // again. Values that are not rebound keep their earlier binding.
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (rc != SQLITE_DONE) throw db::Error(rc, sqlite3_errmsg(db::get()));
        // After the UPDATE that links receipts, this returns the connection's previous insert id,
        // which that caller ignores.
        return sqlite3_last_insert_rowid(db::get());
    }
    // There is no reset here, so a statement read with next is meant for one pass. A finished
    // statement and an error both end the loop as false.
    bool next() { return sqlite3_step(stmt_) == SQLITE_ROW; }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // NULL columns come back as empty strings rather than a null pointer.
        return t ? t : "";
    }

private:
    Statement& check(int rc) {
        if (rc != SQLITE_OK) throw db::Error(rc, sqlite3_errmsg(db::get()));
        return *this;
    }
    sqlite3_stmt* stmt_ = nullptr;
};

// The three business years ending with the last whole one, oldest first.
std::array<std::string, 3> bench_years() {
    // If the current year starts in calendar year Y, the labels are for the years starting in Y-3,
    // Y-2 and Y-1. The running year is never used.
    const int current = fy::fy_start_year(fy::current_fy());
    return {fy::fy_label(current - 3), fy::fy_label(current - 2), fy::fy_label(current - 1)};
}

// The facts a book of this size carries beside its entries: tax registration from a
// quarter into the first year, two accounts with opening balances, closing stock counted
// for the first two years and the middle year's worksheet.
void set_up_books(const std::array<std::string, 3>& years) {
    const fy::Date first_day = fy::fy_bounds(years[0]).first;
    db::set_setting("tax_registered", true);
    db::set_setting("tax_rate_pct", 10);
    // Registration begins 92 days after the first day, about one quarter in, so the first year's
    // tax figures cover only part of it.
    db::set_setting("tax_registered_from", fy::Date::from_days(first_day.days() + 92).iso());
    // Only the two accounts with the lowest ids get an opening balance of 2500.00, dated the first
    // day of the oldest year.
    db::execute("UPDATE accounts SET opening_date = ?, opening_balance_cents = 250000 WHERE id IN "
                "(SELECT id FROM accounts ORDER BY id LIMIT 2)",
                {first_day.iso()});
    // Closing stock is counted at the last day of years[0] and years[1]: 18500.00, then 22700.00.
    // The newest year has no count.
    for (int y = 0; y < 2; ++y)
        db::insert("stock_counts", {{"fy", years[y]},
                                    {"as_at", fy::fy_bounds(years[y]).second.iso()},
                                    {"value_cents", 1850000 + 420000 * y},
                                    {"method", "cost"},
                                    {"updated_at", db::now_iso()}});
    const char* piles[] = {"Sealed sets",   "Used sets, complete", "Loose brick, sorted", "Loose brick, unsorted",
                           "Minifigures",   "Parts listed for sale", "Stock bought but not yet sorted"};
    const char* units[] = {"sets", "sets", "kg", "kg", "minifigs", "lots", "tubs"};
    // The bound 7 matches the lengths of piles and units. Line i has quantity 12.5 times (i + 1)
    // and a cost of 4550 + 1035i mills, rounded half up to cents: i = 1 gives 5585 mills, then
    // (5585 + 5) / 10 = 559 cents.
    for (int i = 0; i < 7; ++i)
        db::insert("stock_lines", {{"fy", years[1]},
                                   {"sort", 10 * (i + 1)},
                                   {"description", piles[i]},
                                   {"quantity", 12.5 * (i + 1)},
                                   {"unit", units[i]},
                                   {"unit_cost_mills", 4550 + 1035 * i},
                                   {"unit_cost_cents", (4550 + 1035 * i + 5) / 10},
                                   {"updated_at", db::now_iso()}});
    db::commit();
}

struct Ids {
    // Zero marks the uncategorised last KINDS row, and add_entries treats zero as "no category".
    std::vector<int64_t> categories;  // per KINDS row; 0 for none
    std::vector<int64_t> accounts, suppliers, batches;
};

// Creates 300 suppliers and 36 import batches. i / 12 gives each year twelve batches in turn, and
// add_entries relies on that when it spreads csv entries over them. The accounts list must not be
// empty, since add_entries picks from it by modulo.
Ids make_ids(const std::array<std::string, 3>& years) {
    Ids ids;
    for (const auto& k : KINDS)
        ids.categories.push_back(*k.code ? ledger::category_by_code(k.code)["id"].get<int64_t>() : 0);
    for (const auto& a : ledger::account_balances(true)) ids.accounts.push_back(a["id"].get<int64_t>());
    for (int i = 0; i < 300; ++i)
        ids.suppliers.push_back(db::insert("contacts", {{"name", "Supplier " + std::to_string(i)}, {"kind", "vendor"}}));
    for (int i = 0; i < 36; ++i)
        ids.batches.push_back(db::insert("import_batches", {{"started_at", years[i / 12] + " batch " + std::to_string(i)},
                                                            {"finished_at", db::now_iso()},
                                                            {"source", "csv"},
                                                            {"filename", "bank-" + std::to_string(i) + ".csv"},
                                                            {"rows_total", 400},
                                                            {"rows_imported", 390},
                                                            {"rows_skipped", 10},
                                                            {"rows_failed", 0}}));
    return ids;
}

// The receipts nobody has recorded yet: a dozen waiting, three of them unreadable.
void add_waiting_receipts() {
    // Indexes 0 to 2 get ocr_status "failed" and the other nine get "done". None are linked to an
    // entry.
    for (int i = 0; i < 12; ++i)
        db::insert("receipts", {{"file_path", "Receipts Inbox/scan-" + std::to_string(i) + ".jpg"},
                                {"added_at", db::now_iso()},
                                {"source", "upload"},
                                {"ocr_status", i < 3 ? "failed" : "done"}});
}

void add_entries(int count, const std::array<std::string, 3>& years, const Ids& ids) {
    int total_weight = 0;
    for (const auto& k : KINDS) total_weight += k.weight;
    // The fixed seed makes the same count build the same books. Each rng() call shifts every later
    // draw, so adding, removing or reordering draws changes all the entries that follow.
    std::mt19937_64 rng(42);
    const int64_t first_day = fy::fy_bounds(years[0]).first.days();
    // The span counts days inclusively from the first day of years[0] to the last day of years[2]:
    // 1095 for three 365-day years.
    const int64_t span = fy::fy_bounds(years[2]).second.days() - first_day + 1;
    Statement order(
        "INSERT INTO sales_orders (channel, external_order_id, order_date, buyer, currency, items_cents, "
        "shipping_cents, grand_total_cents, item_count, lot_count, status, fy) "
        "VALUES (?, ?, ?, ?, 'AUD', ?, ?, ?, ?, ?, 'COMPLETED', ?)");
    Statement receipt("INSERT INTO receipts (file_path, original_name, added_at, source, ocr_status) "
                      "VALUES (?, ?, ?, 'upload', 'done')");
    Statement link("UPDATE receipts SET txn_id = ? WHERE id = ?");

    // Every entry, sales order and receipt goes into one explicit transaction, which the commit at
    // the end of this function closes.
    db::execute("BEGIN");
    ledger::EntryBatch batch("", static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // This is a weighted pick. A draw in [0, 964) has each row's weight subtracted until it
        // falls below the current row's weight. For example, 200 passes INC-BL (170), leaves 30,
        // and lands on INC-BO.
        int pick = static_cast<int>(rng() % static_cast<uint64_t>(total_weight));
        size_t k = 0;
        while (pick >= KINDS[k].weight) pick -= KINDS[k++].weight;
        const Kind& kind = KINDS[k];
        const std::string code = kind.code;
        const fy::Date day = fy::Date::from_days(first_day + static_cast<int64_t>(rng() % static_cast<uint64_t>(span)));

        ledger::NewEntry e;
        e.txn_date = day.iso();
        // The suffix 100000 + i is unique for each entry, so no two descriptions repeat even when
        // the words do.
        e.description = std::string(kind.words[rng() % 4]) + " #" + std::to_string(100000 + i);
        e.amount_cents = kind.low + static_cast<int64_t>(rng() % static_cast<uint64_t>(kind.high - kind.low));
        // Only internal transfers are ever negative, about half of them. Every other generated
        // amount is positive.
        if (code == "TRF-INTERNAL" && rng() % 2) e.amount_cents = -e.amount_cents;  // transfers keep their sign
        if (ids.categories[k]) e.category_id = ids.categories[k];
        e.account_id = ids.accounts[rng() % ids.accounts.size()];
        e.source = kind.source;
        if (kind.use < 100) e.business_use_pct = kind.use;
        const bool purchase = code.rfind("COGS-", 0) == 0 || code.rfind("EXP-", 0) == 0 || code == "AST-EQUIP";
        // About six purchases in ten get one of the 300 suppliers.
        if (purchase && rng() % 10 < 6) e.contact_id = ids.suppliers[rng() % ids.suppliers.size()];
        if (code.rfind("INC-", 0) == 0 && code != "INC-REFUND" && rng() % 200 == 0) e.gst_cents = 0;  // sold untaxed
        // The day's offset is scaled to a batch index from 0 to 35. With a span of 1095, offset
        // 400 gives 400 * 36 / 1095 = 13, a batch in the second year's dozen.
        if (e.source == std::string("csv")) e.batch_id = ids.batches[static_cast<size_t>(day.days() - first_day) * 36 / span];
        // About 1 in 80 entries is void. The second draw happens only when the first misses, so
        // about 1 in 500 of the rest need review.
        if (rng() % 80 == 0) e.status = "void";
        else if (rng() % 500 == 0) e.status = "needs_review";
        if (rng() % 2000 == 0) e.notes = "Was recorded in the " + years[rng() % 3] + " register";

        // BrickLink and Brick Owl sales each also get a completed sales order. The grand total is
        // the entry's amount plus shipping, and the lot count is 1 + items / 4, so 13 items give 4
        // lots.
        if (code == "INC-BL" || code == "INC-BO") {
            const std::string channel = code == "INC-BL" ? "bricklink" : "brickowl";
            const std::string id = std::to_string(5000000 + i);
            const int64_t shipping = 300 + static_cast<int64_t>(rng() % 1500);
            const int64_t items = 1 + static_cast<int64_t>(rng() % 60);
            // run() returns the new sales order row's id, which becomes the entry's order_id.
            e.order_id = order.bind(1, channel).bind(2, id).bind(3, day.iso()).bind(4, "buyer" + std::to_string(rng() % 5000))
                             .bind(5, e.amount_cents).bind(6, shipping).bind(7, e.amount_cents + shipping)
                             .bind(8, items).bind(9, 1 + items / 4).bind(10, fy::fy_of(day)).run();
            e.external_id = id + ":goods";
            e.reference = "Order " + id;
        }
        std::optional<int64_t> receipt_id;
        // Only purchases of 50.00 or more can carry a receipt, and about one in four of them do.
        if (purchase && e.amount_cents >= 5000 && rng() % 4 == 0) {
            const std::string name = day.iso() + " receipt " + std::to_string(i) + ".pdf";
            receipt_id = receipt.bind(1, "Receipts/" + name).bind(2, name).bind(3, db::now_iso()).run();
            e.receipt_id = receipt_id;
        }
        const auto [id, outcome] = batch.add(e);
        // The receipt points back to its entry only when add hands back an id for it.
        if (receipt_id && id) link.bind(1, *id).bind(2, *receipt_id).run();
    }
    // The batch is finished before the commit, so whatever add held back is written inside the
    // same transaction.
    batch.finish();
    db::commit();  // no ANALYZE: the program never runs it, so neither does this
}

// Points this process at the books in `root`, bringing their schema and seed up to date.
// Nothing may touch the database before this: a connection opened earlier would stay on
// the checkout's own books.
void open_books(const fs::path& root) {
    // The overwrite flag of 1 replaces any value already set, and config::init has to run after
    // these so it reads the new folders.
    setenv("LWK_STATE_DIR", root.c_str(), 1);
    setenv("LWK_DOCS_ROOT", (root / "docs").c_str(), 1);
    config::init();
    config::ensure_dirs();
    // Drops any connection opened before the switch, so the next database call opens the books in
    // root.
    db::close_all();
    db::migrate();
    seed::run();
    // main calls bench_years only after this, so the years are worked out once the switch is done.
    fy::forget_start_month();
}

// Fills the open books unless they already hold `entries` or more.
void fill_books(int entries, const std::array<std::string, 3>& years) {
    // Void entries count too. A book at or above the requested size is left exactly as found,
    // settings included.
    if (db::scalar("SELECT COUNT(*) FROM transactions").get<int64_t>() >= entries) {
        std::printf("reusing the books in %s\n", config::state_dir().c_str());
        return;
    }
    const auto started = Clock::now();
    set_up_books(years);
    const Ids ids = make_ids(years);
    add_waiting_receipts();
    // Settings, ids and waiting receipts are committed before add_entries opens its own
    // transaction.
    db::commit();
    add_entries(entries, years, ids);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("built %d entries over %s to %s in %.2f s (%.0f entries/s)\n", entries, years[0].c_str(),
                years[2].c_str(), seconds, entries / seconds);
}

// A name ledger and hledger read as one account segment: letters, digits and dashes.
std::string segment(const std::string& name) {
    std::string out;
    // Anything other than a letter, digit or dash becomes a dash, so "Everyday Account" gives
    // "Everyday-Account".
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '-';
    return out.empty() ? "unnamed" : out;
}

// Income maps to income, cogs and expense to expenses, and transfers split on the TAX-PAYMENT
// code. Any other kind, including the empty one of uncategorised entries, goes to suspense.
std::string journal_account(const std::string& code, const std::string& kind) {
    if (kind == "income") return "income:" + code;
    if (kind == "cogs" || kind == "expense") return "expenses:" + code;
    if (kind == "asset") return "assets:equipment:" + code;
    if (kind == "drawings") return "equity:drawings";
    if (kind == "contribution") return "equity:contributions";
    if (kind == "transfer") return code == "TAX-PAYMENT" ? "liabilities:tax" : "assets:savings";
    return "suspense:uncategorised";
}

// The value is formatted from whole cents without floating point: -1234 gives "-12.34" and 5 gives
// "0.05".
std::string units(int64_t cents) {
    char text[32];
    const int64_t size = cents < 0 ? -cents : cents;
    std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(size / 100),
                  static_cast<long long>(size % 100));
    return text;
}

// Every live entry as a dated transaction of two postings: its category's account takes
// the amount's opposite, its bank account the amount (tax included; ledger knows no
// business-use share). Void entries are left out.
void write_journal(const std::string& path, const std::string& year) {
    // Both bounds are inclusive days; they limit only the printed totals, not which rows are
    // written.
    const auto [first, last] = fy::fy_bounds(year);
    Statement rows(
        "SELECT t.txn_date, t.description, t.amount_cents, COALESCE(c.code, ''), COALESCE(c.kind, ''), "
        "COALESCE(a.name, '') FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
        "LEFT JOIN accounts a ON a.id = t.account_id WHERE t.status <> 'void' ORDER BY t.txn_date, t.id");
    // The journal is written to a ".part" file and renamed at the end, so path never holds a
    // half-written journal.
    const std::string temporary = path + ".part";
    std::ofstream out(temporary);
    int64_t count = 0, income = 0, expenses = 0;
    while (rows.next()) {
        std::string date = rows.text(0), description = rows.text(1);
        const int64_t cents = rows.integer(2);
        const std::string code = rows.text(3), kind = rows.text(4);
        std::replace(date.begin(), date.end(), '-', '/');
        // A semicolon starts a comment in ledger and hledger journals, so it would cut the
        // description short.
        std::replace(description.begin(), description.end(), ';', ',');
        // The two postings cancel: a sale of 12.34 posts -12.34 to its income account and 12.34 to
        // its bank account.
        out << date << ' ' << description << "\n    " << journal_account(code, kind) << "    " << units(-cents)
            << "\n    assets:bank:" << segment(rows.text(5)) << "    " << units(cents) << "\n\n";
        ++count;
        // ISO dates compare correctly as strings. The column is read again here because date now
        // has slashes in place of dashes.
        if (rows.text(0) >= first.iso() && rows.text(0) <= last.iso()) {
            if (kind == "income") income += cents;
            // income adds the raw amounts, the opposite sign of the journal's income postings.
            // expenses adds the negated amounts, the same sign as the expense postings.
            if (kind == "cogs" || kind == "expense") expenses -= cents;
        }
    }
    out.close();
    fs::rename(temporary, path);
    // The end is printed as the day after the year's last day, an exclusive end date.
    std::string from = first.iso(), to = fy::Date::from_days(last.days() + 1).iso();
    std::replace(from.begin(), from.end(), '-', '/');
    std::replace(to.begin(), to.end(), '-', '/');
    std::printf("journal %s: %lld transactions\n", path.c_str(), static_cast<long long>(count));
    std::printf("journal year %s from %s to %s: income %s, expenses %s (tax included)\n", year.c_str(), from.c_str(),
                to.c_str(), units(income).c_str(), units(expenses).c_str());
}

// The fields of /proc/<pid>/stat after the process's name (the state is field 3), or none.
std::vector<std::string> stat_fields(const fs::path& stat_file) {
    std::ifstream in(stat_file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The search runs from the last ')' because a process name can itself hold spaces or
    // parentheses. Index 0 is then the state (field 3), index 1 the parent id, and 11 and 12 the
    // user and system ticks.
    const size_t after_name = text.rfind(')');
    std::vector<std::string> fields;
    if (after_name == std::string::npos) return fields;
    std::istringstream rest(text.substr(after_name + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// The program this benchmark started: its child process.
pid_t program_pid() {
    std::error_code ignored;
    // Any unreadable directory or stat file yields no fields and is skipped. The first process
    // whose parent is this one wins, so the benchmark assumes it has just one child.
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
        const auto fields = stat_fields(entry.path() / "stat");
        if (fields.size() > 1 && std::atoi(fields[1].c_str()) == getpid())
            return std::atoi(name.c_str());
    }
    // Zero means no child was found. cpu_ms(0) then finds no stat file and gives 0, so the cpu
    // column reads 0.
    return 0;
}

// Processor time a process has used so far, user and system (fields 14 and 15), in ms.
double cpu_ms(pid_t pid) {
    const auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.size() < 13) return 0;
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    // Clock ticks become ms: for example, 250 ticks at 100 ticks per second is 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Timing {
    std::string path;
    int status = 0;
    size_t bytes = 0;
    // first_ms is the warm-up call. status keeps the warm-up's answer unless a timed call returns
    // something other than 200.
    double first_ms = 0, median_ms = 0, p95_ms = 0;
    double cpu_ms = 0;  // the program's processor time per timed call
};

// This uses the nearest rank. With 21 runs, the median is rank ceil(10.5) = 11, or sorted[10], and
// the 95th percentile is rank ceil(19.95) = 20, or sorted[19]. The rank is clamped to 1 and to
// size, and the vector needs at least one value.
double at_rank(const std::vector<double>& sorted, double fraction) {
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

Timing time_endpoint(httplib::Client& client, const std::string& path, int runs, pid_t server) {
    Timing t{path};
    auto call = [&](int& status) {
        const auto started = Clock::now();
        auto res = client.Get(path.c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        // A call that gets no response counts as status 0. bytes keeps the size of the last body
        // received.
        status = res ? res->status : 0;
        if (res) t.bytes = res->body.size();
        return ms;
    };
    t.first_ms = call(t.status);
    // If the warm-up fails or gives 404, nothing is timed, and median, p95 and cpu stay 0.
    if (t.status != 200) return t;
    std::vector<double> times;
    const double cpu_before = cpu_ms(server);
    for (int i = 0; i < runs; ++i) {
        int status = 0;
        times.push_back(call(status));
        if (status != 200) t.status = status;
    }
    // The server's processor time is sampled once around all timed calls and averaged, so it is
    // only as fine as a clock tick divided by runs.
    t.cpu_ms = (cpu_ms(server) - cpu_before) / runs;
    std::sort(times.begin(), times.end());
    t.median_ms = at_rank(times, 0.5);
    t.p95_ms = at_rank(times, 0.95);
    return t;
}

// Every address asks for the given year except /api/stock and /api/stats/years. The general-ledger
// variants time a whole listing, a first page, a page deep inside at offset 15000, and a text
// search.
std::vector<std::string> endpoints(const std::string& year) {
    const std::string q = "?fy=" + year;
    return {"/api/profit-and-loss" + q,
            "/api/stock",
            "/api/stock/worksheet" + q,
            "/api/dashboard" + q,
            "/api/year-progress" + q,
            "/api/stats/monthly" + q,
            "/api/stats/categories" + q + "&kind=spend&level=detail",
            "/api/stats/categories" + q + "&kind=spend&level=group",
            "/api/stats/categories" + q + "&kind=income&level=detail",
            "/api/stats/channels" + q,
            "/api/stats/ratios" + q,
            "/api/stats/vendors" + q,
            "/api/stats/calendar" + q,
            "/api/stats/years",
            "/api/stats/attention" + q,
            "/api/reports/general-ledger" + q,
            "/api/reports/general-ledger" + q + "&limit=200",
            "/api/reports/general-ledger" + q + "&offset=15000&limit=200",
            "/api/reports/general-ledger" + q + "&q=satchels&limit=200",
            "/api/reports/reconciliation" + q,
            "/api/sales-tax" + q,
            "/api/sales-tax/periods" + q,
            "/api/sales-tax/untaxed-sales" + q};
}

// The fields are the 1, 5 and 15 minute load averages, followed by the number of online cores.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores\n";
}

// Times every endpoint; false when one failed (an answer other than 200 or 404).
bool time_all(int port, const std::string& year, int runs, const std::string& only) {
    httplib::Client client("127.0.0.1", port);
    // Keep-alive makes every call reuse one connection, so the timings exclude connection setup.
    // No delay keeps small requests from waiting to be batched.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    std::printf("%d timed calls each after one to warm up, year %s; target median <= %.0f ms; load average %s", runs,
                year.c_str(), TARGET_MS, load_average().c_str());
    std::printf("%-72s %8s %8s %8s %8s %9s  %s\n", "endpoint", "first", "median", "p95", "cpu", "bytes", "verdict");
    // The child's id is looked up once and used for every endpoint's cpu figure.
    const pid_t server = program_pid();
    int met = 0, over = 0, missing = 0, failed = 0;
    for (const auto& path : endpoints(year)) {
        if (path.find(only) == std::string::npos) continue;
        const Timing t = time_endpoint(client, path, runs, server);
        const std::string label = "GET " + path;
        if (t.status == 404) {
            std::printf("%-72s %8s %8s %8s %8s %9s  not there yet (404)\n", label.c_str(), "-", "-", "-", "-", "-");
            ++missing;
        } else if (t.status != 200) {
            std::printf("%-72s %8.2f %8s %8s %8s %9s  failed (%d)\n", label.c_str(), t.first_ms, "-", "-", "-", "-",
                        t.status);
            ++failed;
        } else {
            const bool ok = t.median_ms <= TARGET_MS;
            std::printf("%-72s %8.2f %8.2f %8.2f %8.2f %9zu  %s\n", label.c_str(), t.first_ms, t.median_ms, t.p95_ms,
                        t.cpu_ms, t.bytes, ok ? "ok" : "OVER 50 ms");
            ++(ok ? met : over);
        }
        // Flushing after each endpoint shows progress line by line, even when output goes to a
        // pipe.
        std::fflush(stdout);
    }
    std::printf("within 50 ms: %d, over: %d, not there yet: %d, failed: %d\n", met, over, missing, failed);
    std::printf("times in ms; cpu is the program's processor time per call (wall time on a busy machine waits "
                "for a core as well)\n");
    return failed == 0;
}

// The program's own totals of the year, tax included, as the dashboard's list of years
// gives them: the same figures the journal's income and expense accounts add up to.
void print_program_totals(int port, const std::string& year) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    // This opens a separate client and asks once for the dashboard; the timed client has already
    // been used for every endpoint.
    auto res = client.Get(("/api/dashboard?fy=" + year).c_str());
    if (!res || res->status != 200) return;
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // is_object, so nothing is printed.
    const json reply = json::parse(res->body, nullptr, false);
    if (!reply.is_object() || !reply.contains("years")) return;
    // Only the row whose fy matches and whose two totals are JSON integers is printed. Any other
    // shape is skipped silently.
    for (const auto& row : reply["years"])
        if (row.value("fy", "") == year && row["income_cents"].is_number_integer() &&
            row["spend_cents"].is_number_integer())
            std::printf("program year %s: income %s, expenses %s (tax included, the dashboard's years)\n",
                        year.c_str(), units(row["income_cents"].get<int64_t>()).c_str(),
                        units(row["spend_cents"].get<int64_t>()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = read_options(argc, argv);
    // Kept books live in the given folder. Otherwise a temporary folder named with this process's
    // id keeps concurrent runs apart, and it is removed at the end.
    const bool keep = !o.books.empty();
    const fs::path root =
        keep ? fs::absolute(o.books) : fs::temp_directory_path() / ("lwk-reports-bench-" + std::to_string(getpid()));
    fs::create_directories(root);

    bool ok = false;
    try {
        // open_books must come first so that bench_years and fill_books work on the books in root.
        open_books(root);
        const auto years = bench_years();
        fill_books(o.entries, years);
        if (!o.journal.empty()) write_journal(o.journal, years[1]);
        // This process closes its own connections before the program starts on the same files.
        db::close_all();
        // The port depends on the process id and falls between 28000 and 28999.
        bench::Program program(o.program, root, 28000 + getpid() % 1000);
        // If the program never becomes ready, ok stays false and the exit status is 1.
        if (program.ready()) {
            ok = time_all(program.port(), years[1], o.runs, o.only);
            print_program_totals(program.port(), years[1]);
            const auto usage = program.stop();
            std::printf("server: peak %.1f MB, cpu %.2f s\n", usage.peak_mb, usage.cpu_seconds);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "reports_bench: %s\n", failure.what());
    }
    std::error_code ignored;
    if (!keep) fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
