// The credentials store: the services table, the masked status, and rewriting the .env
// file line by line so that every line it does not manage stays exactly as it was.
#include "services/credentials/credentials.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "support/errors.h"
#include "support/file_times.h"
#include "support/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace credentials {
namespace {

namespace fs = std::filesystem;

// Refusal raised when a pasted value holds a CR or LF, which would split one key across two lines
// of the file.
constexpr const char* LINE_BREAK_REFUSAL =
    "A key is one line of text. Check that nothing extra was pasted along with it.";
// Refusal for save and clear while config::demo() holds; it is raised only after a request turns
// out to change something.
constexpr const char* DEMO_REFUSAL =
    "Keys cannot be changed in the demo, so the keys on this computer stay as they are. "
    "Open Ledgerwick normally to add or remove keys.";
// Seed text used when neither the settings file nor the example exists, so a new file starts with
// this warning comment.
constexpr const char* FIRST_LINE = "# Ledgerwick - private settings. Never share this file.\n";
constexpr const char* BULLET = "\xE2\x80\xA2";  // U+2022

std::mutex g_write;  // one save or clear at a time: each is a read-modify-write of the file

// Built once for services(); each brace list fills Service in member order: key, name, blurb,
// where, cost, warning, optional, advanced, add_label, fields.
std::vector<Service> build_services() {
    // Only the first key is required; STRIPE_API_KEY_2 up to the maximum are marked extra, so with
    // a maximum of 3 the fields are STRIPE_API_KEY, STRIPE_API_KEY_2 and STRIPE_API_KEY_3.
    std::vector<KeyField> stripe = {{"STRIPE_API_KEY", "Restricted Key", false}};
    for (int n = 2; n <= config::STRIPE_MAX_ACCOUNTS; ++n)
        stripe.push_back({"STRIPE_API_KEY_" + std::to_string(n),
                          "Stripe Account " + std::to_string(n) + " Restricted Key", true});

    std::vector<Service> out;
    // The {tax} mark in this blurb is replaced in status() by the business's own tax name.
    out.push_back({"anthropic", "Receipt Reading",
                   "Reads the date, retailer, total and {tax} from a receipt so you do not have to type "
                   "them in yourself.",
                   "https://console.anthropic.com → create an API key",
                   "Usually a fraction of a cent per receipt.", "", false, false, "",
                   {{"ANTHROPIC_API_KEY", "API key"}}});
    out.push_back({"bricklink", "BrickLink",
                   "Imports your BrickLink orders and separates the value of the goods from postage "
                   "collected.",
                   "https://www.bricklink.com/v2/api/register_consumer.page → register a consumer, then "
                   "create a token",
                   "Free.",
                   "Your current public IP address needs to be added to the token's whitelist in "
                   "BrickLink. If BrickLink suddenly stops connecting after your internet connection "
                   "changes, the whitelist is a good place to check first.",
                   false, false, "",
                   {{"BRICKLINK_CONSUMER_KEY", "Consumer Key"},
                    {"BRICKLINK_CONSUMER_SECRET", "Consumer Secret"},
                    {"BRICKLINK_TOKEN", "Token Value"},
                    {"BRICKLINK_TOKEN_SECRET", "Token Secret"}}});
    out.push_back({"brickowl", "Brick Owl",
                   "Imports your Brick Owl orders and separates the value of the goods from postage "
                   "collected, so your sales can be recorded without typing each order manually.",
                   "Your Brick Owl account → API settings", "Free.", "", false, false, "",
                   {{"BRICKOWL_API_KEY", "API key"}}});
    out.push_back({"stripe", "Stripe",
                   "Imports your Stripe transaction fees so you do not have to enter them manually.",
                   "https://dashboard.stripe.com → Developers → API keys", "Free.",
                   "Create a restricted key with read access to balance transactions (in Stripe's list "
                   "of permissions, Balance: Read). Do not use your full secret key. Ledgerwick only "
                   "needs permission to read the transaction information required for bookkeeping.",
                   false, false, "Add Another Stripe Account", std::move(stripe)});
    out.push_back({"paypal", "PayPal",
                   "Imports your PayPal transaction fees so you do not have to enter them manually.",
                   "https://developer.paypal.com/dashboard → Apps & Credentials → Live → Create App",
                   "Free.",
                   "After creating the app, enable Transaction Search. Without it, Ledgerwick may be "
                   "able to connect to PayPal but will not be able to retrieve your transactions.",
                   false, false, "",
                   {{"PAYPAL_CLIENT_ID", "Client ID"}, {"PAYPAL_SECRET", "Secret"}}});
    out.push_back({"square", "Square",
                   "Imports your Square orders and separates the goods, postage and processing fees so "
                   "each part can be recorded correctly.",
                   "https://developer.squareup.com/apps → create an application, then create a personal "
                   "access token",
                   "Free.",
                   "Square access tokens are sensitive. Ledgerwick only makes read requests for the "
                   "information it needs, but a personal access token itself is not limited to "
                   "read-only access. Keep it private and create a separate Square application for "
                   "Ledgerwick.",
                   false, false, "", {{"SQUARE_ACCESS_TOKEN", "Access Token"}}});
    // The only entry with both optional and advanced set; status() passes both flags on to the
    // screen.
    out.push_back({"openrouteservice", "Driving Distances",
                   "Driving distances already work without a key by using a free public routing "
                   "service. Adding your own key gives Ledgerwick another way to look up routes.",
                   "https://openrouteservice.org/dev/#/signup → sign up for a free key",
                   "Free plan available, with usage limits.", "", true, true, "",
                   {{"OPENROUTESERVICE_KEY", "API key"}}});
    return out;
}

// Positions where each UTF-8 character of `s` starts.
std::vector<size_t> char_starts(std::string_view s) {
    // A byte starts a character unless its top two bits are 10, the UTF-8 continuation pattern, so
    // a two-byte character yields one position.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

std::string fill_tax(std::string text, const std::string& tax) {
    const std::string mark = "{tax}";
    // Searching resumes after the inserted text, so a tax name that itself contains {tax} is not
    // expanded again.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + tax.size()))
        text.replace(at, mark.size(), tax);
    return text;
}

// A line that sets `name`: the name at the very start, optional blanks, then "=".
bool sets_name(std::string_view line, std::string_view name) {
    // Matching starts at column 0 only, so a line with leading blanks, an export prefix or a
    // leading # does not count as setting the name.
    if (line.substr(0, name.size()) != name) return false;
    size_t i = name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The = check stops prefix matches: for STRIPE_API_KEY, the line STRIPE_API_KEY_2=x stops at
    // the underscore and is rejected.
    return i < line.size() && line[i] == '=';
}

// The whole file, or nullopt when it does not exist. A file that exists but cannot be
// read is a failure: falling back to the example would overwrite the person's keys.
std::optional<std::string> read_text(const fs::path& path) {
    std::error_code ec;
    // A failing exists check is treated the same as a missing file and also returns nullopt.
    if (!fs::exists(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    if (in) buf << in.rdbuf();
    // A stream that failed to open or broke mid-read throws rather than returning partial or empty
    // text.
    if (!in || in.bad()) throw std::runtime_error("cannot read " + config::path_text(path));
    return buf.str();
}

// The text a save or clear starts from: .env, else the shipped example, else one comment line.
std::string starting_text() {
    // An unreadable .env throws from here, unlike the example below, so a save never starts from
    // the example while the real file is there.
    if (auto text = read_text(config::env_path())) return *text;
    std::error_code ec;
    if (fs::exists(config::env_example(), ec)) {
        try {
            // read_text can still return nullopt if the example disappears after the exists check;
            // that falls through to FIRST_LINE.
            if (auto text = read_text(config::env_example())) return *text;
        } catch (const std::runtime_error&) {  // an unreadable example: start afresh
        }
    }
    return FIRST_LINE;
}

#ifndef _WIN32
std::system_error io_error(const char* what, const fs::path& path) {
    // errno is read when this is built, so callers must build it before any other call that may
    // change errno.
    return std::system_error(errno, std::generic_category(),
                             std::string(what) + " " + config::path_text(path));
}
#endif

// Writes `bytes` to `target` through a temporary file in the same folder, readable and
// writable only by the owner, then renames it into place.
void write_private(const fs::path& target, std::string_view bytes) {
    fs::path temp = target;
    // The temporary sits beside the target so the final rename stays within one folder; mkstemp
    // replaces the six X characters with a unique suffix.
    temp += ".tmp-XXXXXX";
#ifndef _WIN32
    std::string name = temp.native();
    // name is a mutable copy because mkstemp rewrites the template in place; temp is then set to
    // the real file name.
    int fd = ::mkstemp(name.data());  // created with mode 0600
    if (fd < 0) throw io_error("cannot create", temp);
    temp = name;
    // The error is built before closing and unlinking, so errno still reports the call that
    // failed; an fd of -1 marks a descriptor that is already closed.
    auto fail = [&](const char* what) {
        std::system_error err = io_error(what, temp);
        if (fd >= 0) ::close(fd);
        ::unlink(name.c_str());
        throw err;
    };
    // Sets owner read and write explicitly instead of depending on the mode mkstemp chose.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) fail("cannot protect");
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried without advancing.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0) fail("cannot write");
        // Short writes advance by the bytes accepted, so the loop continues until all of bytes is
        // written.
        done += static_cast<size_t>(n);
    }
    // Flushes to disk before the rename, so the target name never points at a file whose contents
    // are still only in memory.
    if (::fsync(fd) != 0) fail("cannot write");
    int closing = fd;
    // Cleared first so that fail, if close reports an error, does not close the descriptor a
    // second time.
    fd = -1;
    if (::close(closing) != 0) fail("cannot write");
#else
    // This branch uses a fixed .tmp name and sets no permissions.
    temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checking after close also catches errors that surface only when buffered data is
        // flushed.
        if (!out) throw std::runtime_error("cannot write " + config::path_text(temp));
    }
#endif
    std::error_code ec;
    // The target is replaced only once the temporary is complete; if the rename fails, the
    // temporary is removed before throwing.
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::system_error(ec, "cannot replace " + config::path_text(target));
    }
}

