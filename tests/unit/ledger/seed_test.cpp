// Seeding: new books get the whole chart, accounts, rules and settings once; a second
// start adds and changes nothing; the forced facts (main report groups, the contra mark,
// detailed rules over their patterns, fallback groups) come back after a person's edit
// while everything else the person did stays; the travel rate is carried into a new year.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/seed.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Each table is read in a fixed key order, so two snapshots compare equal only when every row and
// every column value is the same. The rates table is included so that a repeated run that adds a
// travel rate also shows up as a change.
json snapshot() {
    return {{"categories", db::query("SELECT * FROM categories ORDER BY id")},
            {"accounts", db::query("SELECT * FROM accounts ORDER BY id")},
            {"rules", db::query("SELECT * FROM category_rules ORDER BY id")},
            {"settings", db::query("SELECT * FROM settings ORDER BY key")},
            {"rates", db::query("SELECT * FROM cents_per_km_rates ORDER BY fy")}};
}

// Returns the whole row for one category code, so tests can check any column, such as
// report_group, is_contra or name, after a seed run.
json category(const std::string& code) {
    return db::one("SELECT * FROM categories WHERE code = ?", {code});
}

// The rule with this pattern (ignoring case), with its category's code.
json rule(const std::string& pattern) {
    // COLLATE NOCASE lets the lookup find a rule whether it was stored as "toner" or "TONER". The
    // returned pattern keeps its stored case, and the toner check below relies on that. The join
    // swaps category_id for the category's code, so expectations can name categories by code.
    return db::one("SELECT r.pattern, c.code, r.priority, r.business_use_pct, r.gst_treatment "
                   "FROM category_rules r JOIN categories c ON c.id = r.category_id "
                   "WHERE r.pattern = ? COLLATE NOCASE",
                   {pattern});
}

// Reads a single COUNT-style value and converts it to int64_t, so it compares directly with
// integer literals in EXPECT_EQ.
int64_t count(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

// Lists every counter that seed::run reports, each set to zero. Tests copy this and set only the
// counters they expect to move, so any other counter that is not zero makes the whole-object
// comparison fail.
json zero_counts() {
    return {{"categories", 0},       {"accounts", 0},          {"rules", 0},
            {"settings", 0},         {"contra_marks", 0},      {"names_respelled", 0},
            {"report_groups_set", 0},
            {"report_groups_filled", 0}, {"rules_repointed", 0}, {"travel_rates", 0}};
}

// Starts from unseeded books: TempBooks(false) skips setup, so directories and migrations are
// applied by hand, and seed::run then sees empty tables.
TEST(Seed, NewBooksGetTheWholeChartAndASecondRunChangesNothing) {
    TempBooks books(false);
    config::ensure_dirs();
    db::migrate();

    // On a fresh run each counter equals the number of rows seeding creates: 71 categories, 4
    // accounts, 121 rules, 14 settings and one contra mark. Nothing is respelled or filled,
    // because nothing existed before.
    json expected = zero_counts();
    expected["categories"] = 71;
    expected["accounts"] = 4;
    expected["rules"] = 121;
    expected["settings"] = 14;
    expected["contra_marks"] = 1;
    expected["report_groups_set"] = 15;  // the main categories first inserted with their own group
    expected["rules_repointed"] = 24;    // main rules whose pattern a detailed rule takes over
    EXPECT_EQ(seed::run(), expected);

    // Every seeded category starts active.
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE is_active = 1"), 71);
    // 121 distinct lower-cased patterns among 'any'/'contains' rules matches the 121 rules
    // inserted. So no two seeded rules differ only in case, and every seeded rule matches any
    // field by containment.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT lower(pattern)) FROM category_rules "
                    "WHERE match_field = 'any' AND match_type = 'contains'"),
              121);
    // Empty text counts as missing here, the same way the forced-facts test treats a blanked
    // group.
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE report_group IS NULL OR report_group = ''"), 0);
    // Exactly one category is contra, and the next checks show it is INC-REFUND.
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE is_contra = 1"), 1);

    json refund = category("INC-REFUND");
    EXPECT_EQ(refund["is_contra"], 1);
    EXPECT_EQ(refund["report_group"], "Business income");
    EXPECT_EQ(refund["colour"], "#9a9aa7");
    EXPECT_EQ(refund["notes"], "Recorded as NEGATIVE income, which is what it is. Do not put it in expenses.");
    EXPECT_EQ(category("EXP-STORAGE")["default_business_use_pct"], 50.0);
    EXPECT_EQ(category("EXP-BANK")["gst_treatment"], "input_taxed");
    EXPECT_EQ(category("EXP-SUB-AI")["report_group"], "Subscriptions and software");
    EXPECT_EQ(category("COGS-LEGO")["name"], "LEGO® Retail Purchases");

    // The accounts are compared in id order, with the sort values 10, 20, 30 and 50 that seeding
    // assigns.
    EXPECT_EQ(db::query("SELECT name, kind, is_tax_reserve, sort, is_active FROM accounts ORDER BY id"),
              json::parse(R"([
                {"name":"Business bank account","kind":"bank","is_tax_reserve":0,"sort":10,"is_active":1},
                {"name":"Tax savings","kind":"savings","is_tax_reserve":1,"sort":20,"is_active":1},
                {"name":"PayPal","kind":"paypal","is_tax_reserve":0,"sort":30,"is_active":1},
                {"name":"Cash","kind":"cash","is_tax_reserve":0,"sort":50,"is_active":1}])"));

    // current_fy is compared with the fy helper's own answer, so this check holds whatever year
    // the test runs in.
    EXPECT_EQ(db::setting("currency"), "AUD");
    EXPECT_EQ(db::setting("fy_start_month"), 7);
    EXPECT_EQ(db::setting("current_fy"), fy::current_fy());
    EXPECT_EQ(db::setting("tax_registered"), false);
    EXPECT_EQ(db::setting("starting_accounts_added"), true);
    // Only the presence of accounting_basis is checked, not its value.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'accounting_basis'"), 1);

    // The stripe rule points at the detailed fee category with priority 4. Its null business-use
    // and GST columns mean the rule adds no override of its own.
    EXPECT_EQ(rule("stripe"), json::parse(R"({"pattern":"stripe","code":"EXP-FEE-STRIPE","priority":4,
                                              "business_use_pct":null,"gst_treatment":null})"));
    EXPECT_EQ(rule("storage unit")["business_use_pct"], 50.0);
    EXPECT_EQ(rule("bank fee")["gst_treatment"], "input_taxed");
    EXPECT_EQ(rule("asic")["gst_treatment"], "no_gst");
    // The stored pattern includes a trailing blank, so the lookup must pass it exactly.
    EXPECT_EQ(rule("pab ")["code"], "COGS-PAB");
    EXPECT_TRUE(rule("pab").is_null()) << "the trailing blank is part of the pattern";

    // On the second run every counter must be zero and all five tables must be identical to this
    // snapshot.
    const json before = snapshot();
    EXPECT_EQ(seed::run(), zero_counts());
    EXPECT_EQ(snapshot(), before);
}

