// The Stripe connector. Stripe's balance transactions already carry the fee of every sale,
// so the fee, the optional gross and the payout of each row become entries of their own,
// each identified by the row id and the part it holds ("{id}:fee", "{id}:gross",
// "{id}:payout"); a second sync over the same rows is refused as duplicates by the ledger.
#include "connectors/stripe.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <ctime>
#include <exception>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "money.h"
#include "net/http_client.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace stripe {

namespace {

// Set on every entry by add(), and the value default_since_for searches by, so both must stay the
// same.
constexpr const char* SOURCE = "stripe";
constexpr const char* NOT_SET_UP = "Stripe is not set up yet. Add your Stripe key under Data & Imports, API Keys.";
constexpr const char* REJECTED =
    "Stripe rejected the key. A restricted key needs read access to Balance transactions.";
constexpr const char* UNREADABLE = "Stripe sent a reply Ledgerwick could not read.";
constexpr const char* GROSS_NOTE =
    "Imported gross from Stripe. Check this is not already counted by the BrickLink or Brick Owl sync.";
constexpr const char* PAYOUT_NOTE = "Your own money moving between your own accounts.";
// Sent as the limit of each page request.
constexpr int PAGE_SIZE = 100;
constexpr int MAX_PAGES = 200;  // at most 20,000 rows per account per sync
constexpr size_t DESCRIPTION_LIMIT = 200;
// The default start goes back this many days from the newest Stripe entry, so a sync over that
// date again reaches rows that came late; the overlap is refused as duplicates. A newest entry on
// day 100 gives a start of day 97.
constexpr int MARGIN_DAYS = 3;

// These three lists pick the branch file_row takes. A type in none of them, or a payout when
// payouts are off, writes nothing.
constexpr std::string_view SALES[] = {"charge", "payment"};
constexpr std::string_view REFUNDS[] = {"refund", "payment_refund", "payment_failure_refund"};
constexpr std::string_view FEES[] = {"adjustment", "stripe_fee", "network_cost", "application_fee"};

template <typename List>
bool listed(std::string_view word, const List& list) {
    for (std::string_view w : list)
        if (word == w) return true;
    return false;
}

// "stripe_fee" -> "Stripe Fee".
std::string words_of(std::string_view type) {
    std::string out;
    bool start = true;
    for (char ch : type) {
        if (ch == '_') ch = ' ';
        const auto c = static_cast<unsigned char>(ch);
        out += static_cast<char>(start ? std::toupper(c) : std::tolower(c));
        start = ch == ' ';
    }
    return out;
}

// Callers check that the row is an object before calling, since `find` is used directly.
std::string text_of(const json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string()) return "";
    return text::trim(it->get_ref<const std::string&>());
}

// A whole number of cents given as a number or as digits; 0 for anything else or absurd.
int64_t whole_of(const json& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? 0 : connectors::minor_units(*it);
}

// Converts the Unix `created` seconds to a date in the computer's local time. A missing or
// non-integer value, a failed conversion or a year outside the accepted range gives nullopt.
std::optional<fy::Date> local_date_of(const json& row) {
    auto it = row.find("created");
    if (it == row.end() || !(it->is_number_integer() || it->is_number_unsigned())) return std::nullopt;
    const auto instant = static_cast<std::time_t>(it->get<int64_t>());
    std::tm local{};
    if (!localtime_r(&instant, &local) || local.tm_year < 70 || local.tm_year > 8099) return std::nullopt;
    return fy::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A balance transaction, as far as the books need it.
struct Row {
    std::string id, type, currency, description;
    int64_t amount = 0, fee = 0;
    fy::Date date;
};

// A row without an id is dropped because the entry ids are built from it. A missing currency
// counts as AUD, a missing description becomes the type in words, and an unreadable date becomes
// `fallback_date`.
std::optional<Row> read_row(const json& raw, const fy::Date& fallback_date) {
    if (!raw.is_object()) return std::nullopt;
    Row r;
    r.id = text_of(raw, "id");
    if (r.id.empty()) return std::nullopt;
    r.type = text_of(raw, "type");
    r.currency = text::upper(text_of(raw, "currency"));
    if (r.currency.empty()) r.currency = "AUD";
    r.description = text_of(raw, "description");
    if (r.description.empty()) r.description = words_of(r.type);
    r.amount = whole_of(raw, "amount");
    r.fee = whole_of(raw, "fee");
    r.date = local_date_of(raw).value_or(fallback_date);
    return r;
}

// ---------- Talking to Stripe ----------

// One page of balance transactions; commits the books first.
json fetch_page(const std::string& key, const net::Pairs& params) {
    // The parameters go on as the query string, with a 30-second timeout.
    const std::string url =
        config::service_url(config::Service::Stripe) + "/v1/balance_transactions?" + net::query_string(params);
    connectors::release_books();
    const net::Response reply = net::get(url, {{"Authorization", "Bearer " + key}}, 30);
    if (reply.status == 401 || reply.status == 403) throw ServiceFailed(REJECTED);
    net::expect_success(reply);
    json page = json::parse(reply.body, nullptr, false);
    // A reply must be an object with a `data` array, so callers may index `data` without checking
    // again.
    if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) throw ServiceFailed(UNREADABLE);
    return page;
}

