// The schema script and the start-up migration: a new database is complete and the
// script is idempotent; the constraints refuse what the books forbid and allow what
// the program does; an older database is rebuilt without losing a row, index or
// trigger, a failed rebuild leaves it as it was, and a second start does nothing.
#include <string>
#include <vector>

#include "db/db.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Returns every sqlite_master row sorted by type and name, root page included, so two equal
// snapshots mean no object was added, dropped or re-declared, and that no table was rebuilt under
// identical text.
json schema_snapshot() {
    return db::query("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name");
}

// The "" default makes a name with no stored CREATE text read as an empty string, which the checks
// below treat as "not there".
std::string stored_sql(const std::string& name) {
    return db::scalar("SELECT sql FROM sqlite_master WHERE name = ?", {name}, "").get<std::string>();
}

// Compared before and after a migration to tell a table left in place from one rebuilt under the
// same CREATE text.
json rootpage(const std::string& name) {
    return db::scalar("SELECT rootpage FROM sqlite_master WHERE name = ?", {name});
}

json column_info(const std::string& table, const std::string& column) {
    return db::one("SELECT type, \"notnull\", dflt_value FROM pragma_table_info(?) WHERE name = ?",
                   {table, column});
}

// Each migration check ends by asserting this is back to 1, whether the migration succeeded or
// threw.
bool foreign_keys_on() { return db::scalar("PRAGMA foreign_keys").get<int64_t>() == 1; }

// Source and status are wrapped in quotes here, but hash and category are spliced in raw, so
// callers pass "NULL" or an already quoted literal. Example: entry("csv") inserts source 'csv',
// status 'confirmed', dedupe_hash NULL and category_id NULL.
std::string entry(const std::string& source, const std::string& hash = "NULL",
                  const std::string& category = "NULL", const std::string& status = "confirmed") {
    return "INSERT INTO transactions (txn_date, description, amount_cents, business_use_pct, fy, "
           "quarter, source, status, dedupe_hash, category_id) VALUES ('2025-08-01', 'Bricks', -500, "
           "100, '2025-26', 1, '" + source + "', '" + status + "', " + hash + ", " + category + ")";
}

// The entries table as an older version made it: no split_group unless asked for.
std::string old_entries_table(const std::string& head, const std::string& check,
                              bool with_split_group = false) {
    // head is the whole CREATE TABLE prefix, so cases can vary keyword case and name quoting.
    // check lands straight after source's NOT NULL, so an empty check yields a table with no
    // source list at all.
    return head +
           " (id INTEGER PRIMARY KEY, txn_date TEXT NOT NULL, account_id INTEGER, category_id INTEGER,"
           " contact_id INTEGER, description TEXT NOT NULL, reference TEXT, notes TEXT,"
           " amount_cents INTEGER NOT NULL, gst_cents INTEGER, gst_treatment TEXT,"
           " business_use_pct REAL, fy TEXT NOT NULL, quarter INTEGER NOT NULL,"
           " source TEXT NOT NULL " + check + ", external_id TEXT, dedupe_hash TEXT,"
           " status TEXT NOT NULL, receipt_id INTEGER, order_id INTEGER, asset_id INTEGER,"
           " batch_id INTEGER, created_at TEXT, updated_at TEXT" +
           (with_split_group ? ", split_group TEXT" : "") + ");";
}

// The exact text expected after widening: twelve sources in alphabetical order, each followed by a
// comma and one space. Callers match it as a substring, so the spacing has to be exact.
const char* const EVERY_SOURCE_SORTED =
    "CHECK (source IN ('bricklink', 'brickowl', 'csv', 'ebay', 'excel_import', 'lemonsqueezy', "
    "'manual', 'ocr', 'paypal', 'square', 'stripe', 'system'))";

