// The BrickLink store connector: signed requests, reading BrickLink's replies and refusals,
// the credential checks, and turning each newly paid order into its goods and postage entries.
#include "connectors/bricklink.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "db/db.h"
#include "money.h"
#include "net/http_client.h"
#include "net/oauth1.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace bricklink {
namespace {

// Stored as each order's channel and each entry's source, and passed to connectors::order_id_of
// and connectors::flag, so orders and entries recorded by earlier syncs are found again under it.
constexpr const char* CHANNEL = "bricklink";
constexpr const char* LABEL = "BrickLink";
constexpr const char* NOT_SET_UP =
    "BrickLink is not set up yet. Add your BrickLink keys under Data & Imports, API Keys.";
constexpr const char* UNREADABLE = "BrickLink sent an answer Ledgerwick could not read.";
constexpr const char* GOODS_NOTE =
    "Goods total after any discounts, coupons or credits have been subtracted.";
constexpr const char* POSTAGE_NOTE =
    "Postage the buyer paid. Assessable income; the postage you pay out is the matching cost.";
// Upper-case status codes. take() compares the upper-cased order status against these exactly, and
// a match skips the order and flags any entries already recorded for it.
constexpr const char* DEAD_STATUSES[] = {"NPB", "NPX", "NSS", "PURGED", "CANCELLED"};
// Tally::result trims the mismatch list to this many lines and the unpaid examples to
// MAX_UNPAID_EXAMPLES. The counts are not trimmed, so they still cover every order.
constexpr size_t MAX_MISMATCHES = 25;
constexpr size_t MAX_UNPAID_EXAMPLES = 15;
// How much of BrickLink's own wording is quoted back in a refusal sentence.
constexpr size_t SAID_LENGTH = 160;

// ---- small readers of BrickLink's JSON ----

const json& field(const json& object, const char* key) {
    // A function-local static null, so the reference returned for a missing key stays valid.
    // Lookups can then be chained: field(field(order, "payment"), "date_paid") yields null when
    // "payment" is absent, and null when order is not an object.
    static const json absent;
    if (!object.is_object()) return absent;
    auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

// Strings are trimmed, integers are written in decimal, and other numbers go through dump().
// Anything else, including null, becomes "", which callers read as "not given".
std::string text_of(const json& value) {
    if (value.is_string()) return std::string(text::trim_view(value.get<std::string>()));
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number()) return value.dump();
    return "";
}

std::optional<int64_t> int_of(const json& value) {
    if (value.is_number_unsigned())  // may lie beyond int64_t
        return value.get<uint64_t>() <= INT64_MAX ? std::optional<int64_t>(value.get<int64_t>()) : std::nullopt;
    if (value.is_number_integer()) return value.get<int64_t>();
    // A floating value must be finite and no larger than 1e15 in size, then is truncated toward
    // zero, so 12.9 becomes 12.
    if (value.is_number()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    // Text counts only when stoll consumes all of it after trimming. " 12 " gives 12, while "12a"
    // or "1.5" give nullopt. Text that stoll rejects or cannot hold throws and also ends in
    // nullopt.
    const std::string s = text_of(value);
    if (s.empty()) return std::nullopt;
    try {
        size_t used = 0;
        const int64_t n = std::stoll(s, &used);
        if (used == s.size()) return n;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The figure_cents conversion of one key under "cost"; a missing key reaches it as null.
int64_t cents_of(const json& cost, const char* key) { return connectors::figure_cents(field(cost, key)); }

bool empty_reply(const json& value) {
    // True for null, {} and []. take() then falls back to the order summary from the list.
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// UTF-8 text as its characters, each a string of one to four bytes.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte decides the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four. A stray continuation byte or an invalid byte stands alone as one
        // character.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // Clamped so a sequence cut off at the end of the text yields a shorter last piece instead
        // of reading past the end.
        len = std::min(len, s.size() - i);
        out.emplace_back(s.substr(i, len));
        i += len;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    // The glue goes only between non-empty results, so {"a","b"} joined by ", " gives "a, b".
    for (const auto& p : parts) out += (out.empty() ? "" : std::string(glue)) + p;
    return out;
}

bool hex_digit(const std::string& ch) {
    // Only a one-byte character can count as a hex digit, so any multi-byte character counts as
    // odd in diagnose().
    return ch.size() == 1 && std::isxdigit(static_cast<unsigned char>(ch[0]));
}

// ---- requests ----

bool keys_missing(const config::BrickLinkKeys& k) {
    // True when any one of the four values is empty. configured() and request() both depend on
    // this.
    return k.consumer_key.empty() || k.consumer_secret.empty() || k.token.empty() || k.token_secret.empty();
}

std::string api_base() {
    return config::service_url(config::Service::BrickLink) + "/api/store/v1";
}

// A signed GET of one store API path; the reply as read by read_reply.
json request(const std::string& path, const net::Pairs& query = {}) {
    // The keys are read fresh for every request, so changed keys take effect on the next call.
    const config::BrickLinkKeys keys = config::bricklink();
    if (keys_missing(keys)) throw ServiceFailed(NOT_SET_UP);
    std::string url = api_base() + path;
    // The query is part of the URL before signing, so the OAuth 1 signature computed from this URL
    // covers the parameters too.
    if (!query.empty()) url += "?" + net::query_string(query);
    const net::oauth1::Keys signing{keys.consumer_key, keys.consumer_secret, keys.token, keys.token_secret};
    const std::string authorization = net::oauth1::authorization_header(signing, "GET", url);
    // Called right before the network wait, the same way the Brick Owl connector's call() does.
    connectors::release_books();
    const net::Response reply =
        net::get(url, {{"Authorization", authorization}, {"Accept", "application/json"}}, 30);
    // Status and body go to read_reply, which decides between the parsed answer and a thrown
    // error.
    return read_reply(reply.status, reply.body, keys);
}

std::string refusal_sentence(int64_t code, const json& meta, const std::string& body,
                             const config::BrickLinkKeys& keys) {
    // BrickLink's own description is preferred. Without one, the raw body is what gets explained
    // and quoted.
    std::string said = text_of(field(meta, "description"));
    if (said.empty()) said = body;
    std::string sentence = explain_refusal(said, code);
    // Paste mistakes found locally are appended, so a refusal caused by a mis-copied key says
    // which value looks wrong.
    const auto problems = diagnose(keys);
    if (!problems.empty()) sentence += " Found: " + joined(problems, " ");
    return sentence + " (BrickLink said: " + text::trim(text::first_chars(said, SAID_LENGTH)) + ")";
}

// ---- orders ----

bool dead(const std::string& status) {
    return std::any_of(std::begin(DEAD_STATUSES), std::end(DEAD_STATUSES),
                       [&](const char* s) { return status == s; });
}

bool paid(const json& order) {
    // Paid means either of two things: payment.date_paid holds any non-blank text, or the
    // upper-cased payment status is RECEIVED or COMPLETED.
    const json& payment = field(order, "payment");
    if (!text_of(field(payment, "date_paid")).empty()) return true;
    const std::string status = text::upper(text_of(field(payment, "status")));
    return status == "RECEIVED" || status == "COMPLETED";
}

std::optional<fy::Date> date_of(const json& value) {
    const std::string s = text_of(value);
    if (s.empty()) return std::nullopt;
    return fy::local_date(s);
}

// The date an order counts from: when it was paid, or else when it was ordered.
std::optional<fy::Date> counting_date(const json& order) {
    // date_paid wins, so an order placed on one day and paid on the next counts on the payment
    // day. nullopt comes back only when neither date reads as a local date.
    if (auto d = date_of(field(field(order, "payment"), "date_paid"))) return d;
    return date_of(field(order, "date_ordered"));
}

// All money is in cents. goods is derived by figures_of, and the rest are read straight from
// "cost".
struct Figures {
    int64_t subtotal = 0, goods = 0, postage = 0, extras = 0, coupon = 0, credit = 0, grand_total = 0,
            tax = 0;
    std::string currency;
};

Figures figures_of(const json& order) {
    const json& cost = field(order, "cost");
    Figures f;
    f.subtotal = cents_of(cost, "subtotal");
    f.postage = cents_of(cost, "shipping");
    f.extras = cents_of(cost, "etc1") + cents_of(cost, "etc2") + cents_of(cost, "insurance");
    f.coupon = cents_of(cost, "coupon");
    f.credit = cents_of(cost, "credit");
    // Extras are added and reductions taken off. With subtotal 2000, etc1 100, insurance 50,
    // coupon 200 and credit 0, goods is 2000 + 150 - 200 - 0 = 1950.
    f.goods = f.subtotal + f.extras - f.coupon - f.credit;
    f.grand_total = cents_of(cost, "grand_total");
    // Sales tax collected by BrickLink is kept on the order row only. take() subtracts it from
    // grand_total before comparing, and no entry is written for it.
    f.tax = cents_of(cost, "salesTax_collected_by_BL");
    f.currency = text::upper(text_of(field(cost, "currency_code")));
    // A missing currency code falls back to the home currency.
    if (f.currency.empty()) f.currency = money::home_currency();
    return f;
}

// What the books file BrickLink's orders under, found or created once per sync.
struct Filing {
    int64_t goods_category = 0, postage_category = 0, account = 0;
};

// Called once per sync, after both lists have been fetched. Its categories and account are passed
// to every entry that the sync writes.
Filing filing() {
    return {connectors::required_category("INC-BL"), connectors::required_category("INC-SHIP"),
            ledger::ensure_account("Stripe", "stripe")};
}

// Counts for one sync. listed, filed and unfiled cover every fetched order. The other counters
// cover only the orders take() reached under the limit.
struct Tally {
    int64_t listed = 0, filed = 0, unfiled = 0, added = 0, skipped_dead = 0, skipped_unpaid = 0,
            already_had = 0, failed = 0, now_cancelled = 0, income_cents = 0, shipping_cents = 0;
    std::vector<std::string> mismatches, unpaid_examples, notes;

    json result() {
        if (mismatches.size() > MAX_MISMATCHES) mismatches.resize(MAX_MISMATCHES);
        if (unpaid_examples.size() > MAX_UNPAID_EXAMPLES) unpaid_examples.resize(MAX_UNPAID_EXAMPLES);
        return {{"channel", CHANNEL},
                {"listed", listed},
                {"filed", filed},
                {"unfiled", unfiled},
                {"new", added},
                {"skipped_dead", skipped_dead},
                {"skipped_unpaid", skipped_unpaid},
                {"already_had", already_had},
                {"failed", failed},
                {"now_cancelled", now_cancelled},
                {"income_cents", income_cents},
                {"shipping_cents", shipping_cents},
                {"mismatches", mismatches},
                {"unpaid_examples", unpaid_examples},
                {"notes", notes}};
    }
};

void add_entry(const Filing& to, int64_t order_row, const std::string& id, const fy::Date& date,
               std::string description, int64_t cents, int64_t category, const char* part,
               const char* notes) {
    ledger::NewEntry e;
    // The txn_date is the order's counting date in ISO form.
    e.txn_date = date.iso();
    e.description = std::move(description);
    e.amount_cents = cents;
    e.category_id = category;
    e.account_id = to.account;
    e.reference = id;
    e.source = CHANNEL;
    // The external id is the order id plus ":goods" or ":shipping", which keeps the two entries of
    // one order apart.
    e.external_id = id + ":" + part;
    e.order_id = order_row;
    e.notes = notes;
    e.status = "confirmed";
    ledger::add_transaction(e);
}

// Stores a paid order and writes its goods and postage entries.
void record(const json& order, const std::string& id, const std::string& status, const fy::Date& date,
            const Figures& f, const Filing& to, Tally& t) {
    // Any buyer name is stored on the order row and appears in the goods entry's description.
    const std::string buyer = text_of(field(order, "buyer_name"));
    connectors::Order row;
    row.channel = CHANNEL;
    row.external_order_id = id;
    row.order_date = date;
    if (!buyer.empty()) row.buyer = buyer;
    row.currency = f.currency;
    row.items_cents = f.subtotal;
    row.shipping_cents = f.postage;
    row.additional_cents = f.extras;
    row.coupon_cents = f.coupon;
    row.tax_cents = f.tax;
    row.grand_total_cents = f.grand_total;
    row.item_count = int_of(field(order, "total_count"));
    row.lot_count = int_of(field(order, "unique_count"));
    row.status = status;
    row.raw = order;
    // The order row is stored before the entries, because each entry carries its id as order_id.
    const int64_t order_row = connectors::store_order(row);

    // A zero amount writes no entry. The order row is still stored and still counted as added.
    if (f.goods != 0) {
        std::string description = "BrickLink order " + id + (buyer.empty() ? "" : " - " + buyer);
        add_entry(to, order_row, id, date, description, f.goods, to.goods_category, "goods", GOODS_NOTE);
        t.income_cents += f.goods;
    }
    if (f.postage != 0) {
        add_entry(to, order_row, id, date, "Postage charged - BrickLink order " + id, f.postage,
                  to.postage_category, "shipping", POSTAGE_NOTE);
        t.shipping_cents += f.postage;
    }
    ++t.added;
}

void note_dead(const std::string& id, const std::string& status, Tally& t) {
    ++t.skipped_dead;
    // now_cancelled and the note are added only when flag reports true. Either way, the order is
    // counted as skipped_dead.
    if (!connectors::flag(CHANNEL, id, status, LABEL)) return;
    ++t.now_cancelled;
    t.notes.push_back("BrickLink order " + id + " is now " + text::lower(status) +
                      ". Its entries are flagged for review: delete them if the buyer was refunded.");
}

void take(const json& summary, const Filing& to, Tally& t) {
    const std::string id = text_of(field(summary, "order_id"));
    const std::string status = text::upper(text_of(field(summary, "status")));
    // The status checks come before the lookup for an existing order. Because of that, a cancelled
    // order that was recorded earlier still gets flagged on a later sync.
    if (dead(status)) return note_dead(id, status, t);
    if (!paid(summary)) {
        ++t.skipped_unpaid;
        t.unpaid_examples.push_back("order " + id + " (" + (status.empty() ? "no status" : status) +
                                    ") - not paid yet");
        return;
    }
    // An order that is already stored is not fetched again and gets no new entries.
    if (connectors::order_id_of(CHANNEL, id)) {
        ++t.already_had;
        return;
    }
    json order;
    try {
        // The full detail is requested for each new paid order. A failure here is counted and
        // described, and the sync moves on to the next order.
        order = fetch_order(id);
    } catch (const std::exception& e) {
        ++t.failed;
        t.mismatches.push_back("order " + id + ": " + connectors::describe(e, LABEL));
        return;
    }
    if (empty_reply(order)) order = summary;
    const auto date = counting_date(order);
    // No readable date means no entries. The order is counted as failed, without a mismatch line.
    if (!date) {
        ++t.failed;
        return;
    }
    const Figures f = figures_of(order);
    // Tax collected by BrickLink is taken out of the final total, and up to 5 cents of difference
    // is allowed. With grand_total 1550, tax 50 and goods plus postage of 1497, the gap is 3, so
    // no line is added. The order is recorded either way.
    const int64_t final_total = f.grand_total - f.tax, expected = f.goods + f.postage;
    if (final_total != 0 && std::llabs(final_total - expected) > 5)
        t.mismatches.push_back("order " + id + ": parts sum to " + money::fmt(expected) +
                               " but BrickLink's final total is " + money::fmt(final_total));
    record(order, id, status, *date, f, to, t);
}

}  // namespace

bool configured() { return !keys_missing(config::bricklink()); }

std::vector<std::string> diagnose() { return diagnose(config::bricklink()); }

// Four checks run on the keys. If any value is empty, only that is reported. Otherwise every value
// is checked for its length in characters and for non-hex characters, and each pair of values is
// compared.
std::vector<std::string> diagnose(const config::BrickLinkKeys& keys) {
    const std::pair<const char*, const std::string*> values[] = {{"Consumer key", &keys.consumer_key},
                                                                 {"Consumer secret", &keys.consumer_secret},
                                                                 {"Token value", &keys.token},
                                                                 {"Token secret", &keys.token_secret}};
    std::vector<std::string> empty;
    for (const auto& [label, value] : values)
        if (value->empty()) empty.push_back(label);
    if (!empty.empty()) return {"Not filled in: " + joined(empty, ", ")};

    std::vector<std::string> problems;
    for (const auto& [label, value] : values) {
        const auto chars = characters(*value);
        // The length is counted in characters, not bytes, so a pasted multi-byte quote counts
        // once. A 33-character value gives "Consumer key is 33 characters".
        if (chars.size() != 32) {
            problems.push_back(std::string(label) + " is " + std::to_string(chars.size()) +
                               " characters. BrickLink's are 32 - it looks like part of it did not get "
                               "copied, or something extra came with it.");
            continue;
        }
        // A set, so each offending character is shown once, in sorted order, however often it
        // appears.
        std::set<std::string> odd;
        for (const auto& ch : chars)
            if (!hex_digit(ch)) odd.insert(ch);
        if (odd.empty()) continue;
        std::string shown;
        for (const auto& ch : odd) shown += ch;
        problems.push_back(std::string(label) + " contains '" + shown +
                           "', and BrickLink's values are only digits and the letters A-F. This is "
                           "usually the wrong value copied.");
    }
    // This covers all six pairs of the four values, including values that already failed the
    // length check.
    for (size_t a = 0; a < 4; ++a)
        for (size_t b = a + 1; b < 4; ++b)
            if (*values[a].second == *values[b].second)
                problems.push_back(std::string(values[a].first) + " and " + values[b].first +
                                   " are identical. They are four different values on the BrickLink page.");
    return problems;
}

std::string explain_refusal(std::string_view said, int64_t code) {
    // The text is upper-cased so the matching ignores case. The checks run in order and the first
    // hit wins, so text that mentions both CONSUMER_KEY and TOKEN is explained as a consumer-key
    // problem.
    const std::string s = text::upper(said);
    const auto has = [&](const char* part) { return s.find(part) != std::string::npos; };
    if (has("CONSUMER_KEY"))
        return "BrickLink does not recognise the Consumer Key. Check that the Consumer Key box holds the "
               "Consumer Key from the registration page, and not another value.";
    if (has("TOKEN"))
        return "BrickLink does not accept the Token Value. Check the Token Value box holds the Token Value "
               "from your access token, and that the token still exists on the registration page.";
    if (has("SIGNATURE"))
        return "BrickLink recognised the keys but the sign-in did not match. The Consumer Secret or the "
               "Token Secret is most likely wrong.";
    if (has("PARAMETER"))
        return "BrickLink did not receive Ledgerwick's sign-in details. This should not happen; please use "
               "Report a Problem.";
    // A 403 reaches this sentence only when none of the earlier words matched.
    if (code == 403 || has("PERMISSION") || has("IP"))
        return std::string("BrickLink knows the keys but refused this computer. This machine's public IP "
                           "address is not allowed for the token at ") +
               REGISTRATION_PAGE + ". Check the IP Address and IP Mask on the token, and try again.";
    return "BrickLink rejected the credentials. Check the four values, and the IP Address and IP Mask on "
           "the token.";
}

json read_reply(int status, const std::string& body, const config::BrickLinkKeys& keys) {
    json parsed = json::parse(body, nullptr, false);
    const bool is_json = !parsed.is_discarded();
    // meta is null when the body is not JSON or has no "meta", and then the code falls back to the
    // HTTP status.
    const json meta = is_json ? field(parsed, "meta") : json();
    const std::optional<int64_t> meta_code = int_of(field(meta, "code"));
    const int64_t code = meta_code.value_or(status);
    // The refusal check comes before the status-range check, so a 401 or 403 gives the explanatory
    // sentence rather than a NetError. A 200 reply whose meta code is 401 is treated as a refusal
    // too.
    if (status == 401 || status == 403 || code == 401 || code == 403)
        throw ServiceFailed(refusal_sentence(code, meta, body, keys));
    if (status < 200 || status > 299)
        throw net::NetError(net::Failure::HttpStatus, "BrickLink answered with HTTP status " + std::to_string(status),
                            status, body);
    // Any meta code other than 200 is an error, even when the HTTP status was 2xx.
    if (meta_code && *meta_code != 200)
        throw ServiceFailed("BrickLink error " + std::to_string(*meta_code) + ": " +
                            text_of(field(meta, "message")) + " " + text_of(field(meta, "description")));
    if (is_json) return parsed;
    // A 2xx reply with a blank body reads as null. Any other text that is not JSON throws
    // UNREADABLE.
    if (text::trim_view(body).empty()) return nullptr;
    throw ServiceFailed(UNREADABLE);
}

std::vector<Listed> fetch_orders(std::optional<fy::Date> since) {
    std::vector<Listed> out;
    std::set<std::string> seen;
    // The unfiled list is read before the filed list. An order that shows up in both is kept once,
    // from the unfiled list, with filed set to false.
    for (const bool filed : {false, true}) {
        // "direction" is "in" for orders received as seller, and "filed" picks one of the two
        // lists.
        const json reply = request("/orders", {{"direction", "in"}, {"filed", filed ? "true" : "false"}});
        const json& data = field(reply, "data");
        if (data.is_null()) continue;  // no orders in this list
        // Any data that is neither null nor an array aborts the whole listing.
        if (!data.is_array()) throw ServiceFailed(UNREADABLE);
        for (const json& order : data) {
            const std::string id = text_of(field(order, "order_id"));
            if (id.empty() || !seen.insert(id).second) continue;
            const auto ordered = date_of(field(order, "date_ordered"));
            // An order is left out only when both since and its date_ordered are readable and the
            // order is earlier. Undated orders stay in.
            if (since && ordered && *ordered < *since) continue;
            out.push_back({order, filed});
        }
    }
    return out;
}

json fetch_order(std::string_view order_id) {
    // The id is percent-encoded so any character in it stays inside the one path segment.
    const json reply = request("/orders/" + net::percent_encode(order_id));
    return field(reply, "data");
}

json test_connection() {
    const auto problems = diagnose();
    // Paste mistakes are reported without contacting BrickLink.
    if (!problems.empty()) return {{"ok", false}, {"detail", joined(problems, " ")}};
    try {
        // The colour catalogue is fetched only to prove that the signed request is accepted. The
        // count shown is simply the size of its data array.
        const json reply = request("/colors");
        const json& data = field(reply, "data");
        const size_t count = data.is_array() ? data.size() : 0;
        return {{"ok", true}, {"detail", "Authenticated. Catalogue reachable (" + std::to_string(count) + " colours)."}};
    } catch (const std::exception& e) {
        return {{"ok", false}, {"detail", connectors::describe(e, LABEL)}};
    }
}

json sync(const connectors::SyncOptions& options) {
    if (!configured()) throw ServiceFailed(NOT_SET_UP);
    // Both lists are read before anything is written, so a refusal leaves the books untouched.
    const std::vector<Listed> orders = fetch_orders(options.since);
    const Filing to = filing();
    Tally t;
    t.listed = static_cast<int64_t>(orders.size());
    // These counts cover every listed order, even when the limit stops processing early.
    t.filed = std::count_if(orders.begin(), orders.end(), [](const Listed& l) { return l.filed; });
    t.unfiled = t.listed - t.filed;
    size_t count = orders.size();
    // A negative limit becomes 0, so nothing is processed. A limit larger than the list processes
    // everything.
    if (options.limit) count = std::min<size_t>(count, static_cast<size_t>(std::max<int64_t>(0, *options.limit)));
    for (size_t i = 0; i < count; ++i) take(orders[i].order, to, t);
    // One commit after all the orders. Each take() call writes its order row and entries within
    // that one transaction.
    db::commit();
    return t.result();
}

// The 60 is passed to connectors::default_since_from_orders together with this channel.
fy::Date default_since() { return connectors::default_since_from_orders(CHANNEL, 60); }

}  // namespace bricklink