// Every balance transaction created since the start date, page by page, handed to `each`.
template <typename Each>
void walk(const std::string& key, const fy::Date& since, Each each) {
    // The start date's day number times 86400 seconds is midnight UTC of that day: day 19000 gives
    // 1641600000.
    const std::string from = std::to_string(since.days() * 86400);  // midnight UTC
    std::string after;
    for (int page_number = 0; page_number < MAX_PAGES; ++page_number) {
        net::Pairs params = {{"limit", std::to_string(PAGE_SIZE)}, {"created[gte]", from}};
        // Each later page starts after the last id of the one before.
        if (!after.empty()) params.emplace_back("starting_after", after);
        const json page = fetch_page(key, params);
        const json& rows = page["data"];
        // An empty page ends the walk even when has_more said otherwise.
        if (rows.empty()) return;
        for (const json& row : rows) each(row);
        const json& last = rows.back();
        after = last.is_object() ? text_of(last, "id") : "";
        const json more = page.value("has_more", json(false));
        // The walk stops when has_more is false, missing or not a boolean, or when the last row
        // had no id to continue from.
        if (!more.is_boolean() || !more.get<bool>() || after.empty()) return;
    }
}

// ---------- Writing entries ----------

struct Tally {
    int64_t seen = 0, fees = 0, fee_cents = 0, gross = 0, payouts = 0, duplicates = 0, foreign_currency = 0,
            foreign_cents = 0;
    std::vector<std::string> notes;
};

// A row counts as written only when the ledger returns an id; callers count any other result as a
// duplicate or skip it.
bool add(ledger::NewEntry entry) {
    entry.source = SOURCE;
    return ledger::add_transaction(entry).first.has_value();
}

// Builds the shared part of every Stripe entry; its external id is "{row id}:{part}", so one row
// can hold a fee, a gross and a payout entry side by side.
ledger::NewEntry entry_for(const Row& r, int64_t account_id, std::string description, int64_t amount,
                           std::string_view category, std::string_view part) {
    ledger::NewEntry e;
    e.txn_date = r.date.iso();
    e.description = text::first_chars(description, DESCRIPTION_LIMIT);
    e.amount_cents = amount;
    e.force_sign = false;
    e.category_id = connectors::required_category(category);
    e.account_id = account_id;
    e.reference = r.id;
    e.external_id = r.id + ":" + std::string(part);
    return e;
}

// A fee entry (a fee charged is negative); counts it, and what it owes in another currency.
void add_fee(ledger::NewEntry e, bool foreign, int64_t charged, Tally& t) {
    // Foreign-currency fees wait for review; home-currency fees are confirmed.
    e.status = foreign ? "needs_review" : "confirmed";
    if (!add(std::move(e))) {
        ++t.duplicates;
        return;
    }
    ++t.fees;
    // `charged` is added as given, so callers pass the fee as a positive amount for a charge.
    connectors::add_capped(t.fee_cents, charged);
    if (foreign) {
        ++t.foreign_currency;
        connectors::add_capped(t.foreign_cents, charged < 0 ? -charged : charged);
    }
}

