// Ledger entries on real temporary books: sign, tax, year, fingerprint and repeats when
// adding; what an edit recomputes; what a deletion lets go of; balances and the list.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using ledger::NewEntry;

// Fixture giving every test fresh temporary books; the helpers below add rows one at a time and
// commit each, so later reads see them.
class LedgerTest : public ::testing::Test {
protected:
    testing_support::TempBooks books;

    // Looks up a category's id by its code and throws when the code is not among the books'
    // categories, so a renamed code fails loudly instead of quietly adding an uncategorised row.
    static int64_t cat(const char* code) {
        json row = ledger::category_by_code(code);
        if (row.is_null()) throw std::runtime_error(std::string("no category ") + code);
        return row["id"].get<int64_t>();
    }
    static json row(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }
    // Expects every add to be "inserted" and commits it. A duplicate or refusal leaves the id
    // empty, so the test then reads row 0, which does not exist.
    static int64_t add(NewEntry e) {
        auto [id, outcome] = ledger::add_transaction(e);
        EXPECT_EQ(outcome, "inserted");
        db::commit();
        return id.value_or(0);
    }
    // Builds an entry with a date, a description and an amount in cents. A null code leaves the
    // category unset, which the tests use for uncategorised entries.
    static NewEntry entry(const char* code, int64_t cents, const char* date = "2025-03-14",
                          const char* description = "Satchels x 50") {
        NewEntry e;
        e.txn_date = date;
        e.description = description;
        e.amount_cents = cents;
        if (code) e.category_id = cat(code);
        return e;
    }
    // Turns on tax registration from a start date at a rate in percent. Passing a null date stores
    // JSON null, which tax_registered_on reads as registered on every day.
    static void register_for_tax(const char* from = "2025-07-01", double rate = 10) {
        db::set_setting("tax_registered", true);
        db::set_setting("tax_registered_from", from ? json(from) : json(nullptr));
        db::set_setting("tax_rate_pct", rate);
    }
    // Counts through db::scalar with 0 as the fallback, so a query that returns no row gives 0
    // rather than null.
    static int64_t count(const char* sql) { return db::scalar(sql, {}, 0).get<int64_t>(); }
};

TEST_F(LedgerTest, TheSignComesFromTheCategory) {
    // Marks the repairs expense as contra, so a refund against it is stored as money in.
    db::execute("UPDATE categories SET is_contra = 1 WHERE code = 'EXP-REPAIRS'");
    db::commit();
    // Each case names a category code, the amount given, whether the sign is forced, and the
    // amount expected in the row.
    struct Case {
        const char* name;
        const char* code;
        int64_t given;
        bool force_sign;
        int64_t stored;
    };
    // With force_sign, expenses, drawings, stock and tax payments come out negative, while income
    // and owner contributions come out positive. Contra categories flip that rule. Transfers and
    // uncategorised entries keep the sign they were given.
    const Case cases[] = {
        {"expense magnitude", "EXP-POSTAGE", 1250, true, -1250},
        {"expense already negative", "EXP-POSTAGE", -1250, true, -1250},
        {"income passed negative", "INC-BL", -1250, true, 1250},
        {"customer refund (contra income)", "INC-REFUND", 1250, true, -1250},
        {"supplier refund (contra expense)", "EXP-REPAIRS", 1250, true, 1250},
        {"tax payment is always money out", "TAX-PAYMENT", 1250, true, -1250},
        {"tax payment passed negative", "TAX-PAYMENT", -1250, true, -1250},
        {"transfer keeps a positive", "TRF-INTERNAL", 1250, true, 1250},
        {"transfer keeps a negative", "TRF-INTERNAL", -1250, true, -1250},
        {"owner contribution", "CON-OWNER", -500, true, 500},
        {"drawings", "DRW-PERSONAL", 500, true, -500},
        {"stock purchase", "COGS-INV", 500, true, -500},
        {"without force_sign the sign stays", "INC-BL", -300, false, -300},
        {"no category keeps the sign", nullptr, -700, true, -700},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each entry gets its own description because several cases store the same date and
        // amount, for example -1250 on postage twice. With equal descriptions they would share a
        // fingerprint, come back "duplicate", and fail add().
        NewEntry e = entry(c.code, c.given, "2025-03-14", ("entry " + std::to_string(n++)).c_str());
        e.force_sign = c.force_sign;
        EXPECT_EQ(row(add(e))["amount_cents"], c.stored) << c.name;
    }
}

// The 11000-cent amounts include tax, so at 10% they hold 1000 (11000 × 10 / 110). Costs store it
// negative and sales positive, and none is stored before the registration date.
TEST_F(LedgerTest, TaxFollowsRegistrationRateAndTreatment) {
    struct Case {
        const char* name;
        const char* code;
        const char* date;
        const char* treatment;
        int64_t tax;
    };
    // An explicit gst_treatment beats the category's default in both directions: "no_gst" removes
    // tax from a taxed category, and "standard" adds it to an untaxed one.
    const Case cases[] = {
        {"expense on the first registered day", "EXP-POSTAGE", "2025-07-01", nullptr, -1000},
        {"expense the day before", "EXP-POSTAGE", "2025-06-30", nullptr, 0},
        {"sale", "INC-BL", "2025-08-01", nullptr, 1000},
        {"category without tax", "EXP-ADM-REG", "2025-08-01", nullptr, 0},
        {"input-taxed category", "EXP-BANK", "2025-08-01", nullptr, 0},
        {"treatment given overrides the category", "EXP-POSTAGE", "2025-08-01", "no_gst", 0},
        {"standard given on a no-tax category", "EXP-ADM-REG", "2025-08-01", "standard", -1000},
    };
    register_for_tax();
    int n = 0;
    for (const auto& c : cases) {
        // Descriptions are numbered so the two postage cases on the same date and amount are not
        // taken as repeats.
        NewEntry e = entry(c.code, 11000, c.date, ("tax " + std::to_string(n++)).c_str());
        if (c.treatment) e.gst_treatment = c.treatment;
        EXPECT_EQ(row(add(e))["gst_cents"], c.tax) << c.name;
    }
}