// Copies .env to .env.backup (owner-only), keeping the original's access and change times.
void keep_backup(const fs::path& env, const fs::path& backup, std::string_view env_text) {
    // The backup gets the same owner-only writing as .env, since it holds the previous keys.
    write_private(backup, env_text);
    copy_file_times(env, backup);  // times are a courtesy: the copy stands without them
}

// A linear search; the lists here are only as long as one request's names.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// The suffix is appended to the full file name, so the backup sits in the same folder as .env.
fs::path backup_path() {
    fs::path p = config::env_path();
    p += ".backup";
    return p;
}

// After the file changed: the running program takes the new values, and the change is
// recorded by name only.
void finish(const char* action, const std::vector<std::string>& names) {
    // Reload comes first so the program uses the new values, then the audit entry lists only
    // names, and commit persists that entry.
    config::reload();
    db::audit("credentials", std::nullopt, action, json{{"keys", names}});
    db::commit();
}

}  // namespace

const std::vector<Service>& services() {
    // The function-local static is built on the first call, and the language guarantees this
    // happens once even with concurrent callers.
    static const std::vector<Service> table = build_services();
    return table;
}

std::vector<std::string> known_names() {
    // Follows the order of services() and of each service's fields, so STRIPE_API_KEY comes before
    // STRIPE_API_KEY_2.
    std::vector<std::string> names;
    for (const Service& s : services())
        for (const KeyField& f : s.fields) names.push_back(f.env);
    return names;
}

