// Reading the receipts archive's file names: the program's own naming (date, reference,
// amount, description), two other common shapes, and dates and amounts found anywhere;
// the year a file belongs to from its date or its year folder. Pure functions.
#include <cctype>
#include <regex>

#include "money.h"
#include "services/receipts/archive.h"
#include "support/text.h"

namespace archive {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

// Six digits read as day, month and two-digit year in the 2000s.
std::optional<fy::Date> ddmmyy(std::string_view six) {
    const int d = number(six.substr(0, 2)), m = number(six.substr(2, 2)), y = 2000 + number(six.substr(4, 2));
    if (!fy::Date::valid(y, m, d)) return std::nullopt;
    return fy::Date{y, m, d};
}

std::optional<int64_t> nonzero(std::optional<int64_t> cents) {
    return cents && *cents != 0 ? cents : std::nullopt;
}

// The program's own naming: DDMMYY, a reference (which may hold underscores, since the
// filing keeps them), the amount after an optional currency symbol ("$", "£", "CHF ",
// "zł ", "R$ " ...), and a description that may be empty. The reference is the shortest
// that lets the rest fit, so a name without underscores in its reference reads as before.
// "$0.00" is what the filing writes for an unknown total, so a zero reads as no amount.
bool convention(const std::string& stem, NameParts& out) {
    static const std::regex re(R"(^(\d{6})_(.*?)_([^\d_ .,]{0,8} ?)([\d,]+\.\d{2})_(.*)$)");
    std::smatch m;
    if (!std::regex_match(stem, m, re)) return false;
    const std::string symbol = m[3].str();
    if (symbol == " ") return false;  // a space alone is no currency symbol
    const auto date = ddmmyy(m[1].str());
    if (!date) return false;
    out.kind = "convention";
    out.date = date;
    out.amount_cents = nonzero(money::to_cents(m[4].str()));
    const std::string ref = text::trim(m[2].str());
    if (!ref.empty() && !text::iequals(ref, "NOREF")) out.reference = ref;
    out.description = text::trim(m[5].str());
    return true;
}

bool name_date_amount(const std::string& stem, NameParts& out) {
    static const std::regex re(R"(^(.+?)_(\d{4}-\d{2}-\d{2})_([\d,]+\.\d{2})$)");
    std::smatch m;
    if (!std::regex_match(stem, m, re)) return false;
    const auto date = fy::Date::from_iso(m[2].str());
    if (!date) return false;
    out.kind = "name_date_amount";
    out.date = date;
    out.amount_cents = money::to_cents(m[3].str());
    out.description = text::trim(m[1].str());
    return true;
}

bool isodate_desc(const std::string& stem, NameParts& out) {
    static const std::regex re(R"(^(\d{4}-\d{2}-\d{2})[_ \-]+(.+)$)");
    std::smatch m;
    if (!std::regex_match(stem, m, re)) return false;
    const auto date = fy::Date::from_iso(m[1].str());
    if (!date) return false;
    out.kind = "isodate_desc";
    out.date = date;
    out.amount_cents = find_amount(stem);
    out.description = text::trim(m[2].str());
    return true;
}

// Digits and commas from `i` (at most `max_run` of them), a dot and two digits, with no
// digit or dot after: the end of that text, or npos.
size_t money_end(std::string_view s, size_t i, size_t max_run) {
    size_t j = i;
    while (j < s.size() && (digit(s[j]) || s[j] == ',')) ++j;
    if (j == i || j - i > max_run) return std::string_view::npos;
    if (j + 2 >= s.size() || s[j] != '.' || !digit(s[j + 1]) || !digit(s[j + 2])) return std::string_view::npos;
    const size_t end = j + 3;
    if (end < s.size() && (digit(s[end]) || s[end] == '.')) return std::string_view::npos;
    return end;
}

}  // namespace

std::optional<int64_t> find_amount(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$') {
            size_t k = i + 1;
            if (k < s.size() && s[k] == ' ') ++k;
            const size_t end = money_end(s, k, s.size());
            if (end != std::string_view::npos) return money::to_cents(s.substr(k, end - k));
        }
        const bool starts_run = digit(s[i]) || s[i] == ',';
        const bool free_before = i == 0 || !(digit(s[i - 1]) || s[i - 1] == '.' || s[i - 1] == ',');
        if (starts_run && free_before) {
            const size_t end = money_end(s, i, 9);
            if (end != std::string_view::npos) return money::to_cents(s.substr(i, end - i));
        }
    }
    return std::nullopt;
}

std::optional<fy::Date> find_date(std::string_view s) {
    // "20" and two digits, two digits, two digits, each part optionally after "-", "_" or ".".
    static const std::regex iso(R"(^20(\d{2})[-_.]?(\d{2})[-_.]?(\d{2}))");
    for (size_t i = 0; i + 6 <= s.size(); ++i) {
        if (s[i] != '2' || s[i + 1] != '0') continue;
        std::cmatch m;
        if (!std::regex_search(s.data() + i, s.data() + s.size(), m, iso)) continue;
        const int y = 2000 + std::stoi(m[1].str()), mo = std::stoi(m[2].str()), d = std::stoi(m[3].str());
        if (fy::Date::valid(y, mo, d)) return fy::Date{y, mo, d};
    }
    // Six digits standing alone, as day, month and two-digit year.
    for (size_t i = 0; i + 6 <= s.size(); ++i) {
        if (i > 0 && digit(s[i - 1])) continue;
        size_t j = i;
        while (j < s.size() && digit(s[j])) ++j;
        if (j - i != 6) continue;
        const auto date = ddmmyy(s.substr(i, 6));
        if (date && date->y > 2015 && date->y < 2100) return date;
    }
    return std::nullopt;
}

NameParts parse_name(std::string_view stem_view) {
    const std::string stem(stem_view);
    NameParts out;
    if (convention(stem, out) || name_date_amount(stem, out) || isodate_desc(stem, out)) return out;
    out.amount_cents = nonzero(find_amount(stem));
    out.date = find_date(stem);
    out.kind = out.amount_cents ? (out.date ? "loose" : "amount_only") : (out.date ? "date_only" : "unparseable");
    out.description = stem;
    return out;
}

std::optional<std::string> year_of_folder(std::string_view name) {
    static const std::regex long_form(R"(^FY(\d{4})-(\d{4})$)"), short_form(R"(^FY(\d{2})-(\d{2})$)"),
        january(R"(^FY(\d{4})$)");
    const std::string s(name);
    std::smatch m;
    if (std::regex_match(s, m, long_form)) return m[1].str() + "-" + m[2].str().substr(2);
    if (std::regex_match(s, m, short_form)) return "20" + m[1].str() + "-" + m[2].str();
    if (std::regex_match(s, m, january)) return m[1].str();
    return std::nullopt;
}

std::optional<std::string> guess_year(const std::optional<fy::Date>& date, std::string_view folder) {
    if (date) return fy::fy_of(*date);
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        if (auto year = year_of_folder(folder.substr(start, end - start))) return year;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace archive
