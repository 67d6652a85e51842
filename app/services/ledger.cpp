// Ledger entries: lookups, connector accounts, sign and tax rules, the fingerprint, and
// writing a new entry.
#include "services/ledger.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "db/db.h"
#include "money.h"
#include "services/ledger_internal.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace ledger {

namespace detail {

// A null, non-numeric or zero id gives null without a query; an id with no row also gives null.
json category_row(const json& id) {
    auto wanted = as_int(id);
    if (!wanted || *wanted == 0) return nullptr;
    return db::one(
        "SELECT id, code, kind, is_contra, gst_treatment, default_business_use_pct "
        "FROM categories WHERE id = ?",
        {*wanted});
}

// With no category the amount keeps its sign; a missing kind or code is passed as "", which
// signed_amount leaves unchanged.
int64_t sign_under(int64_t cents, const json& category) {
    if (category.is_null()) return cents;
    const bool contra = as_int(category["is_contra"]).value_or(0) != 0;
    const json& code = category["code"];
    return signed_amount(cents, category["kind"].is_string() ? category["kind"].get<std::string>() : "",
                         contra, code.is_string() ? code.get<std::string>() : "");
}

// A string is shown as is, null as empty, anything else as its JSON text: 42 gives "Unparseable
// date: '42'".
std::string unparseable(const json& value) {
    std::string shown = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    return "Unparseable date: '" + shown + "'";
}

namespace {

// Lower-case code point for the two-byte letters people's descriptions carry.
unsigned lower_code_point(unsigned cp) {
    // Each rule maps a capital to its small letter by a fixed offset or to its odd/even neighbour;
    // every result stays below 0x800, so fold_case can re-encode it in two bytes. Example: 0xC9
    // gives 0xE9 by the first rule.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp >= 0x100 && cp <= 0x137 && cp != 0x130 && cp % 2 == 0) return cp + 1;
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
    if (cp == 0x178) return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 0x3F;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

}  // namespace

// ASCII is lower-cased, a lead byte with a valid continuation is decoded and folded, and every
// other byte is copied unchanged, so longer sequences and stray bytes pass through as they are.
std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            cp = lower_code_point(cp);
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            // Skips the continuation byte already consumed.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Same cut as the importer's version: "héllo" with limit 2 gives "hé", limit 0 gives "".
std::string first_chars(std::string_view text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count == limit) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

// Floats are truncated toward zero (2.9 gives 2, -2.9 gives -2), booleans give 1 or 0, and text
// must parse to its very end: "12" is accepted, "12 " and "" are not.
std::optional<int64_t> as_int(const json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        if (end != s.c_str() && *end == '\0') return v;
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

using detail::as_int;

// kind is compared against each list entry with ==.
bool in_list(std::string_view kind, const auto& list) {
    return std::find(std::begin(list), std::end(list), kind) != std::end(list);
}

// A setting read as a flag: true, a non-zero number, or the text "true"/"1"/"yes".
bool flag_setting(std::string_view key) {
    // Besides the three texts named above, "on" also counts; the text is trimmed and case-folded
    // first, so " Yes " is true. A missing setting or any other type is false.
    json v = db::setting(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        std::string s = detail::fold_case(blanks::trim_blanks(v.get<std::string>()));
        return s == "true" || s == "1" || s == "yes" || s == "on";
    }
    return false;
}

// strtod accepts a numeric prefix, so "10%" reads as 10; text with no leading number and any
// non-number, non-string value give no rate.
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

json opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
// Unlike opt, a zero id is stored as null.
json id_or_null(const std::optional<int64_t>& v) { return v && *v != 0 ? json(*v) : json(nullptr); }

bool exists(std::string_view sql, const db::Params& params) {
    return !db::one(sql, params).is_null();
}

}  // namespace

json category_by_code(std::string_view code) {
    return db::one("SELECT * FROM categories WHERE code = ?", {std::string(code)});
}

json account_by_name(std::string_view name) {
    return db::one("SELECT * FROM accounts WHERE name = ? ORDER BY id LIMIT 1", {std::string(name)});
}

// An existing account with that name is reused; otherwise the new one is sorted 10 after the
// current maximum, so with no accounts the first gets sort 10.
int64_t ensure_account(const std::string& name, const std::string& kind, std::optional<std::string> notes) {
    json found = account_by_name(name);
    if (!found.is_null()) return found["id"].get<int64_t>();
    const int64_t sort = as_int(db::scalar("SELECT MAX(sort) FROM accounts", {}, 0)).value_or(0) + 10;
    const int64_t id = db::insert(
        "accounts", {{"name", name},
                     {"kind", kind},
                     {"is_active", 1},
                     {"sort", sort},
                     {"notes", notes ? *notes : "Created automatically the first time " + name + " was synced."}});
    db::audit("account", id, "created", {{"name", name}, {"by", "connector sync"}});
    return id;
}

int64_t signed_amount(int64_t cents, std::string_view kind, bool is_contra, std::string_view code) {
    // The sign of the input is ignored for known kinds; only the kind, the contra flag and the
    // code decide it.
    const int64_t magnitude = cents < 0 ? -cents : cents;
    // This code is always negative, whatever the kind or contra flag.
    if (code == "TAX-PAYMENT") return -magnitude;
    int64_t signed_cents;
    if (in_list(kind, OUTFLOW_KINDS))
        signed_cents = -magnitude;
    else if (in_list(kind, INFLOW_KINDS))
        signed_cents = magnitude;
    else
        return cents;
    // Contra flips the result: 500 cents of an outflow kind gives -500, and with contra +500.
    return is_contra ? -signed_cents : signed_cents;
}

// A start date that is missing, blank or does not parse counts as no start, so every date
// qualifies once the flag is on.
bool tax_registered_on(const fy::Date& date) {
    if (!flag_setting("tax_registered")) return false;
    json from = db::setting("tax_registered_from");
    if (from.is_null() || (from.is_string() && blanks::trim_blanks(from.get<std::string>()).empty())) return true;
    auto start = fy::parse_date(from);
    return !start || date >= *start;
}

// Only the "standard" treatment carries tax, and only with a positive rate; the amount and rate
// are then handed to money::tax_from_inclusive.
int64_t compute_gst(int64_t cents, std::string_view treatment, const fy::Date& date) {
    if (treatment != "standard" || !tax_registered_on(date)) return 0;
    auto rate = rate_setting();
    if (!rate || *rate <= 0) return 0;
    return money::tax_from_inclusive(cents, rate);
}

// A given tax is kept only while registered, is limited to the amount's size and takes the
// amount's sign: amount -1100 with tax 150 gives -150, and amount 100 with tax -150 gives 100.
std::optional<int64_t> aligned_tax(int64_t cents, std::optional<int64_t> tax, const fy::Date& date) {
    if (!tax) return std::nullopt;
    if (!tax_registered_on(date)) return 0;
    const int64_t tax_size = *tax < 0 ? -*tax : *tax;
    const int64_t amount_size = cents < 0 ? -cents : cents;
    const int64_t size = std::min(tax_size, amount_size);
    return cents < 0 ? -size : size;
}

std::string make_dedupe_hash(std::string_view iso_date, int64_t signed_cents, std::string_view description,
                             std::string_view reference, std::string_view source, int occurrence) {
    // The date, signed cents, folded and trimmed description and reference, and source are joined
    // with "|", so case or spacing changes in the text do not change the hash.
    std::string text = std::string(iso_date) + "|" + std::to_string(signed_cents) + "|" +
                       detail::fold_case(blanks::trim_blanks(description)) + "|" +
                       detail::fold_case(blanks::trim_blanks(reference)) + "|" + std::string(source);
    // Occurrence 0 adds nothing, so the first occurrence hashes as the plain entry and later ones
    // differ by their "|#n" suffix.
    if (occurrence != 0) text += "|#" + std::to_string(occurrence);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The first 16 digest bytes give 32 hex digits.
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::pair<std::optional<int64_t>, std::string> add_transaction(const NewEntry& e) {
    auto date = fy::parse_date(e.txn_date);
    if (!date) throw BadValue(detail::unparseable(e.txn_date));
    // The category is looked up first because its kind and code decide the sign and its treatment
    // and business-use defaults apply below.
    const json category = detail::category_row(opt(e.category_id));

    std::string treatment = "standard";
    double use = 100;
    if (!category.is_null()) {
        if (category["gst_treatment"].is_string()) treatment = category["gst_treatment"].get<std::string>();
        if (category["default_business_use_pct"].is_number())
            use = category["default_business_use_pct"].get<double>();
    }
    // Values given on the entry override the category's, which override "standard" and 100.
    if (e.gst_treatment) treatment = *e.gst_treatment;
    if (e.business_use_pct) use = *e.business_use_pct;

    const int64_t amount = e.force_sign ? detail::sign_under(e.amount_cents, category) : e.amount_cents;
    // Tax is always worked out from the signed amount: a given tax is aligned to it, otherwise it
    // is computed, so tax always holds a value.
    const std::optional<int64_t> tax =
        e.gst_cents ? aligned_tax(amount, e.gst_cents, *date) : std::optional<int64_t>(compute_gst(amount, treatment, *date));

    const std::string iso = date->iso();
    json hash = nullptr;
    // With allow_duplicate set, no hash is computed or checked and dedupe_hash is stored as null.
    if (!e.allow_duplicate) {
        hash = make_dedupe_hash(iso, amount, e.description, e.reference.value_or(""), e.source, e.occurrence);
        if (exists("SELECT 1 FROM transactions WHERE dedupe_hash = ?", {hash})) return {std::nullopt, "duplicate"};
    }
    // An external id is checked separately within its source; an empty one is never checked.
    if (e.external_id && !e.external_id->empty() &&
        exists("SELECT 1 FROM transactions WHERE source = ? AND external_id = ?", {e.source, *e.external_id}))
        return {std::nullopt, "duplicate"};

    const std::string now = db::now_iso();
    const int64_t id = db::insert(
        "transactions",
        {{"txn_date", iso},
         {"account_id", id_or_null(e.account_id)},
         {"category_id", category.is_null() ? id_or_null(e.category_id) : category["id"]},
         {"contact_id", id_or_null(e.contact_id)},
         {"description", detail::first_chars(blanks::trim_blanks(e.description), 400)},
         {"reference", e.reference && !e.reference->empty() ? json(*e.reference) : json(nullptr)},
         {"notes", opt(e.notes)},
         {"amount_cents", amount},
         {"gst_cents", opt(tax)},
         {"gst_treatment", treatment},
         {"business_use_pct", use},
         {"fy", fy::fy_of(*date)},
         {"quarter", fy::quarter_of(*date)},
         {"source", e.source},
         {"external_id", opt(e.external_id)},
         {"dedupe_hash", hash},
         {"status", e.status},
         {"receipt_id", opt(e.receipt_id)},
         {"order_id", opt(e.order_id)},
         {"asset_id", opt(e.asset_id)},
         {"batch_id", opt(e.batch_id)},
         {"created_at", now},
         {"updated_at", now}});
    return {id, "inserted"};
}

}  // namespace ledger
