// Categorising rules: matching, suggestions, hit counts and learning. Editing through the
// API is in the second half of the file.
#include "services/rules/rules.h"

#include <re2/re2.h>

#include <mutex>
#include <unordered_map>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace rules {

// A stored value that is not recognised maps to None. Field::None reads as empty text, and
// Kind::None never matches.
enum class Field { Any, Description, Reference, Vendor, None };
enum class Kind { Contains, Starts, Equals, Regex, None };

// Built by make_rule. The Matcher constructor then adds the category's kind, code and contra flag
// from the joined row.
struct Matcher::Rule {
    int64_t id = 0;
    Field field = Field::None;
    Kind kind = Kind::None;
    std::string pattern;                 // lower-cased
    std::string trimmed;                 // lower-cased and trimmed, for `equals`
    std::shared_ptr<const RE2> regex;    // for `regex`; null or not ok(): never matches
    json result;                         // what suggest returns for this rule
    std::string category_kind, category_code;  // these and the contra flag sign an entry
    bool category_contra = false;
};

namespace {

// Lower case for ASCII and the two-byte letters people's text most often holds
// (Latin-1, Latin Extended-A, Greek and Cyrillic capitals).
char32_t lower_letter(char32_t c) {
    // These capitals sit 0x20 below their lower case: 0xC0 becomes 0xE0, 0x391 becomes 0x3B1 and
    // 0x410 becomes 0x430. 0xD7 and 0x3A2 are left as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    // This run sits 0x50 below its lower case: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x178) return 0xFF;
    // Here capital and small letters alternate, with the small letter right after the capital. The
    // capital is at the even code in the even runs and at the odd code in the odd runs, e.g. 0x100
    // becomes 0x101 and 0x139 becomes 0x13A.
    bool even_pairs = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((even_pairs && c % 2 == 0) || (odd_pairs && c % 2 == 1)) return c + 1;
    return c;
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Only ASCII and well-formed two-byte UTF-8 sequences are lowered. Every other byte, including
    // three- and four-byte sequences, is copied as is. Each lowered letter still encodes in two
    // bytes, so the output is always as long as the input.
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
            // Example: bytes C3 80 decode to 0xC0, lower to 0xE0 and re-encode as C3 A0.
            char32_t cp = lower_letter(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu));
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 2;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes, so C3 A9 counts as one character. This
// length is the one the two-character minimum uses.
size_t characters(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Case-insensitive, because expressions compile from the pattern as typed while the texts are
// lower-cased. Errors are not logged, since invalid expressions are caught through ok().
RE2::Options regex_options() {
    RE2::Options o;
    o.set_case_sensitive(false);
    o.set_log_errors(false);
    return o;
}

// Compiled expressions by pattern text, shared by every thread. Invalid ones are kept
// too (not ok()), so a bad stored pattern is not recompiled for every row.
std::shared_ptr<const RE2> compiled(const std::string& pattern) {
    // Function-local statics are initialised once even with many threads, and the mutex guards
    // every lookup and insert. At 4096 entries the whole cache is dropped. Callers already holding
    // a shared_ptr keep their expression alive.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const RE2>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(pattern); it != cache.end()) return it->second;
    if (cache.size() >= 4096) cache.clear();
    auto re = std::make_shared<const RE2>(pattern, regex_options());
    cache.emplace(pattern, re);
    return re;
}

Field field_of(const json& v) {
    std::string s = v.is_string() ? v.get<std::string>() : "";
    if (s == "any") return Field::Any;
    if (s == "description") return Field::Description;
    if (s == "reference") return Field::Reference;
    if (s == "vendor") return Field::Vendor;
    return Field::None;
}

Kind kind_of(const json& v) {
    std::string s = v.is_string() ? v.get<std::string>() : "";
    if (s == "contains") return Kind::Contains;
    if (s == "starts") return Kind::Starts;
    if (s == "equals") return Kind::Equals;
    if (s == "regex") return Kind::Regex;
    return Kind::None;
}

// Missing or non-string fields give None kinds and an empty pattern. result carries the row's own
// values, null where absent, so suggest returns null for anything the rule does not set.
Matcher::Rule make_rule(const json& row) {
    Matcher::Rule r;
    r.field = field_of(row.value("match_field", json()));
    r.kind = kind_of(row.value("match_type", json()));
    std::string pattern = row.value("pattern", json()).is_string() ? row["pattern"].get<std::string>() : "";
    r.pattern = lower(pattern);
    r.trimmed = std::string(blanks::trim_blanks(r.pattern));
    // The expression compiles from the pattern as stored, not the lower-cased copy. An empty
    // pattern leaves regex null.
    if (r.kind == Kind::Regex && !pattern.empty()) r.regex = compiled(pattern);
    // id stays 0 for rows without an integer id, such as the row passed to matches.
    if (row.contains("id") && row["id"].is_number_integer()) r.id = row["id"].get<int64_t>();
    r.result = {{"category_id", row.value("category_id", json())},
                {"contact_id", row.value("contact_id", json())},
                {"business_use_pct", row.value("business_use_pct", json())},
                {"gst_treatment", row.value("gst_treatment", json())},
                {"rule_id", row.value("id", json())}};
    return r;
}

// An entry's texts, lower-cased once for every rule tried against them.
struct Texts {
    // any joins the non-empty texts with single spaces, so a pattern can span the end of one field
    // and the start of the next. Example: "ab", "" and "cd" give "ab cd".
    std::string description, reference, vendor, any;
    Texts(std::string_view d, std::string_view r, std::string_view v)
        : description(lower(d)), reference(lower(r)), vendor(lower(v)) {
        for (const std::string* part : {&description, &reference, &vendor}) {
            if (part->empty()) continue;
            if (!any.empty()) any += ' ';
            any += *part;
        }
    }
    std::string_view of(Field f) const {
        switch (f) {
            case Field::Any: return any;
            case Field::Description: return description;
            case Field::Reference: return reference;
            case Field::Vendor: return vendor;
            case Field::None: break;
        }
        return {};
    }
};

// An empty pattern never matches, so a blank rule cannot catch every entry. contains and starts
// compare lower-cased bytes. equals trims both sides first. regex needs a valid compiled
// expression and may match anywhere in the text.
bool rule_matches(const Matcher::Rule& r, const Texts& texts) {
    if (r.pattern.empty()) return false;
    std::string_view text = texts.of(r.field);
    switch (r.kind) {
        case Kind::Contains: return text.find(r.pattern) != std::string_view::npos;
        case Kind::Starts: return text.starts_with(r.pattern);
        case Kind::Equals: return blanks::trim_blanks(text) == r.trimmed;
        case Kind::Regex:
            return r.regex && r.regex->ok() && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *r.regex);
        case Kind::None: break;
    }
    return false;
}

std::string_view opt(const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); }

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

