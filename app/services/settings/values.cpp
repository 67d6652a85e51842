// The form each setting takes when the front end saves it: texts within a length and on one
// line, percentages from 0 to 100, a three-letter currency, flags, dates within the span
// the books take, year labels, the accounts a setting points at, and a size for the keys
// the program does not know (the front end's own preferences).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "services/settings/settings.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace settings {
namespace {

// How a key's value is checked; check_value picks one check for each form.
enum class Form { Text, Choice, Currency, Flag, Percent, Date, Moment, YearLabel, Account, Object, TextList, Month };

// One key's rule: limit is the number of characters for Text, and the number of entries for Object
// (0 means no count limit) and TextList.
struct Rule {
    const char* key;
    Form form;
    const char* label;  // how a sentence names it
    size_t limit = 0;   // characters for a text; entries for a list or an object
    bool prefix = false;  // `key` begins the keys it covers
};

// The keys of the settings table, each with its form. fy_start_month is read by save().
constexpr Rule RULES[] = {
    {"business_name", Form::Text, "The business name", 120},
    {"business_number", Form::Text, "The business number", 40},
    {"business_number_label", Form::Text, "The name of the business number", 40},
    {"country", Form::Text, "The country", 80},
    {"currency", Form::Currency, "The currency"},
    {"accounting_basis", Form::Text, "The accounting basis", 80},
    {"tax_registered", Form::Flag, "Registered for sales tax"},
    {"tax_name", Form::Text, "The tax's name", 40},
    {"tax_rate_pct", Form::Percent, "The tax rate"},
    {"tax_registered_from", Form::Date, "Registered from"},
    {"fy_start_month", Form::Month, "The first month of the year"},
    {"distance_unit", Form::Choice, "The distance unit"},
    {"current_fy", Form::YearLabel, "The year the books were created"},
    {"setup_complete", Form::Flag, "Set-up complete"},
    {"setup_year_confirmed", Form::Flag, "The year step"},
    {"setup_tax_confirmed", Form::Flag, "The sales tax step"},
    {"setup_travel_confirmed", Form::Flag, "The travel step"},
    {"starting_accounts_added", Form::Flag, "Starting accounts added"},
    {"last_started_at", Form::Moment, "The last start"},
    {"demo_mode", Form::Flag, "Demo books"},
    {"active_fy", Form::YearLabel, "The first year of the books"},
    {"books_start_fy", Form::YearLabel, "The year the books start"},
    {"freshstart_undo", Form::Object, "The fresh start's undo record", 0},
    {"last_backup_at", Form::Moment, "The last backup"},
    {"last_sync_", Form::Moment, "The last sync", 0, true},
    {"stripe_account_id_", Form::Account, "The Stripe account's books account", 0, true},
    {"csv_profiles", Form::Object, "The saved column mappings", 0},
    {"csv_layouts", Form::Object, "The remembered spreadsheet layouts", 50},
    {"date_format", Form::Choice, "The date order"},
    {"reviewed_duplicate_sets", Form::TextList, "The reviewed possible duplicates", 5000},
    {"stocktake_three_decimals", Form::Flag, "Three decimals in the stocktake"},
    {"dashboard_exclude_stock", Form::Flag, "Leaving stock out of the dashboard"},
    {"auto_close_when_tabs_closed", Form::Flag, "Closing with the last tab"},
    {"keep_awake", Form::Flag, "Keeping the program running"},
    {"check_for_updates", Form::Flag, "Checking for updates"},
    {"first_run_on", Form::Date, "The first day of use"},
    {"review_prompt_state", Form::Text, "The review prompt's answer", 40},
    {"review_prompt_snoozed_until", Form::Date, "The review prompt's next day"},
};

// The choices of the Choice settings, matched ignoring case and surrounding blanks.
struct Choices {
    const char* key;
    std::vector<std::string> allowed;
};
// The "" choice lets date_format be cleared; it is left out of the list in the refusal sentence.
const Choices CHOICES[] = {
    {"distance_unit", {"km", "mi", "miles"}},
    {"date_format", {"", "DMY", "MDY"}},
};

constexpr size_t LONGEST_KEY = 64;
// The JSON text of a value no rule limits (a front-end preference), and of any object or list.
constexpr size_t LARGEST_VALUE = 100'000;
// The largest JSON text allowed for an Object or TextList value, much larger than the limit for
// keys that have no rule.
constexpr size_t LARGEST_RECORD = 2'000'000;
constexpr const char* NOTHING_SAVED = " Nothing was saved.";

// The first rule in table order that fits wins; a prefix rule covers any longer key, so
// "last_sync_stripe" takes the last_sync_ rule.
const Rule* rule_for(std::string_view key) {
    for (const Rule& r : RULES)
        if (r.prefix ? key.substr(0, std::string_view(r.key).size()) == r.key : key == r.key) return &r;
    return nullptr;
}

[[noreturn]] void refuse(const Rule& r, const std::string& what) {
    // Each sentence is the label, then the complaint, then " Nothing was saved.", e.g. "The tax
    // rate must be a number from 0 to 100, such as 10. Nothing was saved."
    throw BadValue(std::string(r.label) + " " + what + NOTHING_SAVED);
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, written C2 80 to C2 9F).
bool has_control(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // 0xC2 followed by a byte of 0x9F or lower is how a C1 control is encoded in UTF-8.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

void check_text(const Rule& r, const json& v) {
    if (v.is_null()) return;
    if (!v.is_string()) refuse(r, "must be text.");
    const std::string& s = v.get_ref<const std::string&>();
    // The limit counts characters as text::characters counts them, which need not be bytes.
    if (text::characters(s) > r.limit)
        refuse(r, "can be at most " + std::to_string(r.limit) + " characters; shorten it and save again.");
    // Line breaks and tabs are C0 controls, so any value typed over more than one line is refused.
    if (has_control(s)) refuse(r, "cannot hold line breaks, tabs or other control characters; type it on one line.");
}

void check_choice(const Rule& r, const json& v) {
    if (v.is_null()) return;
    const auto choices = std::find_if(std::begin(CHOICES), std::end(CHOICES),
                                      [&](const Choices& c) { return std::string_view(c.key) == r.key; });
    // A Choice rule that has no entry in CHOICES is always refused.
    if (choices == std::end(CHOICES)) refuse(r, "cannot be set here.");
    if (v.is_string()) {
        // " KM " matches "km"; a value that is not text falls through to the refusal.
        const std::string wanted = text::lower(blanks::trim_blanks(v.get_ref<const std::string&>()));
        for (const auto& allowed : choices->allowed)
            if (text::lower(allowed) == wanted) return;
    }
    std::string listed;
    for (const auto& allowed : choices->allowed)
        if (!allowed.empty()) listed += (listed.empty() ? "" : ", ") + allowed;
    refuse(r, "must be one of " + listed + ".");
}

void check_currency(const Rule& r, const json& v) {
    if (v.is_null()) return;
    if (v.is_string()) {
        const std::string_view code = blanks::trim_blanks(v.get_ref<const std::string&>());
        const bool letters = std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        // Blank text is accepted so the currency can be cleared. The check trims, but store saves
        // the value as sent, so " aud " is kept with its blanks.
        if (code.empty() || (code.size() == 3 && letters)) return;
    }
    refuse(r, "must be a three-letter code such as AUD.");
}

void check_percent(const Rule& r, const json& v) {
    // Unlike most forms here, null is not accepted and falls through to the refusal.
    if (v.is_number()) {
        const double pct = v.get<double>();
        if (std::isfinite(pct) && pct >= 0 && pct <= 100) return;
    }
    refuse(r, "must be a number from 0 to 100, such as 10.");
}

void check_date(const Rule& r, const json& v) {
    // Null or blank text clears the date and is accepted.
    if (v.is_null() || (v.is_string() && blanks::trim_blanks(v.get_ref<const std::string&>()).empty())) return;
    if (fy::parse_date(v)) return;
    // A date that can be read but lies outside the books' span gets the sentence from fy naming
    // that span.
    if (auto sentence = fy::out_of_range(r.label, v)) throw BadValue(*sentence);
    refuse(r, "is not a date; use a date such as 2025-07-01.");
}

// "2025" or "2025-26", the year within the span the books take.
void check_year_label(const Rule& r, const json& v) {
    if (v.is_null()) return;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        const bool digits = s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            const int year = std::stoi(s.substr(0, 4));
            // The second part must be the next year's last two digits: 2025 needs "26", and 2099
            // gives (2100 % 100) + 100 = 100, so it needs "00".
            const std::string next = std::to_string((year + 1) % 100 + 100).substr(1);
            const bool shaped = s.size() == 4 || (s.size() == 7 && s[4] == '-' && s.substr(5) == next);
            // Both forms are limited to the years between fy::FIRST_DAY and fy::LAST_DAY.
            if (shaped && year >= fy::FIRST_DAY.y && year <= fy::LAST_DAY.y) return;
        }
    }
    refuse(r, "must be a financial year such as 2025-26 or 2025.");
}

