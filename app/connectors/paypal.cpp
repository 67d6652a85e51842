// The PayPal connector. A sync takes one access token, walks the period in windows of at
// most 31 days (the longest the transaction search accepts), pages through each window and
// writes a fee entry per transaction that carries a fee, plus a gross entry for each
// receipt when asked. Every entry carries PayPal's transaction id, so re-running is safe.
#include "connectors/paypal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "config/config.h"
#include "db/db.h"
#include "money.h"
#include "net/crypto.h"
#include "net/http_client.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace paypal {

namespace {

constexpr const char* SOURCE = "paypal";
constexpr const char* LABEL = "PayPal";
constexpr const char* NOT_SET_UP =
    "PayPal is not set up yet. Add your PayPal details under Data & Imports, API Keys.";
constexpr const char* REJECTED = "PayPal rejected the client credentials.";
constexpr const char* NO_SEARCH = "Authenticated, but the app does not have the 'Transaction Search' feature enabled.";
constexpr const char* GROSS_NOTE = "Imported gross from PayPal. Check this is not already counted by a marketplace sync.";
constexpr const char* SEARCH_PATH = "/v1/reporting/transactions";
// windows() makes each window end WINDOW_DAYS - 1 days after it starts, so both ends count: a
// window starting on day 0 ends on day 30.
constexpr int WINDOW_DAYS = 31;
// read_window stops after this many pages even when total_pages reports more.
constexpr int MAX_PAGES = 40;  // 20,000 transactions per window at 500 a page
constexpr size_t DESCRIPTION_LIMIT = 200;
// Seconds, used as the request timeouts for the token call, the test search and each window page.
constexpr long TOKEN_TIMEOUT = 30, TEST_TIMEOUT = 45, WINDOW_TIMEOUT = 60;

struct Keys {
    std::string client_id, secret;
};

// Reads the settings on every call and trims both values, so an id or secret of only spaces counts
// as not set, the same test configured() makes. It throws the set-up message instead of returning
// blanks, so no request is sent without credentials.
Keys keys() {
    const config::PayPalKeys k = config::paypal();
    Keys out{text::trim(k.client_id), text::trim(k.secret)};
    if (out.client_id.empty() || out.secret.empty()) throw ServiceFailed(NOT_SET_UP);
    return out;
}

// Parsing does not throw; a malformed body becomes JSON null. field() then finds nothing in it, so
// a bad page reads as no rows and a bad token reply fails the access-token check.
json parsed(const std::string& body) {
    json reply = json::parse(body, nullptr, false);
    return reply.is_discarded() ? json(nullptr) : reply;
}

// A token for this sync or test; the id and secret travel only in the Basic header.
std::string access_token() {
    // Reads the keys before building the request, so missing settings fail before any network
    // call.
    const Keys k = keys();
    net::Request request;
    request.method = "POST";
    request.url = base_url() + "/v1/oauth2/token";
    request.headers = {{"Authorization", "Basic " + net::base64(k.client_id + ":" + k.secret)},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "grant_type=client_credentials";
    request.timeout_seconds = TOKEN_TIMEOUT;
    // Commits the books before the network call; the search requests do the same.
    connectors::release_books();
    const net::Response reply = net::send(request);
    // Checked before expect_success so that a refused id or secret gets its own message rather
    // than whatever expect_success reports for other statuses.
    if (reply.status == 401 || reply.status == 403) throw ServiceFailed(REJECTED);
    net::expect_success(reply);
    const json answer = parsed(reply.body);
    // The token must be a non-empty string inside a JSON object; anything else, including an
    // unparsable body, is treated as a failed sign-in.
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string() ||
        answer["access_token"].get_ref<const std::string&>().empty())
        throw ServiceFailed("PayPal did not send an access token.");
    return answer["access_token"].get<std::string>();
}

// One transaction search; the status is left for the caller to judge.
net::Response search(const std::string& token, const net::Pairs& params, long timeout) {
    const net::Pairs headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    connectors::release_books();
    return net::get(base_url() + SEARCH_PATH + "?" + net::query_string(params), headers, timeout);
}

// The field at a path of keys, or null.
const json& field(const json& item, std::initializer_list<const char*> path) {
    static const json none;
    const json* at = &item;
    for (const char* key : path) {
        if (!at->is_object()) return none;
        auto it = at->find(key);
        if (it == at->end()) return none;
        at = &*it;
    }
    return *at;
}

// Strings come back trimmed and numbers in their JSON text (12.5 gives "12.5"), so an id or amount
// sent as a number still reads. Anything else gives "".
std::string text_at(const json& item, std::initializer_list<const char*> path) {
    const json& v = field(item, path);
    if (v.is_string()) return text::trim(v.get_ref<const std::string&>());
    if (v.is_number()) return v.dump();
    return "";
}

// Every transaction of one window, page by page.
json read_window(const std::string& token, const fy::Date& first, const fy::Date& last) {
    // The window's rows from every page are gathered here before any is recorded, so one window's
    // entries are written only once all its pages have arrived.
    json found = json::array();
    for (int page = 1; page <= MAX_PAGES; ++page) {
        // The window is asked for from 00:00:00 on its first day to 23:59:59 on its last, both in
        // the current local offset, so consecutive windows leave no gap.
        const net::Response reply = search(token,
                                           {{"start_date", stamp(first, 0, 0, 0)},
                                            {"end_date", stamp(last, 23, 59, 59)},
                                            {"fields", "transaction_info,payer_info"},
                                            {"page_size", "500"},
                                            {"page", std::to_string(page)}},
                                           WINDOW_TIMEOUT);
        // Each request commits first, so entries from earlier windows stay in the books when this
        // throws, as the message tells the user.
        if (reply.status < 200 || reply.status >= 300)
            throw ServiceFailed("PayPal did not answer for " + first.iso() + " to " + last.iso() +
                                ". Nothing after that was imported, so try the sync again in a few minutes.");
        const json answer = parsed(reply.body);
        const json& details = field(answer, {"transaction_details"});
        // Items that are not objects are dropped here, so record() only sees objects.
        if (details.is_array())
            for (const json& item : details)
                if (item.is_object()) found.push_back(item);
        const json& pages = field(answer, {"total_pages"});
        // A missing or non-integer total_pages counts as 1, which ends the loop after the first
        // page. With total_pages 3, pages 1, 2 and 3 are read and the loop breaks at 3.
        const int64_t total = pages.is_number_integer() ? pages.get<int64_t>() : 1;
        if (page >= total) break;
    }
    return found;
}

int64_t cents_at(const json& item, std::initializer_list<const char*> path) {
    return connectors::figure_cents(field(item, path));
}

struct Tally {
    int64_t windows = 0, seen = 0, fees = 0, fee_cents = 0, gross = 0, duplicates = 0, foreign_currency = 0,
            foreign_cents = 0;
};

// Filled once in sync() and shared by every record() call; the category ids stay empty when the
// lookup finds nothing.
struct Books {
    int64_t account = 0;
    std::optional<int64_t> fees_category, income_category;
    std::string home;
};

// True when written, false when the books already had it.
bool write(const ledger::NewEntry& entry, Tally& t) {
    // Only the ledger's "inserted" result counts as written. Any other result is tallied as a
    // duplicate, which keeps the counts right on a re-run.
    if (ledger::add_transaction(entry).second == "inserted") return true;
    ++t.duplicates;
    return false;
}

// The fee entry and, when asked, the gross entry of one transaction.
void record(const json& item, const Books& books, bool import_gross, Tally& t) {
    // Counted before the date check, so a transaction with an unreadable date adds to `seen` but
    // writes nothing.
    ++t.seen;
    const auto date = fy::local_date(text_at(item, {"transaction_info", "transaction_initiation_date"}));
    if (!date) return;
    const std::string id = text_at(item, {"transaction_info", "transaction_id"});
    const std::string currency = text::upper(text_at(item, {"transaction_info", "transaction_amount", "currency_code"}));
    // A transaction with no currency code is taken to be in the home currency.
    const bool foreign = !currency.empty() && currency != books.home;
    std::string subject = text_at(item, {"transaction_info", "transaction_subject"});
    if (subject.empty()) subject = text_at(item, {"transaction_info", "transaction_note"});
    if (subject.empty()) subject = text_at(item, {"payer_info", "payer_name", "alternate_full_name"});
    // The description falls back from subject to note to payer name, then to a fixed text, so it
    // is never empty.
    if (subject.empty()) subject = "PayPal transaction";

    // This base entry is copied into the fee and gross entries, so both share the date, account,
    // reference and source.
    ledger::NewEntry e;
    e.txn_date = date->iso();
    e.account_id = books.account;
    e.reference = id;
    e.source = SOURCE;
    e.force_sign = false;

    // The fee keeps PayPal's sign as the entry amount. The tally adds its negation, so a fee of
    // -30 cents adds 30 to fee_cents.
    const int64_t fee = cents_at(item, {"transaction_info", "fee_amount", "value"});
    if (fee != 0) {
        ledger::NewEntry f = e;
        f.description = text::first_chars("PayPal fee - " + subject, DESCRIPTION_LIMIT);
        f.amount_cents = fee;
        f.category_id = books.fees_category;
        // The ":fee" and ":gross" suffixes let one transaction own two entries without one being
        // taken for a duplicate of the other.
        f.external_id = id + ":fee";
        f.status = foreign ? "needs_review" : "confirmed";
        // The trim drops the trailing space left when the currency is empty, and the rest when the
        // event code is also empty, leaving just "PayPal".
        std::string notes = text::trim(
            "PayPal " + text_at(item, {"transaction_info", "transaction_event_code"}) + " " + currency);
        if (foreign) notes += ". " + connectors::foreign_note(LABEL, id, currency, books.home);
        f.notes = notes;
        if (write(f, t)) {
            ++t.fees;
            connectors::add_capped(t.fee_cents, -fee);
            if (foreign) {
                ++t.foreign_currency;
                // Foreign amounts are summed as sizes, so fees of -30 and 30 both add 30.
                connectors::add_capped(t.foreign_cents, fee < 0 ? -fee : fee);
            }
        }
    }

    const int64_t gross = cents_at(item, {"transaction_info", "transaction_amount", "value"});
    // Only a positive amount gets a gross entry, so payments the seller sends out never do.
    if (import_gross && gross > 0) {
        ledger::NewEntry g = e;
        g.description = text::first_chars("PayPal receipt - " + subject, DESCRIPTION_LIMIT);
        g.amount_cents = gross;
        g.category_id = books.income_category;
        g.external_id = id + ":gross";
        g.status = "needs_review";
        g.notes = GROSS_NOTE;
        if (write(g, t)) ++t.gross;
    }
}

// The computer's current distance from UTC, in seconds.
long current_offset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

bool configured() {
    const config::PayPalKeys k = config::paypal();
    return !text::trim_view(k.client_id).empty() && !text::trim_view(k.secret).empty();
}

std::string base_url() {
    // The environment setting is trimmed and compared without regard to case; any other value
    // selects the live service.
    const bool sandbox = text::iequals(text::trim(config::paypal().env), "sandbox");
    return config::service_url(sandbox ? config::Service::PayPalSandbox : config::Service::PayPalLive);
}

// Steps through day numbers and returns an empty list when start is after end. Start day 0 and end
// day 73 give 0–30, 31–61 and 62–73.
std::vector<std::pair<fy::Date, fy::Date>> windows(const fy::Date& start, const fy::Date& end) {
    std::vector<std::pair<fy::Date, fy::Date>> out;
    for (int64_t first = start.days(); first <= end.days();) {
        const int64_t last = std::min(first + WINDOW_DAYS - 1, end.days());
        out.emplace_back(fy::Date::from_days(first), fy::Date::from_days(last));
        first = last + 1;
    }
    return out;
}

std::string stamp(const fy::Date& date, int hour, int minute, int second) {
    const long offset = current_offset();
    // The offset's size is split into hours and minutes: 37800 seconds gives "+10:30" and -18000
    // gives "-05:00".
    const long size = offset < 0 ? -offset : offset;
    char out[40];
    std::snprintf(out, sizeof out, "%sT%02d:%02d:%02d%c%02ld:%02ld", date.iso().c_str(), hour, minute, second,
                  offset < 0 ? '-' : '+', size / 3600, size % 3600 / 60);
    return out;
}

json test_connection() {
    try {
        // access_token() already throws on 401 and 403, so a 403 from the search below means the
        // sign-in worked and only the search was refused.
        const std::string token = access_token();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const fy::Date today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
        const fy::Date week_ago = fy::Date::from_days(today.days() - 7);
        // Asks for one row from the last seven days, ending at the present local time, which tests
        // the search without reading much.
        const net::Response reply = search(token,
                                           {{"start_date", stamp(week_ago, local.tm_hour, local.tm_min, local.tm_sec)},
                                            {"end_date", stamp(today, local.tm_hour, local.tm_min, local.tm_sec)},
                                            {"fields", "transaction_info"},
                                            {"page_size", "1"}},
                                           TEST_TIMEOUT);
        if (reply.status == 403) return {{"ok", false}, {"detail", NO_SEARCH}};
        net::expect_success(reply);
        const json answer = parsed(reply.body);
        const json& rows = field(answer, {"transaction_details"});
        const size_t n = rows.is_array() ? rows.size() : 0;
        return {{"ok", true},
                {"detail", "Authenticated and Transaction Search works (" + std::to_string(n) + " row sampled)."}};
    } catch (const std::exception& e) {
        return {{"ok", false}, {"detail", connectors::describe(e, LABEL)}};
    }
}

fy::Date default_since() { return connectors::default_since_from_entries(SOURCE, 3); }

json sync(const connectors::SyncOptions& options) {
    // The start is taken from options as it stands, and the sync always runs up to today.
    const fy::Date start = options.since;
    const fy::Date end = fy::today();
    // The token comes first, so refused credentials leave the books as they were.
    const std::string token = access_token();
    Books books;
    // Categories, account and home currency are looked up after the token, so a refused token
    // creates no account.
    books.fees_category = connectors::category_id("EXP-PAYFEES");
    books.income_category = connectors::category_id("INC-OTHER");
    books.account = ledger::ensure_account("PayPal", "paypal");
    books.home = money::home_currency();

    Tally t;
    // Windows are read oldest first, and each window is recorded before the next request commits
    // it.
    for (const auto& [first, last] : windows(start, end)) {
        ++t.windows;
        for (const json& item : read_window(token, first, last)) record(item, books, options.import_gross, t);
    }
    // Commits the entries of the last window, which no later request commits.
    db::commit();

    json notes = json::array();
    // The foreign-currency note is added only when at least one foreign fee was written on this
    // run.
    if (t.foreign_currency > 0) notes.push_back(connectors::foreign_summary(t.foreign_currency, t.foreign_cents));
    return {{"source", SOURCE},
            {"windows", t.windows},
            {"seen", t.seen},
            {"fees", t.fees},
            {"fee_cents", t.fee_cents},
            {"gross", t.gross},
            {"duplicates", t.duplicates},
            {"foreign_currency", t.foreign_currency},
            {"foreign_cents", t.foreign_cents},
            {"notes", notes}};
}

}  // namespace paypal