bool is_known(std::string_view name) {
    for (const Service& s : services())
        for (const KeyField& f : s.fields)
            if (f.env == name) return true;
    return false;
}

std::string current_value(std::string_view name) {
    // Maps each known name to its config accessor; names outside the table fall through to an
    // empty result.
    if (name == "ANTHROPIC_API_KEY") return config::anthropic_api_key();
    if (name == "BRICKOWL_API_KEY") return config::brickowl_api_key();
    if (name == "SQUARE_ACCESS_TOKEN") return config::square_access_token();
    if (name == "OPENROUTESERVICE_KEY") return config::openrouteservice_key();
    if (name == "PAYPAL_CLIENT_ID") return config::paypal().client_id;
    if (name == "PAYPAL_SECRET") return config::paypal().secret;
    // All BRICKLINK_ names share one config::bricklink() call; an unknown name with that prefix
    // returns empty.
    if (name.substr(0, 10) == "BRICKLINK_") {
        const auto bl = config::bricklink();
        if (name == "BRICKLINK_CONSUMER_KEY") return bl.consumer_key;
        if (name == "BRICKLINK_CONSUMER_SECRET") return bl.consumer_secret;
        if (name == "BRICKLINK_TOKEN") return bl.token;
        if (name == "BRICKLINK_TOKEN_SECRET") return bl.token_secret;
        return "";
    }
    // STRIPE_API_KEY is account 1, and STRIPE_API_KEY_n maps to account n for n from 2 to
    // STRIPE_MAX_ACCOUNTS.
    if (name == "STRIPE_API_KEY") return config::stripe_key(1);
    for (int n = 2; n <= config::STRIPE_MAX_ACCOUNTS; ++n)
        if (name == "STRIPE_API_KEY_" + std::to_string(n)) return config::stripe_key(n);
    return "";
}

