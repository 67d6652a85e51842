// Editing the chart of accounts: what creating stores, the checks on codes, names and
// kinds with their sentences, the codes the program depends on, and deleting with the
// entries moved into a category of the same kind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "db/db.h"
#include "services/ledger/categories.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Shared by create and update cases. AB, 1- and a 24-character code are accepted, while one
// character, 25 characters, an underscore, an inner blank, a leading dash or only blanks are
// refused.
const char* const CODE_SENTENCE =
    "A code must be 2-24 characters, capitals, numbers and dashes only - for example EXP-PACKAGING.";
// Quotes the kind as sent, so it matches only cases that send exactly "Expense".
const char* const KIND_SENTENCE =
    "'Expense' is not a kind of category. Pick one of: asset, cogs, contribution, drawings, expense, income, transfer.";

// Looks up a category's id by its code in the current books.
int64_t category(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }

int64_t count(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

// Adds one 25.00 entry on a fixed date to the category with the given code. allow_duplicate lets
// identical calls each add a row, which the tests need to put several alike entries in one
// category. The commit stores the entry before the code under test runs.
int64_t add_entry(const char* code, const char* status = "confirmed") {
    ledger::NewEntry n;
    n.txn_date = "2025-08-01";
    n.description = "Course";
    n.amount_cents = 2500;
    n.category_id = category(code);
    n.status = status;
    n.allow_duplicate = true;
    auto [id, outcome] = ledger::add_transaction(n);
    db::commit();
    return *id;
}

// Reads the entry back from the table, so checks see what was stored.
json entry(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }

// The sentence a call refuses with, or "" when it does not refuse.
template <typename F>
std::string refusal(F&& call) {
    try {
        call();
    } catch (const BadValue& e) {
        return e.what();
    }
    return "";
}

// A valid expense category; each case changes one or two of its fields.
categories::NewCategory packaging(std::string code = "EXP-PACKAGING") {
    categories::NewCategory c;
    c.code = std::move(code);
    c.name = "Packaging";
    c.kind = "expense";
    return c;
}

// Creating trims the name, trims and uppercases the code, and fills colour, report group, GST
// treatment, business use, active and contra defaults. It places the category one above the
// highest sort, commits, and writes a created audit row. Values that are given are kept as sent.
TEST(Categories, CreatingCleansTheCodeAndFillsTheDefaults) {
    TempBooks books;
    // Read before creating, so the sorts top + 1 and top + 2 show each new category going one past
    // the largest sort at that moment.
    const int64_t top = count("SELECT MAX(sort) FROM categories");
    auto c = packaging("  exp-packaging ");
    c.name = "  Packing Supplies ";
    json made = categories::create(c);
    EXPECT_EQ(made["code"], "EXP-PACKAGING");
    EXPECT_EQ(made["name"], "Packing Supplies");
    EXPECT_EQ(made["kind"], "expense");
    EXPECT_EQ(made["colour"], "#9a9aa7");
    EXPECT_EQ(made["report_group"], "Packing Supplies") << "a new category is its own line in the summary";
    EXPECT_EQ(made["gst_treatment"], "standard");
    EXPECT_EQ(made["default_business_use_pct"], 100);
    EXPECT_EQ(made["is_active"], 1);
    EXPECT_EQ(made["is_contra"], 0);
    EXPECT_EQ(made["sort"], top + 1);
    EXPECT_FALSE(db::in_transaction()) << "committed";
    json audit = db::one("SELECT * FROM audit_log WHERE entity = 'category' ORDER BY id DESC");
    EXPECT_EQ(audit["action"], "created");
    EXPECT_EQ(audit["entity_id"], made["id"]);
    // The detail is stored as JSON text and parsed before comparing.
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), json({{"code", "EXP-PACKAGING"}, {"name", "Packing Supplies"}}));

    auto d = packaging("INC-TIPS");
    d.name = "Tips";
    d.kind = "income";
    d.colour = "#123456";
    d.report_group = "Business income";
    d.is_contra = true;
    d.gst_treatment = "no_gst";
    json tips = categories::create(d);
    EXPECT_EQ(tips["colour"], "#123456");
    EXPECT_EQ(tips["report_group"], "Business income");
    EXPECT_EQ(tips["is_contra"], 1);
    EXPECT_EQ(tips["gst_treatment"], "no_gst");
    EXPECT_EQ(tips["sort"], top + 2);

    // Boundary codes are accepted: two characters, a digit first with a trailing dash, and
    // twenty-four characters.
    for (const char* code : {"AB", "1-", "A23456789012345678901234"}) {
        auto ok = packaging(code);
        ok.name = code;
        EXPECT_EQ(categories::create(ok)["code"], code) << code;
    }
}

