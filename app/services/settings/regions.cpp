// Date order and suggested year start from the country setting.
#include "services/settings/regions.h"

#include <algorithm>
#include <vector>

#include "db/db.h"
#include "support/text.h"

namespace regions {
namespace {

// Only ASCII lower-case letters count, so callers lower-case first and every other character acts
// as a separator.
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// Only the ASCII letters, lower-cased: "U.S.A." gives "usa".
std::string letters_only(std::string_view country) {
    std::string out;
    for (char c : text::lower(country))
        if (is_letter(c)) out += c;
    return out;
}

// The words between anything that is not a letter, lower-cased.
std::vector<std::string> words(std::string_view country) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text::lower(country)) {
        if (is_letter(c)) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

bool names_united_states(std::string_view country, bool with_philippines) {
    const std::string joined = letters_only(country);
    static const char* const whole[] = {"us", "usa", "america", "unitedstates", "unitedstatesofamerica"};
    // Whole-name match with the separators dropped: "U.S.A." and "United States" both reach the
    // list as "usa" and "unitedstates".
    if (std::find(std::begin(whole), std::end(whole), joined) != std::end(whole)) return true;
    // The Philippines counts only as a whole name and only for the date order.
    if (with_philippines && joined == "philippines") return true;
    const auto w = words(country);
    auto has = [&](const char* x) { return std::find(w.begin(), w.end(), x) != w.end(); };
    // Falls back to separate words, so "Texas, USA" matches through the word "usa", and "united"
    // with "states" matches wherever the two appear.
    return has("us") || has("usa") || has("america") || (has("united") && has("states"));
}

// Null, numbers and other values that are not text become "", which names no country and so gives
// the day-first order.
std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

bool month_first_country(std::string_view country) { return names_united_states(country, true); }

bool calendar_year_country(std::string_view country) { return names_united_states(country, false); }

std::string date_order(const json& date_format, const json& country) {
    const std::string chosen = text::upper(text_of(date_format));
    // The saved choice wins in any case, so "mdy" gives "MDY"; anything else, including "", falls
    // back to the country.
    if (chosen == "DMY" || chosen == "MDY") return chosen;
    return month_first_country(text_of(country)) ? "MDY" : "DMY";
}

std::optional<int> suggested_fy_start_month(const json& country) {
    // Only a United States name gives January; the Philippines does not.
    if (calendar_year_country(text_of(country))) return 1;
    return std::nullopt;
}

std::string region_date_order() { return date_order(db::setting("date_format"), db::setting("country")); }

std::optional<int> suggested_fy_start_month() { return suggested_fy_start_month(db::setting("country")); }

}  // namespace regions