TEST(SchemaScript, NewBooksAreCompleteAndASecondRunChangesNothing) {
    // The schema script is run by hand below.
    TempBooks books(false);
    db::execute_script(db::SCHEMA_SQL);
    // Every column the migration adds to older books must already be in the script, so a new
    // database needs no column added at start.
    for (const auto& added : db::ADDED_COLUMNS)
        EXPECT_FALSE(column_info(added.table, added.column).is_null()) << added.table << "." << added.column;
    // New books let cap_km be null, which the uncapped travel rate in AllowWhatTheProgramDoes
    // relies on.
    EXPECT_EQ(column_info("cents_per_km_rates", "cap_km")["notnull"], 0);
    for (const char* table : {"settings", "audit_log", "accounts", "categories", "contacts",
                              "category_rules", "import_batches", "sales_orders", "receipts",
                              "transactions", "receipt_index", "stock_counts", "stock_lines",
                              "checklist_items", "checklist_ticks", "vehicles", "places", "routes",
                              "trips", "cents_per_km_rates", "extra_mileage_rates", "geocode_cache"})
        EXPECT_FALSE(stored_sql(table).empty()) << table;


    // A new database needs nothing from the migration but the split index.
    const json made_by_script = schema_snapshot();
    // On fresh books the split index is the only object migrate may create. Comparing every other
    // row, root pages included, proves no table was rebuilt.
    db::migrate();
    EXPECT_FALSE(stored_sql("ix_txn_split").empty());
    EXPECT_EQ(db::query("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                        "WHERE name <> 'ix_txn_split' ORDER BY type, name"),
              made_by_script);

    // Running the script and the migration a second time must find everything in place and change
    // no row of sqlite_master.
    const json before = schema_snapshot();
    db::execute_script(db::SCHEMA_SQL);
    db::migrate();
    EXPECT_EQ(schema_snapshot(), before);
}

// setup runs first and must succeed; offending must then throw db::Error.
struct Refused {
    const char* name;
    std::vector<std::string> setup;
    std::string offending;
};

TEST(SchemaConstraints, RefuseWhatTheBooksForbid) {
    TempBooks books;
    // The fingerprint case uses two different sources, so the uniqueness on dedupe_hash clashes
    // across sources. The two place cases depend on foreign keys being enforced in these books.
    const Refused cases[] = {
        {"entry source outside the list", {}, entry("venmo")},
        {"two categories with one code",
         {"INSERT INTO categories (code, name, kind) VALUES ('EXP-A', 'A', 'expense')"},
         "INSERT INTO categories (code, name, kind) VALUES ('EXP-A', 'Other', 'income')"},
        {"two closing stock figures for one year",
         {"INSERT INTO stock_counts (fy, value_cents) VALUES ('2024-25', 100)"},
         "INSERT INTO stock_counts (fy, value_cents) VALUES ('2024-25', 200)"},
        {"two settings rows for one key", {"INSERT INTO settings (key, value) VALUES ('k', '1')"},
         "INSERT INTO settings (key, value) VALUES ('k', '2')"},
        {"two entries with one fingerprint", {entry("csv", "'0123456789abcdef0123456789abcdef'")},
         entry("manual", "'0123456789abcdef0123456789abcdef'")},
        {"plain delete of a place a trip points at",
         {"INSERT INTO places (id, label, is_home) VALUES (1, 'Home', 1)",
          "INSERT INTO trips (trip_date, purpose, from_place_id, km, is_return, is_business, fy) "
          "VALUES ('2025-08-01', 'Post office', 1, 4.5, 0, 1, '2025-26')"},
         "DELETE FROM places WHERE id = 1"},
        {"trip pointing at a place that does not exist", {},
         "INSERT INTO trips (trip_date, purpose, to_place_id, km, is_return, is_business, fy) "
         "VALUES ('2025-08-01', 'Post office', 42, 4.5, 0, 1, '2025-26')"},
    };
    // Rolling back after each case undoes its setup, so every case starts from the schema alone,
    // and the settings row of one case cannot meet later writes to 'k'.
    for (const auto& c : cases) {
        for (const auto& sql : c.setup) db::execute(sql);
        EXPECT_THROW(db::execute(c.offending), db::Error) << c.name;
        db::rollback();
    }

    // set_setting overwrites an existing key rather than adding a row; the value's type may change
    // and the last write wins.
    db::set_setting("k", 1);
    db::set_setting("k", "second");
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM settings WHERE key = 'k'"), 1);
    EXPECT_EQ(db::setting("k"), "second");
}

// Each statement in a case must run without throwing.
struct Allowed {
    const char* name;
    std::vector<std::string> statements;
};

TEST(SchemaConstraints, AllowWhatTheProgramDoes) {
    TempBooks books;
    // The place case also deletes the route that names the place before deleting the place itself.
    // The trip is unlinked by moving its label into from_text and nulling from_place_id. The
    // account case shows any uniqueness on name tells case apart.
    std::vector<Allowed> cases = {
        {"two entries without a fingerprint", {entry("manual"), entry("manual")}},
        {"deleting a category whose void entries still name it",
         {"INSERT INTO categories (id, code, name, kind) VALUES (9000, 'EXP-OLD', 'Old', 'expense')",
          entry("manual", "NULL", "9000", "void"), "DELETE FROM categories WHERE id = 9000"}},
        {"deleting a place once its trips are unlinked",
         {"INSERT INTO places (id, label, is_home) VALUES (1, 'Home', 1)",
          "INSERT INTO routes (from_place_id, to_place_id, km) VALUES (1, 1, 0)",
          "INSERT INTO trips (id, trip_date, purpose, from_place_id, km, is_return, is_business, fy) "
          "VALUES (3, '2025-08-01', 'Post office', 1, 4.5, 0, 1, '2025-26')",
          "UPDATE trips SET from_text = 'Home', from_place_id = NULL WHERE id = 3",
          "DELETE FROM routes WHERE from_place_id = 1", "DELETE FROM places WHERE id = 1"}},
        {"a travel rate with no cap",
         {"INSERT INTO cents_per_km_rates (fy, cents, cap_km, updated_at) VALUES ('2025-26', 88, NULL, 'now')"}},
        {"accounts whose names differ only in case",
         {"INSERT INTO accounts (name, kind) VALUES ('PayPal', 'paypal')",
          "INSERT INTO accounts (name, kind) VALUES ('paypal', 'clearing')"}},
    };
    // Adding one case per declared source catches any source the program lists that the CHECK
    // would refuse.
    for (const char* source : db::ENTRY_SOURCES)
        cases.push_back({source, {entry(source)}});
    // Each case is rolled back, so ids reused across cases do not collide.
    for (const auto& c : cases) {
        for (const auto& sql : c.statements) EXPECT_NO_THROW(db::execute(sql)) << c.name << ": " << sql;
        db::rollback();
    }
}

// An older database: a short source list with an old extra value, no split_group, a
// capped travel rate carrying one added column, categories without the added flags,
// and an index and a trigger of its own on the entries.
void build_old_books() {
    // The quoted table name and the mixed-case "Check( source In" test how the list is found. Row
    // 2 uses 'shopify', an extra value that must survive widening. Row 5 carries a fractional
    // business_use_pct and a void status. The rates table has a NOT NULL cap_km and an extra
    // cents_above column. categories lacks report_group, is_contra and detail_only.
    db::execute_script(
        old_entries_table("CREATE TABLE \"transactions\"",
                          "Check( source In ('manual', 'excel_import', 'csv', 'ocr', 'bricklink',"
                          " 'brickowl', 'stripe', 'paypal', 'ebay', 'system', 'shopify') )") +
        R"(
        CREATE INDEX old_ix_txn_reference ON transactions(reference);
        CREATE TRIGGER old_trg_touch AFTER UPDATE OF notes ON transactions
        BEGIN UPDATE transactions SET updated_at = 'touched' WHERE id = NEW.id; END;
        INSERT INTO transactions VALUES
          (1, '2024-07-03', 1, 5, NULL, 'Bricks', 'R1', NULL, -1250, -114, 'standard', 100,
           '2024-25', 1, 'bricklink', 'BL-9', '0123456789abcdef0123456789abcdef', 'confirmed',
           NULL, 4, NULL, 7, '2024-07-04T10:00:00+10:00', '2024-07-04T10:00:00+10:00'),
          (2, '2024-09-30', 2, NULL, 3, 'Old shop sale', NULL, 'kept', 3300, 300, 'standard', 100,
           '2024-25', 1, 'shopify', 'SH-1', NULL, 'needs_review', NULL, NULL, NULL, NULL, NULL, NULL),
          (5, '2025-01-15', 1, 6, NULL, 'Car service', NULL, NULL, -48000, -4364, 'standard', 62.5,
           '2024-25', 3, 'manual', NULL, NULL, 'void', 8, NULL, NULL, NULL, 'c', 'u');
        CREATE TABLE cents_per_km_rates (fy TEXT PRIMARY KEY, cents INTEGER NOT NULL DEFAULT 0,
          cap_km INTEGER NOT NULL DEFAULT 5000, verified INTEGER NOT NULL DEFAULT 0,
          source_note TEXT, updated_at TEXT NOT NULL, cents_above INTEGER);
        INSERT INTO cents_per_km_rates VALUES ('2023-24', 78, 5000, 1, 'published', 't1', 40),
                                              ('2024-25', 85, 5000, 0, NULL, 't2', NULL);
        CREATE TABLE categories (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
          kind TEXT NOT NULL, tax_treatment TEXT, gst_treatment TEXT DEFAULT 'standard', colour TEXT,
          default_business_use_pct REAL DEFAULT 100, sort INTEGER, notes TEXT,
          is_active INTEGER NOT NULL DEFAULT 1);
        INSERT INTO categories VALUES (5, 'COGS-BRICKS', 'Bricks', 'cogs', 'cogs', 'standard',
                                       '#9a9aa7', 100, 1, NULL, 1);
    )");
}

// Every row as now stored, less the columns the migration adds.
json rows_without(const std::string& table, const std::string& order,
                  const std::vector<std::string>& added) {
    // table and order are spliced into the SQL. Once the added columns are erased, the rows equal
    // the pre-migration query only if every old value and the row order survived.
    json rows = db::query("SELECT * FROM " + table + " ORDER BY " + order);
    for (auto& row : rows)
        for (const auto& column : added) row.erase(column);
    return rows;
}

TEST(MigrateOldBooks, KeepsEveryRowIndexAndTriggerAndASecondStartDoesNothing) {
    TempBooks books(false);
    build_old_books();
    // All three tables, the index text and the trigger text are captured before migrating, for
    // comparison after it.
    const json entries = db::query("SELECT * FROM transactions ORDER BY id");
    const json rates = db::query("SELECT * FROM cents_per_km_rates ORDER BY fy");
    const json categories = db::query("SELECT * FROM categories ORDER BY id");
    const std::string index_sql = stored_sql("old_ix_txn_reference");
    const std::string trigger_sql = stored_sql("old_trg_touch");

    db::migrate();

    // split_group is added but left null on every old row.
    EXPECT_EQ(rows_without("transactions", "id", {"split_group"}), entries);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions WHERE split_group IS NOT NULL"), 0);
    // cap_counts_private comes in as 0 on every rate, so its sum is 0.
    EXPECT_EQ(rows_without("cents_per_km_rates", "fy", {"cap_counts_private"}), rates);
    EXPECT_EQ(db::scalar("SELECT SUM(cap_counts_private) FROM cents_per_km_rates"), 0);
    // Each added category flag gets its default on the one old row: report_group null, the other
    // two 0.
    EXPECT_EQ(rows_without("categories", "id", {"report_group", "is_contra", "detail_only"}), categories);
    EXPECT_EQ(db::one("SELECT report_group, is_contra, detail_only FROM categories"),
              (json{{"report_group", nullptr}, {"is_contra", 0}, {"detail_only", 0}}));

    // The old extra 'shopify' is kept and sorted in among the current sources, giving thirteen
    // values where EVERY_SOURCE_SORTED has twelve.
    EXPECT_NE(stored_sql("transactions").find(
                  "CHECK (source IN ('bricklink', 'brickowl', 'csv', 'ebay', 'excel_import', "
                  "'lemonsqueezy', 'manual', 'ocr', 'paypal', 'shopify', 'square', 'stripe', 'system'))"),
              std::string::npos)
        << stored_sql("transactions");
    // The entries' own index and trigger must be recreated with their exact stored text after the
    // rebuild.
    EXPECT_EQ(stored_sql("old_ix_txn_reference"), index_sql);
    EXPECT_EQ(stored_sql("old_trg_touch"), trigger_sql);
    EXPECT_FALSE(stored_sql("ux_txn_dedupe").empty());
    EXPECT_FALSE(stored_sql("ix_txn_split").empty());
    // The work tables used during the rebuild must not be left behind.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                         "('transactions_widened', 'cents_per_km_rates_new')"),
              0);
    // Foreign keys must be back on, and no transaction may be left open.
    EXPECT_TRUE(foreign_keys_on());
    EXPECT_FALSE(db::in_transaction());

    // The widened list, the trigger and the uncapped rate all work.
    EXPECT_NO_THROW(db::execute(entry("square")));
    EXPECT_NO_THROW(db::execute(entry("lemonsqueezy")));
    EXPECT_THROW(db::execute(entry("venmo")), db::Error);
    // The trigger still fires on the rebuilt table: changing notes sets updated_at to 'touched'.
    db::execute("UPDATE transactions SET notes = 'seen' WHERE id = 1");
    EXPECT_EQ(db::scalar("SELECT updated_at FROM transactions WHERE id = 1"), "touched");
    // A null cap_km now inserts, and the extra cents_above column kept its declared type through
    // the rebuild.
    db::execute("INSERT INTO cents_per_km_rates (fy, cents, cap_km, updated_at) VALUES ('2025-26', 88, NULL, 'now')");
    EXPECT_EQ(column_info("cents_per_km_rates", "cap_km")["notnull"], 0);
    EXPECT_EQ(column_info("cents_per_km_rates", "cents_above")["type"], "INTEGER");
    // Committing before the second start makes migrate see the finished books rather than an open
    // transaction.
    db::commit();

    const json after_first = schema_snapshot();
    // The root pages are compared too, so a second rebuild with identical text would still fail
    // this check.
    db::migrate();
    EXPECT_EQ(schema_snapshot(), after_first);
}

