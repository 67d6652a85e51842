// Ledger entries: lookups, connector accounts, sign and tax rules, the fingerprint, and
// writing a new entry.
#include "services/ledger/ledger.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

#include "db/db.h"
#include "money.h"
#include "services/ledger/internal.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace ledger {

namespace detail {

// as_int accepts numbers, booleans and numeric text, so "12" finds category 12; null, 0 and
// unreadable values give null without a query.
json category_row(const json& id) {
    auto wanted = as_int(id);
    if (!wanted || *wanted == 0) return nullptr;
    return db::one(
        "SELECT id, code, kind, is_contra, gst_treatment, default_business_use_pct "
        "FROM categories WHERE id = ?",
        {*wanted});
}

int64_t sign_under(int64_t cents, const json& category) {
    if (category.is_null()) return cents;
    // is_contra may be any stored integer; only a nonzero value counts as contra.
    const bool contra = as_int(category["is_contra"]).value_or(0) != 0;
    const json& code = category["code"];
    // A kind or code that is not text is passed as empty text.
    return signed_amount(cents, category["kind"].is_string() ? category["kind"].get<std::string>() : "",
                         contra, code.is_string() ? code.get<std::string>() : "");
}

std::string date_refusal(const json& value) {
    // A date outside the books' span gets that sentence first. Only otherwise is the value called
    // unparseable, shown as its text, as nothing for null, or as JSON for anything else.
    if (auto sentence = fy::out_of_range("Date", value)) return *sentence;
    std::string shown = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    return "Unparseable date: '" + shown + "'";
}

namespace {

// Lower-case code point for the two-byte letters people's descriptions carry.
unsigned lower_code_point(unsigned cp) {
    // Latin-1 capitals move up by 0x20 (0xC9 É to 0xE9 é), skipping 0xD7, which is not a letter.
    // In Latin Extended-A each rule maps a capital to the small letter that follows it: the
    // capital is even in most ranges and odd in two of them.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp >= 0x100 && cp <= 0x137 && cp != 0x130 && cp % 2 == 0) return cp + 1;
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
    if (cp == 0x178) return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
    // Greek capitals in the main block move up by 0x20 and the accented ones by fixed offsets;
    // Cyrillic 0x410-0x42F moves by 0x20 and 0x400-0x40F by 0x50.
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

void fold_case_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII capitals are lowered directly.
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Only a well-formed two-byte sequence is decoded. Every result of lower_code_point
            // stays below 0x800, so it re-encodes as two bytes and the output keeps the input's
            // length.
            unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            cp = lower_code_point(cp);
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            // Three- and four-byte sequences, stray continuation bytes and a lead byte cut off at
            // the end are copied unchanged.
            out += static_cast<char>(c);
        }
    }
}

std::string fold_case(std::string_view text) {
    std::string out;
    fold_case_into(text, out);
    return out;
}

std::string first_chars(std::string_view text, size_t limit) {
    // Counts lead bytes only, so a cut always falls before a character's first byte. For example,
    // "café!" with limit 4 gives "café", and limit 0 gives empty text.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count == limit) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

std::optional<int64_t> as_int(const json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    // A float is truncated toward zero, e.g. 12.9 gives 12.
    if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // Text counts only when strtoll read some digits and stopped at the end, so "12" gives 12
        // but "12a" gives nothing.
        if (end != s.c_str() && *end == '\0') return v;
    }
    return std::nullopt;
}

void refuse_link(Link link, int64_t id) {
    const std::string n = std::to_string(id);
    switch (link) {
        case Link::Category:
            throw BadValue("There is no category " + n + ". Choose a category from the list; the books were not changed.");
        case Link::Account:
            throw BadValue("There is no account " + n + ". Choose an account from the list; the books were not changed.");
        case Link::Supplier:
            throw BadValue("There is no supplier " + n +
                           ". Choose a supplier from the list or type a new name; the books were not changed.");
    }
    // Reached only for a Link value outside the three cases.
    throw BadValue("That link points at nothing; the books were not changed.");
}