void check_account(const Rule& r, const json& v) {
    if (v.is_null()) return;
    // Only a JSON integer that is an existing account id passes; 3.0 or "3" is refused.
    if (v.is_number_integer() && !db::one("SELECT 1 FROM accounts WHERE id = ?", {v.get<int64_t>()}).is_null()) return;
    refuse(r, "must be one of your accounts; choose it from the list.");
}

void check_size(const Rule* r, std::string_view key, const json& v, size_t largest) {
    // Measured on the same compact JSON text that stage stores, with invalid UTF-8 replaced.
    const size_t size = v.dump(-1, ' ', false, json::error_handler_t::replace).size();
    if (size <= largest) return;
    const std::string what = "is too large to keep (at most " + std::to_string(largest) + " characters).";
    if (r) refuse(*r, what);
    // A key without a rule has no label, so the sentence names the key itself.
    throw BadValue("The setting " + std::string(key) + " " + what + NOTHING_SAVED);
}

}  // namespace

void check_key(std::string_view key) {
    // Key names are limited to ASCII letters, digits, "_", "-" and "."; an empty key is refused as
    // well.
    const bool plain = !key.empty() && key.size() <= LONGEST_KEY && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
    if (!plain)
        throw BadValue("A setting's name can have at most 64 letters, digits, dashes, dots or underscores." +
                       std::string(NOTHING_SAVED));
}