// The kind is checked before the name and must match exactly, case included. A taken code is found
// after cleaning, so " exp-subs" clashes with EXP-SUBS. No refused call leaves a category or a
// category audit row behind.
TEST(Categories, CreatingRefusesBadKindsNamesAndCodesAndStoresNothing) {
    TempBooks books;
    struct Case {
        const char* name;
        categories::NewCategory in;
        std::string sentence;
    };
    // Each case starts from packaging() and applies one lambda, so it differs from a valid
    // category only in the way its name says.
    auto with = [](auto change) {
        auto c = packaging();
        change(c);
        return c;
    };
    const Case cases[] = {
        {"kinds are matched exactly", with([](auto& c) { c.kind = "Expense"; }), KIND_SENTENCE},
        {"kind checked before name", with([](auto& c) { c.kind = "Expense"; c.name = " "; }), KIND_SENTENCE},
        {"blank name", with([](auto& c) { c.name = "  \t"; }), "Give the category a name."},
        {"one character", with([](auto& c) { c.code = "E"; }), CODE_SENTENCE},
        {"underscore", with([](auto& c) { c.code = "EXP_PACK"; }), CODE_SENTENCE},
        {"25 characters", with([](auto& c) { c.code = "A234567890123456789012345"; }), CODE_SENTENCE},
        {"leading dash", with([](auto& c) { c.code = "-EXP"; }), CODE_SENTENCE},
        {"inner blank", with([](auto& c) { c.code = "EXP PACK"; }), CODE_SENTENCE},
        {"blank code", with([](auto& c) { c.code = "   "; }), CODE_SENTENCE},
        {"taken code", with([](auto& c) { c.code = "EXP-SUBS"; }),
         "The code EXP-SUBS is already used by \"Subscriptions & Software\"."},
        {"taken code in lower case", with([](auto& c) { c.code = " exp-subs"; }),
         "The code EXP-SUBS is already used by \"Subscriptions & Software\"."},
    };
    // Counted once before all cases, so a row stored by any single refused call would show in the
    // count after.
    const int64_t before = count("SELECT COUNT(*) FROM categories");
    for (const auto& c : cases) EXPECT_EQ(refusal([&] { categories::create(c.in); }), c.sentence) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'category'"), 0);
}

