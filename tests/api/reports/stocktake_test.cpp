// Stock counts and the stocktake worksheet over HTTP: lines with costs in mills and their
// totals, the saved count beside them, changes, refusals, carrying a year forward, applying
// the total, and a count taken after its year's end staying with its year when the year
// start is saved again or moved.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "fy.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;

// With the July start these tests rely on, 2024-25 ends 2025-06-30, the date a count takes when
// none is given.
constexpr const char* YEAR = "2024-25";

class StocktakeApi : public ApiTest {
protected:
    // The body starts with YEAR and the line's keys are merged over it, so a line naming its own
    // fy goes to that year instead.
    json add(const json& line) {
        json body = {{"fy", YEAR}};
        body.update(line);
        const auto r = post("/api/stock/worksheet", body);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body;
    }
    json sheet(const std::string& year = YEAR) {
        const auto r = get("/api/stock/worksheet?fy=" + year);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body;
    }
    // The fields of each line that the person sees, in order.
    static json brief(const json& lines) {
        json out = json::array();
        for (const auto& l : lines)
            out.push_back({l["sort"], l["description"], l["quantity"], l["unit"], l["unit_cost_mills"],
                           l["unit_cost_cents"], l["basis"], l["notes"], l["total_cents"]});
        return out;
    }
};

// An empty worksheet totals 0 but has no saved count, so matches is false and the difference null
// rather than 0.
TEST_F(StocktakeApi, LinesTotalsAndTheSavedCount) {
    const json empty = sheet();
    EXPECT_EQ(empty["lines"], json::array());
    EXPECT_EQ(empty["total_cents"], 0);
    EXPECT_TRUE(empty["saved_cents"].is_null());
    EXPECT_EQ(empty["matches"], false);
    EXPECT_TRUE(empty["difference_cents"].is_null());
    EXPECT_EQ(empty["as_at"], "2025-06-30") << "the year's last day until a count is saved";
    EXPECT_EQ(empty["units"], json({"sets", "kg", "minifigs", "tubs", "boxes", "bags", "items", "lots", "parts"}));
    EXPECT_EQ(empty["three_decimals"], false);
    ASSERT_EQ(empty["suggested"].size(), 7u);
    EXPECT_EQ(empty["suggested"][0], json({{"description", "Sealed sets"}, {"unit", "sets"}}));
    EXPECT_EQ(empty["suggested"][6], json({{"description", "Stock bought but not yet sorted"}, {"unit", "tubs"}}));

    // On adding, description and unit are trimmed and a blank note becomes null. 0.054 dollars is
    // 54 mills, shown as 5 cents; the total is 1000 × 54 = 54000 mills = 5400 cents. Lines take
    // sort 10, 20, 30 in the order added.
    const json loose = add({{"description", "  Loose brick, sorted "}, {"quantity", 1000}, {"unit", " kg "},
                            {"unit_cost_dollars", 0.054}, {"basis", "Average of last year's buys"}, {"notes", " "}});
    EXPECT_EQ(brief(json::array({loose})),
              json::parse(R"([[10, "Loose brick, sorted", 1000.0, "kg", 54, 5, "Average of last year's buys", null,
                               5400]])"));
    add({{"description", "Minifigures"}, {"quantity", 1.5}, {"unit", "minifigs"}, {"unit_cost_dollars", 0.065}});
    add({{"description", "Sealed sets"}});

    json s = sheet();
    // Minifigures: 1.5 × 65 mills = 97.5 mills = 9.75 cents, shown as 10, while 65 mills each
    // shows as 6 cents, the even one of 6.5. A line with only a description has quantity 0, no
    // unit and total 0. Sum: 5400 + 10 + 0 = 5410.
    EXPECT_EQ(brief(s["lines"]), json::parse(R"([
        [10, "Loose brick, sorted", 1000.0, "kg", 54, 5, "Average of last year's buys", null, 5400],
        [20, "Minifigures", 1.5, "minifigs", 65, 6, null, null, 10],
        [30, "Sealed sets", 0.0, null, 0, 0, null, null, 0]])"));
    EXPECT_EQ(s["total_cents"], 5410);

    struct Case {
        const char* name;
        double saved_dollars;
        bool matches;
        int64_t difference;
    };
    // The difference is the worksheet total less the saved count: 5410 - 5000 = 410.
    for (const Case& c : {Case{"a typed count equal to the total", 54.10, true, 0},
                          Case{"a typed count below it", 50.00, false, 410}}) {
        ASSERT_EQ(put("/api/stock", {{"fy", YEAR}, {"value_dollars", c.saved_dollars}}).status, 200) << c.name;
        s = sheet();
        EXPECT_EQ(s["matches"], c.matches) << c.name;
        EXPECT_EQ(s["difference_cents"], c.difference) << c.name;
    }

    // Applying saves the total as the year's count, overwriting the typed 50.00, with a note
    // giving the number of lines; the saved count then matches.
    const auto applied = post("/api/stock/worksheet/apply", {{"fy", YEAR}});
    ASSERT_EQ(applied.status, 200) << applied.text;
    EXPECT_EQ(applied.body, json({{"fy", YEAR}, {"value_cents", 5410}, {"lines", 3}}));
    const json count = get("/api/stock").body[0];
    EXPECT_EQ(count["value_cents"], 5410);
    EXPECT_EQ(count["as_at"], "2025-06-30") << "a past year's worksheet is dated its last day";
    EXPECT_EQ(count["method"], "cost");
    EXPECT_EQ(count["notes"], "From the stocktake worksheet: 3 lines.");
    EXPECT_EQ(sheet()["matches"], true);

    // A worksheet applied before its year is out is dated the day it was applied.
    const std::string now = fy::current_fy();
    // A line of 1 × 12.5 dollars is 1250 cents; applied while its year is still running, the count
    // is dated today.
    add({{"fy", now}, {"description", "Sealed sets"}, {"quantity", 1}, {"unit_cost_dollars", 12.5}});
    ASSERT_EQ(post("/api/stock/worksheet/apply", {{"fy", now}}).status, 200);
    const json current = sheet(now);
    EXPECT_EQ(current["as_at"], fy::today().iso());
    EXPECT_EQ(current["saved_cents"], 1250);
}