// Rules load by priority, then id, which is the order suggest tries them. The left join keeps
// rules whose category is gone; they get an empty category kind, so turns_around is false for
// them.
Matcher::Matcher() {
    json rows = db::query(
        "SELECT r.id, r.match_field, r.match_type, r.pattern, r.category_id, r.contact_id, r.business_use_pct, "
        "r.gst_treatment, c.kind AS category_kind, c.code AS category_code, c.is_contra AS category_contra "
        "FROM category_rules r LEFT JOIN categories c ON c.id = r.category_id "
        "WHERE r.is_active = 1 ORDER BY r.priority, r.id");
    rules_.reserve(rows.size());
    for (const auto& row : rows) {
        Rule r = make_rule(row);
        r.category_kind = text_of(row["category_kind"]);
        r.category_code = text_of(row["category_code"]);
        // Any non-zero number sets the contra flag; null or text leaves it clear.
        r.category_contra = row["category_contra"].is_number() && row["category_contra"].get<double>() != 0;
        rules_.push_back(std::move(r));
    }
}
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

// The first match wins, and its stored result is returned as is.
json Matcher::suggest(std::string_view description, std::string_view reference, std::string_view vendor) const {
    Texts texts(description, reference, vendor);
    for (const auto& r : rules_)
        if (rule_matches(r, texts)) return r.result;
    return nullptr;
}

