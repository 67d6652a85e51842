// The connector registry and the sync request around each connector: the status list,
// the connection test, the one-sync-at-a-time lock, the failure sentences and the
// foreign-currency texts. Orders live in orders.cpp.
#include "connectors/connectors.h"

#include <atomic>

#include "connectors/bricklink.h"
#include "connectors/brickowl.h"
#include "connectors/paypal.h"
#include "connectors/square.h"
#include "connectors/stripe.h"
#include "db/db.h"
#include "money.h"
#include "net/http_client.h"
#include "support/busy.h"
#include "support/errors.h"
#include "support/text.h"

namespace connectors {
namespace {

// ---------- The sync lock ----------

std::atomic<bool> sync_held{false};

// Scoped guard over sync_held: only the instance whose constructor flipped the flag from false to
// true has `taken` set, and only that instance clears the flag on destruction. A guard that lost
// the race therefore never releases a sync that another request is still running.
struct SyncLock {
    bool taken = false;
    SyncLock() {
        bool expected = false;
        // Succeeds only when the flag was false. A second request arriving while a sync runs sees
        // true and leaves `taken` false.
        taken = sync_held.compare_exchange_strong(expected, true);
    }
    ~SyncLock() {
        if (taken) sync_held.store(false);
    }
    // Copies are deleted because two guards both holding `taken` would each clear the flag,
    // releasing the lock twice.
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;
};

constexpr const char* SYNC_RUNNING =
    "Another sync is still running. Wait for it to finish, then press Sync Now again.";

// Only the marketplaces process a limited number of listed orders.
bool takes_limit(std::string_view name) { return name == "bricklink" || name == "brickowl"; }

// The search resumes past the inserted text (at + to.size()), so a replacement that itself
// contains `from` cannot loop forever. For example, "entries were" becomes "entry was" once per
// occurrence.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A function-local static, built once on first use with thread-safe initialisation. Its order is
// the order status_list reports in.
const std::vector<Connector>& registry() {
    static const std::vector<Connector> all = {
        {"bricklink", "BrickLink", bricklink::configured, bricklink::test_connection, bricklink::sync,
         bricklink::default_since},
        {"brickowl", "Brick Owl", brickowl::configured, brickowl::test_connection, brickowl::sync,
         brickowl::default_since},
        {"stripe", "Stripe", stripe::configured, stripe::test_connection, stripe::sync,
         stripe::default_since},
        {"paypal", "PayPal", paypal::configured, paypal::test_connection, paypal::sync,
         paypal::default_since},
        {"square", "Square", square::configured, square::test_connection, square::sync,
         square::default_since},
    };
    return all;
}

// Linear scan that returns the first connector whose name matches.
const Connector& find(std::string_view name) {
    for (const auto& c : registry())
        if (c.name == name) return c;
    throw NotFound("No connector called " + std::string(name));
}

json status_list() {
    json out = json::array();
    for (const auto& c : registry()) {
        // COUNT always yields a row. MAX(txn_date) is null when the source has no entries, and
        // that null is passed through as last_transaction_date.
        const json entries = db::one("SELECT COUNT(*) AS n, MAX(txn_date) AS latest FROM transactions WHERE source = ?",
                                     {c.name});
        const json orders = db::scalar("SELECT COUNT(*) FROM sales_orders WHERE channel = ?", {c.name}, 0);
        out.push_back({{"name", c.name},
                       {"label", c.label},
                       {"configured", c.configured()},
                       {"last_transaction_date", entries["latest"]},
                       {"transaction_count", entries["n"]},
                       {"order_count", orders},
                       {"last_sync_at", db::setting("last_sync_" + c.name)}});
    }
    return out;
}

// find stays outside the try, so an unknown name still throws NotFound. Only failures of the test
// itself become {ok: false, detail}.
json test(std::string_view name) {
    const Connector& c = find(name);
    try {
        return c.test_connection();
    } catch (const std::exception& e) {
        return {{"ok", false}, {"detail", describe(e, c.label)}};
    }
}

json sync(std::string_view name, const std::optional<std::string>& since,
          std::optional<int64_t> limit, bool import_gross) {
    const Connector& c = find(name);
    SyncOptions options;
    // A blank or whitespace-only date counts as not given. An unreadable one throws before the
    // lock is tried, so bad input never contends with a running sync.
    if (since && !text::trim_view(*since).empty()) {
        const auto date = fy::parse_date(*since);
        if (!date) throw BadValue("Could not read '" + *since + "' as a date.");
        options.since = *date;
        options.since_given = true;
    }
    // Connectors other than the two marketplaces keep an empty limit, so to_process hands them
    // every listed order.
    if (takes_limit(c.name)) options.limit = limit;
    options.import_gross = import_gross;

    SyncLock lock;
    if (!lock.taken) throw Conflict(SYNC_RUNNING);
    try {
        // default_since runs inside the try, so its failures also reach the person as describe's
        // sentence.
        if (!options.since_given) options.since = c.default_since();
        json result = c.sync(options);
        // A non-object result is replaced by an empty object so that "since" can be added to it
        // below.
        if (!result.is_object()) result = json::object();
        // Commits the connector's writes before the sync time is recorded.
        release_books();
        db::set_setting("last_sync_" + c.name, db::now_iso());
        // The start actually used: the person's date, or the connector's default.
        result["since"] = options.since.iso();
        return result;
    } catch (const std::exception& e) {
        // Every failure, database errors included, becomes ServiceFailed. The lock is still
        // released by the guard's destructor as the exception leaves.
        throw ServiceFailed(describe(e, c.label));
    }
}

bool sync_running() { return sync_held.load(); }

// True only for a db::Error whose message contains "locked" in any letter case; other database
// errors fall through.
bool is_locked(const std::exception& error) {
    return dynamic_cast<const db::Error*>(&error) != nullptr &&
           text::lower(error.what()).find("locked") != std::string::npos;
}

// The checks run in order: a locked database first, then network failures by kind. HTTP 401 or 403
// means keys, 429 means slow down, 500 and up means the service's side, and any other status means
// refused. For example, 503 gives "had a problem on its side (error 503)". Failure::Other and all
// remaining exceptions fall through to their own message with query strings cut out.
std::string describe(const std::exception& error, std::string_view service) {
    const std::string s(service);
    if (is_locked(error)) return support::BUSY;
    if (const auto* net_error = dynamic_cast<const net::NetError*>(&error)) {
        const std::string code = std::to_string(net_error->status);
        switch (net_error->kind) {
        case net::Failure::Timeout:
            return s + " did not answer in time. Check your internet connection and try again in a minute.";
        case net::Failure::CannotConnect:
            return "Could not reach " + s + ". Check your internet connection and try again.";
        case net::Failure::HttpStatus:
            if (net_error->status == 401 || net_error->status == 403)
                return s + " did not accept your keys. Check them under Data & Imports, API Keys.";
            if (net_error->status == 429)
                return s + " asked Ledgerwick to slow down. Try again in a few minutes.";
            if (net_error->status >= 500)
                return s + " had a problem on its side (error " + code + "). Try again later.";
            return s + " refused the request (error " + code + "). Check your keys and try again.";
        case net::Failure::Other:
            break;
        }
    }
    return net::cut_query_strings(error.what());
}

void release_books() { db::commit(); }

std::string foreign_note(std::string_view service, std::string_view ref, std::string_view currency,
                         std::string_view home) {
    const std::string svc(service), cur(currency), hm(home);
    // With no reference, the sentence names only the service.
    const std::string who = ref.empty() ? svc : svc + " " + std::string(ref);
    return who + " was charged in " + cur + ", not " + hm + ". Ledgerwick has recorded the original " + cur +
           " amount for now. Check your " + svc + " or bank statement and replace it with the amount that "
           "actually left your account in " + hm + ".";
}

std::string foreign_summary(int64_t count, int64_t total_cents) {
    std::string line =
        std::to_string(count) + " entries were charged in a foreign currency and are currently recorded at "
        "their original amounts (" + money::fmt(total_cents) + " in total). They are waiting in your review "
        "list. Check each one against your bank or payment statement and replace the amount with what "
        "actually left your account in your own currency.";
    // Only a count of exactly 1 is singular; 0 keeps the plural wording.
    if (count != 1) return line;
    // Each pattern must match the sentence above word for word. A phrase edited there without
    // editing it here stays plural.
    line = replace_all(line, "entries were", "entry was");
    line = replace_all(line, "and are currently", "and is currently");
    line = replace_all(line, "their original amounts", "its original amount");
    return replace_all(line, "They are waiting", "It is waiting");
}

}  // namespace connectors
