// Set-up steps, their completion, and the opening balance.
#include "services/settings/setup.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "services/settings/settings.h"
#include "support/errors.h"

namespace setup {
namespace {

// One checklist step: its key selects the completion test in complete(), and fields name the
// settings that the step edits.
struct Step {
    const char* key;
    const char* title;
    const char* why;
    std::vector<const char*> fields;
};

// The table order is the order the steps are shown in, and its length is total_count.
const Step SETUP_STEPS[] = {
    {"business", "Your Business", "These details appear on your reports and end of financial year pack.",
     {"business_name", "business_number", "business_number_label", "country"}},
    {"year", "Your Financial Year",
     "Financial years begin in different months depending on where you are. Ledgerwick uses this setting to "
     "decide which financial year each entry belongs to, so it is worth checking before you import any history.",
     {"fy_start_month", "currency", "accounting_basis"}},
    {"salestax", "Sales Tax",
     "If you are registered for GST, VAT or another sales tax, Ledgerwick can record the tax you charge and the "
     "tax you pay so the totals are ready when you need them.",
     {"tax_registered", "tax_name", "tax_rate_pct", "tax_registered_from"}},
    {"documents", "Where Your Documents Go",
     "Receipts, backups, imports and end-of-financial-year packs are saved in your documents folder.",
     {"docs_root"}},
    {"balances", "Where Your Money Is",
     "Add the accounts and places where your business money is held, then enter the current balance and date "
     "for each one.",
     {}},
    {"travel", "Travel Log",
     "If you drive to post orders, collect stock or make other business trips, you can keep a record of those "
     "journeys in Ledgerwick.",
     {"distance_unit"}},
};

// A stored flag read loosely: true, a non-zero number, or text such as "true" or "1".
bool flag(const json& stored, const char* key) {
    // Loose reading: "yes", "True" and 1.5 count as true, while "Yes", "TRUE", 0 and a missing key
    // count as false.
    auto it = stored.find(key);
    if (it == stored.end()) return false;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const std::string t = v.get<std::string>();
        return t == "true" || t == "True" || t == "1" || t == "yes";
    }
    return false;
}

bool text_present(const json& stored, const char* key) {
    auto it = stored.find(key);
    // A setting that is present but holds empty text counts as absent.
    return it != stored.end() && it->is_string() && !it->get<std::string>().empty();
}

// Expects a query that gives a number; a null result is read as 0.
bool any(const char* sql) { return db::scalar(sql, {}, 0).get<int64_t>() > 0; }

bool complete(const std::string& step, const json& stored, bool has_entries) {
    if (step == "business") return text_present(stored, "business_name");
    // Once any entry exists, the year and tax steps count as done even if they were never
    // confirmed.
    if (step == "year") return flag(stored, "setup_year_confirmed") || has_entries;
    if (step == "salestax")
        return flag(stored, "setup_tax_confirmed") || flag(stored, "tax_registered") || has_entries;
    // Depends on whether the documents folder can be reached right now, so this step can go back
    // to not done.
    if (step == "documents") return config::docs_available();
    if (step == "balances")
        return any("SELECT EXISTS (SELECT 1 FROM accounts WHERE is_active = 1 AND opening_date IS NOT NULL "
                   "AND opening_date != '')");
    if (step == "travel")
        return flag(stored, "setup_travel_confirmed") ||
               any("SELECT EXISTS (SELECT 1 FROM vehicles WHERE COALESCE(is_active, 1) != 0)");
    // A key that has no test is never complete.
    return false;
}

}  // namespace

json state() {
    // settings::read also records first_run_on on first use, so loading the checklist can write
    // that setting.
    const json stored = settings::read();
    // Any entry at all counts here, void ones included.
    const bool has_entries = any("SELECT EXISTS (SELECT 1 FROM transactions)");
    json steps = json::array();
    int done = 0;
    for (const auto& s : SETUP_STEPS) {
        const bool ok = complete(s.key, stored, has_entries);
        done += ok ? 1 : 0;
        json fields = json::array();
        for (const char* f : s.fields) fields.push_back(f);
        steps.push_back({{"key", s.key}, {"title", s.title}, {"why", s.why}, {"fields", fields}, {"complete", ok}});
    }
    const int total = static_cast<int>(std::size(SETUP_STEPS));
    return {{"steps", steps},
            {"complete", done == total},
            {"completed_count", done},
            {"total_count", total},
            {"settings", db::all_settings()},
            {"accounts", ledger::account_balances()},
            {"fy", fy::current_fy()}};
}

json set_opening_balance(int64_t account_id, const json& balance_dollars, const json& as_at) {
    const auto date = fy::parse_date(as_at);
    // When the date cannot be read, the out-of-span sentence is used if there is one, otherwise
    // "Unreadable date".
    if (!date) throw BadValue(fy::out_of_range("Date", as_at).value_or("Unreadable date"));
    if (db::one("SELECT id FROM accounts WHERE id = ?", {account_id}).is_null()) throw NotFound("No such account");
    // When checked_cents gives nothing, the balance is stored as 0.
    const int64_t balance = money::checked_cents(balance_dollars, "Balance").value_or(0);
    db::update("accounts", account_id, {{"opening_balance_cents", balance}, {"opening_date", date->iso()}});
    db::audit("account", account_id, "opening_balance", {{"balance", balance_dollars}, {"as_at", date->iso()}});
    // Commits here, unlike the supplier functions, which leave the commit to their caller.
    db::commit();
    return {{"accounts", ledger::account_balances()}};
}

}  // namespace setup