// After a person's edits, only the forced facts are restored. The expected counters follow from
// the edits: categories 1 is the re-inserted EXP-EDU, report_groups_set 1 is EXP-SUBS,
// report_groups_filled 2 is EXP-GIFTS and AST-CAMERA, and contra_marks 1 is INC-REFUND.
TEST(Seed, ForcedFactsComeBackAndThePersonsOtherChangesStay) {
    TempBooks books;  // seeded once already
    // EXP-SUBS gets its seeded group back, but EXP-SUB-AI keeps 'AI tools'. The group is forced on
    // some categories and not others.
    db::execute("UPDATE categories SET report_group = 'My subs' WHERE code = 'EXP-SUBS'");
    db::execute("UPDATE categories SET report_group = 'AI tools' WHERE code = 'EXP-SUB-AI'");
    db::execute("UPDATE categories SET is_contra = 0 WHERE code = 'INC-REFUND'");
    // A blank group is treated as missing and filled with a fallback. For this expense the
    // fallback is 'Other expenses'.
    db::execute("UPDATE categories SET report_group = '' WHERE code = 'EXP-GIFTS'");
    // A person's own category with no group is filled too; for this asset category it becomes
    // 'Depreciating assets'.
    db::execute("INSERT INTO categories (code, name, kind) VALUES ('AST-CAMERA', 'Camera', 'asset')");
    db::execute("DELETE FROM categories WHERE code = 'EXP-EDU'");
    // The deleted Cash account is not re-created: the accounts counter stays 0 and only three
    // accounts remain.
    db::execute("DELETE FROM accounts WHERE name = 'Cash'");
    db::commit();

    json expected = zero_counts();
    expected["categories"] = 1;
    expected["contra_marks"] = 1;
    expected["report_groups_set"] = 1;
    expected["report_groups_filled"] = 2;
    EXPECT_EQ(seed::run(), expected);

    EXPECT_EQ(category("EXP-SUBS")["report_group"], "Subscriptions and software");
    EXPECT_EQ(category("EXP-SUB-AI")["report_group"], "AI tools");
    EXPECT_EQ(category("INC-REFUND")["is_contra"], 1);
    EXPECT_EQ(category("EXP-GIFTS")["report_group"], "Other expenses");
    EXPECT_EQ(category("AST-CAMERA")["report_group"], "Depreciating assets");
    EXPECT_EQ(category("EXP-EDU")["report_group"], "Education and training");
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Cash'"), 0);

    // Even with no accounts left, the starting accounts were offered once already.
    db::execute("DELETE FROM accounts");
    db::commit();
    // Even with every account deleted the run adds none. The earlier run already set
    // starting_accounts_added, which the fresh-books test shows is true after seeding.
    EXPECT_EQ(seed::run()["accounts"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
}

// Older books were seeded with "BrickOwl Sales"; only that exact name takes the new spelling.
TEST(Seed, AnOldSeededNameIsRespelledAndThePersonsOwnNameStays) {
    // name labels the case, stored is written into INC-BO before the run, after is the name
    // expected once the run finishes, and respelled is the expected names_respelled counter.
    struct Case {
        const char* name;
        const char* stored;
        const char* after;
        int respelled;
    };
    const Case cases[] = {
        {"the old seeded name", "BrickOwl Sales", "Brick Owl Sales", 1},
        {"already the new spelling", "Brick Owl Sales", "Brick Owl Sales", 0},
        {"the person's own name", "BrickOwl sales (web)", "BrickOwl sales (web)", 0},
        {"the old name in other letters", "brickowl sales", "brickowl sales", 0},
    };
    // The books are seeded with the new spelling, as the next check shows. Each case therefore
    // starts from whatever name the previous case left behind.
    TempBooks books;  // seeded once already, with today's spelling
    EXPECT_EQ(category("INC-BO")["name"], "Brick Owl Sales");
    // Only the exact, case-sensitive old name under INC-BO is replaced. "brickowl sales" and the
    // person's longer name both stay as written.
    for (const Case& c : cases) {
        db::execute("UPDATE categories SET name = ? WHERE code = 'INC-BO'", {c.stored});
        db::commit();
        const json counts = seed::run();
        EXPECT_EQ(counts["names_respelled"], c.respelled) << c.name;
        EXPECT_EQ(category("INC-BO")["name"], c.after) << c.name;
    }
    // Another category that happens to carry the old name is not INC-BO's, and stays.
    db::execute("UPDATE categories SET name = 'BrickOwl Sales' WHERE code = 'INC-OTHER'");
    db::commit();
    EXPECT_EQ(seed::run()["names_respelled"], 0);
    EXPECT_EQ(category("INC-OTHER")["name"], "BrickOwl Sales");
}

// A setting counts as present once its key is stored, even with a null value. With currency and
// business_name already stored, 12 of the 14 seeded settings are added, and currency keeps the
// person's NZD.
TEST(Seed, SettingsArePresentOnceStoredEvenAsNull) {
    TempBooks books(false);
    config::ensure_dirs();
    db::migrate();
    db::set_setting("currency", "NZD");
    db::set_setting("business_name", nullptr);
    EXPECT_EQ(seed::run()["settings"], 12);
    EXPECT_EQ(db::setting("currency"), "NZD");
    // The result is null rather than the "absent" default, which shows the row exists with a null
    // value.
    EXPECT_TRUE(db::setting("business_name", "absent").is_null());
}

// The expected counters follow from the edits: rules 2 is the re-inserted 'etsy fee' and
// 'patreon', and rules_repointed 2 is 'stripe' and 'TONER'. The person's 'Commission' and the
// changed 'storage unit' priority are left alone.
TEST(Seed, DetailedRulesTakeOverTheirPatternAndMainRulesOnlyFillGaps) {
    TempBooks books;
    // Looks up a category's id by its code, so the edits below can point rules at categories by
    // name.
    const auto id_of = [](const char* code) {
        return db::scalar("SELECT id FROM categories WHERE code = ?", {code}).get<int64_t>();
    };
    // A detailed pattern re-pointed by the person, and one the person wrote in capitals.
    db::execute("UPDATE category_rules SET category_id = ?, priority = 50, business_use_pct = 30, "
                "gst_treatment = 'no_gst' WHERE pattern = 'stripe'",
                {id_of("INC-OTHER")});
    db::execute("DELETE FROM category_rules WHERE pattern = 'toner'");
    // The person's capitalised 'TONER' row is matched without regard to case. It is re-pointed in
    // place: it keeps its stored case but gets the detailed category and priority 5, and no second
    // 'toner' row is added.
    db::execute("INSERT INTO category_rules (match_field, match_type, pattern, category_id, priority) "
                "VALUES ('description', 'contains', 'TONER', ?, 50)",
                {id_of("EXP-OTHER")});
    // A main-only pattern: the person's version stays, whatever its case.
    db::execute("DELETE FROM category_rules WHERE pattern = 'commission'");
    // 'Commission' is a main-only pattern, so the person's category and capitals stay and the run
    // does not add a seeded 'commission' row beside it.
    db::execute("INSERT INTO category_rules (match_field, match_type, pattern, category_id, priority) "
                "VALUES ('any', 'contains', 'Commission', ?, 70)",
                {id_of("EXP-OTHER")});
    db::execute("UPDATE category_rules SET priority = 99 WHERE pattern = 'storage unit'");
    // Deleted seeded rules come back.
    db::execute("DELETE FROM category_rules WHERE pattern IN ('etsy fee', 'patreon')");
    db::commit();

    json expected = zero_counts();
    expected["rules"] = 2;
    expected["rules_repointed"] = 2;
    EXPECT_EQ(seed::run(), expected);

    EXPECT_EQ(rule("stripe"), json::parse(R"({"pattern":"stripe","code":"EXP-FEE-STRIPE","priority":4,
                                              "business_use_pct":null,"gst_treatment":null})"));
    EXPECT_EQ(rule("toner"), json::parse(R"({"pattern":"TONER","code":"EXP-PRINT-INK","priority":5,
                                             "business_use_pct":null,"gst_treatment":null})"));
    EXPECT_EQ(rule("commission")["pattern"], "Commission");
    EXPECT_EQ(rule("commission")["code"], "EXP-OTHER");
    EXPECT_EQ(rule("storage unit")["priority"], 99);
    EXPECT_EQ(rule("etsy fee")["code"], "EXP-FEES");
    EXPECT_EQ(rule("patreon")["code"], "EXP-SUB-CREATOR");
    // The total matches a fresh seed: the two deleted rules come back, and TONER stands in the
    // place of toner.
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules"), 121);
}

struct RateCase {
    const char* name;
    std::vector<int> stored;  // stored rates, in years before the current one (-1: the next)
    std::optional<int> carried;  // the stored year that is carried, if any
};

// Turns an offset into a financial-year label. 0 is the current year, a negative offset is the
// next year, and for example 2 steps back through prior_fy twice.
std::string year_back(int back) {
    std::string fy = fy::current_fy();
    if (back < 0) return fy::next_fy(fy);
    for (int i = 0; i < back; ++i) fy = fy::prior_fy(fy);
    return fy;
}

// Each case uses fresh seeded books. Every inserted row stores cents_above as 30 plus its offset,
// so the carried row shows which year it came from. With {2, 1}, rows with 32 and 31 are stored,
// and the carried row must have 31, from last year. Neither this year's own rate nor only a
// next-year rate leads to a carry.
TEST(Seed, TheLatestEarlierRateIsCarriedIntoANewYear) {
    const RateCase cases[] = {
        {"no rate at all", {}, std::nullopt},
        {"last year's rate", {1}, 1},
        {"the latest of two years", {2, 1}, 1},
        {"this year has its own rate", {1, 0}, std::nullopt},
        {"only next year's rate", {-1}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempBooks books;
        for (int back : c.stored)
            db::execute("INSERT INTO cents_per_km_rates (fy, cents, cap_km, verified, source_note, "
                        "updated_at, cents_above, cap_counts_private) "
                        "VALUES (?, 88.5, 5000, 1, 'typed', '2024-07-01T09:00:00+10:00', ?, 1)",
                        {year_back(back), 30 + back});
        db::commit();
        const json before = db::query("SELECT * FROM cents_per_km_rates ORDER BY fy");

        // travel_rates reports whether a row was carried, as 1 or 0.
        EXPECT_EQ(seed::run()["travel_rates"], c.carried ? 1 : 0) << c.name;
        // When nothing is carried, the rates table must be exactly as it was before the run.
        if (!c.carried) {
            EXPECT_EQ(db::query("SELECT * FROM cents_per_km_rates ORDER BY fy"), before) << c.name;
            continue;
        }
        const std::string now = fy::current_fy();
        const json row = db::one("SELECT * FROM cents_per_km_rates WHERE fy = ?", {now});
        EXPECT_EQ(row["cents"], 88.5) << c.name;
        EXPECT_EQ(row["cap_km"], 5000) << c.name;
        EXPECT_EQ(row["cents_above"], 30 + *c.carried) << c.name;
        EXPECT_EQ(row["cap_counts_private"], 1) << c.name;
        // The copied row is marked unverified, and its note names both the year it came from and
        // the current year.
        EXPECT_EQ(row["verified"], 0) << c.name;
        EXPECT_EQ(row["source_note"], "Carried over from " + year_back(*c.carried) +
                                          " when the new year began. NOT CONFIRMED for " + now + ".")
            << c.name;
        // Once the current year has a row, calling it again carries nothing.
        EXPECT_EQ(seed::ensure_current_year_rates(), 0) << c.name;
    }
}

}  // namespace
