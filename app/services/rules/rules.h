// Public header of services/rules/, included by the routers, the importer and the bulk entry changes.
// Categorising rules: text patterns that pick a category (and optionally a business-use
// share and a tax treatment) for an entry from its description, reference or supplier.
// Exports suggest, record_hit, learn, a Matcher for batches, and the rule listing and
// editing the API needs; a Matcher also tells when a rule's category would turn an
// amount's direction around. Calls use the calling thread's connection; compiled patterns are
// shared through a cache guarded by a mutex, so everything is safe from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace rules {

// The active rules, read and compiled once, in the order they are tried. Build one per
// batch (an import, the bulk tool) and call suggest for each row; it is a snapshot and
// does not see rules changed after it was built. const methods are safe across threads.
class Matcher {
public:
    Matcher();
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    // As rules::suggest below.
    json suggest(std::string_view description, std::string_view reference,
                 std::string_view vendor) const;
    // Whether filing an amount with this sign under the category of `hit` (a suggestion of
    // this matcher) would turn it around: money in made money out, or the reverse. The
    // category decides as it signs a typed entry (its kind, contra flag and code); a zero
    // amount, a transfer kept as entered and a category that is gone turn nothing.
    bool turns_around(const json& hit, int64_t signed_cents) const;

    struct Rule;

private:
    std::vector<Rule> rules_;
};

// The first matching active rule as {category_id, contact_id, business_use_pct,
// gst_treatment, rule_id}, or null. Reads the rules on every call: use a Matcher for
// many rows. A stored pattern that is not a valid expression simply never matches.
json suggest(const std::optional<std::string>& description,
             const std::optional<std::string>& reference,
             const std::optional<std::string>& vendor);
// Adds 1 to the rule's hit count; the caller commits.
void record_hit(int64_t rule_id);
// Points the rule with this pattern (ignoring case) at the category and business use, or
// creates a "contains" rule for it; commits. The rule's id, or 0 when the pattern is blank.
int64_t learn(const std::string& pattern, int64_t category_id,
              std::optional<double> business_use_pct = std::nullopt, int priority = 50);

// Every rule with category_code and category_name, by priority then id.
json list_all();
// One rule with category_code and category_name, or null.
json get(int64_t id);
// Creates a rule from {pattern, category_id, match_field, match_type, business_use_pct,
// gst_treatment, priority}; audits and commits. BadValue with the person's sentence.
json create(const json& fields);
// Changes the fields present in `sent` (pattern, category_id, business_use_pct, priority);
// audits and commits. NotFound for an unknown id, BadValue for a refused value.
json change(int64_t id, const json& sent);
// Deletes the rules (each distinct id once); entries already filed keep their category.
// Audits and commits. Returns how many rules were removed.
int64_t remove(const std::vector<int64_t>& ids);

// Whether one rule (a row with match_field, match_type, pattern) matches the texts.
bool matches(const json& rule, std::string_view description, std::string_view reference,
             std::string_view vendor);

}  // namespace rules