void require_link(Link link, std::optional<int64_t> id) {
    if (!id || *id == 0) return;
    // The table names come only from this fixed choice.
    const char* sql = link == Link::Category  ? "SELECT 1 FROM categories WHERE id = ?"
                      : link == Link::Account ? "SELECT 1 FROM accounts WHERE id = ?"
                                              : "SELECT 1 FROM contacts WHERE id = ?";
    if (db::one(sql, {*id}).is_null()) refuse_link(link, *id);
}

int64_t cents_value(const json& value, std::string_view field) {
    // An unsigned value above MAX_CENTS is not read as int64_t. The largest int64_t goes to
    // require_range instead, which refuses it naming the field.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(money::MAX_CENTS))
        return money::require_range(std::numeric_limits<int64_t>::max(), field);
    if (value.is_number_integer()) return money::require_range(value.get<int64_t>(), field);
    // Floats, text and null are refused, even 12.0.
    throw BadValue(std::string(field) + " is not a whole number of cents; the books were not changed.");
}

}  // namespace detail

void require_account(std::optional<int64_t> account_id) { detail::require_link(detail::Link::Account, account_id); }

namespace {

using detail::as_int;

bool in_list(std::string_view kind, const auto& list) {
    return std::find(std::begin(list), std::end(list), kind) != std::end(list);
}

json opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
// 0 is stored as null, meaning no link.
json id_or_null(const std::optional<int64_t>& v) { return v && *v != 0 ? json(*v) : json(nullptr); }

bool exists(std::string_view sql, const db::Params& params) {
    return !db::one(sql, params).is_null();
}

}  // namespace

json category_by_code(std::string_view code) {
    return db::one("SELECT * FROM categories WHERE code = ?", {std::string(code)});
}

json account_by_name(std::string_view name) {
    // When several accounts share a name, the lowest id wins.
    return db::one("SELECT * FROM accounts WHERE name = ? ORDER BY id LIMIT 1", {std::string(name)});
}

int64_t ensure_account(const std::string& name, const std::string& kind, std::optional<std::string> notes) {
    json found = account_by_name(name);
    if (!found.is_null()) return found["id"].get<int64_t>();
    // New accounts go 10 past the largest sort; when as_int cannot read the maximum, the sort is
    // 10.
    const int64_t sort = as_int(db::scalar("SELECT MAX(sort) FROM accounts", {}, 0)).value_or(0) + 10;
    // Without notes given, the account's notes say that a sync created it.
    const int64_t id = db::insert(
        "accounts", {{"name", name},
                     {"kind", kind},
                     {"is_active", 1},
                     {"sort", sort},
                     {"notes", notes ? *notes : "Created automatically the first time " + name + " was synced."}});
    // Does not commit; the new account is committed with the caller's work.
    db::audit("account", id, "created", {{"name", name}, {"by", "connector sync"}});
    return id;
}

int64_t signed_amount(int64_t cents, std::string_view kind, bool is_contra, std::string_view code) {
    const int64_t magnitude = cents < 0 ? -cents : cents;
    // A TAX-PAYMENT entry is always money out, whatever its kind or contra flag.
    if (code == "TAX-PAYMENT") return -magnitude;
    int64_t signed_cents;
    // Kinds in OUTFLOW_KINDS go negative and kinds in INFLOW_KINDS positive, whatever sign was
    // given: 1250 or -1250 under an outflow kind gives -1250. A contra category flips that to
    // 1250, and a kind in neither list keeps the amount as given.
    if (in_list(kind, OUTFLOW_KINDS))
        signed_cents = -magnitude;
    else if (in_list(kind, INFLOW_KINDS))
        signed_cents = magnitude;
    else
        return cents;
    return is_contra ? -signed_cents : signed_cents;
}

// Each of these three reads the settings afresh on every call, whereas add_transaction reads them
// once per entry and passes them to shape_entry.
bool tax_registered_on(const fy::Date& date) { return detail::TaxSettings::read().registered_on(date); }