// Rows with cents but no mills are read at ten mills a cent, and a line with no quantity totals 0.
// 2.5 × 70 mills = 175 mills = 17.5 cents, rounded to the even 18.
TEST_F(StocktakeApi, ALineSavedInWholeCentsCountsTenMillsACent) {
    // Written before costs were kept to a thousandth: no mills, and a count left empty.
    db::insert("stock_lines", {{"fy", YEAR}, {"sort", 10}, {"description", "Tubs of brick"}, {"quantity", 2.5},
                               {"unit_cost_cents", 7}});
    db::insert("stock_lines", {{"fy", YEAR}, {"sort", 20}, {"description", "Uncounted"}, {"unit_cost_cents", 99}});
    db::commit();
    const json s = sheet();
    EXPECT_EQ(brief(s["lines"]), json::parse(R"([[10, "Tubs of brick", 2.5, null, 70, 7, null, null, 18],
                                                 [20, "Uncounted", null, null, 990, 99, null, null, 0]])"))
        << "2.5 x 70 mills is 17.5 cents: the even cent above";
    EXPECT_EQ(s["total_cents"], 18);
}

// Every refused request gets 400 with a detail; afterwards the stored lines are as before and no
// count exists.
TEST_F(StocktakeApi, RefusalsSayWhatIsWrongAndChangeNothing) {
    const int64_t line = add({{"description", "Loose brick"}, {"quantity", 3}, {"unit_cost_dollars", 2}})["id"];
    // This 2023-24 line gives the carry into YEAR something to copy, so the refusal met is YEAR
    // already having lines; carrying from an empty year is not refused.
    add({{"fy", "2023-24"}, {"description", "Minifigures"}});
    const std::string at = "/api/stock/worksheet/" + std::to_string(line);
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        json body;
        const char* detail;
    };
    // POST and PATCH word the missing description differently, and a PATCH setting description to
    // null is refused, though the same null clears notes.
    const Case cases[] = {
        {"a line with no description", "POST", "/api/stock/worksheet", {{"fy", YEAR}, {"description", "  "}},
         "Say what this line is - 'loose brick', 'sealed sets'."},
        {"a negative count", "POST", "/api/stock/worksheet",
         {{"fy", YEAR}, {"description", "Tubs"}, {"quantity", -1}}, "A count cannot be negative."},
        {"a negative cost", "POST", "/api/stock/worksheet",
         {{"fy", YEAR}, {"description", "Tubs"}, {"unit_cost_dollars", -0.001}}, "A cost cannot be negative."},
        {"a description emptied", "PATCH", at, {{"description", " "}}, "Say what this line is."},
        {"a description taken away", "PATCH", at, {{"description", nullptr}}, "Say what this line is."},
        {"a count made negative", "PATCH", at, {{"quantity", -0.5}}, "A count cannot be negative."},
        {"a cost made negative", "PATCH", at, {{"unit_cost_dollars", -1}}, "A cost cannot be negative."},
        {"a line that is gone", "PATCH", "/api/stock/worksheet/999999", {{"quantity", 1}},
         "That line is no longer there."},
        {"carrying into a year that has lines", "POST", "/api/stock/worksheet/carry-forward", {{"fy", YEAR}},
         "This year already has a worksheet. Clear it first if you want to start again from last year's."},
        {"applying an empty worksheet", "POST", "/api/stock/worksheet/apply", {{"fy", "2022-23"}},
         "There is nothing on the worksheet yet."},
        {"a count dated in a thirteenth month", "PUT", "/api/stock",
         {{"fy", YEAR}, {"value_dollars", 10}, {"as_at", "2025-13-01"}},
         "That stocktake date could not be read: '2025-13-01'."},
        {"a year that is not a year", "POST", "/api/stock/worksheet", {{"fy", "next"}, {"description", "Tubs"}},
         "That is not a financial year."},
    };
    // Snapshot of every stored line, compared once all cases have run.
    const json lines_before = db::query("SELECT * FROM stock_lines ORDER BY id");
    for (const auto& c : cases) {
        // send takes the method as text, since it varies by case.
        const Response r = send(c.method, c.path, c.body.dump(), "application/json");
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(db::query("SELECT * FROM stock_lines ORDER BY id"), lines_before);
    EXPECT_EQ(get("/api/stock").body, json::array());
}

