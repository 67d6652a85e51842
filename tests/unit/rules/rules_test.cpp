// Rules, suppliers and re-filing: how one rule matches an entry's texts, which rule
// suggest picks, learning, supplier names and their upkeep, and the two ways of re-filing
// entries (rules-apply and the bulk tool) including a dry run.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "services/rules/recategorise.h"
#include "services/rules/rules.h"
#include "services/rules/suppliers.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Looks up a category by its code in the books' chart and returns its id.
int64_t category(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
std::string category_name(const char* code) { return ledger::category_by_code(code)["name"].get<std::string>(); }

// 0 is passed to db::scalar as its default value, and the result is read as an integer.
int64_t count(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

// A rule written straight into the table (the API's checks are tested separately).
int64_t add_rule(const std::string& pattern, const char* code, int priority, json extra = json::object()) {
    // By default a rule matches any text with "contains". Keys in extra overwrite these defaults
    // or add further columns, such as is_active, business_use_pct, gst_treatment or contact_id.
    json row = {{"match_field", "any"}, {"match_type", "contains"}, {"pattern", pattern},
                {"category_id", category(code)}, {"priority", priority}};
    for (auto& [k, v] : extra.items()) row[k] = v;
    int64_t id = db::insert("category_rules", row);
    // Committed at once, so rules made in a fixture's member initialisers are already stored when
    // each test body runs.
    db::commit();
    return id;
}

// Tests fill this positionally as {code, description, status, reference, date, cents}. Fields left
// out default to needs_review, no reference, 2025-08-01 and 1100 cents.
struct Entry {
    const char* code;
    std::string description;
    std::string status = "needs_review";
    std::string reference = "";
    std::string date = "2025-08-01";
    int64_t cents = 1100;
};

int64_t add_entry(const Entry& e) {
    ledger::NewEntry n;
    n.txn_date = e.date;
    n.description = e.description;
    n.amount_cents = e.cents;
    n.category_id = category(e.code);
    // An empty reference is left unset in NewEntry rather than passed as an empty string.
    if (!e.reference.empty()) n.reference = e.reference;
    n.status = e.status;
    // Set so that entries repeating the same date and amount, as in the loops below, are still
    // stored.
    n.allow_duplicate = true;
    auto [id, outcome] = ledger::add_transaction(n);
    db::commit();
    // add_transaction returns a pair; its first member holds the new id and is dereferenced here.
    return *id;
}

// db::one gives a null JSON value when no row is found, which the merge test relies on.
json entry(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }
int64_t category_of(int64_t id) { return entry(id)["category_id"].get<int64_t>(); }

// Both pattern and texts are lower-cased, and the folding covers accented capitals, so "CAFÉ"
// matches "café". "any" joins the non-empty texts with single spaces, so "starts" sees the
// description first. "starts" keeps leading spaces, "equals" trims both sides, and "regex" is a
// case-insensitive search. An unknown field or type, an empty pattern, or an invalid expression
// gives false instead of throwing.
TEST(RuleMatching, EachFieldAndTypeOnTheLowerCasedTexts) {
    struct Case {
        const char* name;
        const char* field;
        const char* type;
        const char* pattern;
        const char* description;
        const char* reference;
        const char* vendor;
        bool expected;
    };
    const Case cases[] = {
        {"contains ignores case", "any", "contains", "Post Shop", "CORNER POST SHOP", "", "", true},
        {"any joins the texts with one space", "any", "contains", "stamps ref9", "Stamps", "REF9", "", true},
        {"any skips an empty description", "any", "starts", "ref9", "", "REF9 x", "", true},
        {"starts sees the description first", "any", "starts", "ref9", "Stamps", "REF9", "", false},
        {"starts counts leading spaces", "description", "starts", "stamps", " Stamps", "", "", false},
        {"equals trims both", "description", "equals", " stamps ", "  Stamps ", "", "", true},
        {"equals is not contains", "description", "equals", "stamps", "Stamps and tape", "", "", false},
        {"description ignores the reference", "description", "contains", "ref9", "Stamps", "REF9", "", false},
        {"reference only", "reference", "contains", "ref9", "Stamps", "xREF9", "", true},
        {"vendor only", "vendor", "contains", "corner", "Corner shop", "", "", false},
        {"vendor given", "vendor", "contains", "corner", "", "", "The Corner", true},
        {"unknown field sees nothing", "memo", "contains", "stamps", "Stamps", "", "", false},
        {"unknown type never matches", "any", "like", "stamps", "Stamps", "", "", false},
        {"empty pattern never matches", "any", "contains", "", "Stamps", "", "", false},
        {"regex ignores case", "any", "regex", "^CORNER\\s+post", "corner   Post shop", "", "", true},
        {"regex is a search", "any", "regex", "p[o0]st", "Corner P0ST shop", "", "", true},
        {"invalid regex never matches", "any", "regex", "(corner", "(corner", "", "", false},
        {"accented capitals fold", "any", "contains", "café", "CAFÉ ÉCLAIR", "", "", true},
    };
    for (const auto& c : cases) {
        json rule = {{"match_field", c.field}, {"match_type", c.type}, {"pattern", c.pattern}};
        // The rule is just the three JSON keys and no database is opened, so this test has no
        // TempBooks.
        EXPECT_EQ(rules::matches(rule, c.description, c.reference, c.vendor), c.expected) << c.name;
    }
}

// The lowest priority wins, and ties go to the lower id. For "Zorblex Widget", both specific and
// later_equal match at priority 10; specific has the earlier id, so it wins. broad at 20 ranks
// behind them, and the inactive rule at 1 is ignored.
TEST(RuleSuggest, FirstActiveRuleByPriorityThenId) {
    TempBooks books;
    int64_t broad = add_rule("zorblex", "EXP-OTHER", 20);
    int64_t specific = add_rule("zorblex widget", "EXP-EDU", 10,
                                {{"business_use_pct", 40}, {"gst_treatment", "no_gst"}});
    int64_t later_equal = add_rule("widget", "EXP-SUBS", 10);
    add_rule("zorblex", "EXP-ADMIN", 1, {{"is_active", 0}});

    // The three arguments are the description, the reference and the vendor, each optional.
    json got = rules::suggest("Zorblex Widget", std::nullopt, std::nullopt);
    EXPECT_EQ(got, json({{"category_id", category("EXP-EDU")},
                         {"contact_id", nullptr},
                         {"business_use_pct", 40.0},
                         {"gst_treatment", "no_gst"},
                         {"rule_id", specific}}));
    EXPECT_EQ(rules::suggest("widget", std::nullopt, std::nullopt)["rule_id"], later_equal);
    // As a reference, "ZORBLEX-1" matches broad and the inactive rule; the inactive one is
    // skipped, so broad is chosen.
    EXPECT_EQ(rules::suggest(std::nullopt, "ZORBLEX-1", std::nullopt)["rule_id"], broad) << "inactive rule skipped";
    // suggest returns null when no active rule matches.
    EXPECT_TRUE(rules::suggest("qqq nothing", std::nullopt, std::nullopt).is_null());
}

TEST(RuleSuggest, BadStoredExpressionIsPassedOver) {
    TempBooks books;
    // An invalid expression at priority 1 would otherwise rank first, so plain at priority 2
    // winning shows it is skipped, even for text containing "(zorblex" literally.
    add_rule("(zorblex", "EXP-ADMIN", 1, {{"match_type", "regex"}});
    int64_t plain = add_rule("zorblex", "EXP-EDU", 2);
    rules::Matcher matcher;
    EXPECT_EQ(matcher.suggest("(zorblex", "", "")["rule_id"], plain);
    EXPECT_EQ(matcher.suggest("zorblex", "", "")["rule_id"], plain) << "a second call uses the same snapshot";
}

// A blank pattern returns 0 and writes nothing. A pattern that matches an existing rule after
// trimming and ignoring case updates that rule's category and share in place, keeping its
// priority. Otherwise a new any/contains rule is made with the trimmed pattern and priority 50.
TEST(RuleLearn, UpdatesTheRuleWithThePatternIgnoringCaseElseCreatesOne) {
    TempBooks books;
    int64_t existing = add_rule("corner post shop", "EXP-OTHER", 7, {{"business_use_pct", 50}});
    int64_t before = count("SELECT COUNT(*) FROM category_rules");

    EXPECT_EQ(rules::learn("  ", category("EXP-EDU")), 0);
    EXPECT_EQ(rules::learn(" Corner Post Shop ", category("EXP-EDU")), existing);
    json updated = rules::get(existing);
    EXPECT_EQ(updated["category_id"], category("EXP-EDU"));
    EXPECT_TRUE(updated["business_use_pct"].is_null()) << "no share given clears it";
    EXPECT_EQ(updated["priority"], 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules"), before);

    int64_t made = rules::learn("  Zorblex Shop ", category("EXP-SUBS"), 80.0);
    json rule = rules::get(made);
    EXPECT_EQ(rule["pattern"], "Zorblex Shop");
    EXPECT_EQ(rule["match_field"], "any");
    EXPECT_EQ(rule["match_type"], "contains");
    EXPECT_EQ(rule["priority"], 50);
    EXPECT_EQ(rule["business_use_pct"], 80.0);
    EXPECT_FALSE(db::in_transaction()) << "learn commits";

    // Each call adds one to hits, which starts at 0 for a new rule.
    rules::record_hit(made);
    rules::record_hit(made);
    EXPECT_EQ(rules::get(made)["hits"], 2);
}

TEST(Suppliers, CleanFoldsEveryRunOfBlanks) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // Runs of spaces, tabs, newlines, U+00A0 and U+202F each become one space, and blanks at the
    // ends are dropped.
    const Case cases[] = {{"runs and ends", "  corner   post\toffice ", "corner post office"},
                          {"no-break spaces", "\u00a0A\u00a0\u00a0B\u202f", "A B"},
                          {"blank", " \t\n", ""},
                          {"already clean", "Corner Post Office", "Corner Post Office"}};
    for (const auto& c : cases) EXPECT_EQ(suppliers::clean(c.in), c.out) << c.name;
}

// The first resolve creates a vendor contact under its cleaned name and writes one 'created' audit
// row. Later names that differ only in case or spacing resolve to the same id. A null or blank
// name gives no id. The 80 limit counts characters, not bytes: 80 "é" (160 bytes) pass, while 81
// 'a' throw BadValue.
TEST(Suppliers, ResolveFindsOneSupplierIgnoringCaseAndSpaces) {
    TempBooks books;
    auto id = suppliers::resolve("Corner Post Office");
    ASSERT_TRUE(id);
    EXPECT_EQ(suppliers::resolve("  corner   post OFFICE "), id);
    EXPECT_EQ(suppliers::find("CORNER post office")["id"], *id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
    EXPECT_EQ(db::one("SELECT name, kind FROM contacts"), json({{"name", "Corner Post Office"}, {"kind", "vendor"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'supplier' AND action = 'created'"), 1);

    EXPECT_FALSE(suppliers::resolve(nullptr));
    EXPECT_FALSE(suppliers::resolve("   "));
    EXPECT_TRUE(suppliers::find(" ").is_null());

    std::string eighty_accented;
    for (int i = 0; i < 80; ++i) eighty_accented += "é";
    EXPECT_TRUE(suppliers::resolve(eighty_accented)) << "80 characters, 160 bytes";
    try {
        suppliers::resolve(std::string(81, 'a'));
        ADD_FAILURE() << "81 characters accepted";
    } catch (const BadValue& e) {
        EXPECT_STREQ(e.what(), "A supplier name can be at most 80 characters.");
    }
}

TEST(Suppliers, ListCountsLiveEntriesAndSpendingOnly) {
    TempBooks books;
    int64_t b = *suppliers::resolve("b shop");
    suppliers::resolve("A shop");
    suppliers::resolve("c shop");
    int64_t bought = add_entry({"EXP-OTHER", "Bought", "confirmed"});
    // A refund under INC-REFUND, given as 300 cents; its stored sign is read back below rather
    // than assumed.
    int64_t refund = add_entry({"INC-REFUND", "Refund", "confirmed", "", "2025-08-01", 300});
    int64_t voided = add_entry({"EXP-OTHER", "Voided", "void"});
    // Contacts are linked with a direct UPDATE, bypassing add_transaction.
    for (int64_t id : {bought, refund, voided}) db::execute("UPDATE transactions SET contact_id = ? WHERE id = ?", {b, id});
    db::commit();
    // The expected spending is worked out from the stored value: a negative amount adds its size,
    // a positive one adds nothing.
    int64_t refund_cents = entry(refund)["amount_cents"].get<int64_t>();

    json list = suppliers::list_all();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "A shop");
    EXPECT_EQ(list[1]["name"], "b shop");
    EXPECT_EQ(list[2]["name"], "c shop");
    // Two entries, not three, because the void entry is not counted.
    EXPECT_EQ(list[1]["entries"], 2);
    EXPECT_EQ(list[1]["spent_cents"], 1100 + (refund_cents < 0 ? -refund_cents : 0))
        << "refunds do not reduce spending; void entries are left out";
    EXPECT_EQ(list[0]["entries"], 0);
    EXPECT_EQ(list[0]["spent_cents"], 0);
}

// Expects `action` to throw `E` with exactly `sentence`.
template <typename E, typename F>
void expect_refusal(F action, const std::string& sentence, const char* name) {
    // An exception of any type other than E escapes this helper and fails the test, while a wrong
    // message fails only the EXPECT_EQ.
    try {
        action();
        ADD_FAILURE() << name << ": accepted";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), sentence) << name;
    }
}

// The name-clash check ignores case and quotes the other supplier's name as stored. The final
// rename shows that a supplier may take its own name in a new case, cleaned of extra spaces. The
// audit detail holds the old and new names as JSON.
TEST(Suppliers, RenameMergeAndDeleteRefusals) {
    TempBooks books;
    int64_t a = *suppliers::resolve("Corner Post Office");
    int64_t b = *suppliers::resolve("Brick Barn");
    expect_refusal<BadValue>([&] { suppliers::rename(a, "  "); }, "A supplier needs a name.", "empty");
    expect_refusal<BadValue>([&] { suppliers::rename(a, std::string(81, 'x')); },
                             "A supplier name can be at most 80 characters.", "too long");
    expect_refusal<NotFound>([&] { suppliers::rename(999, "Fine"); }, "That supplier is not there.", "unknown");
    expect_refusal<BadValue>([&] { suppliers::rename(b, "corner post office"); },
                             "There is already a supplier called Corner Post Office. To combine them, use Merge instead.",
                             "clash");
    expect_refusal<BadValue>([&] { suppliers::merge(a, a); }, "Pick a different supplier to merge into.", "itself");
    expect_refusal<NotFound>([&] { suppliers::merge(a, 999); }, "That supplier is not there.", "unknown target");
    expect_refusal<NotFound>([&] { suppliers::merge(999, a); }, "That supplier is not there.", "unknown source");
    expect_refusal<NotFound>([&] { suppliers::remove(999); }, "That supplier is not there.", "unknown delete");

    json renamed = suppliers::rename(a, " corner  POST office ");
    EXPECT_EQ(renamed, json({{"id", a}, {"name", "corner POST office"}, {"kind", "vendor"}})) << "own name, new case";
    json audit = db::one("SELECT detail FROM audit_log WHERE entity = 'supplier' AND action = 'renamed'");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()),
              json({{"from", "Corner Post Office"}, {"to", "corner POST office"}}));
}

// merge moves all three of A's entries to B, void one included, repoints A's rule, deletes A and
// returns an undo_id. remove clears the contact on C's entry and rule, leaving every other column
// of the entry as it was.
TEST(Suppliers, MergeAndDeleteKeepEntriesAndRulesInStep) {
    TempBooks books;
    int64_t a = *suppliers::resolve("Shop A");
    int64_t b = *suppliers::resolve("Shop B");
    int64_t c = *suppliers::resolve("Shop C");
    std::vector<int64_t> entries;
    for (const char* status : {"confirmed", "needs_review", "void"})
        entries.push_back(add_entry({"EXP-OTHER", "From A", status}));
    int64_t of_c = add_entry({"EXP-OTHER", "From C", "confirmed"});
    for (int64_t id : entries) db::execute("UPDATE transactions SET contact_id = ? WHERE id = ?", {a, id});
    db::execute("UPDATE transactions SET contact_id = ? WHERE id = ?", {c, of_c});
    int64_t rule_a = add_rule("shop a", "EXP-OTHER", 50, {{"contact_id", a}});
    int64_t rule_c = add_rule("shop c", "EXP-OTHER", 50, {{"contact_id", c}});

    json merged = suppliers::merge(a, b);
    // undo_id is checked and then erased, because its value cannot be known in advance.
    EXPECT_TRUE(merged["undo_id"].is_number_integer()) << merged;
    merged.erase("undo_id");
    EXPECT_EQ(merged, json({{"merged", "Shop A"}, {"into", "Shop B"}, {"entries", 3}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE contact_id = ?", {b}), 3);
    EXPECT_EQ(rules::get(rule_a)["contact_id"], b);
    EXPECT_TRUE(db::one("SELECT id FROM contacts WHERE id = ?", {a}).is_null());

    json before = entry(of_c);
    EXPECT_EQ(suppliers::remove(c), json({{"deleted", "Shop C"}, {"entries", 1}}));
    json after = entry(of_c);
    EXPECT_TRUE(after["contact_id"].is_null());
    after["contact_id"] = before["contact_id"];
    EXPECT_EQ(after, before) << "the entry keeps everything else";
    EXPECT_TRUE(rules::get(rule_c)["contact_id"].is_null());
    // Committed before the audit count, so the check does not depend on whether merge or remove
    // commit on their own.
    db::commit();
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'supplier' AND action IN ('merged', 'deleted')"), 2);
}

// Members are initialised in declaration order, so books exists before the three add_rule calls
// run. The rules differ on purpose: course_rule sets a 0% share, app_rule sets 60% and no_gst, and
// vendor_rule looks only at the vendor field.
class Refiling : public ::testing::Test {
protected:
    TempBooks books;
    int64_t course_rule = add_rule("zorblex", "EXP-EDU", 1, {{"business_use_pct", 0}});
    int64_t app_rule = add_rule("quimby", "EXP-SUBS", 1, {{"business_use_pct", 60}, {"gst_treatment", "no_gst"}});
    int64_t vendor_rule = add_rule("flumph", "EXP-ADMIN", 1, {{"match_field", "vendor"}});
};

TEST_F(Refiling, ApplyRefilesEntriesAwaitingReviewKeepingStatusAndOwnShare) {
    int64_t course = add_entry({"EXP-OTHER", "Zorblex course"});
    int64_t app = add_entry({"EXP-OTHER", "Monthly", "needs_review", "QUIMBY-7"});
    int64_t confirmed = add_entry({"EXP-OTHER", "Zorblex again", "confirmed"});
    int64_t by_vendor = add_entry({"EXP-OTHER", "flumph"});
    int64_t already = add_entry({"EXP-EDU", "Zorblex book"});
    int64_t other_year = add_entry({"EXP-OTHER", "Zorblex old", "needs_review", "", "2024-08-01"});
    // The share add_transaction gave the entry, kept to compare after re-filing.
    double own_share = entry(course)["business_use_pct"].get<double>();

    // With "2025-26" and true, only course and app change. confirmed is not awaiting review,
    // by_vendor has no vendor text for vendor_rule to match, already is in EXP-EDU, and other_year
    // is dated in an earlier year.
    EXPECT_EQ(recategorise::apply_rules(std::string("2025-26"), true)["changed"], 2);
    EXPECT_EQ(category_of(course), category("EXP-EDU"));
    EXPECT_EQ(entry(course)["business_use_pct"], own_share) << "a 0% rule leaves the entry's own share";
    EXPECT_EQ(entry(course)["status"], "needs_review");
    EXPECT_EQ(category_of(app), category("EXP-SUBS"));
    EXPECT_EQ(entry(app)["business_use_pct"], 60.0);
    EXPECT_EQ(entry(app)["gst_treatment"], ledger::category_by_code("EXP-SUBS")["gst_treatment"])
        << "the rule's own treatment is not applied here";
    // app's stored amount is negative, showing the 1100 cents were stored as money going out.
    EXPECT_LT(entry(app)["amount_cents"].get<int64_t>(), 0);
    for (int64_t id : {confirmed, by_vendor, other_year}) EXPECT_EQ(category_of(id), category("EXP-OTHER")) << id;
    EXPECT_EQ(category_of(already), category("EXP-EDU"));
    EXPECT_EQ(rules::get(course_rule)["hits"], 1);
    EXPECT_EQ(rules::get(vendor_rule)["hits"], 0);

    int64_t voided = add_entry({"EXP-OTHER", "Zorblex voided", "void"});
    // With no year and false, the status and year limits are lifted, so the confirmed,
    // earlier-year and void entries are re-filed. by_vendor still does not match, and already is
    // still in place.
    EXPECT_EQ(recategorise::apply_rules(std::nullopt, false)["changed"], 3) << "confirmed, other year and void entries";
    EXPECT_EQ(category_of(voided), category("EXP-EDU"));
    EXPECT_FALSE(db::in_transaction());
}

TEST_F(Refiling, BulkToolDryRunReportsExactlyWhatARealRunDoes) {
    int64_t app = add_entry({"EXP-OTHER", "Quimby subscription", "confirmed"});
    std::vector<int64_t> courses;
    for (int i = 0; i < 3; ++i) courses.push_back(add_entry({"COGS-INV", "Zorblex course " + std::to_string(i)}));
    int64_t tagged = add_entry({"EXP-PRINT", "Zorblex workbook print", "needs_review"});
    // Priority 0 outranks the zorblex rule at 1, so "Zorblex workbook print" goes to EXP-ADMIN.
    add_rule("workbook print", "EXP-ADMIN", 0);
    int64_t detailed = add_entry({"EXP-POST-AP", "Zorblex parcel"});
    int64_t voided = add_entry({"EXP-OTHER", "Zorblex voided", "void"});
    add_entry({"EXP-OTHER", "Nothing matches this"});
    json before = db::query("SELECT * FROM transactions ORDER BY id");

    // The dry run must leave the entries, the audit log and the rule hits exactly as they were.
    json dry = recategorise::recategorise_all({.dry_run = true});
    EXPECT_EQ(db::query("SELECT * FROM transactions ORDER BY id"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'tools'"), 0);
    EXPECT_EQ(count("SELECT SUM(hits) FROM category_rules"), 0);

    json real = recategorise::recategorise_all({});
    EXPECT_EQ(dry["moves"], real["moves"]);
    EXPECT_EQ(dry["dry_run"], true);
    // Once its dry_run flag is set to match, the real result must equal the dry one field for
    // field.
    real["dry_run"] = true;
    EXPECT_EQ(dry, real);
    // The five changes are the three courses to EXP-EDU, the app to EXP-SUBS and the tagged entry
    // to EXP-ADMIN.
    json moves = {{category_name("EXP-EDU"), 3}, {category_name("EXP-SUBS"), 1}, {category_name("EXP-ADMIN"), 1}};
    EXPECT_EQ(real["moves"].dump(), moves.dump()) << "most first, then in the order first met";
    EXPECT_EQ(real["considered"], 6);
    EXPECT_EQ(real["changed"], 5);
    EXPECT_EQ(real["unchanged"], 1);

    // Unlike apply_rules, the bulk tool applies a rule's 0% share and its gst_treatment, and
    // no_gst leaves gst_cents at 0.
    EXPECT_EQ(entry(courses[0])["business_use_pct"], 0.0) << "the bulk tool applies a 0% share";
    EXPECT_EQ(entry(app)["gst_treatment"], "no_gst");
    EXPECT_EQ(entry(app)["gst_cents"], 0);
    EXPECT_EQ(category_of(tagged), category("EXP-ADMIN"));
    EXPECT_EQ(category_of(detailed), category("EXP-POST-AP")) << "a detailed category is left alone";
    EXPECT_EQ(category_of(voided), category("EXP-OTHER"));
    json audit = db::one("SELECT entity_id, detail FROM audit_log WHERE entity = 'tools' AND action = 'recategorise'");
    // The audit row names no single entity; its detail records a null fy because no year was
    // given.
    EXPECT_TRUE(audit["entity_id"].is_null());
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()).dump(),
              json({{"changed", 5}, {"fy", nullptr}, {"moves", moves}}).dump());

    // With only_broad off, the detailed EXP-POST-AP entry, which still awaits review, can move; it
    // is the only change because every other match has already been re-filed.
    json wider = recategorise::recategorise_all({.only_flagged = true, .only_broad = false});
    EXPECT_EQ(wider["changed"], 1);
    EXPECT_EQ(category_of(detailed), category("EXP-EDU"));
}

// A rule's category turns an amount around when it would store it with the other sign; the
// same category facts sign a typed entry.
TEST(RuleDirection, TurnsAroundOnlyWhenTheCategoryRunsTheOtherWay) {
    // turns_around is true when the rule's category would store the amount with the opposite sign.
    // Transfers keep either sign, zero never turns, and tax payments count as money going out.
    TempBooks books;
    struct Case {
        const char* name;
        const char* code;
        int64_t cents;
        bool turns;
    };
    const Case cases[] = {
        {"money in under an expense", "EXP-OTHER", 21240, true},
        {"money out under an expense", "EXP-OTHER", -21240, false},
        {"money in under stock bought", "COGS-BO", 500, true},
        {"money out under income", "INC-OTHER", -500, true},
        {"money in under income", "INC-OTHER", 500, false},
        {"money out under an owner's contribution", "CON-OWNER", -500, true},
        {"money in under personal spending", "DRW-PERSONAL", 500, true},
        {"money out under a contra income (refunds given)", "INC-REFUND", -500, false},
        {"money in under a contra income", "INC-REFUND", 500, true},
        {"a transfer keeps either sign (in)", "TRF-INTERNAL", 500, false},
        {"a transfer keeps either sign (out)", "TRF-INTERNAL", -500, false},
        {"tax paid is always money out", "TAX-PAYMENT", 500, true},
        {"tax paid going out", "TAX-PAYMENT", -500, false},
        {"nothing has no direction", "EXP-OTHER", 0, false},
    };
    int priority = 0;
    for (const auto& c : cases) {
        // The closing '>' keeps "<1>" from matching inside "<10>", so each lookup finds only the
        // rule just added.
        const std::string pattern = "zz direction <" + std::to_string(priority) + ">";
        // Priorities from -100 upward rank each new rule ahead of the rules at 0 to 50 used
        // elsewhere in these tests.
        add_rule(pattern, c.code, -100 + priority++);
        // Built fresh on each pass so its set of rules includes the one just added.
        const rules::Matcher matcher;
        const json hit = matcher.suggest(pattern, "", "");
        ASSERT_EQ(hit["category_id"], category(c.code)) << c.name;
        EXPECT_EQ(matcher.turns_around(hit, c.cents), c.turns) << c.name;
    }
    EXPECT_FALSE(rules::Matcher().turns_around(nullptr, 500)) << "no rule, nothing turned";
}

TEST_F(Refiling, NeitherWayOfRefilingTurnsMoneyAround) {
    add_rule("brick barn", "COGS-INV", 1);
    ledger::NewEntry deposit;  // as an import stores a deposit it could not place
    deposit.txn_date = "2025-08-03";
    deposit.description = "Brick Barn payout";
    deposit.amount_cents = 21240;
    deposit.category_id = category("EXP-OTHER");
    // Stores 21240 as given, so the deposit stays positive, money in, under an expense.
    deposit.force_sign = false;
    deposit.status = "needs_review";
    deposit.allow_duplicate = true;
    const int64_t in = *ledger::add_transaction(deposit).first;
    db::commit();
    const int64_t out = add_entry({"EXP-OTHER", "Brick Barn tubs"});
    const json before = entry(in);

    // COGS-INV takes money out, so moving the positive deposit would turn it around. It is kept
    // and counted in kept_direction, while the negative "tubs" entry moves.
    json dry = recategorise::recategorise_all({.dry_run = true});
    EXPECT_EQ(dry["changed"], 1);
    EXPECT_EQ(dry["unchanged"], 1);
    EXPECT_EQ(dry["kept_direction"], 1);
    EXPECT_EQ(dry["direction_note"],
              "1 entry would be left as it is: its rule would have turned money coming in into money going out, or "
              "the reverse. Check the rule, or change the entry's category by hand.");

    json real = recategorise::recategorise_all({});
    EXPECT_EQ(real["changed"], 1);
    EXPECT_EQ(real["kept_direction"], 1);
    EXPECT_EQ(entry(in), before) << "the deposit stays money in, where it was";
    EXPECT_EQ(category_of(out), category("COGS-INV"));
    // Only the entry actually moved adds a hit; the kept deposit does not.
    EXPECT_EQ(count("SELECT hits FROM category_rules WHERE pattern = 'brick barn'"), 1);

    // Puts "tubs" back under EXP-OTHER and adds a second deposit on a new date, so apply_rules
    // meets one movable entry and two it must keep.
    db::execute("UPDATE transactions SET category_id = ? WHERE id = ?", {category("EXP-OTHER"), out});
    deposit.txn_date = "2025-08-04";
    const int64_t second = *ledger::add_transaction(deposit).first;
    db::commit();
    json applied = recategorise::apply_rules(std::nullopt, true);
    EXPECT_EQ(applied["changed"], 1);
    EXPECT_EQ(applied["kept_direction"], 2);
    EXPECT_EQ(applied["direction_note"],
              "2 entries were left as they were: their rules would have turned money coming in into money going "
              "out, or the reverse. Check those rules, or change the entries' categories by hand.");
    for (int64_t id : {in, second}) {
        EXPECT_EQ(entry(id)["amount_cents"], 21240) << id;
        EXPECT_EQ(category_of(id), category("EXP-OTHER")) << id;
    }
    // Hits went from 1 to 2: only the re-filed "tubs" entry counted again.
    EXPECT_EQ(count("SELECT hits FROM category_rules WHERE pattern = 'brick barn'"), 2);
}

}  // namespace