// Update trims the name and cleans the code as create does, takes plain fields as sent, and leaves
// the kind as it was. A code equal to the current one after uppercasing is no change, and
// entry_count leaves void entries out.
TEST(Categories, UpdatingRenamesRecodesAndTakesPlainFieldsAsSent) {
    TempBooks books;
    const int64_t bl = category("INC-BL");
    json renamed = categories::update(bl, {{"name", "  BrickLink Orders "}, {"colour", "#00ff00"}, {"code", "inc-bl"}});
    EXPECT_EQ(renamed["name"], "BrickLink Orders");
    EXPECT_EQ(renamed["colour"], "#00ff00");
    EXPECT_EQ(renamed["code"], "INC-BL") << "the same code in lower case is not a change";
    EXPECT_EQ(renamed["entry_count"], 0);

    const int64_t edu = category("EXP-EDU");
    add_entry("EXP-EDU");
    add_entry("EXP-EDU", "void");
    // EXP-EDU holds one confirmed and one void entry here, which is why entry_count comes back 1.
    // The kind is sent as income but stays expense.
    json changed = categories::update(edu, {{"code", " exp-training "},
                                            {"kind", "income"},
                                            {"report_group", "Training"},
                                            {"notes", "Courses"},
                                            {"gst_treatment", "no_gst"},
                                            {"default_business_use_pct", 50},
                                            {"sort", 7},
                                            {"is_active", false},
                                            {"is_contra", true},
                                            {"hits", 9}});
    EXPECT_EQ(changed["code"], "EXP-TRAINING");
    EXPECT_EQ(changed["kind"], "expense") << "the kind never changes";
    EXPECT_EQ(changed["report_group"], "Training");
    EXPECT_EQ(changed["notes"], "Courses");
    EXPECT_EQ(changed["gst_treatment"], "no_gst");
    EXPECT_EQ(changed["default_business_use_pct"], 50);
    EXPECT_EQ(changed["sort"], 7);
    EXPECT_EQ(changed["is_active"], 0);
    EXPECT_EQ(changed["is_contra"], 1);
    EXPECT_EQ(changed["entry_count"], 1) << "void entries are not counted";
    json audit = db::one("SELECT * FROM audit_log WHERE entity = 'category' AND entity_id = ? ORDER BY id DESC", {edu});
    EXPECT_EQ(audit["action"], "updated");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>())["code"], "EXP-TRAINING");

    // Total audit rows before a call that sends the current name and is_active, an empty code and
    // a kind. None of these is a change, so no audit row is written.
    const int64_t audits = count("SELECT COUNT(*) FROM audit_log");
    json same = categories::update(edu, {{"name", changed["name"]}, {"is_active", 0}, {"code", ""}, {"kind", "asset"}});
    EXPECT_EQ(same["entry_count"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audits) << "nothing to change writes nothing";
}

// A protected code cannot be recoded, even alongside an allowed name change. A valid colour change
// sent with a blank name is refused whole: the snapshot taken before shows that no field from any
// case was stored.
TEST(Categories, UpdatingRefusesWithTheSentenceAndChangesNothing) {
    TempBooks books;
    struct Case {
        const char* name;
        const char* code;
        json changes;
        std::string sentence;
    };
    const Case cases[] = {
        {"recoding a protected code", "INC-BL", {{"code", "INC-BRICKLINK"}},
         "INC-BL cannot be renamed - the program uses that exact code for BrickLink sales sync. You can still change "
         "its name and colour."},
        {"recoding the travel claim's code", "EXP-MVEH", {{"code", "EXP-CAR"}, {"name", "Car"}},
         "EXP-MVEH cannot be renamed - the program uses that exact code for the travel claim. You can still change its "
         "name and colour."},
        {"a code taken by another", "EXP-EDU", {{"code", "exp-subs"}},
         "The code EXP-SUBS is already used by \"Subscriptions & Software\"."},
        {"a code that does not fit", "EXP-EDU", {{"code", "EDU!"}}, CODE_SENTENCE},
        {"a blank name", "EXP-EDU", {{"name", "   "}}, "A category needs a name."},
        {"a name that is not text", "EXP-EDU", {{"name", nullptr}}, "A category needs a name."},
        {"a good change with a bad name", "EXP-EDU", {{"colour", "#000000"}, {"name", ""}}, "A category needs a name."},
    };
    // Every column of every category, compared again after all refusals.
    const json before = db::query("SELECT * FROM categories ORDER BY id");
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { categories::update(category(c.code), c.changes); }), c.sentence) << c.name;
    EXPECT_EQ(refusal([] { categories::update(999, {{"name", "X"}}); }), "There is no category 999.");
    EXPECT_EQ(db::query("SELECT * FROM categories ORDER BY id"), before);
}