// widened says whether migrate should rewrite the source list in this case.
struct SourceList {
    const char* name;
    std::string head;
    std::string check;
    bool widened;
};

TEST(MigrateSourceList, WidensOnlyAListThatLacksASource) {
    // The first two lists lack current sources and must be rewritten however they are spelled. The
    // third holds every current source plus extras in another order and must be left alone. The
    // fourth has no list and must be left alone too.
    const SourceList cases[] = {
        {"lower-case keywords, loose blanks, quoted name", "create table \"transactions\"",
         "check (  source   in (  'manual' ,'csv',  'ocr'  )  )", true},
        {"upper-case keywords, no blanks, plain name", "CREATE TABLE transactions",
         "CHECK(source IN('manual','excel_import','csv','ocr','bricklink','brickowl','stripe',"
         "'paypal','ebay','system'))",
         true},
        {"every source plus old extras", "CREATE TABLE transactions",
         "CHECK (source IN ('zapier', 'manual', 'excel_import', 'csv', 'ocr', 'bricklink', "
         "'brickowl', 'stripe', 'paypal', 'ebay', 'system', 'square', 'lemonsqueezy', 'legacy'))",
         false},
        {"no list at all", "CREATE TABLE transactions", "", false},
    };
    // Each case gets fresh books. The table already has split_group, so the source list is the
    // only thing that could make migrate rebuild it.
    for (const auto& c : cases) {
        TempBooks books(false);
        db::execute_script(old_entries_table(c.head, c.check, true));
        db::execute(entry("manual"));
        db::commit();
        const std::string sql_before = stored_sql("transactions");
        const json page_before = rootpage("transactions");

        db::migrate();

        // The single committed row has to survive whether or not the table was rebuilt.
        EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions"), 1) << c.name;
        if (c.widened) {
            EXPECT_NE(stored_sql("transactions").find(EVERY_SOURCE_SORTED), std::string::npos)
                << c.name << ": " << stored_sql("transactions");
        } else {
            // A list left alone keeps both its CREATE text and its root page, so the table was not
            // rebuilt under unchanged text either.
            EXPECT_EQ(stored_sql("transactions"), sql_before) << c.name;
            EXPECT_EQ(rootpage("transactions"), page_before) << c.name;
        }
    }
}

