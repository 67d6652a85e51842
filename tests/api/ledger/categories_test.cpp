// Categories over HTTP: the payload's defaults and what it ignores, any object of changes
// on PATCH (with a type check on the fields it knows), refusals as 400 with their
// sentence, deleting with ?reassign_to=, and the editable listing.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Runs the category routes against the seeded category set, which the tests reach by code through
// category() and fill through add_entry(). The tests lean on particular seeded rows (EXP-POSTAGE,
// EXP-OTHER, EXP-EDU, INC-BL, INC-SHIP, EXP-MVEH, EXP-SUBS), their names, and the size of the set.
// A change to the seed data can therefore move counts and sentences asserted here. The refusal
// test snapshots the categories table before and compares after. The delete test needs the entries
// committed by add_entry() to be there for the server to move.
int64_t category(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }

// Adds a committed 900-cent entry in the given category through the service; allow_duplicate lets
// repeated calls for one code each add a row.
int64_t add_entry(const char* code) {
    ledger::NewEntry n;
    n.txn_date = "2025-08-01";
    n.description = "Parcel";
    n.amount_cents = 900;
    n.category_id = category(code);
    n.allow_duplicate = true;
    auto [id, outcome] = ledger::add_transaction(n);
    db::commit();
    return *id;
}

class CategoriesApi : public ApiTest {};

TEST_F(CategoriesApi, CreatingFillsDefaultsAndIgnoresOtherFields) {
    // A padded lower-case code, zero business use, a blank tax treatment, a report_group and a
    // sort are sent to show each is normalised or ignored.
    auto r = post("/api/categories", {{"code", " exp-packaging "},
                                      {"name", "Packaging"},
                                      {"kind", "expense"},
                                      {"default_business_use_pct", 0},
                                      {"gst_treatment", ""},
                                      {"report_group", "Ignored"},
                                      {"sort", 1}});
    ASSERT_EQ(r.status, 200) << r.text;
    // The code is trimmed and upper-cased.
    EXPECT_EQ(r.body["code"], "EXP-PACKAGING");
    EXPECT_EQ(r.body["default_business_use_pct"], 100) << "0 is read as the whole";
    EXPECT_EQ(r.body["gst_treatment"], "standard");
    EXPECT_EQ(r.body["report_group"], "Packaging");
    EXPECT_EQ(r.body["colour"], "#9a9aa7");
    // sort is set by the server, so the 1 sent is not what comes back.
    EXPECT_NE(r.body["sort"], 1);
    EXPECT_EQ(ledger::category_by_code("EXP-PACKAGING")["id"], r.body["id"]) << "committed";

    // Non-default values for each optional field the create route does take; is_contra sent as
    // true is stored and returned as 1.
    auto mixed = post("/api/categories", {{"code", "EXP-BOX"}, {"name", "Boxes"}, {"kind", "expense"},
                                          {"colour", "#112233"}, {"default_business_use_pct", 40},
                                          {"is_contra", true}, {"gst_treatment", "input_taxed"}});
    ASSERT_EQ(mixed.status, 200) << mixed.text;
    EXPECT_EQ(mixed.body["colour"], "#112233");
    EXPECT_EQ(mixed.body["default_business_use_pct"], 40);
    EXPECT_EQ(mixed.body["is_contra"], 1);
    EXPECT_EQ(mixed.body["gst_treatment"], "input_taxed");
}

TEST_F(CategoriesApi, RefusalsAre400WithTheSentenceAndMalformedPayloads422) {
    struct Case {
        const char* name;
        std::string method, path;
        json body;
        int status;
        std::string detail;
    };
    // EXP-EDU is only the target of malformed PATCH bodies, which must fail before anything about
    // it changes.
    const std::string edu = "/api/categories/" + std::to_string(category("EXP-EDU"));
    // The 400 cases carry a sentence compared exactly. The 422 cases are payload-shape errors
    // whose detail is not checked, marked by an empty detail.
    const Case cases[] = {
        {"capitalised kind", "POST", "/api/categories", {{"code", "EXP-X"}, {"name", "X"}, {"kind", "Expense"}}, 400,
         "'Expense' is not a kind of category. Pick one of: asset, cogs, contribution, drawings, expense, income, "
         "transfer."},
        {"taken code", "POST", "/api/categories", {{"code", "EXP-SUBS"}, {"name", "X"}, {"kind", "expense"}}, 400,
         "The code EXP-SUBS is already used by \"Subscriptions & Software\"."},
        {"missing category on PATCH", "PATCH", "/api/categories/999", {{"name", "X"}}, 400,
         "There is no category 999."},
        {"missing category on DELETE", "DELETE", "/api/categories/999", nullptr, 400, "There is no category 999."},
        {"recoding a protected code", "PATCH", "/api/categories/" + std::to_string(category("INC-BL")),
         {{"code", "INC-X"}}, 400,
         "INC-BL cannot be renamed - the program uses that exact code for BrickLink sales sync. You can still change "
         "its name and colour."},
        {"no code", "POST", "/api/categories", {{"name", "X"}, {"kind", "expense"}}, 422, ""},
        {"unknown tax treatment", "POST", "/api/categories",
         {{"code", "EXP-X"}, {"name", "X"}, {"kind", "expense"}, {"gst_treatment", "exempt"}}, 422, ""},
        {"business use over 100", "POST", "/api/categories",
         {{"code", "EXP-X"}, {"name", "X"}, {"kind", "expense"}, {"default_business_use_pct", 150}}, 422, ""},
        {"changes not an object", "PATCH", edu, json::array({"name"}), 422, ""},
        {"sort that is not a number", "PATCH", edu, {{"sort", "first"}}, 422, ""},
        {"unknown treatment in a change", "PATCH", edu, {{"gst_treatment", "exempt"}}, 422, ""},
    };
    const json before = db::query("SELECT * FROM categories ORDER BY id");
    for (const auto& c : cases) {
        // A null body sends no text at all, which the DELETE case relies on.
        auto r = send(c.method, c.path, c.body.is_null() ? "" : c.body.dump(), "application/json");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.text;
        if (!c.detail.empty()) {
            EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        }
    }
    // No refusal, not even those aimed at real categories, may have changed a row.
    EXPECT_EQ(db::query("SELECT * FROM categories ORDER BY id"), before);
}