// Looks up the hit's rule_id in this matcher's snapshot. It reports a turn when signing the amount
// under that rule's category gives a different value. An id not loaded here gives false.
bool Matcher::turns_around(const json& hit, int64_t signed_cents) const {
    if (signed_cents == 0 || !hit.is_object()) return false;
    const auto rule = hit.find("rule_id");
    if (rule == hit.end() || !rule->is_number_integer()) return false;
    const int64_t id = rule->get<int64_t>();
    for (const auto& r : rules_)
        if (r.id == id)
            return !r.category_kind.empty() &&
                   ledger::signed_amount(signed_cents, r.category_kind, r.category_contra, r.category_code) !=
                       signed_cents;
    return false;
}

json suggest(const std::optional<std::string>& description, const std::optional<std::string>& reference,
             const std::optional<std::string>& vendor) {
    // Builds a fresh Matcher, reading every active rule from the database, for this single call.
    return Matcher().suggest(opt(description), opt(reference), opt(vendor));
}

bool matches(const json& rule, std::string_view description, std::string_view reference, std::string_view vendor) {
    // The Rule built here has no category details. A regex pattern still goes through the shared
    // cache.
    return rule_matches(make_rule(rule), Texts(description, reference, vendor));
}

// An id with no rule updates no row.
void record_hit(int64_t rule_id) {
    db::execute("UPDATE category_rules SET hits = hits + 1 WHERE id = ?", {rule_id});
}

// When several rules share the pattern, the lowest id is updated. An update replaces only the
// category and share, keeping the field, type and priority. An absent share writes null.
// `priority` is used only when a new rule is created.
int64_t learn(const std::string& pattern, int64_t category_id, std::optional<double> business_use_pct, int priority) {
    std::string trimmed(blanks::trim_blanks(pattern));
    if (trimmed.empty()) return 0;
    json share = business_use_pct ? json(*business_use_pct) : json();
    json existing = db::scalar("SELECT id FROM category_rules WHERE pattern = ? COLLATE NOCASE ORDER BY id", {trimmed});
    if (!existing.is_null()) {
        int64_t id = existing.get<int64_t>();
        db::update("category_rules", id, {{"category_id", category_id}, {"business_use_pct", share}});
        db::commit();
        return id;
    }
    int64_t id = db::insert("category_rules", {{"match_field", "any"},
                                               {"match_type", "contains"},
                                               {"pattern", trimmed},
                                               {"category_id", category_id},
                                               {"business_use_pct", share},
                                               {"priority", priority}});
    db::commit();
    return id;
}

// ---- Editing through the API ----

namespace {

const char* const TOO_SHORT =
    "A rule needs at least two characters to match on. A single letter would catch almost everything.";

// The pattern checks of create and change; `self` is the rule being changed, if any.
std::string checked_pattern(const json& value, bool is_regex, std::optional<int64_t> self) {
    // The pattern is trimmed before every check, and the trimmed text is what gets stored. A
    // pattern clashes with any rule of any match type. `id IS NOT ?` with null excludes no row on
    // create and excludes the rule itself on change.
    std::string pattern(blanks::trim_blanks(value.is_string() ? value.get<std::string>() : ""));
    if (characters(pattern) < 2) throw BadValue(TOO_SHORT);
    json clash = db::scalar("SELECT id FROM category_rules WHERE pattern = ? COLLATE NOCASE AND id IS NOT ?",
                            {pattern, self ? json(*self) : json()});
    if (!clash.is_null()) throw BadValue("There is already a rule for \"" + pattern + "\".");
    if (is_regex) {
        // Validity is checked with the same options the matcher compiles with.
        RE2 re(pattern, regex_options());
        if (!re.ok())
            throw BadValue("That pattern is not a valid regular expression: " + re.error() +
                           ". The rule was not saved.");
    }
    return pattern;
}

void check_category(const json& id) {
    if (db::scalar("SELECT 1 FROM categories WHERE id = ?", {id}).is_null())
        throw BadValue("That category does not exist.");
}

bool present(const json& sent, const char* key) { return sent.contains(key) && !sent[key].is_null(); }

}  // namespace