// What a sync of one account is asked to do.
struct Filing {
    int64_t account_id;
    std::string home;  // the home currency
    bool import_gross, import_payouts;
};

void file_row(const Row& r, const Filing& f, Tally& t) {
    const int64_t account_id = f.account_id;
    const std::string& home = f.home;
    // Any currency other than the home one counts as foreign, and read_row never leaves it empty.
    const bool foreign = r.currency != home;
    const std::string foreign_text = foreign ? connectors::foreign_note("Stripe", r.id, r.currency, home) : "";
    const bool sale = listed(r.type, SALES);

    if (sale || listed(r.type, REFUNDS)) {
        if (r.fee != 0) {
            // A sale's or refund's fee is written as a cost, so a fee of 59 becomes an entry of
            // -59 while the tally adds 59.
            auto e = entry_for(r, account_id, "Stripe fee - " + r.description, -r.fee, "EXP-PAYFEES", "fee");
            e.notes = "Stripe " + r.type + ", " + r.currency + "." + (foreign ? " " + foreign_text : "");
            add_fee(std::move(e), foreign, r.fee, t);
        }
        if (f.import_gross && r.amount != 0) {
            // A refund's gross keeps its minus sign: it takes the sale back out of income.
            auto e = entry_for(r, account_id, "Stripe " + r.type + " - " + r.description, r.amount, "INC-OTHER",
                               "gross");
            // A sale's gross has its sign forced; a refund's does not, so its minus sign stays.
            e.force_sign = sale;
            e.status = "needs_review";
            e.notes = GROSS_NOTE;
            if (add(std::move(e))) ++t.gross;
        }
    } else if (listed(r.type, FEES)) {
        // Fee-type rows already carry a cost's sign, so the amount is kept and its negation is
        // counted: a row of -200 writes -200 and adds 200.
        auto e = entry_for(r, account_id, "Stripe - " + r.description, r.amount, "EXP-PAYFEES", "fee");
        if (foreign) e.notes = foreign_text;
        add_fee(std::move(e), foreign, -r.amount, t);
    } else if (r.type == "payout" && f.import_payouts) {
        // A payout is always written as money leaving, whatever sign Stripe gave it: 10000 and
        // -10000 both become -10000.
        const int64_t size = r.amount < 0 ? -r.amount : r.amount;
        auto e = entry_for(r, account_id, "Stripe payout to your bank", -size, "TRF-INTERNAL", "payout");
        e.notes = PAYOUT_NOTE;
        e.status = "confirmed";
        if (add(std::move(e))) ++t.payouts;
    }
}

void sync_account(int number, const std::string& key, const connectors::SyncOptions& options, bool import_payouts,
                  Tally& t) {
    // Each account number gets its own ledger account, so entries and default start dates are kept
    // apart per account.
    const Filing filing{ledger_account(number), money::home_currency(), options.import_gross, import_payouts};
    // Without a date from the caller, each account starts from its own newest entry rather than
    // one shared date.
    const fy::Date since = options.since_given ? options.since : default_since_for(filing.account_id);
    const fy::Date today = fy::today();
    walk(key, since, [&](const json& raw) {
        ++t.seen;
        // Every raw row counts as seen, even one read_row drops; a row with an unreadable date is
        // filed under today.
        if (const auto row = read_row(raw, today)) file_row(*row, filing, t);
    });
    // Commits the entries written since the last page request, which fetch_page committed before
    // it.
    db::commit();
}

json result_of(const Tally& t, size_t accounts) {
    return {{"source", SOURCE},
            {"accounts", accounts},
            {"seen", t.seen},
            {"fees", t.fees},
            {"fee_cents", t.fee_cents},
            {"gross", t.gross},
            {"payouts", t.payouts},
            {"duplicates", t.duplicates},
            {"foreign_currency", t.foreign_currency},
            {"foreign_cents", t.foreign_cents},
            {"notes", t.notes}};
}

// One row with one account's key: how many rows came back.
size_t sample(const std::string& key) { return fetch_page(key, {{"limit", "1"}})["data"].size(); }

}  // namespace

std::string message_name(int number) {
    return number == 1 ? "Stripe" : "Stripe account " + std::to_string(number);
}