TEST_F(StocktakeApi, AChangeTouchesOnlyWhatWasSent) {
    const json line = add({{"description", "Loose brick"}, {"quantity", 3}, {"unit", "kg"},
                           {"unit_cost_dollars", 2.5}, {"basis", "Auction price"}, {"notes", "Shelf B"}});
    const std::string at = "/api/stock/worksheet/" + std::to_string(line["id"].get<int64_t>());
    struct Case {
        const char* name;
        json patch;
        json expected;  // the brief of the line after the change
    };
    // The patches run in order on one line, each expected brief following from the last. 4 × 2500
    // mills = 10000 mills = 1000 cents; 4 × 55 mills = 220 mills = 22 cents, with 55 mills shown
    // as 6 cents, the even one. A PATCH trims the description but keeps " tubs " as sent.
    const Case cases[] = {
        {"a new count", {{"quantity", 4}},
         json::parse(R"([10, "Loose brick", 4.0, "kg", 2500, 250, "Auction price", "Shelf B", 1000])")},
        {"a cost each to a thousandth", {{"unit_cost_dollars", 0.055}},
         json::parse(R"([10, "Loose brick", 4.0, "kg", 55, 6, "Auction price", "Shelf B", 22])")},
        {"no cost each is a cost of 0", {{"unit_cost_dollars", nullptr}},
         json::parse(R"([10, "Loose brick", 4.0, "kg", 0, 0, "Auction price", "Shelf B", 0])")},
        {"texts stored as sent, description trimmed",
         {{"description", " Loose brick, sorted "}, {"unit", " tubs "}, {"notes", nullptr}},
         json::parse(R"([10, "Loose brick, sorted", 4.0, " tubs ", 0, 0, "Auction price", null, 0])")},
        {"fields it does not take are ignored", {{"fy", "2020-21"}, {"sort", 99}, {"total_cents", 5}},
         json::parse(R"([10, "Loose brick, sorted", 4.0, " tubs ", 0, 0, "Auction price", null, 0])")},
    };
    for (const auto& c : cases) {
        const auto r = patch(at, c.patch);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(brief(json::array({r.body}))[0], c.expected) << c.name;
        EXPECT_EQ(brief(sheet()["lines"])[0], c.expected) << c.name << ": as stored";
    }
    EXPECT_EQ(sheet()["lines"][0]["fy"], YEAR);

    // Deleting the same line twice answers 200 with its id both times.
    for (int round = 0; round < 2; ++round) {
        const auto r = del(at);
        EXPECT_EQ(r.status, 200) << "round " << round << ": deleting what is gone succeeds quietly";
        EXPECT_EQ(r.body, json({{"deleted", line["id"]}}));
    }
    EXPECT_EQ(sheet()["lines"], json::array());
}

