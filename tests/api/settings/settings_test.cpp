// Settings, set-up and audit over HTTP: the computed values, refused and "_" keys, the
// start month saved together with the re-filing of entries, the set-up steps, opening
// balances and the audit log.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Every key here must appear in any read of /api/settings.
const char* const SEEDED[] = {"business_name",  "business_number", "business_number_label", "country",
                              "currency",       "accounting_basis", "tax_registered",       "tax_name",
                              "tax_rate_pct",   "tax_registered_from", "fy_start_month",    "distance_unit",
                              "current_fy",     "setup_complete"};

// Writes a confirmed manual entry straight into the table, with the fy and quarter the caller
// gives. This lets a test fix the year an entry is filed in, independent of the start month.
int64_t add_entry(const char* date, const char* fy, int quarter) {
    const int64_t id = db::insert("transactions", {{"txn_date", date},
                                                   {"description", "Parts"},
                                                   {"amount_cents", -2500},
                                                   {"fy", fy},
                                                   {"quarter", quarter},
                                                   {"source", "manual"},
                                                   {"status", "confirmed"}});
    db::commit();
    return id;
}

class SettingsApi : public ApiTest {};

// The "_" keys in a read are worked out from config and the clock rather than stored.
TEST_F(SettingsApi, ReadingShowsStoredAndComputedValues) {
    auto r = get("/api/settings");
    ASSERT_EQ(r.status, 200);
    for (const char* key : SEEDED) EXPECT_TRUE(r.body.contains(key)) << key;
    EXPECT_EQ(r.body["fy_start_month"], 7);
    EXPECT_EQ(r.body["first_run_on"], fy::today().iso()) << "the first read records the first day of use";

    EXPECT_EQ(r.body["_paths"]["database"], config::db_path().string());
    EXPECT_EQ(r.body["_paths"]["docs_root"], config::docs_root().string());
    EXPECT_EQ(r.body["_paths"]["docs_available"], true);
    EXPECT_EQ(r.body["_network"], json({{"host", "127.0.0.1"}, {"port", config::port()}, {"local_only", true}}));
    // This fixture sets no credential variables, so every service reads false.
    EXPECT_EQ(r.body["_credentials"], json({{"bricklink", false}, {"brickowl", false}, {"stripe", false},
                                            {"paypal", false}, {"square", false}, {"anthropic", false}}));
    EXPECT_EQ(r.body["_current_fy"], fy::current_fy());
    // With no country set, the date order is DMY and no start month is suggested.
    EXPECT_EQ(r.body["_date_format"], "DMY");
    EXPECT_TRUE(r.body["_suggested_fy_start_month"].is_null());
    EXPECT_EQ(r.body["_demo"], false);

    // The stored first_run_on comes back unchanged, so a later read does not overwrite it.
    db::set_setting("first_run_on", "2020-02-02");
    EXPECT_EQ(get("/api/settings").body["first_run_on"], "2020-02-02") << "written once, never moved";
}

// The cases run in order against the same settings, and each PUT adds to what earlier ones left.
// The third case sends an empty date_format to clear the dmy set by the second. The fourth
// inherits that empty value, so its country alone gives MDY. The country decides the suggested
// start month even when date_format overrides the order.
TEST_F(SettingsApi, CountryAndDateFormatDecideTheDateOrder) {
    struct Case {
        const char* name;
        json body;
        const char* order;
        json suggested;
    };
    const Case cases[] = {
        {"written with dots", {{"country", "U.S.A."}}, "MDY", 1},
        {"date format overrides the country", {{"country", "USA"}, {"date_format", "dmy"}}, "DMY", 1},
        {"date order only", {{"country", "Republic of the Philippines"}, {"date_format", ""}}, "DMY", nullptr},
        {"the Philippines", {{"country", "Philippines"}}, "MDY", nullptr},
        {"elsewhere", {{"country", "New Zealand"}, {"date_format", "mdy"}}, "MDY", nullptr},
    };
    for (const auto& c : cases) {
        auto r = put("/api/settings", c.body);
        ASSERT_EQ(r.status, 200) << c.name << r.text;
        EXPECT_EQ(r.body["_date_format"], c.order) << c.name;
        EXPECT_EQ(r.body["_suggested_fy_start_month"], c.suggested) << c.name;
    }
}