std::string ledger_name(int number) { return number == 1 ? "Stripe" : "Stripe " + std::to_string(number); }

// The ledger account id for each number is remembered in a setting. It is used only while that
// account still exists; otherwise an account is made or found again and the new id is stored, so a
// deleted account comes back on the next sync.
int64_t ledger_account(int number) {
    const std::string setting = "stripe_account_id_" + std::to_string(number);
    const json remembered = db::setting(setting);
    if (remembered.is_number_integer() &&
        !db::scalar("SELECT id FROM accounts WHERE id = ?", {remembered.get<int64_t>()}).is_null())
        return remembered.get<int64_t>();
    const int64_t id = ledger::ensure_account(ledger_name(number), "stripe");
    db::set_setting(setting, id);
    return id;
}

bool configured() { return !config::stripe_accounts().empty(); }

json test_connection() {
    const auto accounts = config::stripe_accounts();
    // With no keys this returns a failed reply rather than throwing, as test_connection does for
    // every failure.
    if (accounts.empty()) return {{"ok", false}, {"detail", NOT_SET_UP}};
    bool all_ok = true;
    std::string single, listing;
    // Each account is tried on its own, so one refused key does not hide the others' results.
    for (const auto& [number, key] : accounts) {
        const std::string name = message_name(number);
        std::string said;
        try {
            const size_t n = sample(key);
            single = "Authenticated. " + std::to_string(n) + " balance transaction sampled.";
            said = "connected";
        } catch (const std::exception& e) {
            all_ok = false;
            single = said = connectors::describe(e, name);
        }
        listing += " " + name + ": " + said;
    }
    // A single account gets just its own message, without the heading and per-account listing.
    if (accounts.size() == 1) return {{"ok", all_ok}, {"detail", single}};
    const std::string head = all_ok ? "All " + std::to_string(accounts.size()) + " Stripe accounts connected."
                                    : "Not every Stripe account connected.";
    return {{"ok", all_ok}, {"detail", head + listing}};
}

// The plain sync always imports payouts.
json sync(const connectors::SyncOptions& options) { return sync_with(options, true); }

json sync_with(const connectors::SyncOptions& options, bool import_payouts) {
    const auto accounts = config::stripe_accounts();
    if (accounts.empty()) throw ServiceFailed(NOT_SET_UP);
    Tally t;
    std::exception_ptr first_failure;
    size_t failed = 0;
    for (const auto& [number, key] : accounts) {
        try {
            // Each account syncs in turn into one shared tally, so the counts cover all accounts.
            sync_account(number, key, options, import_payouts, t);
        } catch (const std::exception& e) {
            // Rolls back only what was written since the last commit, which fetch_page made before
            // its last request; earlier pages of this account stay in the books.
            db::rollback();
            // With a single account, its failure reaches the caller as the original exception.
            if (accounts.size() == 1) throw;
            if (!first_failure) first_failure = std::current_exception();
            ++failed;
            t.notes.push_back(message_name(number) + " did not sync: " + connectors::describe(e, message_name(number)));
        }
    }
    // When every account failed, the first failure is thrown instead of a result with nothing in
    // it.
    if (failed == accounts.size()) std::rethrow_exception(first_failure);
    if (t.foreign_currency > 0) t.notes.push_back(connectors::foreign_summary(t.foreign_currency, t.foreign_cents));
    return result_of(t, accounts.size());
}

fy::Date default_since() { return default_since_for(std::nullopt); }

fy::Date default_since_for(std::optional<int64_t> ledger_account_id) {
    // Takes the newest entry date for Stripe, limited to one ledger account when one is given.
    const json newest =
        ledger_account_id
            ? db::scalar("SELECT MAX(txn_date) FROM transactions WHERE source = ? AND account_id = ?",
                         {SOURCE, *ledger_account_id})
            : db::scalar("SELECT MAX(txn_date) FROM transactions WHERE source = ?", {SOURCE});
    const auto date = fy::parse_date(newest);
    // With no Stripe entry yet, the start is 365 days before today.
    if (!date) return fy::Date::from_days(fy::today().days() - 365);
    return fy::Date::from_days(date->days() - MARGIN_DAYS);
}

}  // namespace stripe