// Carrying forward copies each line's description, unit, costs and basis with quantity 0 and notes
// dropped; 45.5 dollars becomes 45500 mills or 4550 cents. Without from_fy the source is the year
// before the target.
TEST_F(StocktakeApi, CarryingForwardCopiesTheLinesWithNothingCounted) {
    add({{"fy", "2023-24"}, {"description", "Sealed sets"}, {"quantity", 12}, {"unit", "sets"},
         {"unit_cost_dollars", 45.5}, {"basis", "Shop price less 20%"}, {"notes", "Top shelf"}});
    add({{"fy", "2023-24"}, {"description", "Loose brick"}, {"quantity", 30.25}, {"unit", "kg"},
         {"unit_cost_dollars", 0.054}});
    const json source_before = sheet("2023-24");

    struct Case {
        const char* name;
        json body;
        int64_t copied;
        const char* target;
    };
    // The last case carries an empty 2019-20 into YEAR, which already holds two lines: it copies
    // 0, answers 200, and leaves YEAR's lines as they were.
    const Case cases[] = {
        {"from the year before", {{"fy", YEAR}}, 2, YEAR},
        {"from a year named", {{"fy", "2026-27"}, {"from_fy", "2023-24"}}, 2, "2026-27"},
        {"from a year with no lines: nothing", {{"fy", "2022-23"}}, 0, "2022-23"},
        {"nothing to copy into a year that has lines: nothing, no refusal", {{"fy", YEAR}, {"from_fy", "2019-20"}},
         0, YEAR},
    };
    for (const auto& c : cases) {
        const auto r = post("/api/stock/worksheet/carry-forward", c.body);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(r.body, json({{"copied", c.copied}})) << c.name;
    }
    const json expected = json::parse(R"([
        [10, "Sealed sets", 0.0, "sets", 45500, 4550, "Shop price less 20%", null, 0],
        [20, "Loose brick", 0.0, "kg", 54, 5, null, null, 0]])");
    EXPECT_EQ(brief(sheet(YEAR)["lines"]), expected);
    EXPECT_EQ(brief(sheet("2026-27")["lines"]), expected);
    EXPECT_EQ(sheet("2022-23")["lines"], json::array());
    EXPECT_EQ(sheet("2023-24"), source_before) << "the source year is untouched";
}