// Each PUT pairs an ordinary key with one refused key. The refused key alone turns the whole
// request into a 400 that names it.
TEST_F(SettingsApi, RefusedKeysChangeNothing) {
    const char* refused[] = {"update_available", "update_download_url", "report_url", "last_update_check",
                             "version_last_seen", "last_report_sent_at"};
    for (const char* key : refused) {
        auto r = put("/api/settings", {{"business_name", "Brick Barn"}, {key, "x"}});
        EXPECT_EQ(r.status, 400) << key;
        EXPECT_EQ(r.body["detail"], std::string(key) + " cannot be changed from here.") << key;
    }
    // Sent as raw text, so the keys reach the server in the order written. The detail names
    // report_url, the first refused key in that order.
    auto first = send("PUT", "/api/settings", R"({"country":"x","report_url":"a","update_notes":"b"})",
                      "application/json");
    EXPECT_EQ(first.body["detail"], "report_url cannot be changed from here.") << "the first refused key is named";
    // Neither the good keys of these requests nor an audit row were stored.
    EXPECT_EQ(db::setting("business_name"), "");
    EXPECT_EQ(db::setting("country"), "");
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM audit_log"), 0);
}

// Computed keys in a PUT body are skipped silently rather than refused. Unknown ordinary keys such
// as theme are kept.
TEST_F(SettingsApi, ComputedKeysAreSkippedAndOtherKeysKept) {
    auto r = put("/api/settings",
                 {{"_paths", {{"database", "/tmp/elsewhere.db"}}}, {"_demo", true}, {"theme", "dark"},
                  {"business_name", "Brick Barn"}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["_paths"]["database"], config::db_path().string());
    EXPECT_EQ(r.body["_demo"], false);
    // The escaped underscore makes LIKE match only keys that start with a literal "_". An
    // unescaped _ matches any character.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM settings WHERE key LIKE '\\_%' ESCAPE '\\'"), 0);
    EXPECT_EQ(get("/api/settings").body["theme"], "dark");
    EXPECT_EQ(db::setting("business_name"), "Brick Barn");
    // No start month was sent, so there is no year shift to report.
    EXPECT_FALSE(r.body.contains("_year_shift"));

    // The audit row has no entity id. Its detail lists every key of the body in the order sent,
    // including the computed keys that were skipped.
    const json audit = db::one("SELECT entity, entity_id, action, detail FROM audit_log");
    EXPECT_EQ(audit, json({{"entity", "settings"},
                           {"entity_id", nullptr},
                           {"action", "update"},
                           {"detail", R"(["_paths","_demo","theme","business_name"])"}}));
}

TEST_F(SettingsApi, EachSettingTakesItsOwnForm) {
    // A real account id lets the Stripe case that should pass point at an existing account.
    const int64_t bank = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    db::commit();
    struct Case {
        const char* name;
        std::string body;  // raw JSON text, so that every value reaches the program as written
        const char* detail;  // nullptr: taken
    };
    // Used for a currency, a setting name and a preference. Each is refused with its own message.
    const std::string long_text(100'000, 'A');
    // Accepted neighbours show where each line falls. A tax rate of 100 passes, and so does a
    // finite 1e308, but text "10" is refused by type. "nzd" passes despite lower case. 118 letters
    // plus two é make 120 characters in 122 bytes and pass, while 121 letters fail, so characters
    // are counted. " Miles " passes with spaces and capitals. 31/12/1899 is read day first and
    // reported as 1899-12-31, and 2200-12-31 passes, so both date bounds are inclusive. "2099-00"
    // passes but "2025-27" does not.
    const Case cases[] = {
        {"tax rate beyond any rate", R"({"tax_rate_pct":1e308})", "The tax rate must be a number from 0 to 100, such as 10. Nothing was saved."},
        {"negative tax rate", R"({"tax_rate_pct":-5})", "The tax rate must be a number from 0 to 100, such as 10. Nothing was saved."},
        {"tax rate as text", R"({"tax_rate_pct":"10"})", "The tax rate must be a number from 0 to 100, such as 10. Nothing was saved."},
        {"tax rate of 100", R"({"tax_rate_pct":100})", nullptr},
        {"tax rate with decimals", R"({"tax_rate_pct":7.5})", nullptr},
        {"currency of 100,000 characters", R"({"currency":")" + long_text + R"("})",
         "The currency must be a three-letter code such as AUD. Nothing was saved."},
        {"currency of digits", R"({"currency":"123"})", "The currency must be a three-letter code such as AUD. Nothing was saved."},
        {"currency in lower case", R"({"currency":"nzd"})", nullptr},
        {"NUL in the business name", R"({"business_name":"Brick\u0000Barn"})",
         "The business name cannot hold line breaks, tabs or other control characters; type it on one line. Nothing was saved."},
        {"line break in the tax name", R"({"tax_name":"G\nST"})",
         "The tax's name cannot hold line breaks, tabs or other control characters; type it on one line. Nothing was saved."},
        {"C1 control in the country", R"({"country":"Aus\u0085tralia"})",
         "The country cannot hold line breaks, tabs or other control characters; type it on one line. Nothing was saved."},
        {"business name too long", R"({"business_name":")" + std::string(121, 'b') + R"("})",
         "The business name can be at most 120 characters; shorten it and save again. Nothing was saved."},
        {"business name of 120 letters, some not ASCII", R"({"business_name":")" + std::string(118, 'b') + "\u00e9\u00e9\"}", nullptr},
        {"business name as a number", R"({"business_name":12})", "The business name must be text. Nothing was saved."},
        {"flag as text", R"({"tax_registered":"yes"})", "Registered for sales tax must be true or false. Nothing was saved."},
        {"flag", R"({"keep_awake":true})", nullptr},
        {"unknown distance unit", R"({"distance_unit":"furlongs"})", "The distance unit must be one of km, mi, miles. Nothing was saved."},
        {"distance unit in capitals", R"({"distance_unit":" Miles "})", nullptr},
        {"unknown date order", R"({"date_format":"YMD"})", "The date order must be one of DMY, MDY. Nothing was saved."},
        {"date order left to the country", R"({"date_format":""})", nullptr},
        {"registration date far ahead", R"({"tax_registered_from":"9999-12-31"})",
         "Registered from 9999-12-31 is outside the dates the books take (1 January 1900 to 31 December 2200). "
         "Check the year; the books were not changed."},
        {"registration date long ago", R"({"tax_registered_from":"31/12/1899"})",
         "Registered from 1899-12-31 is outside the dates the books take (1 January 1900 to 31 December 2200). "
         "Check the year; the books were not changed."},
        {"registration date unreadable", R"({"tax_registered_from":"soon"})",
         "Registered from is not a date; use a date such as 2025-07-01. Nothing was saved."},
        {"registration date cleared", R"({"tax_registered_from":null})", nullptr},
        {"registration date", R"({"tax_registered_from":"2200-12-31"})", nullptr},
        {"year label of another shape", R"({"active_fy":"2025-27"})",
         "The first year of the books must be a financial year such as 2025-26 or 2025. Nothing was saved."},
        {"year label far ahead", R"({"books_start_fy":"9999"})",
         "The year the books start must be a financial year such as 2025-26 or 2025. Nothing was saved."},
        {"year label", R"({"active_fy":"2099-00"})", nullptr},
        {"Stripe filed into an account that is not there", R"({"stripe_account_id_2":999999})",
         "The Stripe account's books account must be one of your accounts; choose it from the list. Nothing was saved."},
        {"Stripe filed into an account", R"({"stripe_account_id_2":)" + std::to_string(bank) + "}", nullptr},
        {"sync moment that is not one", R"({"last_sync_stripe":"yesterday"})",
         "The last sync must be a moment such as 2025-07-01T09:30:00+10:00. Nothing was saved."},
        {"reviewed duplicates that are not texts", R"({"reviewed_duplicate_sets":[1,2]})",
         "The reviewed possible duplicates must be a list of texts. Nothing was saved."},
        {"layouts that are not a record", R"({"csv_layouts":[]})",
         "The remembered spreadsheet layouts must be a record of named values. Nothing was saved."},
        {"a key of 100,000 characters", R"({")" + long_text + R"(":1})",
         "A setting's name can have at most 64 letters, digits, dashes, dots or underscores. Nothing was saved."},
        {"a key with a NUL", R"({"the\u0000me":1})",
         "A setting's name can have at most 64 letters, digits, dashes, dots or underscores. Nothing was saved."},
        {"a preference of 100,000 characters", R"({"theme":")" + long_text + R"("})",
         "The setting theme is too large to keep (at most 100000 characters). Nothing was saved."},
        {"a preference", R"({"theme":{"dark":true}})", nullptr},
    };
    // Accepted cases stay stored for the cases after them. Refused ones must give 400 with the
    // exact detail and leave every setting as it was.
    for (const auto& c : cases) {
        const json before = db::all_settings();
        auto r = send("PUT", "/api/settings", c.body, "application/json");
        if (!c.detail) {
            EXPECT_EQ(r.status, 200) << c.name << ": " << r.text;
            continue;
        }
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text.substr(0, 300);
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        EXPECT_EQ(db::all_settings(), before) << c.name << ": nothing is stored";
    }
    // One bad value refuses the whole body, so the valid business name is not saved either.
    auto mixed = put("/api/settings", {{"business_name", "Brick Barn"}, {"tax_rate_pct", -5}});
    EXPECT_EQ(mixed.status, 400);
    EXPECT_NE(db::setting("business_name"), "Brick Barn") << "a refused value keeps the good ones out too";
}

TEST_F(SettingsApi, AStartMonthThatIsNotAMonthIsRefused) {
    // The entry filed in 2024-25 shows that a refused month re-files nothing.
    const int64_t id = add_entry("2025-03-10", "2024-25", 3);
    struct Case {
        const char* name;
        json month;
        const char* detail;
    };
    // Values that are not whole numbers get "That is not a month." Numeric text such as "0" is
    // read as a number and fails the range check. 4294967297 is 2^32 + 1, which would narrow to 1
    // in 32 bits, and it is refused.
    const Case cases[] = {
        {"letters", "abc", "That is not a month."},   {"a fraction", 7.5, "That is not a month."},
        {"null", nullptr, "That is not a month."},    {"a flag", true, "That is not a month."},
        {"thirteen", 13, "A month has to be between 1 and 12."},
        {"zero as text", "0", "A month has to be between 1 and 12."},
        {"wraps round to 1 as a 32-bit number", 4294967297LL, "A month has to be between 1 and 12."},
    };
    for (const auto& c : cases) {
        auto r = put("/api/settings", {{"business_name", "Brick Barn"}, {"fy_start_month", c.month}});
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // The business name sent with each bad month was kept out too.
    EXPECT_EQ(db::setting("business_name"), "");
    EXPECT_EQ(db::setting("fy_start_month"), 7);
    EXPECT_EQ(db::scalar("SELECT fy FROM transactions WHERE id = ?", {id}), "2024-25");

    // The preview applies the same range check to its query value.
    for (const char* month : {"13", "4294967297"}) {
        auto bad = get(std::string("/api/settings/year-shift-preview?month=") + month);
        EXPECT_EQ(bad.status, 400) << month;
        EXPECT_EQ(bad.body["detail"], "A month has to be between 1 and 12.") << month;
    }
    // With no month at all, the preview answers 422.
    EXPECT_EQ(get("/api/settings/year-shift-preview").status, 422);
}

TEST_F(SettingsApi, SavingTheStartMonthMovesEntriesWithIt) {
    // With the July start, 2025-08-01 falls in 2025-26, and August is in the first quarter.
    const int64_t id = add_entry("2025-08-01", "2025-26", 1);
    // The preview counts the entries that would move without moving them. The row still reads
    // 2025-26 afterwards.
    auto plan = get("/api/settings/year-shift-preview?month=1");
    ASSERT_EQ(plan.status, 200);
    EXPECT_EQ(plan.body["entries_moving"], 1);
    EXPECT_EQ(db::scalar("SELECT fy FROM transactions WHERE id = ?", {id}), "2025-26");

    // The month is sent as text and stored as the number 1.
    auto r = put("/api/settings", {{"fy_start_month", "1"}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["fy_start_month"], 1) << "stored as the number the rows were filed by";
    EXPECT_EQ(r.body["_year_shift"]["from_name"], "July");
    EXPECT_EQ(r.body["_year_shift"]["to_name"], "January");
    EXPECT_EQ(r.body["_year_shift"]["moved"], 1);
    EXPECT_EQ(r.body["_current_fy"], std::to_string(fy::today().y)) << "the year words follow at once";
    // With a January start, 2025-08-01 falls in the year named 2025, and August is in the third
    // quarter.
    EXPECT_EQ(db::one("SELECT fy, quarter FROM transactions WHERE id = ?", {id}),
              json({{"fy", "2025"}, {"quarter", 3}}));

    // Saving the month already in force moves nothing, so no _year_shift comes back.
    auto again = put("/api/settings", {{"fy_start_month", 1}});
    EXPECT_FALSE(again.body.contains("_year_shift")) << "nothing left to move";
}

// Gives every credential variable a value holding "sekrit-" and its own name. A leak can then be
// found by searching for that one word.
class CredentialsApi : public ApiTest {
protected:
    void before_start() override {
        for (const char* name : {"BRICKLINK_CONSUMER_KEY", "BRICKLINK_CONSUMER_SECRET", "BRICKLINK_TOKEN",
                                 "BRICKLINK_TOKEN_SECRET", "BRICKOWL_API_KEY", "STRIPE_API_KEY_3",
                                 "PAYPAL_CLIENT_ID", "PAYPAL_SECRET", "SQUARE_ACCESS_TOKEN", "ANTHROPIC_API_KEY"})
            setenv(name, (std::string("sekrit-") + name).c_str(), 1);
    }
};

// Checks that each service reads as present, and that its value never appears in a response or in
// the settings table.
TEST_F(CredentialsApi, KeysArePresentButNeverShown) {
    auto r = get("/api/settings");
    for (const char* service : {"bricklink", "brickowl", "stripe", "paypal", "square", "anthropic"})
        EXPECT_EQ(r.body["_credentials"][service], true) << service;
    put("/api/settings", {{"business_name", "Brick Barn"}});
    for (const char* path : {"/api/settings", "/api/setup", "/api/audit"})
        EXPECT_EQ(get(path).text.find("sekrit"), std::string::npos) << path;
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM settings WHERE value LIKE '%sekrit%'"), 0);

    // Dropping one of the four BrickLink values and the PayPal secret, then reloading config,
    // turns just those two services to false.
    unsetenv("BRICKLINK_TOKEN_SECRET");
    unsetenv("PAYPAL_SECRET");
    config::reload();
    auto partial = get("/api/settings").body["_credentials"];
    EXPECT_EQ(partial["bricklink"], false) << "all four BrickLink values are needed";
    EXPECT_EQ(partial["paypal"], false) << "client id and secret are both needed";
    EXPECT_EQ(partial["stripe"], true);
}

class SetupApi : public ApiTest {};

// Maps each step key to its complete flag, so expectations compare only completion and leave out
// titles and fields.
json step_states(const json& setup) {
    json out = json::object();
    for (const auto& s : setup["steps"]) out[s["key"].get<std::string>()] = s["complete"];
    return out;
}

TEST_F(SetupApi, StepsCompleteAsTheBooksFillIn) {
    auto fresh = get("/api/setup");
    ASSERT_EQ(fresh.status, 200);
    // On fresh books only the documents step is complete.
    EXPECT_EQ(step_states(fresh.body), json({{"business", false}, {"year", false}, {"salestax", false},
                                             {"documents", true}, {"balances", false}, {"travel", false}}));
    EXPECT_EQ(fresh.body["completed_count"], 1);
    EXPECT_EQ(fresh.body["total_count"], 6);
    EXPECT_EQ(fresh.body["complete"], false);
    EXPECT_EQ(fresh.body["fy"], fy::current_fy());
    EXPECT_EQ(fresh.body["steps"][1]["title"], "Your Financial Year");
    EXPECT_EQ(fresh.body["steps"][1]["fields"], json({"fy_start_month", "currency", "accounting_basis"}));
    EXPECT_EQ(fresh.body["steps"][4]["fields"], json::array());
    EXPECT_EQ(fresh.body["settings"]["tax_name"], "Sales tax");
    EXPECT_FALSE(fresh.body["settings"].contains("_paths"));
    EXPECT_TRUE(fresh.body["accounts"].is_array());

    // These settings and one entry complete every step but balances.
    put("/api/settings", {{"business_name", "Brick Barn"}, {"tax_registered", true}, {"setup_travel_confirmed", true}});
    add_entry("2025-03-10", "2024-25", 3);
    EXPECT_EQ(step_states(get("/api/setup").body),
              json({{"business", true}, {"year", true}, {"salestax", true}, {"documents", true},
                    {"balances", false}, {"travel", true}}));

    // An inactive account with an opening date still leaves balances incomplete.
    db::insert("accounts", {{"name", "Old bank"}, {"kind", "bank"}, {"is_active", 0}, {"opening_date", "2024-07-01"}});
    db::commit();
    EXPECT_EQ(get("/api/setup").body["complete"], false) << "an inactive account does not count";

    const int64_t bank = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    db::commit();
    // 1234.56 dollars is stored as 123456 cents. 14/03/2025 is read day first and stored as
    // 2025-03-14.
    auto r = post("/api/setup/opening-balance", {{"account_id", bank}, {"balance_dollars", 1234.56}, {"as_at", "14/03/2025"}});
    ASSERT_EQ(r.status, 200) << r.text;
    bool listed = false;
    for (const auto& a : r.body["accounts"])
        if (a["id"] == bank) {
            listed = true;
            EXPECT_EQ(a["opening_balance_cents"], 123456);
            EXPECT_EQ(a["opening_date"], "2025-03-14");
        }
    EXPECT_TRUE(listed);
    auto done = get("/api/setup").body;
    EXPECT_EQ(done["complete"], true);
    EXPECT_EQ(done["completed_count"], 6);

    // The newest audit row keeps the balance in dollars and the ISO date.
    const json audit = db::one("SELECT entity, entity_id, action, detail FROM audit_log ORDER BY id DESC");
    EXPECT_EQ(audit, json({{"entity", "account"},
                           {"entity_id", bank},
                           {"action", "opening_balance"},
                           {"detail", R"({"balance":1234.56,"as_at":"2025-03-14"})"}}));
}

TEST_F(SetupApi, OpeningBalanceRefusals) {
    const int64_t bank = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    db::commit();
    struct Case {
        const char* name;
        json body;
        int status;
        const char* detail;
    };
    // The third case has both a missing account and 31 February. It gets the date error, so the
    // date is checked before the account.
    const Case cases[] = {
        {"unreadable date", {{"account_id", bank}, {"balance_dollars", 5}, {"as_at", "soon"}}, 400, "Unreadable date"},
        {"no such account", {{"account_id", 9999}, {"balance_dollars", 5}, {"as_at", "2025-03-14"}}, 404,
         "No such account"},
        {"the date is read first", {{"account_id", 9999}, {"balance_dollars", 5}, {"as_at", "31/02/2025"}}, 400,
         "Unreadable date"},
    };
    for (const auto& c : cases) {
        auto r = post("/api/setup/opening-balance", c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // A body without a balance or date is refused as 422.
    EXPECT_EQ(post("/api/setup/opening-balance", {{"account_id", bank}}).status, 422);
    // No case wrote an opening date.
    EXPECT_TRUE(db::scalar("SELECT opening_date FROM accounts WHERE id = ?", {bank}).is_null());
}

class AuditApi : public ApiTest {};

TEST_F(AuditApi, ListsTheNewestFirstAsStored) {
    // Seven audit rows with entity ids 1 to 7.
    for (int i = 1; i <= 7; ++i) db::audit("thing", i, "touched", {{"n", i}});
    db::commit();
    // limit=5 returns the newest five, ids 7 down to 3.
    auto r = get("/api/audit?limit=5");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body.size(), 5u);
    EXPECT_EQ(r.body[0]["entity_id"], 7);
    EXPECT_EQ(r.body[4]["entity_id"], 3);
    EXPECT_EQ(r.body[0]["detail"], R"({"n":7})") << "the detail is the stored JSON text";
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.body[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "at", "entity", "entity_id", "action", "detail"}));
    // Without a limit, all seven come back.
    EXPECT_EQ(get("/api/audit").body.size(), 7u) << "up to 100 by default";
}

}  // namespace