struct Broken {
    const char* name;
    std::string setup;
    // Matched as a prefix through rfind(message, 0) == 0.
    std::string message;  // the failure's text, or the start of it
    std::string kept;     // the table that must be left as it was
};

TEST(MigrateOldBooks, AFailedRebuildLeavesTheBooksAsTheyWere) {
    // In the first case, foreign keys are off only while the dangling trip (place 9) is inserted;
    // the source list lacks current values, so migrate must rebuild and then hits the broken link.
    // In the second case, updated_at is nullable and null, so copying the row into the rebuilt
    // table fails SQLite's NOT NULL check.
    const Broken cases[] = {
        {"a trip points at a place that is gone",
         old_entries_table("CREATE TABLE transactions", "CHECK (source IN ('manual', 'csv'))") +
             "INSERT INTO transactions (txn_date, description, amount_cents, fy, quarter, source, status)"
             " VALUES ('2025-08-01', 'Bricks', -500, '2025-26', 1, 'csv', 'confirmed');"
             "CREATE TABLE places (id INTEGER PRIMARY KEY, label TEXT);"
             "CREATE TABLE trips (id INTEGER PRIMARY KEY, trip_date TEXT, purpose TEXT, km REAL, fy TEXT,"
             " from_place_id INTEGER REFERENCES places(id), to_place_id INTEGER REFERENCES places(id));"
             "PRAGMA foreign_keys = OFF;"
             "INSERT INTO trips VALUES (1, '2025-08-01', 'Post office', 4.5, '2025-26', 9, NULL);"
             "PRAGMA foreign_keys = ON;",
         "links between entries would break (1)", "transactions"},
        {"a travel rate has no update time",
         "CREATE TABLE cents_per_km_rates (fy TEXT PRIMARY KEY, cents INTEGER NOT NULL DEFAULT 0,"
         " cap_km INTEGER NOT NULL DEFAULT 5000, verified INTEGER NOT NULL DEFAULT 0,"
         " source_note TEXT, updated_at TEXT);"
         "INSERT INTO cents_per_km_rates (fy, cents) VALUES ('2024-25', 85);",
         "NOT NULL constraint failed", "cents_per_km_rates"},
    };
    for (const auto& c : cases) {
        TempBooks books(false);
        db::execute_script(c.setup);
        const std::string sql_before = stored_sql(c.kept);
        const json rows_before = db::query("SELECT * FROM " + c.kept);

        try {
            // Reaching the next line means migrate returned normally, which counts as a failure.
            db::migrate();
            ADD_FAILURE() << c.name << ": the migration went through";
        } catch (const std::exception& failure) {
            // rfind with position 0 only matches at the start, so this asserts the message begins
            // with the expected text.
            EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << c.name << ": " << failure.what();
        }

        // After the throw, the kept table must have the same CREATE text and rows, no work table
        // may remain, no transaction may be open, and foreign keys must be on again.
        EXPECT_EQ(stored_sql(c.kept), sql_before) << c.name;
        EXPECT_EQ(db::query("SELECT * FROM " + c.kept), rows_before) << c.name;
        EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                             "('transactions_widened', 'cents_per_km_rates_new')"),
                  0)
            << c.name;
        EXPECT_FALSE(db::in_transaction()) << c.name;
        EXPECT_TRUE(foreign_keys_on()) << c.name;
    }
}

}  // namespace