TEST_F(LedgerTest, RegistrationSettingsAreReadAsStated) {
    // Reads each setting change straight away, without a commit, so the registration settings are
    // read fresh on every call.
    const fy::Date day{2025, 3, 14};
    EXPECT_FALSE(ledger::tax_registered_on(day)) << "fresh books are not registered";
    register_for_tax(nullptr);
    EXPECT_TRUE(ledger::tax_registered_on(day)) << "no start date means always";
    db::set_setting("tax_registered_from", "");
    EXPECT_TRUE(ledger::tax_registered_on(day)) << "an empty start date means always";
    db::set_setting("tax_registered_from", "whenever");
    EXPECT_TRUE(ledger::tax_registered_on(day)) << "an unreadable start date means always";
    // A day-first date is read as 15 March, so the 14th is before registration and the 15th is on
    // it.
    db::set_setting("tax_registered_from", "15/03/2025");
    EXPECT_FALSE(ledger::tax_registered_on(day));
    EXPECT_TRUE(ledger::tax_registered_on({2025, 3, 15}));
    db::set_setting("tax_rate_pct", 0);
    // Registered, but a rate of zero gives zero tax even under the standard treatment.
    EXPECT_EQ(ledger::compute_gst(11000, "standard", {2025, 4, 1}), 0) << "no rate, no tax";
}

