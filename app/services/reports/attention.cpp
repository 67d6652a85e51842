// The attention list: what needs the person, in a fixed order, each with its sentence and
// the screen that deals with it.
#include <string>

#include "money.h"
#include "services/reports/internal.h"
#include "services/reports/profit.h"
#include "services/reports/reports.h"
#include "support/text.h"

namespace reports {

namespace {

// A purchase at least this large is worth a receipt.
constexpr int64_t RECEIPT_THRESHOLD_CENTS = 10000;
// The stocktake reminder comes once the current year is this far through.
constexpr double STOCK_REMINDER_AFTER = 0.75;
// A backup this many days old is worth repeating.
constexpr int64_t BACKUP_DAYS = 14;

// Builds one attention record. Every item has these five fields, and a caller may add more
// afterwards, as review_items does with "fy".
json item(const char* kind, const char* severity, int64_t count, std::string message, json link) {
    return {{"kind", kind}, {"severity", severity}, {"count", count}, {"message", std::move(message)},
            {"link", std::move(link)}};
}

// Links to a whole screen by its hash route, with its button text. The other link shape, used for
// filtered lists, has kind "transactions" and carries filters instead of a hash.
json screen(const char* hash, const char* cta) { return {{"kind", "screen"}, {"hash", hash}, {"cta", cta}}; }

// Only exactly one takes the singular phrase; zero and negatives take the plural, although every
// caller checks for a count above zero first.
const char* one_or_many(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Reads the query's single value as a 64-bit count, with 0 passed to db::scalar as its fallback.
// The parameters default to none for queries with no placeholders.
int64_t count_of(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

// `years`: the available years, newest first, which hold every year with a live entry. Each
// year's count is one search of the year-and-status index rather than a pass over all years.
void review_items(json& items, const json& years) {
    // Years whose txn_count is zero are skipped before any query runs. Each remaining year with
    // flags gives its own item, in the newest-first order of `years`.
    for (const auto& y : years) {
        if (y["txn_count"].get<int64_t>() == 0) continue;
        const std::string fy = y["fy"].get<std::string>();
        const int64_t n = count_of("SELECT COUNT(*) FROM transactions WHERE fy = ?1 AND status = 'needs_review'", {fy});
        if (n == 0) continue;
        json it = item("review", "warn", n,
                       std::to_string(n) + one_or_many(n, " transaction is flagged for review in ",
                                                       " transactions are flagged for review in ") + fy + ".",
                       {{"kind", "transactions"},
                        {"fy", fy},
                        {"filters", {{"status", "needs_review"}}},
                        {"cta", one_or_many(n, "Open it", "Open them")}});
        // The year is repeated at the top level of the item as well as inside the link. With two
        // flagged years, for example, the two "review" items differ only by this field and their
        // counts.
        it["fy"] = fy;
        items.push_back(std::move(it));
    }
}

// Both counts are over receipts not yet linked to an entry (txn_id NULL). A failed reading is
// counted in both items: with 3 unlinked receipts, 1 of them failed, this gives "3 receipts are
// waiting to be recorded." and "1 receipt could not be read."
void receipt_items(json& items) {
    const int64_t waiting = count_of("SELECT COUNT(*) FROM receipts WHERE txn_id IS NULL");
    if (waiting > 0)
        items.push_back(item("receipts", "info", waiting,
                             std::to_string(waiting) + one_or_many(waiting, " receipt is waiting to be recorded.",
                                                                   " receipts are waiting to be recorded."),
                             screen("#/receipts", "Go to Receipts")));
    const int64_t unread = count_of("SELECT COUNT(*) FROM receipts WHERE txn_id IS NULL AND ocr_status = 'failed'");
    if (unread > 0)
        items.push_back(item("ocr", "warn", unread,
                             std::to_string(unread) +
                                 one_or_many(unread, " receipt could not be read.", " receipts could not be read."),
                             screen("#/receipts", "Go to Receipts")));
}

void entry_items(json& items, const std::string& fy) {
    // This count spans every year, not only fy, and leaves out voided entries.
    const int64_t loose = count_of("SELECT COUNT(*) FROM transactions WHERE category_id IS NULL AND status <> 'void'");
    if (loose > 0)
        items.push_back(item("uncategorised", "warn", loose,
                             std::to_string(loose) +
                                 one_or_many(loose, " entry has no category.", " entries have no category."),
                             {{"kind", "transactions"}, {"filters", {{"uncategorised", true}}}, {"cta", "Open them"}}));
    // The LEFT JOIN with r.id IS NULL finds entries whose receipt_id is null or points at no
    // receipt row. Only expense, cogs and asset categories count, and the absolute amount is
    // compared, so an entry of -12000 cents qualifies against the threshold of 10000.
    const int64_t bare = count_of(
        "SELECT COUNT(*) FROM transactions t LEFT JOIN receipts r ON r.id = t.receipt_id "
        "WHERE t.fy = ?1 AND t.status <> 'void' "
        "AND t.category_id IN (SELECT id FROM categories WHERE kind IN ('expense', 'cogs', 'asset')) "
        "AND ABS(t.amount_cents) >= ?2 AND r.id IS NULL",
        {fy, RECEIPT_THRESHOLD_CENTS});
    if (bare > 0) {
        const std::string threshold = money::fmt(RECEIPT_THRESHOLD_CENTS);
        // The singular and plural sentences differ in more than the noun, so both are written out
        // whole rather than built with one_or_many.
        items.push_back(item("no_receipt", "info", bare,
                             bare == 1 ? "1 purchase over " + threshold +
                                             " has no receipt attached. Larger purchases are especially worth checking."
                                       : std::to_string(bare) + " purchases over " + threshold +
                                             " have no receipt attached. The larger ones are especially worth checking.",
                             screen("#/receipts", "Go to Receipts")));
    }
}

void stock_item(json& items, const std::string& fy) {
    // A recorded closing stock value means there is nothing to report.
    if (stock_value_cents(fy)) return;
    // A past year is reported at once. The current year is reported only once its progress is
    // above the threshold: 0.8 gives the item, while exactly 0.75 still waits.
    if (fy == fy::current_fy() && !(fy::fy_progress(fy) > STOCK_REMINDER_AFTER)) return;
    items.push_back(item("stock", "info", 0,
                         "No closing stock value recorded for " + fy +
                             ". Until there is one, inventory is treated as fully expensed and the profit is "
                             "understated.",
                         screen("#/stocktake", "Enter the Stocktake")));
}

void setup_item(json& items) {
    // setting_text trims, so a blank business number counts as missing.
    if (!detail::setting_text("business_number").empty()) return;
    // The label setting lets the sentence use the local name for the number, lowered to sit
    // mid-sentence. When it is blank the sentence reads "No business number recorded yet."
    std::string label = text::lower(detail::setting_text("business_number_label"));
    if (label.empty()) label = "business number";
    items.push_back(item("setup", "info", 0, "No " + label + " recorded yet. It goes on the pack your accountant gets.",
                         screen("#/setup", "Go to Set Up")));
}

void stray_dates_item(json& items, const json& years) {
    std::string labels, newest;
    int64_t count = 0;
    // Collects the suspect years that are not archived. Their labels form a comma list in
    // newest-first order, and their entries are summed. For example, suspect years 2031 with 2
    // entries and 1999 with 1 give "3 transactions have dates in 2031, 1999", and the link opens
    // 2031.
    for (const auto& y : years) {  // newest first
        if (!y["suspect"].get<bool>() || y["archived"].get<bool>()) continue;
        const std::string fy = y["fy"].get<std::string>();
        labels += (labels.empty() ? "" : ", ") + fy;
        if (newest.empty()) newest = fy;
        count += y["txn_count"].get<int64_t>();
    }
    // newest is still empty only when no year qualified.
    if (newest.empty()) return;
    items.push_back(item("bad_dates", "warn", count,
                         std::to_string(count) + " transactions have dates in " + labels +
                             ", years with almost nothing else in them. These are almost certainly typos in the "
                             "original spreadsheet. Fix the dates and they will move to the right year.",
                         {{"kind", "transactions"}, {"fy", newest}, {"filters", json::object()}, {"cta", "See them"}}));
}

// `years`: the available years, whose counts together are every live entry.
void backup_item(json& items, const json& years) {
    // Sums every year's live count, so books with no entries get no backup item at all.
    int64_t live = 0;
    for (const auto& y : years) live += y["txn_count"].get<int64_t>();
    if (live == 0) return;
    const json last = db::setting("last_backup_at");
    const json link = screen("#/settings?tab=data", "Back Up Now");
    // A missing setting and a blank string both mean no backup was ever made. That case gets the
    // stronger "warn" severity and a count of 0, since there is no age to show.
    if (last.is_null() || (last.is_string() && text::trim(last.get<std::string>()).empty())) {
        items.push_back(item("backup", "warn", 0,
                             "Your books have not been backed up yet. They live in one file on this computer, with "
                             "no separate backup copy.",
                             link));
        return;
    }
    // A value that is not a string, or that does not parse to a local date, drops the item rather
    // than guessing an age.
    const auto day = last.is_string() ? fy::local_date(last.get<std::string>()) : std::nullopt;
    if (!day) return;
    // Counts whole days between local dates. A backup 20 days old gives an "info" item with count
    // 20; one 13 days old gives nothing.
    const int64_t days = fy::today().days() - day->days();
    if (days < BACKUP_DAYS) return;
    items.push_back(item("backup", "info", days,
                         "The last backup was " + std::to_string(days) + " days ago. " + text::thousands(live) +
                             " entries have only one copy.",
                         link));
}

void balances_item(json& items) {
    // A single active account with a non-blank opening date is enough to suppress this reminder.
    if (count_of("SELECT COUNT(*) FROM accounts WHERE is_active = 1 AND opening_date IS NOT NULL "
                 "AND TRIM(opening_date) <> ''") > 0)
        return;
    items.push_back(item("balances", "info", 0,
                         "No account has an opening balance yet, so In Your Accounts on the Dashboard cannot be "
                         "worked out. Add today's bank balance under Set Up \u2192 Where Your Money Is.",
                         screen("#/setup", "Go to Set Up")));
}

}  // namespace

// The builders run in a fixed order, and that order is the order of the list. items is always an
// array, empty when nothing needs attention, and total is its length.
json detail::needs_attention(const std::string& fy, const json& years) {
    json items = json::array();
    review_items(items, years);
    receipt_items(items);
    entry_items(items, fy);
    stock_item(items, fy);
    setup_item(items);
    stray_dates_item(items, years);
    backup_item(items, years);
    balances_item(items);
    const size_t total = items.size();
    return {{"fy", fy}, {"items", std::move(items)}, {"total", total}};
}

json needs_attention(const std::optional<std::string>& fy) {
    // default_year chooses the year when none is given. fy_bounds is called only so that a label
    // which is not a year is refused before any query runs.
    const std::string year = fy::default_year(fy);
    fy::fy_bounds(year);
    return detail::needs_attention(year, available_years());
}

}  // namespace reports