// Each case is one reason to refuse: a missing id, a protected code, live entries with no target,
// or a target that is missing, is the category itself, or is of another kind. The count in the
// sentence agrees with its noun, as in 3 entries and 1 entry.
TEST(Categories, DeletingRefusesUntilTheEntriesHaveAHomeOfTheSameKind) {
    TempBooks books;
    // Three entries in EXP-EDU and one in EXP-INS give the counts the sentences name.
    const int64_t edu = category("EXP-EDU");
    for (int i = 0; i < 3; ++i) add_entry("EXP-EDU");
    const int64_t insurance = category("EXP-INS");
    add_entry("EXP-INS");
    struct Case {
        const char* name;
        int64_t id;
        std::optional<int64_t> target;
        std::string sentence;
    };
    const Case cases[] = {
        {"missing", 999, std::nullopt, "There is no category 999."},
        {"protected", category("TRF-INTERNAL"), category("EXP-OTHER"),
         "TRF-INTERNAL cannot be deleted - the program uses it for transfers between accounts. If you do not want to "
         "see it, switch it off instead and it will stop appearing in the pickers."},
        {"no target", edu, std::nullopt,
         "\"Education & Training\" still has 3 entries in it. Choose a category to move them to, or switch this one "
         "off instead of deleting it."},
        {"one entry", insurance, std::nullopt,
         "\"Insurance\" still has 1 entry in it. Choose a category to move them to, or switch this one off instead of "
         "deleting it."},
        {"target missing", edu, 999, "The category you picked to move the entries to does not exist."},
        {"target itself", edu, edu, "The entries cannot be moved into the category being deleted."},
        {"target of another kind", edu, category("INC-OTHER"),
         "\"Other Income\" is a income category and \"Education & Training\" is expense. Moving entries between those "
         "would flip the sign on the amounts and quietly change your profit."},
    };
    // Both tables are snapshotted, so a refusal that moved any entry or removed any category would
    // show.
    const json categories_before = db::query("SELECT * FROM categories ORDER BY id");
    const json entries_before = db::query("SELECT * FROM transactions ORDER BY id");
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { categories::remove(c.id, c.target); }), c.sentence) << c.name;
    EXPECT_EQ(db::query("SELECT * FROM categories ORDER BY id"), categories_before);
    EXPECT_EQ(db::query("SELECT * FROM transactions ORDER BY id"), entries_before);
}

// Every entry moves to the target, void ones included, and gets a new updated_at, yet
// entries_moved counts only the three live ones. The category's rules are deleted rather than
// moved, the work is committed, and the audit detail names the code, name, count and target.
TEST(Categories, DeletingMovesEveryEntryAndRemovesTheRules) {
    TempBooks books;
    const int64_t edu = category("EXP-EDU");
    const int64_t other = category("EXP-OTHER");
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(add_entry("EXP-EDU"));
    ids.push_back(add_entry("EXP-EDU", "void"));
    // Set to a fixed old time so the check below can see remove write a new one.
    db::execute("UPDATE transactions SET updated_at = '2000-01-01T00:00:00+00:00'");
    // A rule pointing at the category, committed before the count so the count includes it.
    db::insert("category_rules", {{"match_field", "any"}, {"match_type", "contains"}, {"pattern", "course"},
                                  {"category_id", edu}});
    db::commit();
    const int64_t rules_before = count("SELECT COUNT(*) FROM category_rules");

    auto removed = categories::remove(edu, other);
    EXPECT_EQ(removed.code, "EXP-EDU");
    EXPECT_EQ(removed.entries_moved, 3) << "the live entries are the count reported";
    for (int64_t id : ids) {
        EXPECT_EQ(entry(id)["category_id"], other) << "void ones move too: " << id;
        EXPECT_NE(entry(id)["updated_at"], "2000-01-01T00:00:00+00:00") << id;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE id = ?", {edu}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules WHERE category_id = ?", {edu}), 0);
    // There are fewer rules in all, so the rule was removed rather than pointed at the target.
    EXPECT_LT(count("SELECT COUNT(*) FROM category_rules"), rules_before);
    EXPECT_FALSE(db::in_transaction());
    json audit = db::one("SELECT * FROM audit_log WHERE entity = 'category' AND action = 'deleted'");
    EXPECT_EQ(audit["entity_id"], edu);
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()),
              json({{"code", "EXP-EDU"}, {"name", "Education & Training"}, {"moved", 3}, {"reassigned_to", other}}));
}