TEST_F(LedgerTest, TypedTaxIsAlignedWithItsAmount) {
    struct Case {
        const char* name;
        int64_t amount;
        std::optional<int64_t> tax;
        fy::Date date;
        std::optional<int64_t> aligned;
    };
    // aligned_tax gives typed tax the sign of its amount and caps its size at the amount, so 50000
    // against -11000 becomes -11000. On an unregistered date it gives 0, and an absent value stays
    // absent.
    register_for_tax();
    const Case cases[] = {
        {"positive tax on a cost", -11000, 1000, {2025, 8, 1}, -1000},
        {"tax larger than the amount", -11000, 50000, {2025, 8, 1}, -11000},
        {"negative tax on a sale", 5500, -500, {2025, 8, 1}, 500},
        {"not registered on the date", -11000, 1000, {2025, 6, 30}, 0},
        {"absent stays absent", -11000, std::nullopt, {2025, 8, 1}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ledger::aligned_tax(c.amount, c.tax, c.date), c.aligned) << c.name;

    // Through add_transaction the entry is signed first: postage 11000 becomes -11000, then the
    // typed 1000 is aligned to -1000.
    NewEntry e = entry("EXP-POSTAGE", 11000, "2025-08-01");
    e.gst_cents = 1000;
    EXPECT_EQ(row(add(e))["gst_cents"], -1000) << "a receipt's positive tax is stored with the cost's sign";
}

TEST_F(LedgerTest, FingerprintIsTheDocumentedDigest) {
    // The fingerprint is taken over date, signed amount, description, reference and source. The
    // expected digests are fixed strings, so any change to the normalisation or to the field order
    // fails here.
    EXPECT_EQ(ledger::make_dedupe_hash("2025-03-14", -1250, "Satchels x 50", "INV-1182", "csv"),
              "d9d2eb1fd4d43ba3f9f63d03c35d749b");
    // Upper case, leading and trailing spaces, and a trailing non-breaking space on the
    // description and reference give the same digest as the plain text.
    EXPECT_EQ(ledger::make_dedupe_hash("2025-03-14", -1250, "  SATCHELS X 50\u00a0", " inv-1182 ", "csv"),
              "d9d2eb1fd4d43ba3f9f63d03c35d749b")
        << "case and surrounding blanks do not count";
    // The occurrence argument changes the digest, so two genuinely identical rows in one source
    // can both be stored as occurrence 0 and 1.
    EXPECT_EQ(ledger::make_dedupe_hash("2025-03-14", -1250, "Satchels x 50", "INV-1182", "csv", 1),
              "d32a2522b4887f9a3f2f21d9ddc78a27");
    EXPECT_EQ(ledger::make_dedupe_hash("2025-03-14", 1250, "\u00c9CLAIR Caf\u00c9", "X", "manual"),
              "6c1b01412bc267384b1685811f9570af")
        << "accented capitals are folded too";
}

TEST_F(LedgerTest, RepeatsAreRecognised) {
    // The first entry sets the fingerprint that the later variants are tested against.
    NewEntry first = entry("EXP-POSTAGE", 1250);
    first.reference = "INV-1182";
    first.source = "csv";
    add(first);

    NewEntry again = first;
    // Only the case and spacing of the description differ, so the fingerprint matches and nothing
    // is stored.
    again.description = "  satchels X 50 ";
    auto [none, outcome] = ledger::add_transaction(again);
    EXPECT_EQ(outcome, "duplicate");
    EXPECT_FALSE(none.has_value());

    // Occurrence 1 gives a new fingerprint for the same content, so it is inserted.
    NewEntry second_of_two = first;
    second_of_two.occurrence = 1;
    add(second_of_two);

    NewEntry typed = first;
    typed.allow_duplicate = true;
    // allow_duplicate stores the repeat with a null dedupe_hash, so it neither matches nor blocks
    // later entries.
    EXPECT_TRUE(row(add(typed))["dedupe_hash"].is_null()) << "an allowed repeat carries no fingerprint";

    // An entry with a service's external_id is recognised by that id even when the description
    // changes.
    NewEntry synced = entry("INC-BL", 5000, "2025-04-01", "Order 77");
    synced.source = "bricklink";
    synced.external_id = "77:goods";
    add(synced);
    NewEntry resent = synced;
    resent.description = "Order 77 (changed)";
    resent.allow_duplicate = true;
    EXPECT_EQ(ledger::add_transaction(resent).second, "duplicate") << "the service's id wins over allow_duplicate";
    // Four rows are stored: first, second_of_two, typed and synced. The recased and resent entries
    // are not stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 4);
}

// One stream of new entries, each with the outcome it must have, stored one at a time
// and then (in emptied books) through a batch: the rows and outcomes must be the same.
TEST_F(LedgerTest, ABatchStoresExactlyWhatOneAtATimeStores) {
    // Registering from January makes every March case taxable, so read_tax goes through alignment.
    register_for_tax("2025-01-01", 10);
    // Builds CSV entries sharing reference and source, with an external id that, for most cases,
    // starts with the batch's "f|" prefix.
    auto csv = [&](const char* code, int64_t cents, const char* external, const char* description = "Satchels x 50") {
        NewEntry e = entry(code, cents, "2025-03-14", description);
        e.source = "csv";
        e.reference = "INV-1182";
        e.external_id = external;
        return e;
    };
    NewEntry recased = csv("EXP-POSTAGE", 1250, "f|1", "  satchels X 50 ");
    NewEntry second_of_two = csv("EXP-POSTAGE", 1250, "f|2");
    second_of_two.occurrence = 1;
    NewEntry synced = entry("INC-BL", 5000, "2025-04-01", "Order 77");
    synced.source = "bricklink";
    synced.external_id = "77:goods";
    NewEntry resent = synced;
    resent.description = "Order 77 (changed)";
    resent.allow_duplicate = true;
    // A day-first date with no category and allow_duplicate is added twice below, and both adds
    // must insert.
    NewEntry typed = entry(nullptr, -990, "14/03/2025", "Typed twice");
    typed.allow_duplicate = true;
    NewEntry kept_sign = entry("INC-OTHER", -300);
    kept_sign.force_sign = false;
    // The typed tax of 50000 is more than the 11000 amount, so it is capped to the signed amount,
    // as aligned_tax does.
    NewEntry read_tax = entry("EXP-POSTAGE", 11000);
    read_tax.gst_cents = 50000;
    read_tax.business_use_pct = 40;
    read_tax.gst_treatment = "standard";
    // The description is padded and 500 characters long and the reference is empty, checking that
    // both paths trim, cut and turn an empty reference into NULL the same way.
    NewEntry long_text = entry("EXP-STORAGE", 100, "2024-12-31", "");
    long_text.description = "  " + std::string(500, 'x') + "  ";
    long_text.reference = "";
    // Zero link ids and a non-default status are passed through. The test only needs both paths to
    // store them identically.
    NewEntry linked = entry("EXP-OTHER", 100, "2025-05-05", "Linked");
    linked.account_id = 0;
    linked.receipt_id = 0;
    linked.batch_id = 7;
    linked.status = "needs_review";
    linked.notes = "A note";

    struct Case {
        const char* name;
        NewEntry e;
        const char* outcome;
    };
    // Of the 13 cases, 9 insert. With the row stored before the batch that makes the 10 rows
    // checked at the end.
    const Case cases[] = {
        {"first of its kind", csv("EXP-POSTAGE", 1250, "f|0"), "inserted"},
        {"same fingerprint, other letter case", recased, "duplicate"},
        {"second of two identical rows", second_of_two, "inserted"},
        {"external id stored before the batch", csv("EXP-POSTAGE", 999, "f|9", "Other"), "duplicate"},
        {"external id added earlier in the batch", csv("EXP-POSTAGE", 888, "f|0", "Other again"), "duplicate"},
        {"external id outside the prefix", synced, "inserted"},
        {"its repeat, even with allow_duplicate", resent, "duplicate"},
        {"an allowed repeat, uncategorised", typed, "inserted"},
        {"the same allowed repeat again", typed, "inserted"},
        {"sign kept as given", kept_sign, "inserted"},
        {"tax read in and aligned", read_tax, "inserted"},
        {"long description cut, empty reference", long_text, "inserted"},
        {"links and status as passed", linked, "inserted"},
    };
    // Compares every stored column except id, in insertion order, so any difference in signing,
    // tax, year, hash or links between the two paths shows up.
    const char* compared =
        "SELECT txn_date, account_id, category_id, contact_id, description, reference, notes, amount_cents, "
        "gst_cents, gst_treatment, business_use_pct, fy, quarter, source, external_id, dedupe_hash, status, "
        "receipt_id, order_id, asset_id, batch_id FROM transactions ORDER BY id";
    // Empties the books and stores the one "f|9" row that a case expects to find already there. It
    // runs before each path so both start from the same state.
    auto store_before = [&] {
        db::execute("DELETE FROM transactions");
        add(csv("EXP-POSTAGE", 999, "f|9", "Stored before"));
    };

    store_before();
    // One-at-a-time pass: each add_transaction is checked against the outcome listed in the table.
    for (const auto& c : cases) EXPECT_EQ(ledger::add_transaction(c.e).second, c.outcome) << "one: " << c.name;
    db::commit();
    const json one_at_a_time = db::query(compared);

    store_before();
    {
        // The batch is scoped so it is destroyed after finish() and before the commit.
        ledger::EntryBatch batch("f|");
        for (const auto& c : cases) {
            const auto [id, outcome] = batch.add(c.e);
            EXPECT_EQ(outcome, c.outcome) << "batch: " << c.name;
            // An id is returned exactly when the outcome is "inserted".
            EXPECT_EQ(id.has_value(), std::string(c.outcome) == "inserted") << c.name;
        }
        batch.finish();
    }
    db::commit();
    EXPECT_EQ(db::query(compared), one_at_a_time);
    EXPECT_EQ(one_at_a_time.size(), 10u);
}

// One entry and a batch refuse the same things with the same sentence, and store nothing.
TEST_F(LedgerTest, OneAndABatchRefuseAlike) {
    // Category ids 99999 and -1 match no category and must be refused, not stored as dangling
    // links.
    NewEntry unknown_category = entry(nullptr, 700);
    unknown_category.category_id = 99999;
    NewEntry negative_category = entry(nullptr, 700);
    negative_category.category_id = -1;
    NewEntry huge_tax = entry("EXP-POSTAGE", 1100);
    // One cent past MAX_CENTS, in tax and in amount, must be refused.
    huge_tax.gst_cents = money::MAX_CENTS + 1;
    struct Case {
        const char* name;
        NewEntry e;
        const char* sentence;
    };
    const Case cases[] = {
        {"unreadable date", entry("EXP-POSTAGE", 100, "soon"), "Unparseable date: 'soon'"},
        {"category that is not there", unknown_category,
         "There is no category 99999. Choose a category from the list; the books were not changed."},
        {"negative category", negative_category,
         "There is no category -1. Choose a category from the list; the books were not changed."},
        {"amount beyond the range", entry("EXP-POSTAGE", money::MAX_CENTS + 1),
         "Amount is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller "
         "figure; the books were not changed."},
        {"tax beyond the range", huge_tax,
         "Sales tax is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller "
         "figure; the books were not changed."},
    };
    // Each case is tried through add_transaction and through a fresh EntryBatch, and each must
    // throw BadValue with the same text.
    for (const auto& c : cases) {
        try {
            ledger::add_transaction(c.e);
            ADD_FAILURE() << "one: " << c.name;
        } catch (const BadValue& refusal) {
            EXPECT_STREQ(refusal.what(), c.sentence) << "one: " << c.name;
        }
        // Declared inside the loop, the batch is dropped without finish after each case.
        ledger::EntryBatch batch;
        try {
            batch.add(c.e);
            ADD_FAILURE() << "batch: " << c.name;
        } catch (const BadValue& refusal) {
            EXPECT_STREQ(refusal.what(), c.sentence) << "batch: " << c.name;
        }
    }
    // After rolling back, no row is left by any refused attempt.
    db::rollback();
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    // MAX_CENTS itself is accepted. That insert is rolled back too, leaving the books empty.
    EXPECT_TRUE(ledger::add_transaction(entry("EXP-POSTAGE", money::MAX_CENTS)).first.has_value())
        << "the largest figure itself is taken";
    db::rollback();
}

// A batch expected to be large builds the list and report indexes afresh; whether it
// finishes, is dropped without finishing, or adds nothing new, every index is there after.
TEST_F(LedgerTest, ALargeBatchLeavesEveryIndexAsItWas) {
    // Reads each index's name and its defining SQL, so an index rebuilt with a different
    // definition or left dropped fails the comparison.
    const char* indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transactions' "
                          "ORDER BY name";
    const json before = db::query(indexes);
    // The check only means something if the transactions table has its indexes to begin with.
    ASSERT_GE(before.size(), 9u);
    // Each line's external id carries the "big|" prefix, so lines already stored come back as
    // duplicates.
    auto line = [&](int n) {
        NewEntry e = entry("EXP-POSTAGE", 100 + n, "2025-03-14", "Bulk line");
        e.source = "csv";
        e.external_id = "big|" + std::to_string(n);
        return e;
    };
    struct Case {
        const char* name;
        bool finish;
        int first, last;  // lines added
    };
    const Case cases[] = {{"finished", true, 0, 50}, {"dropped unfinished", false, 50, 60}, {"only repeats", true, 0, 60}};
    for (const auto& c : cases) {
        {
            // The expected size of 20000 marks the batch as large, which is when the indexes are
            // rebuilt. The test checks they are all back after each case.
            ledger::EntryBatch batch("big|", 20000);
            for (int n = c.first; n < c.last; ++n) batch.add(line(n));
            if (c.finish) batch.finish();
        }
        db::commit();
        EXPECT_EQ(db::query(indexes), before) << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 60);
    // SQLite's integrity check returns "ok" when the rebuilt indexes agree with the table.
    EXPECT_EQ(db::scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(LedgerTest, AddedEntryIsFiledByItsDate) {
    // A July start month, with the cached value forgotten so the new setting is read. 14 March
    // 2025 then falls in the year from July 2024 to June 2025, labelled "2024-25". July to
    // September is quarter 1, so March is quarter 3.
    db::set_setting("fy_start_month", 7);
    fy::forget_start_month();
    NewEntry e = entry("EXP-STORAGE", 1250, "14/03/2025", "");
    e.description = "  " + std::string(500, 'x') + "  ";
    e.reference = "";
    const json stored = row(add(e));
    EXPECT_EQ(stored["txn_date"], "2025-03-14");
    EXPECT_EQ(stored["fy"], "2024-25");
    EXPECT_EQ(stored["quarter"], 3);
    // The description is trimmed of its two spaces on each side and cut to 400 characters.
    EXPECT_EQ(stored["description"], std::string(400, 'x'));
    EXPECT_TRUE(stored["reference"].is_null()) << "an empty reference is stored as NULL";
    // Business use and tax treatment come from the category when not given. The status and source
    // default to "confirmed" and "manual".
    EXPECT_EQ(stored["business_use_pct"], 50.0) << "the category's default business use";
    EXPECT_EQ(stored["gst_treatment"], "standard");
    EXPECT_EQ(stored["status"], "confirmed");
    EXPECT_EQ(stored["source"], "manual");

    NewEntry wide = entry(nullptr, 100, "2025-03-14", "");
    std::string accents;
    for (int i = 0; i < 500; ++i) accents += "\u00e9";
    wide.description = accents;
    const json cut = row(add(wide));
    EXPECT_EQ(cut["description"], accents.substr(0, 800)) << "400 characters, not 400 bytes";
    // With no category there is no default business share, and 100 is stored.
    EXPECT_EQ(cut["business_use_pct"], 100.0);

    NewEntry bad = entry("EXP-POSTAGE", 100, "soon");
    try {
        ledger::add_transaction(bad);
        ADD_FAILURE() << "an unreadable date must be refused";
    } catch (const BadValue& refusal) {
        EXPECT_STREQ(refusal.what(), "Unparseable date: 'soon'");
    }
}

TEST_F(LedgerTest, EditingRecomputesWhatTheChangeAffects) {
    register_for_tax();
    // Imported as CSV, so the row gets a fingerprint. The 2200 amount includes 200 of tax at 10%.
    NewEntry imported = entry("EXP-POSTAGE", 2200, "2025-08-01");
    imported.source = "csv";
    const int64_t id = add(imported);
    const json before = row(id);
    ASSERT_EQ(before["gst_cents"], -200);
    ASSERT_TRUE(before["dedupe_hash"].is_string());

    // update_transaction takes a JSON object of fields. fy and source are not editable and are
    // dropped, while notes are applied.
    json after = ledger::update_transaction(id, {{"notes", "kept for the box"}, {"fy", "1999"}, {"source", "x"}});
    EXPECT_EQ(after["notes"], "kept for the box");
    EXPECT_EQ(after["dedupe_hash"], before["dedupe_hash"]) << "notes do not change what the entry says";
    EXPECT_EQ(after["gst_cents"], -200);
    EXPECT_EQ(after["fy"], "2025-26") << "fields outside the list are ignored";
    EXPECT_EQ(after["source"], "csv");

    // A new amount is re-signed under the category, has its tax recomputed (3300 at 10% holds
    // 300), and loses its fingerprint.
    after = ledger::update_transaction(id, {{"amount_cents", 3300}});
    EXPECT_EQ(after["amount_cents"], -3300) << "a new amount is signed under the category";
    EXPECT_EQ(after["gst_cents"], -300);
    EXPECT_TRUE(after["dedupe_hash"].is_null());

    // Typed tax is aligned to the amount's sign. A null clears it rather than recomputing it.
    after = ledger::update_transaction(id, {{"gst_cents", 50}});
    EXPECT_EQ(after["gst_cents"], -50) << "typed tax takes the amount's sign";
    after = ledger::update_transaction(id, {{"gst_cents", nullptr}});
    EXPECT_TRUE(after["gst_cents"].is_null());

    // Unlike an added entry, an edited description is not trimmed. A null status leaves the status
    // unchanged.
    after = ledger::update_transaction(id, {{"description", "  Post office  "}, {"status", nullptr}});
    EXPECT_EQ(after["description"], "  Post office  ") << "an edited description is stored as given";
    EXPECT_EQ(after["status"], "confirmed") << "a null status cannot empty the column";
    // Each of the five update calls so far writes one update row to the audit log.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'transaction' AND action = 'update'"), 5);
    // An id with no row gives JSON null.
    EXPECT_TRUE(ledger::update_transaction(999999, {{"notes", "x"}}).is_null());
}

TEST_F(LedgerTest, MovingCategoryReSignsAndRetaxes) {
    register_for_tax();
    struct Case {
        const char* name;
        const char* to;
        int64_t amount;
        int64_t tax;
        const char* treatment;
    };
    // Moving into income makes the amount positive and taxed. Transfers and tax payments keep the
    // sign the entry already had and get "no_gst" with zero tax.
    const Case cases[] = {
        {"expense into income", "INC-BL", 2200, 200, "standard"},
        {"expense into a transfer", "TRF-INTERNAL", -2200, 0, "no_gst"},
        {"expense into a tax payment", "TAX-PAYMENT", -2200, 0, "no_gst"},
    };
    for (const auto& c : cases) {
        // Descriptions differ per case so the three adds do not repeat each other.
        const int64_t id = add(entry("EXP-POSTAGE", 2200, "2025-08-01", c.name));
        const json after = ledger::update_transaction(id, {{"category_id", cat(c.to)}});
        EXPECT_EQ(after["amount_cents"], c.amount) << c.name;
        EXPECT_EQ(after["gst_cents"], c.tax) << c.name;
        EXPECT_EQ(after["gst_treatment"], c.treatment) << c.name;
    }
    const int64_t id = add(entry("EXP-POSTAGE", 2200, "2025-08-01", "uncategorise"));
    // Clearing the category keeps the amount already signed.
    const json cleared = ledger::update_transaction(id, {{"category_id", nullptr}});
    EXPECT_TRUE(cleared["category_id"].is_null());
    EXPECT_EQ(cleared["amount_cents"], -2200);
}

TEST_F(LedgerTest, MovingTheDateRefilesTheYearAndTax) {
    register_for_tax();
    // 30 June is the day before registration and the last day of the 2024-25 year.
    const int64_t id = add(entry("EXP-POSTAGE", 11000, "2025-06-30"));
    ASSERT_EQ(row(id)["fy"], "2024-25");
    ASSERT_EQ(row(id)["gst_cents"], 0);
    // A date written in words is read and stored as ISO. Moving it to 1 July refiles it into
    // 2025-26 quarter 1 and taxes it: 11000 holds 1000.
    const json moved = ledger::update_transaction(id, {{"txn_date", "1 July 2025"}});
    EXPECT_EQ(moved["txn_date"], "2025-07-01");
    EXPECT_EQ(moved["fy"], "2025-26");
    EXPECT_EQ(moved["quarter"], 1);
    EXPECT_EQ(moved["gst_cents"], -1000);

    try {
        // 31 February is not a date. The notes sent in the same call are checked after the
        // rollback to confirm the refused edit left nothing behind.
        ledger::update_transaction(id, {{"txn_date", "31/02/2025"}, {"notes", "lost"}});
        ADD_FAILURE() << "an unreadable date must be refused";
    } catch (const BadValue& refusal) {
        EXPECT_STREQ(refusal.what(), "Unparseable date: '31/02/2025'");
    }
    db::rollback();
    EXPECT_TRUE(row(id)["notes"].is_null()) << "a refused edit changes nothing";
}

TEST_F(LedgerTest, DeletingLetsGoOfEverythingThatPointedAtIt) {
    const int64_t first = add(entry("EXP-POSTAGE", 1000, "2025-03-14", "split a"));
    const int64_t second = add(entry("EXP-PRINT", 500, "2025-03-14", "split b"));
    const int64_t third = add(entry("EXP-OTHER", 300, "2025-03-14", "split c"));
    // The split group text is built from the first id, and all three rows are put in one group.
    const std::string group = "s" + std::to_string(first);
    db::execute("UPDATE transactions SET split_group = ? WHERE id IN (?, ?, ?)", {group, first, second, third});
    // The receipt points at the first line of the split.
    const int64_t receipt = db::insert("receipts", {{"file_path", "r.pdf"}, {"txn_id", first}});
    const int64_t lone = add(entry("EXP-POSTAGE", 800, "2025-03-15", "lone"));
    const int64_t lone_receipt = db::insert("receipts", {{"file_path", "l.pdf"}, {"txn_id", lone}});
    const int64_t order = db::insert("sales_orders", {{"channel", "bricklink"}, {"external_order_id", "9"}, {"txn_id", lone}});
    const int64_t found = db::insert("receipt_index", {{"path", "l.pdf"}, {"matched_txn_id", lone}, {"match_status", "matched"}});
    db::commit();

    // Deleting the line that holds a split's receipt moves the receipt to the lowest remaining id
    // in the group, here the second line.
    EXPECT_TRUE(ledger::delete_transaction(first));
    EXPECT_EQ(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {receipt}), second)
        << "a split purchase keeps its receipt on the remaining line with the lowest id";

    // Deleting a row with no split partners sets the receipt, sales-order and receipt-index links
    // to null, and marks the index entry unmatched.
    EXPECT_TRUE(ledger::delete_transaction(lone));
    EXPECT_TRUE(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {lone_receipt}).is_null());
    EXPECT_TRUE(db::scalar("SELECT txn_id FROM sales_orders WHERE id = ?", {order}).is_null());
    const json index = db::one("SELECT matched_txn_id, match_status FROM receipt_index WHERE id = ?", {found});
    EXPECT_TRUE(index["matched_txn_id"].is_null());
    EXPECT_EQ(index["match_status"], "unmatched");

    // The delete writes an audit row whose detail is JSON that includes the deleted description.
    const json audit = db::one("SELECT detail FROM audit_log WHERE action = 'delete' AND entity_id = ?", {lone});
    ASSERT_FALSE(audit.is_null());
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>())["description"], "lone");
    // A second delete of the same id returns false and changes nothing.
    EXPECT_FALSE(ledger::delete_transaction(lone));
    EXPECT_TRUE(row(lone).is_null());
}