TEST_F(StocktakeApi, OneCountPerYearNewestFirst) {
    struct Case {
        const char* name;
        json body;
        json expected;  // fy, as_at, value_cents, method, notes
    };
    // A count without a date takes the year's last day; "3/7/2025" is read day first as 3 July,
    // and notes are trimmed. A second save for a year replaces the whole count: empty as_at gives
    // the last day again, missing notes become null.
    const Case cases[] = {
        {"no date: the year's last day", {{"fy", "2023-24"}, {"value_dollars", 1234.56}},
         {"2023-24", "2024-06-30", 123456, "cost", nullptr}},
        {"a date as people write it", {{"fy", YEAR}, {"value_dollars", 10}, {"as_at", "3/7/2025"}, {"notes", " Garage "}},
         {YEAR, "2025-07-03", 1000, "cost", "Garage"}},
        {"a second save replaces the year's count",
         {{"fy", YEAR}, {"value_dollars", 250}, {"as_at", ""}, {"method", "lower of cost"}},
         {YEAR, "2025-06-30", 25000, "lower of cost", nullptr}},
    };
    for (const auto& c : cases) {
        const auto r = put("/api/stock", c.body);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(json({r.body["fy"], r.body["as_at"], r.body["value_cents"], r.body["method"], r.body["notes"]}),
                  c.expected)
            << c.name;
    }
    // Two years saved, one count each, listed newest year first.
    const json all = get("/api/stock").body;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["fy"], YEAR);
    EXPECT_EQ(all[1]["fy"], "2023-24");

    // A body without a value fails validation with 422; 1e12 dollars passes it but is refused with
    // 400 naming the stock value.
    EXPECT_EQ(put("/api/stock", {{"fy", YEAR}}).status, 422) << "a count needs a value";
    const auto huge = put("/api/stock", {{"fy", YEAR}, {"value_dollars", 1e12}});
    EXPECT_EQ(huge.status, 400);
    EXPECT_NE(huge.body["detail"].get<std::string>().find("Stock value"), std::string::npos) << huge.text;
    EXPECT_EQ(get("/api/stock").body, all) << "a refused count changes nothing";
}

// The 3 July count belongs to 2024-25 though dated after it ends. The preview for month 7, the
// month already in use, lists nothing to move.
TEST_F(StocktakeApi, ACountTakenAfterTheYearEndStaysWithItsYear) {
    // Counted on the third of July, as the closing stock of the year that ended in June.
    ASSERT_EQ(put("/api/stock", {{"fy", YEAR}, {"value_dollars", 250}, {"as_at", "2025-07-03"}}).status, 200);
    ASSERT_EQ(put("/api/stock", {{"fy", "2025-26"}, {"value_dollars", 400}, {"as_at", "2026-06-30"}}).status, 200);
    const auto plan = get("/api/settings/year-shift-preview?month=7");
    EXPECT_EQ(plan.body["by_table"], json::object()) << plan.text;
    EXPECT_EQ(plan.body["safe"], true);

    // Saving the same month keeps the count with 2024-25: its closing stock 25000 is also
    // 2025-26's opening, beside that year's own 40000.
    ASSERT_EQ(put("/api/settings", {{"fy_start_month", 7}}).status, 200) << "saving the same start month";
    EXPECT_EQ(get("/api/profit-and-loss?fy=2024-25").body["closing_stock_cents"], 25000);
    EXPECT_EQ(get("/api/profit-and-loss?fy=2025-26").body["opening_stock_cents"], 25000);
    EXPECT_EQ(get("/api/profit-and-loss?fy=2025-26").body["closing_stock_cents"], 40000);

    // Moved to January, each count goes to the calendar year its own year ended in.
    const auto moved = put("/api/settings", {{"fy_start_month", 1}});
    ASSERT_EQ(moved.status, 200) << moved.text;
    const json counts = get("/api/stock").body;
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0]["fy"], "2026");
    EXPECT_EQ(counts[1]["fy"], "2025");
    EXPECT_EQ(counts[1]["as_at"], "2025-07-03") << "the count keeps the day it was taken";
}

}  // namespace
