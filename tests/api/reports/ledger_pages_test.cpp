// The general ledger a part at a time over real HTTP, on the small hand-computed book: pages
// are slices of the whole year's ledger in the same order, and a search keeps the entries
// holding every word in their texts, category or account, with % and _ taken literally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/reports/small_book.h"
#include "db/db.h"

namespace {

using testing_support::SmallBookApi;

class LedgerPagesTest : public SmallBookApi {
protected:
    // Returns the body even when the status is wrong, so the case goes on and each later mismatch
    // names its case.
    json ok(const std::string& path) {
        const auto r = get(path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.text;
        return r.body;
    }
    static std::vector<std::string> descriptions(const json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["description"].get<std::string>());
        return out;
    }
};

TEST_F(LedgerPagesTest, PagesAreSlicesOfTheWholeLedger) {
    fill_small_book();
    // Without paging or search parameters, the answer is a bare array of all 19 rows. The cases
    // below compare against slices of it.
    const json whole = ok("/api/reports/general-ledger?fy=2024-25");
    ASSERT_EQ(whole.size(), 19u);
    struct Case {
        const char* name;
        const char* query;
        size_t from, to;  // the slice of the whole ledger expected
        json offset, limit;
    };
    // Worked slices: offset 17 with limit 5 on 19 rows returns rows 17 and 18 only. Offset 30
    // returns none but still echoes 30. A missing limit comes back as null. "%20%20" decodes to
    // two spaces, which hold no words, so it filters nothing.
    const Case cases[] = {
        {"the first page", "offset=0&limit=5", 0, 5, 0, 5},
        {"a page in the middle", "offset=5&limit=5", 5, 10, 5, 5},
        {"the last page runs short", "offset=17&limit=5", 17, 19, 17, 5},
        {"past the end", "offset=30&limit=5", 19, 19, 30, 5},
        {"a limit alone starts at the top", "limit=3", 0, 3, 0, 3},
        {"an offset alone gives the rest", "offset=2", 2, 19, 2, nullptr},
        {"an empty search gives everything", "q=", 0, 19, 0, nullptr},
        {"blank words are no words", "q=%20%20&limit=4", 0, 4, 0, 4},
    };
    for (const auto& c : cases) {
        const json r = ok(std::string("/api/reports/general-ledger?fy=2024-25&") + c.query);
        std::vector<std::string> keys;
        for (const auto& [k, v] : r.items()) keys.push_back(k);
        // The key order is checked too, not just the set of keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"rows", "total", "offset", "limit"})) << c.name;
        EXPECT_EQ(r["total"], 19) << c.name;
        EXPECT_EQ(r["offset"], c.offset) << c.name;
        EXPECT_EQ(r["limit"], c.limit) << c.name;
        // The expected page is cut from the whole ledger by iterator, so the fields and order must
        // match exactly.
        const json expected(whole.begin() + static_cast<std::ptrdiff_t>(c.from),
                            whole.begin() + static_cast<std::ptrdiff_t>(c.to));
        EXPECT_EQ(r["rows"], expected) << c.name << ": the same rows, fields and order as the whole ledger";
    }
}

TEST_F(LedgerPagesTest, SearchKeepsEntriesHoldingEveryWord) {
    const auto b = fill_small_book();
    // The underscore and per cent sign in these notes let the cases below tell a literal match
    // from an SQL wildcard.
    db::execute("UPDATE transactions SET notes = 'half_private, 50% off' WHERE id = ?1", {b.entry.at("fuel")});
    db::execute("UPDATE transactions SET reference = 'INV-77' WHERE id = ?1", {b.entry.at("printer")});
    db::commit();
    struct Case {
        const char* name;
        const char* q;  // as sent, already encoded
        std::vector<std::string> found;
    };
    const std::vector<std::string> none;
    // "f_p" matches the literal text in "half_private". "l_b" would match "Lab" in "Label" if `_`
    // were a wildcard, and "f%r" would match across "Fuel for" if `%` were one, so both must find
    // nothing. Code and name matches ignore case.
    const Case cases[] = {
        {"description or category name, any case", "POSTAGE",
         {"Postage for October", "Postage charged on BrickLink order 1050"}},
        {"every word must be there", "postage%20bricklink", {"Postage charged on BrickLink order 1050"}},
        {"a category's name", "ebay%20sales", {"eBay sale 2-1144", "eBay sale 2-2010"}},
        {"a category's code", "exp-fee", {"eBay fees for March"}},
        {"a reference", "inv-77", {"Label printer"}},
        {"notes", "HALF", {"Fuel for the post office run"}},
        {"a per cent sign is itself", "50%25", {"Fuel for the post office run"}},
        {"an underscore is itself", "f_p", {"Fuel for the post office run"}},
        {"no wildcard inside a word", "l_b", none},
        {"no wildcard across words", "f%25r", none},
        {"entries with no category", "unknown", {"Unknown card payment"}},
        {"void entries stay out", "cancelled", none},
        {"another year's entries stay out", "0998", none},
    };
    for (const auto& c : cases) {
        const json r = ok(std::string("/api/reports/general-ledger?fy=2024-25&q=") + c.q);
        EXPECT_EQ(descriptions(r["rows"]), c.found) << c.name;
        EXPECT_EQ(r["total"], c.found.size()) << c.name;
    }

    // An account's name matches all of its entries; a page of the matches counts them all.
    const json r = ok("/api/reports/general-ledger?fy=2024-25&q=business%20bank&offset=1&limit=2");
    EXPECT_EQ(r["total"], 19);
    const json whole = ok("/api/reports/general-ledger?fy=2024-25");
    EXPECT_EQ(r["rows"], json({whole[1], whole[2]}));
}

TEST_F(LedgerPagesTest, RefusesPagesThatCannotBe) {
    fill_small_book();
    // A zero limit, a limit over 1000, a negative offset, a non-number and a bad year label must
    // all be refused. Either 400 or 422 is accepted.
    for (const char* query : {"limit=0", "limit=1001", "offset=-1", "limit=ten", "fy=nineteen&limit=5"}) {
        const auto r = get(std::string("/api/reports/general-ledger?") + query);
        EXPECT_TRUE(r.status == 422 || r.status == 400) << query << ": " << r.status << " " << r.text;
    }
}

}  // namespace