TEST_F(LedgerTest, ConnectorAccountsAreMadeOnce) {
    // New connector accounts are placed 10 after the current largest sort value.
    const int64_t top = db::scalar("SELECT MAX(sort) FROM accounts").get<int64_t>();
    const int64_t id = ledger::ensure_account("Stripe", "stripe");
    db::commit();
    const json made = db::one("SELECT * FROM accounts WHERE id = ?", {id});
    EXPECT_EQ(made["kind"], "stripe");
    EXPECT_EQ(made["sort"], top + 10);
    EXPECT_EQ(made["is_active"], 1);
    EXPECT_EQ(made["notes"], "Created automatically the first time Stripe was synced.");
    // A second call with the same name returns the existing account.
    EXPECT_EQ(ledger::ensure_account("Stripe", "stripe"), id);
    // The name is matched exactly, so "stripe" gets a second account. The audit count of 2
    // confirms two creations.
    EXPECT_NE(ledger::ensure_account("stripe"), id) << "connectors find their account by exact name";
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'account' AND action = 'created'"), 2);
}

TEST_F(LedgerTest, BalancesCountFromTheOpeningDate) {
    // Balances are tracked from 1 July with 100000 already in the till.
    const int64_t account = db::insert("accounts", {{"name", "Till"},
                                                    {"kind", "cash"},
                                                    {"opening_balance_cents", 100000},
                                                    {"opening_date", "2025-07-01"},
                                                    {"sort", 1}});
    const int64_t hidden = db::insert("accounts", {{"name", "Old card"}, {"kind", "card"}, {"is_active", 0}, {"sort", 2}});
    db::commit();
    // Transfers keep the sign they are given, so each amount adds as listed.
    for (auto [date, cents, status] : {std::tuple{"2025-07-01", 5000, "confirmed"}, {"2025-06-30", 2000, "confirmed"},
                                       {"2025-08-01", 9900, "void"}, {"2025-08-02", 100, "needs_review"}}) {
        NewEntry e = entry("TRF-INTERNAL", cents, date, date);
        e.account_id = account;
        e.status = status;
        add(e);
    }
    // Movement counts rows on or after the opening date and not void: 5000 confirmed plus 100
    // needing review gives 5100, and 100000 plus that gives 105100. The 2000 row on 30 June is
    // counted as historical, and the 9900 void row is left out of every count.
    const json list = ledger::account_balances();
    const json till = list[0];
    EXPECT_EQ(till["name"], "Till") << "ordered by sort";
    EXPECT_EQ(till["movement_cents"], 5100);
    EXPECT_EQ(till["balance_cents"], 105100);
    EXPECT_EQ(till["txn_count"], 3) << "void entries are left out";
    EXPECT_EQ(till["historical_count"], 1);
    EXPECT_EQ(till["tracking"], true);
    for (const auto& a : list) EXPECT_NE(a["id"], hidden) << "switched-off accounts are hidden";
    // Passing true includes inactive accounts, which adds exactly the one switched-off account.
    const json bank = ledger::account_balances(true);
    EXPECT_EQ(bank.size(), list.size() + 1);
    const json plain = bank[2];
    EXPECT_EQ(plain["movement_cents"], 0);
    EXPECT_EQ(plain["tracking"], false);
}