// Void entries do not block deletion and are not moved: no target is needed, entries_moved is 0,
// and the void entry still holds the old id.
TEST(Categories, ACategoryHoldingOnlyVoidEntriesGoesWithoutATarget) {
    TempBooks books;
    const int64_t edu = category("EXP-EDU");
    const int64_t gone = add_entry("EXP-EDU", "void");
    auto removed = categories::remove(edu);
    EXPECT_EQ(removed.entries_moved, 0);
    EXPECT_EQ(entry(gone)["category_id"], edu) << "the void entry keeps its category id";
    EXPECT_TRUE(ledger::category_by_code("EXP-EDU").is_null());
}

// Fresh books list 71 categories. entry_count leaves void entries out but counts confirmed and
// needs_review ones: INC-BL has two confirmed and one void entry, so 2, and EXP-EDU's needs_review
// entry gives 1.
TEST(Categories, ListingMarksExactlyTheTenProtectedCodesAndCountsLiveEntries) {
    TempBooks books;
    add_entry("INC-BL");
    add_entry("INC-BL");
    add_entry("INC-BL", "void");
    add_entry("EXP-EDU", "needs_review");
    json rows = categories::listing();
    ASSERT_EQ(rows.size(), 71u);
    std::set<std::string> marked;
    for (const auto& r : rows) {
        // A protected row carries the same reason protected_reason returns for its code; every
        // other row has a null reason.
        if (r["protected"] == true) {
            marked.insert(r["code"].get<std::string>());
            EXPECT_EQ(r["protected_reason"], *categories::protected_reason(r["code"].get<std::string>()));
        } else {
            EXPECT_TRUE(r["protected_reason"].is_null()) << r["code"];
        }
        const std::map<std::string, int> expected = {{"INC-BL", 2}, {"EXP-EDU", 1}, {"EXP-OTHER", 0}};
        if (auto it = expected.find(r["code"].get<std::string>()); it != expected.end()) {
            EXPECT_EQ(r["entry_count"], it->second) << it->first;
        }
    }
    EXPECT_EQ(marked, (std::set<std::string>{"COGS-PERSONAL", "DRW-PERSONAL", "EXP-HOME", "EXP-MVEH", "EXP-PAYFEES",
                                             "INC-BL", "INC-BO", "INC-OTHER", "INC-SHIP", "TRF-INTERNAL"}));
    // Adjacent rows must run by kind, then sort, then name, and may stand in either order only
    // when all three tie.
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1];
        const auto& b = rows[i];
        const bool ordered = a["kind"] < b["kind"] || (a["kind"] == b["kind"] && (a["sort"] < b["sort"] ||
                                                       (a["sort"] == b["sort"] && a["name"] <= b["name"])));
        EXPECT_TRUE(ordered) << a["code"] << " before " << b["code"];
    }
    // Deleting any protected code is refused with a sentence containing "<code> cannot be
    // deleted"; the rest of each reason is not checked.
    for (const auto& p : categories::PROTECTED_CODES)
        EXPECT_NE(refusal([&] { categories::remove(category(p.code)); }).find(std::string(p.code) + " cannot be deleted"),
                  std::string::npos)
            << p.code;
}

}  // namespace