int64_t compute_gst(int64_t cents, std::string_view treatment, const fy::Date& date) {
    return detail::TaxSettings::read().gst(cents, treatment, date);
}

std::optional<int64_t> aligned_tax(int64_t cents, std::optional<int64_t> tax, const fy::Date& date) {
    return detail::TaxSettings::read().aligned(cents, tax, date);
}

std::string make_dedupe_hash(std::string_view iso_date, int64_t signed_cents, std::string_view description,
                             std::string_view reference, std::string_view source, int occurrence) {
    // One digest context and scratch text per thread: an import fingerprints every line.
    thread_local std::string text, folded;
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                        &EVP_MD_CTX_free);
    thread_local const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                             &EVP_MD_free);
    // Room for any int64_t in decimal, sign included.
    char number[24];
    // The fingerprinted text is date|signed cents|folded description|folded reference|source, with
    // |#n added for a nonzero occurrence, so lines that are otherwise equal get distinct hashes.
    text.assign(iso_date);
    text += '|';
    text.append(number, std::to_chars(number, number + sizeof number, signed_cents).ptr);
    text += '|';
    // Blanks are trimmed and case is folded, so " Coffee " and "coffee" give the same fingerprint.
    detail::fold_case_into(blanks::trim_blanks(description), folded);
    text += folded;
    text += '|';
    detail::fold_case_into(blanks::trim_blanks(reference), folded);
    text += folded;
    text += '|';
    text += source;
    if (occurrence != 0) {
        text += "|#";
        text.append(number, std::to_chars(number, number + sizeof number, occurrence).ptr);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failure to create or run the digest throws rather than returning an empty fingerprint.
    if (!context || !sha256 || !EVP_DigestInit_ex(context.get(), sha256.get(), nullptr) ||
        !EVP_DigestUpdate(context.get(), text.data(), text.size()) ||
        !EVP_DigestFinal_ex(context.get(), digest, &length))
        throw std::runtime_error("SHA-256 is not available");
    static const char* hex = "0123456789abcdef";
    // Only the first 16 bytes of the SHA-256 digest are kept, as 32 lowercase hex characters.
    std::string out(32, '0');
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0xF];
    }
    return out;
}

std::pair<std::optional<int64_t>, std::string> add_transaction(const NewEntry& e) {
    // Links are checked first, so an unknown account or supplier is refused with nothing written.
    detail::require_link(detail::Link::Account, e.account_id);
    detail::require_link(detail::Link::Supplier, e.contact_id);
    const auto category = detail::category_facts(e.category_id);
    const detail::ShapedEntry row = detail::shape_entry(e, category, detail::TaxSettings::read());
    // An entry whose hash is already stored is reported as a duplicate and not inserted; without a
    // hash this check is skipped.
    if (row.hash && exists("SELECT 1 FROM transactions WHERE dedupe_hash = ?", {*row.hash}))
        return {std::nullopt, "duplicate"};
    // A nonempty external id already stored for the same source is also a duplicate, even when the
    // fingerprints differ.
    if (e.external_id && !e.external_id->empty() &&
        exists("SELECT 1 FROM transactions WHERE source = ? AND external_id = ?", {e.source, *e.external_id}))
        return {std::nullopt, "duplicate"};

    const std::string now = db::now_iso();
    // Values follow INSERT_ENTRY's column order, and created_at and updated_at share one
    // timestamp. Nothing is committed here.
    db::execute(detail::INSERT_ENTRY,
                {row.iso, id_or_null(e.account_id), opt(row.category_id), id_or_null(e.contact_id), row.description,
                 opt(row.reference), opt(e.notes), row.amount, opt(row.tax), row.treatment, row.use, row.fy,
                 row.quarter, e.source, opt(e.external_id), opt(row.hash), e.status, opt(e.receipt_id),
                 opt(e.order_id), opt(e.asset_id), opt(e.batch_id), now, now});
    // The new id is read from the same connection straight after the insert.
    return {static_cast<int64_t>(sqlite3_last_insert_rowid(db::get())), "inserted"};
}

}  // namespace ledger