void check_value(std::string_view key, const json& value) {
    const Rule* r = rule_for(key);
    // A key without a rule is only checked for size, so it can hold any JSON up to LARGEST_VALUE.
    if (!r) return check_size(nullptr, key, value, LARGEST_VALUE);
    switch (r->form) {
        case Form::Text: return check_text(*r, value);
        case Form::Choice: return check_choice(*r, value);
        case Form::Currency: return check_currency(*r, value);
        case Form::Flag:
            // Only true, false or null pass here, although setup's flag() reads stored text and
            // numbers loosely.
            if (!value.is_null() && !value.is_boolean()) refuse(*r, "must be true or false.");
            return;
        case Form::Percent: return check_percent(*r, value);
        case Form::Date: return check_date(*r, value);
        case Form::Moment:
            // Any text that fy::parse_date can read passes, with or without a time part.
            if (!value.is_null() && !(value.is_string() && fy::parse_date(value)))
                refuse(*r, "must be a moment such as 2025-07-01T09:30:00+10:00.");
            return;
        case Form::YearLabel: return check_year_label(*r, value);
        case Form::Account: return check_account(*r, value);
        case Form::Object:
            if (!value.is_null() && !value.is_object()) refuse(*r, "must be a record of named values.");
            // csv_layouts is limited to 50 entries; the other Object rules have limit 0 and so
            // only a size limit.
            if (r->limit && value.size() > r->limit)
                refuse(*r, "can hold at most " + std::to_string(r->limit) + " entries.");
            return check_size(r, key, value, LARGEST_RECORD);
        case Form::TextList: {
            const bool texts = value.is_array() && std::all_of(value.begin(), value.end(), [](const json& e) {
                                   return e.is_string();
                               });
            if (!value.is_null() && !texts) refuse(*r, "must be a list of texts.");
            // Null has a size of 0, so it passes both tests and clears the list.
            if (value.size() > r->limit) refuse(*r, "can hold at most " + std::to_string(r->limit) + " entries.");
            return check_size(r, key, value, LARGEST_RECORD);
        }
        case Form::Month: return;  // read and refused with its own sentences by save()
    }
}

}  // namespace settings