class LedgerListTest : public LedgerTest {
protected:
    // Six rows across statuses, one uncategorised and one in the previous year, with the contact
    // on "ink" only so that a search can find a supplier's name.
    void SetUp() override {
        const int64_t contact = db::insert("contacts", {{"name", "Acme Plastics"}});
        db::commit();
        struct Row {
            const char* code;
            int64_t cents;
            const char* date;
            const char* description;
            const char* status;
        };
        const Row rows[] = {
            {"INC-BL", 5000, "2025-07-03", "order 100%", "confirmed"},
            {"EXP-POSTAGE", 1200, "2025-07-02", "Stamps", "confirmed"},
            {"EXP-PRINT", 300, "2025-07-05", "ink", "needs_review"},
            {nullptr, -4500, "2025-07-04", "mystery", "confirmed"},
            {"EXP-OTHER", 999, "2025-07-01", "voided", "void"},
            {"COGS-INV", 7000, "2024-05-01", "old stock", "confirmed"},
        };
        for (const auto& r : rows) {
            NewEntry e = entry(r.code, r.cents, r.date, r.description);
            e.status = r.status;
            if (std::string(r.description) == "ink") e.contact_id = contact;
            ids.push_back(add(e));
        }
    }
    // Collects just the descriptions of the returned rows, in order, so each case compares order
    // and membership together.
    static std::vector<std::string> names(const json& result) {
        std::vector<std::string> out;
        for (const auto& r : result["rows"]) out.push_back(r["description"].get<std::string>());
        return out;
    }
    std::vector<int64_t> ids;
};