TEST_F(CategoriesApi, PatchTakesAnyObjectAndOnlyTheFieldsSent) {
    const int64_t bl = category("INC-BL");
    const json stored = ledger::category_by_code("INC-BL");
    // Alongside the name this sends a kind, the same code in lower case and an unknown key. kind
    // stays income, "inc-bl" upper-cases to the current code so it is no recode, and "anything" is
    // ignored rather than refused.
    auto r = patch("/api/categories/" + std::to_string(bl),
                   {{"name", " Sales on BrickLink "}, {"kind", "expense"}, {"code", "inc-bl"}, {"anything", {1, 2}}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["name"], "Sales on BrickLink");
    EXPECT_EQ(r.body["kind"], "income");
    EXPECT_EQ(r.body["colour"], stored["colour"]) << "a field not sent keeps its value";
    EXPECT_EQ(r.body["report_group"], stored["report_group"]);
    // entry_count comes with the PATCH response; INC-BL holds no entries here.
    EXPECT_EQ(r.body["entry_count"], 0);

    auto off = patch("/api/categories/" + std::to_string(bl), {{"is_active", false}});
    ASSERT_EQ(off.status, 200) << off.text;
    EXPECT_EQ(off.body["is_active"], 0);
    // The plain listing leaves inactive categories out.
    for (const auto& c : get("/api/categories").body) EXPECT_NE(c["id"], bl) << "switched off: out of the pickers";
    // is_active also takes 1 to switch the category back on.
    EXPECT_EQ(patch("/api/categories/" + std::to_string(bl), {{"is_active", 1}}).body["is_active"], 1);
}

TEST_F(CategoriesApi, DeleteMovesEntriesIntoTheCategoryNamedInTheQuery) {
    const int64_t postage = category("EXP-POSTAGE");
    const int64_t other = category("EXP-OTHER");
    const int64_t a = add_entry("EXP-POSTAGE");
    const int64_t b = add_entry("EXP-POSTAGE");
    const std::string path = "/api/categories/" + std::to_string(postage);

    // With no reassign_to, a category still holding entries is refused, and the entry count goes
    // into the sentence.
    auto refused = del(path);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["detail"],
              "\"Postage & Shipping\" still has 2 entries in it. Choose a category to move them to, or switch this one "
              "off instead of deleting it.");
    // INC-SHIP is an income category, so moving expense entries into it is refused. A non-numeric
    // id is a 422 parameter error instead.
    auto wrong_kind = del(path + "?reassign_to=" + std::to_string(category("INC-SHIP")));
    EXPECT_EQ(wrong_kind.status, 400);
    EXPECT_EQ(del(path + "?reassign_to=abc").status, 422);

    auto r = del(path + "?reassign_to=" + std::to_string(other));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body, json({{"deleted", "EXP-POSTAGE"}, {"entries_moved", 2}}));
    for (int64_t id : {a, b})
        EXPECT_EQ(db::scalar("SELECT category_id FROM transactions WHERE id = ?", {id}), other);
    // A second delete finds the category gone and gets the missing-category sentence.
    EXPECT_EQ(del(path).body["detail"], "There is no category " + std::to_string(postage) + ".");
}

TEST_F(CategoriesApi, EditableListingCarriesCountsAndProtectedMarks) {
    add_entry("EXP-MVEH");
    auto r = get("/api/categories/editable");
    ASSERT_EQ(r.status, 200) << r.text;
    // The listing is expected to hold 71 rows, and 10 of them protected as counted below; changes
    // to the seed set move both numbers.
    ASSERT_EQ(r.body.size(), 71u);
    int marked = 0;
    for (const auto& c : r.body) {
        // Counts rows whose protected flag is exactly true.
        marked += c["protected"] == true;
        if (c["code"] == "EXP-MVEH") {
            EXPECT_EQ(c["entry_count"], 1);
            EXPECT_EQ(c["protected_reason"], "the travel claim");
        }
    }
    EXPECT_EQ(marked, 10);
    // asset is the first kind in the listing's order.
    EXPECT_EQ(r.body[0]["kind"], "asset") << "ordered by kind first";
}

}  // namespace