std::string masked_hint(std::string_view value) {
    // Counts characters rather than bytes, so a multi-byte character becomes one bullet and the
    // four characters kept are whole.
    const std::vector<size_t> starts = char_starts(value);
    std::string out;
    // Short values are hidden completely: a 6-character value gives 6 bullets, and an empty one
    // gives an empty hint.
    if (starts.size() <= 8) {
        for (size_t i = 0; i < starts.size(); ++i) out += BULLET;
        return out;
    }
    // Longer values always get 8 bullets, whatever their length, then the tail: abcdefghij (10
    // characters) gives 8 bullets then ghij.
    for (int i = 0; i < 8; ++i) out += BULLET;
    out += value.substr(starts[starts.size() - 4]);
    return out;
}

json status() {
    // Fetched once for all services instead of once per blurb.
    const std::string tax = fy::tax_name();
    json list = json::array();
    for (const Service& s : services()) {
        json fields = json::array();
        bool configured = true;
        for (const KeyField& f : s.fields) {
            const std::string value = current_value(f.env);
            // secret is true for every field; the value itself never enters the JSON, only set and
            // the masked hint.
            json field = {{"env", f.env}, {"label", f.label}, {"secret", true}};
            if (f.extra) field["extra"] = true;
            field["set"] = !value.empty();
            field["hint"] = masked_hint(value);
            // A service is configured only when every field not marked extra has a value, so an
            // unset second Stripe account does not count against it.
            if (!f.extra && value.empty()) configured = false;
            fields.push_back(std::move(field));
        }
        json one = {{"key", s.key},   {"name", s.name},   {"blurb", fill_tax(s.blurb, tax)},
                    {"where", s.where}, {"cost", s.cost}};
        if (!s.warning.empty()) one["warning"] = s.warning;
        if (s.optional) one["optional"] = true;
        if (s.advanced) one["advanced"] = true;
        if (!s.add_label.empty()) one["add_label"] = s.add_label;
        one["fields"] = std::move(fields);
        one["configured"] = configured;
        list.push_back(std::move(one));
    }
    std::error_code ec;
    const fs::path env = config::env_path();
    // An error while checking counts as the file not existing.
    const bool exists = fs::exists(env, ec) && !ec;
    return {{"services", std::move(list)}, {"env_path", config::path_text(env)}, {"env_exists", exists}};
}