TEST_F(LedgerListTest, FiltersAndTotals) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        ledger::ListQuery q;
        V rows;
        int64_t in, out;
    };
    // Builds a ListQuery from a lambda so each case sets only the fields it filters on.
    auto q = [](auto fill) {
        ledger::ListQuery query;
        fill(query);
        return query;
    };
    // Live rows leave out the void one. Out totals add the negatives: -1200 - 300 - 4500 - 7000 =
    // -13000, and in is the one 5000 sale.
    const Case cases[] = {
        {"everything live, newest first", {}, V{"ink", "mystery", "order 100%", "Stamps", "old stock"}, 5000, -13000},
        {"one year", q([](auto& x) { x.fy = "2025-26"; }), V{"ink", "mystery", "order 100%", "Stamps"}, 5000, -6000},
        {"dates inclusive", q([](auto& x) { x.start = "2025-07-02"; x.end = "2025-07-04"; }),
         V{"mystery", "order 100%", "Stamps"}, 5000, -5700},
        {"by status, even void", q([](auto& x) { x.status = "void"; }), V{"voided"}, 0, -999},
        {"by kind", q([](auto& x) { x.kind = "expense"; }), V{"ink", "Stamps"}, 0, -1500},
        {"uncategorised", q([](auto& x) { x.uncategorised = true; }), V{"mystery"}, 0, -4500},
        {"empty and zero values are not filters", q([](auto& x) { x.fy = ""; x.category_id = 0; x.kind = ""; }),
         V{"ink", "mystery", "order 100%", "Stamps", "old stock"}, 5000, -13000},
        {"search ignores case", q([](auto& x) { x.search = "STAMP"; }), V{"Stamps"}, 0, -1200},
        {"search finds the supplier", q([](auto& x) { x.search = "acme"; }), V{"ink"}, 0, -300},
        {"percent is a wildcard", q([](auto& x) { x.search = "o%k"; }), V{"old stock"}, 0, -7000},
        {"underscore is a wildcard", q([](auto& x) { x.search = "myst_ry"; }), V{"mystery"}, 0, -4500},
        {"quotes are only text", q([](auto& x) { x.search = "' OR 1=1 --"; }), V{}, 0, 0},
        {"a page, totals over every match", q([](auto& x) { x.limit = 2; x.offset = 1; }), V{"mystery", "order 100%"},
         5000, -13000},
        {"a searched page", q([](auto& x) { x.search = "s"; x.limit = 2; x.offset = 1; }), V{"mystery", "Stamps"}, 0,
         -13000},
        {"a searched page past the end", q([](auto& x) { x.search = "s"; x.offset = 10; }), V{}, 0, -13000},
        {"a searched page of none", q([](auto& x) { x.search = "s"; x.limit = 0; }), V{}, 0, -13000},
    };
    for (const auto& c : cases) {
        const json result = ledger::list_transactions(c.q);
        EXPECT_EQ(names(result), c.rows) << c.name;
        EXPECT_EQ(result["total_in_cents"], c.in) << c.name;
        EXPECT_EQ(result["total_out_cents"], c.out) << c.name;
    }
    // The result also reports the full match count and echoes the limit and offset it used.
    const json page = ledger::list_transactions(q([](auto& x) { x.limit = 2; x.offset = 1; }));
    EXPECT_EQ(page["total"], 5);
    EXPECT_EQ(page["limit"], 2);
    EXPECT_EQ(page["offset"], 1);
    // A limit of -1 returns no rows.
    EXPECT_EQ(ledger::list_transactions(q([](auto& x) { x.limit = -1; }))["rows"].size(), 0u)
        << "a negative limit is not 'no limit'";
    const json by_account = ledger::list_transactions(q([](auto& x) { x.kind = "expense"; x.sort = "account"; }));
    EXPECT_EQ(by_account["total"], 2) << "a kind filter with a sort on another table";
    // Rows carry joined category, contact and receipt fields. Ink has no receipt, so its path is
    // null.
    const json ink = ledger::list_transactions(q([](auto& x) { x.search = "ink"; }))["rows"][0];
    EXPECT_EQ(ink["category_code"], "EXP-PRINT");
    EXPECT_EQ(ink["category_kind"], "expense");
    EXPECT_EQ(ink["contact_name"], "Acme Plastics");
    EXPECT_TRUE(ink["receipt_path"].is_null());
}

