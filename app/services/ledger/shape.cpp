// A new entry's row before it is stored: the tax settings read once, the category facts
// that sign it and fill its defaults, and the shaping shared by add_transaction and
// EntryBatch, so that one entry and a batch of them are stored exactly alike.
#include <cstdlib>

#include "db/db.h"
#include "money.h"
#include "services/ledger/internal.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace ledger::detail {
namespace {

// Descriptions are trimmed and then cut to this many characters before they are stored.
constexpr size_t LONGEST_DESCRIPTION = 400;

// A setting read as a flag: true, a non-zero number, or the text "true"/"1"/"yes"/"on".
bool flag_setting(std::string_view key) {
    // Any other kind of value, such as null, an array or an object, counts as false. Text is
    // trimmed and case folded first, so " Yes " counts as true.
    json v = db::setting(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        std::string s = fold_case(blanks::trim_blanks(v.get<std::string>()));
        return s == "true" || s == "1" || s == "yes" || s == "on";
    }
    return false;
}

// A number is taken as it is. Text is read with strtod from its start, so "10%" gives 10. Text
// with no leading number gives nullopt, and so does anything else.
std::optional<double> rate_setting() {
    json v = db::setting("tax_rate_pct");
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str()) return d;
    }
    return std::nullopt;
}

// Anything that is not text, null included, becomes the empty string.
std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

// When the business is not registered, the function returns early and leaves both from and rate
// unset. A null or blank start date also leaves from unset, which means registered on every day.
TaxSettings TaxSettings::read() {
    TaxSettings t;
    t.registered = flag_setting("tax_registered");
    if (!t.registered) return t;
    const json from = db::setting("tax_registered_from");
    if (!from.is_null() && !(from.is_string() && blanks::trim_blanks(from.get_ref<const std::string&>()).empty()))
        t.from = fy::parse_date(from);  // unreadable: registered on every day
    t.rate = rate_setting();
    return t;
}

// The start date counts as registered: for example, a from of 1 July makes 1 July itself a
// registered day.
bool TaxSettings::registered_on(const fy::Date& date) const { return registered && (!from || date >= *from); }

// Tax is worked out only for the "standard" treatment, on a registered day, with a rate above
// zero. In every other case it is 0.
int64_t TaxSettings::gst(int64_t cents, std::string_view treatment, const fy::Date& date) const {
    if (treatment != "standard" || !registered_on(date)) return 0;
    if (!rate || *rate <= 0) return 0;
    return money::tax_from_inclusive(cents, rate);
}

// An absent tax stays absent, and a day outside registration gives 0. Otherwise the size of the
// tax is capped at the size of the amount and given the amount's sign: -1000 with 150 gives -150,
// and 500 with -900 gives 500.
std::optional<int64_t> TaxSettings::aligned(int64_t cents, std::optional<int64_t> tax, const fy::Date& date) const {
    if (!tax) return std::nullopt;
    if (!registered_on(date)) return 0;
    const int64_t tax_size = *tax < 0 ? -*tax : *tax;
    const int64_t amount_size = cents < 0 ? -cents : cents;
    const int64_t size = std::min(tax_size, amount_size);
    return cents < 0 ? -size : size;
}

// A missing id is passed on as JSON null, and no row gives nullopt. Treatment and use stay unset
// when they are not text or a number, so shape_entry falls back to its own defaults.
std::optional<CategoryFacts> category_facts(std::optional<int64_t> id) {
    const json row = category_row(id ? json(*id) : json(nullptr));
    if (row.is_null()) return std::nullopt;
    CategoryFacts c;
    c.id = row["id"].get<int64_t>();
    c.code = text_of(row["code"]);
    c.kind = text_of(row["kind"]);
    c.contra = as_int(row["is_contra"]).value_or(0) != 0;
    if (row["gst_treatment"].is_string()) c.treatment = row["gst_treatment"].get<std::string>();
    if (row["default_business_use_pct"].is_number()) c.use = row["default_business_use_pct"].get<double>();
    return c;
}

// Every check runs before any field is filled, in order: date, category link, amount range, then
// tax range. A refused entry therefore builds no row.
ShapedEntry shape_entry(const NewEntry& e, const std::optional<CategoryFacts>& category, const TaxSettings& tax) {
    const auto date = fy::parse_date(e.txn_date);
    if (!date) throw BadValue(date_refusal(e.txn_date));
    // An id of 0 or no id means uncategorised. Only a non-zero id that found no category is
    // refused.
    if (!category && e.category_id && *e.category_id != 0) refuse_link(Link::Category, *e.category_id);
    money::require_range(e.amount_cents, "Amount");
    // require_range is reached only for a tax outside the range, and it gets the tax's name as its
    // label.
    if (e.gst_cents && !money::within_range(*e.gst_cents)) money::require_range(*e.gst_cents, fy::tax_name(true));
    ShapedEntry row;
    row.iso = date->iso();
    row.fy = fy::fy_of(*date);
    row.quarter = fy::quarter_of(*date);
    // The entry's own value comes first, then the category's, then the fallback. The business-use
    // line below follows the same order, with 100 as its fallback.
    row.treatment = e.gst_treatment ? *e.gst_treatment : category && category->treatment ? *category->treatment : "standard";
    row.use = e.business_use_pct ? *e.business_use_pct : category && category->use ? *category->use : 100;
    row.amount = e.amount_cents;
    // The amount is re-signed only when force_sign is set and a category exists. The tax below is
    // worked out from this signed amount.
    if (e.force_sign && category) row.amount = signed_amount(e.amount_cents, category->kind, category->contra, category->code);
    row.tax = e.gst_cents ? tax.aligned(row.amount, e.gst_cents, *date)
                          : std::optional<int64_t>(tax.gst(row.amount, row.treatment, *date));
    // The hash uses the untrimmed description and "" for a missing reference. Allowing duplicates
    // stores the row with no hash at all.
    if (!e.allow_duplicate)
        row.hash = make_dedupe_hash(row.iso, row.amount, e.description, e.reference.value_or(""), e.source,
                                    e.occurrence);
    row.description = first_chars(blanks::trim_blanks(e.description), LONGEST_DESCRIPTION);
    // An empty reference is left unset rather than stored as "".
    if (e.reference && !e.reference->empty()) row.reference = e.reference;
    if (category) row.category_id = category->id;
    return row;
}

}  // namespace ledger::detail