bool set_line(std::string& text, std::string_view name, std::string_view value, bool append) {
    const std::string line = std::string(name) + "=" + std::string(value);
    std::string out;
    bool found = false;
    size_t pos = 0;
    // Walks the text on LF; the <= lets the last segment after the final LF, possibly empty, be
    // visited, so a trailing newline is reproduced.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        // current excludes the LF but may end in CR; sets_name is unaffected because it looks only
        // at the prefix up to =.
        std::string_view current(text.data() + pos, end - pos);
        const bool cr = !current.empty() && current.back() == '\r';
        // Every matching line is replaced, so duplicate NAME= lines all end up with the same
        // value.
        if (sets_name(current, name)) {
            found = true;
            out += line;
            if (cr) out += '\r';  // keep the file's own line endings
        } else {
            // Any other line, including comments and blank lines, is copied unchanged.
            out += current;
        }
        if (nl == std::string::npos) break;
        out += '\n';
        pos = nl + 1;
    }
    if (found) {
        text = std::move(out);
        return true;
    }
    // clear relies on this false to learn that a name had no line to blank.
    if (!append) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Trailing breaks were stripped so one LF separates the old text from the new line; an empty
    // text becomes a blank first line followed by NAME=value.
    text += "\n" + line + "\n";
    return true;
}

std::vector<std::string> save(const std::vector<std::pair<std::string, std::string>>& values) {
    std::lock_guard lock(g_write);
    const fs::path env = config::env_path();
    // Only an existing .env gets a backup, so whether before holds a value decides that later.
    const std::optional<std::string> before = read_text(env);
    // When .env is absent, starting_text falls back to the example or FIRST_LINE.
    std::string text = before ? *before : starting_text();

    std::vector<std::string> saved;
    for (const auto& [name, raw] : values) {
        // Unknown names are dropped silently and do not appear in the returned list.
        if (!is_known(name)) continue;
        const std::string value = text::trim(raw);
        if (value.empty()) continue;  // blanking is clear's job, so one form never wipes another's keys
        // Throwing here leaves the file untouched, since text is only an in-memory copy until
        // write_private below.
        if (value.find_first_of("\r\n") != std::string::npos) throw BadValue(LINE_BREAK_REFUSAL);
        // A repeated name rewrites its line again, so the last value wins while saved lists the
        // name once.
        set_line(text, name, value);
        if (!contains(saved, name)) saved.push_back(name);
    }
    // With nothing to write there is no demo refusal, no backup and no audit entry.
    if (saved.empty()) return saved;
    // The demo blanks every key for its run; writing would put real keys back within reach.
    if (config::demo()) throw BadValue(DEMO_REFUSAL);

    // The backup is written before the new file, so the previous keys survive if writing .env
    // fails.
    if (before) keep_backup(env, backup_path(), *before);
    write_private(env, text);
    finish("saved", saved);
    return saved;
}

std::vector<std::string> clear(const std::vector<std::string>& names) {
    std::lock_guard lock(g_write);
    // Unlike save, this starts straight from starting_text, which reads .env itself.
    std::string text = starting_text();
    std::vector<std::string> cleared;
    for (const std::string& name : names) {
        // Names already cleared are skipped, so each appears once in the result.
        if (!is_known(name) || contains(cleared, name)) continue;
        // With append false, a name that has no line in the file is neither added nor reported as
        // cleared.
        if (set_line(text, name, "", /*append=*/false)) cleared.push_back(name);
    }
    // When nothing matched, the file, the backup and the audit log stay as they are.
    if (cleared.empty()) return cleared;
    if (config::demo()) throw BadValue(DEMO_REFUSAL);

    // No backup is taken before a clear.
    write_private(config::env_path(), text);
    std::error_code ec;
    fs::remove(backup_path(), ec);  // the old key must not live on in the backup copy
    // A missing backup is not an error here, since fs::remove returns false without setting ec
    // when the path does not exist.
    if (ec) throw std::system_error(ec, "cannot remove " + config::path_text(backup_path()));
    finish("cleared", cleared);
    return cleared;
}

}  // namespace credentials