TEST_F(LedgerListTest, SortKeysAndDirections) {
    using V = std::vector<std::string>;
    struct Case {
        const char* sort;
        const char* direction;
        V rows;
    };
    // Keys and directions are read in any case. "size" orders by the amount without its sign:
    // 7000, 5000, 4500, 1200, 300. "amount" orders by the signed value. Status ties fall back to
    // newest date first.
    const Case cases[] = {
        {"date", "desc", V{"ink", "mystery", "order 100%", "Stamps", "old stock"}},
        {"DATE", "ASC", V{"old stock", "Stamps", "order 100%", "mystery", "ink"}},
        {"description", "asc", V{"ink", "mystery", "old stock", "order 100%", "Stamps"}},
        {"amount", "asc", V{"old stock", "mystery", "Stamps", "ink", "order 100%"}},
        {"size", "desc", V{"old stock", "order 100%", "mystery", "Stamps", "ink"}},
        {"category", "asc", V{"mystery", "order 100%", "old stock", "Stamps", "ink"}},
        {"status", "asc", V{"mystery", "order 100%", "Stamps", "old stock", "ink"}},
        {"nonsense", "sideways", V{"ink", "mystery", "order 100%", "Stamps", "old stock"}},
        {"date; DROP TABLE transactions", "asc", V{"old stock", "Stamps", "order 100%", "mystery", "ink"}},
    };
    for (const auto& c : cases) {
        ledger::ListQuery q;
        q.sort = c.sort;
        q.direction = c.direction;
        EXPECT_EQ(names(ledger::list_transactions(q)), c.rows) << c.sort << " " << c.direction;
        q.search = "%";  // a narrowed list is sorted from its matches: the same order
        EXPECT_EQ(names(ledger::list_transactions(q)), c.rows) << c.sort << " " << c.direction << ", searched";
    }
}

}  // namespace