json list_all() {
    return db::query(
        "SELECT r.*, c.code AS category_code, c.name AS category_name FROM category_rules r "
        "LEFT JOIN categories c ON c.id = r.category_id ORDER BY r.priority, r.id");
}

json get(int64_t id) {
    return db::one(
        "SELECT r.*, c.code AS category_code, c.name AS category_name FROM category_rules r "
        "LEFT JOIN categories c ON c.id = r.category_id WHERE r.id = ?",
        {id});
}

json create(const json& fields) {
    // A non-string match_type becomes "contains". The field defaults to "any" and the priority to
    // 50.
    std::string type = fields.value("match_type", json()).is_string() ? fields["match_type"].get<std::string>() : "contains";
    std::string pattern = checked_pattern(fields.value("pattern", json()), type == "regex", std::nullopt);
    json category = fields.value("category_id", json());
    // A missing category_id reaches the query as null, finds no row and is refused.
    check_category(category);
    json field = fields.value("match_field", json());
    json priority = fields.value("priority", json());
    int64_t id = db::insert("category_rules", {{"match_field", field.is_string() ? field : json("any")},
                                               {"match_type", type},
                                               {"pattern", pattern},
                                               {"category_id", category},
                                               {"business_use_pct", fields.value("business_use_pct", json())},
                                               {"gst_treatment", fields.value("gst_treatment", json())},
                                               {"priority", priority.is_number_integer() ? priority : json(50)}});
    db::audit("rule", id, "created", {{"pattern", pattern}});
    db::commit();
    return get(id);
}

json change(int64_t id, const json& sent) {
    // match_type is read first so that a new pattern is checked as an expression only when the
    // stored rule is one. match_type itself cannot be changed here.
    json rule = db::one("SELECT match_type FROM category_rules WHERE id = ?", {id});
    if (rule.is_null()) throw NotFound("No such rule.");
    json fields = json::object();
    if (present(sent, "pattern"))
        fields["pattern"] = checked_pattern(sent["pattern"], rule["match_type"] == "regex", id);
    // A category_id of 0 or null is ignored.
    if (present(sent, "category_id") && sent["category_id"] != 0) {
        check_category(sent["category_id"]);
        fields["category_id"] = sent["category_id"];
    }
    // Taken whenever the key is sent, so sending null clears the share.
    if (sent.contains("business_use_pct")) fields["business_use_pct"] = sent["business_use_pct"];
    if (present(sent, "priority")) fields["priority"] = sent["priority"];
    db::update("category_rules", id, fields);
    db::audit("rule", id, "updated", fields);
    db::commit();
    return get(id);
}

// Each id is looked up before it is deleted, so unknown and repeated ids are skipped and not
// counted. A single removal is audited against its rule, and several are audited in one record
// without a rule id. When nothing is removed there is no audit, but the function still commits.
int64_t remove(const std::vector<int64_t>& ids) {
    json removed = json::array(), patterns = json::array();
    for (int64_t id : ids) {
        json pattern = db::scalar("SELECT pattern FROM category_rules WHERE id = ?", {id});
        if (pattern.is_null()) continue;  // not there, or named twice
        db::execute("DELETE FROM category_rules WHERE id = ?", {id});
        removed.push_back(id);
        patterns.push_back(pattern);
    }
    if (removed.size() == 1)
        db::audit("rule", removed[0].get<int64_t>(), "deleted", {{"pattern", patterns[0]}});
    else if (removed.size() > 1)
        db::audit("rule", std::nullopt, "deleted", {{"ids", removed}, {"patterns", patterns}});
    db::commit();
    return static_cast<int64_t>(removed.size());
}

}  // namespace rules
