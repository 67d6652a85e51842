// Paths and configuration: one process-wide set of values, built by init()
// from the environment and the .env file, read through accessors under a mutex.
#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "config/dotenv.h"
#include "config/internal.h"
#include "support/errors.h"
#include "support/text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <unistd.h>
#else
#include <unistd.h>
#endif

#ifndef LWK_SOURCE_DIR
#define LWK_SOURCE_DIR "."
#endif

namespace config {

namespace {

// Counts the services on the assumption that the enumerators start at 0, run without gaps and end
// with Ors. service_urls is indexed by the enum's integer value, so a service added after Ors
// without changing this line gets no slot.
constexpr int SERVICE_COUNT = static_cast<int>(Service::Ors) + 1;

// The secrets as read_credentials found them in the environment. reload replaces the whole set,
// and demo_guard blanks it in place.
struct Credentials {
    BrickLinkKeys bricklink;
    std::string brickowl;
    std::string stripe[STRIPE_MAX_ACCOUNTS];  // index 0 is account 1
    std::string square;
    PayPalKeys paypal;
    std::string anthropic;
    std::string ors;
};

// init starts from a default-constructed Values, so these member initialisers are starting values
// that init then overwrites field by field.
struct Values {
    // Set only at the end of init. with_values reads it to decide whether init must run before any
    // accessor answers.
    bool initialised = false;

    // True only in builds that define LWK_PACKAGED. It makes bundle the executable's folder and
    // puts the state folder under the per-user data folder.
    bool frozen = false;
    fs::path root, bundle;
    std::string platform;

    fs::path state_dir, data_dir, db_path, local_inbox;
    fs::path docs_root, receipts_root, registers_root, backup_dir;
    // Whether LWK_DOCS_ROOT was set and non-empty during init. It is exposed as
    // docs_root_from_env.
    bool docs_from_env = false;

    bool demo = false;
    // Empty outside demo mode. In demo mode init places every data and document path under this
    // fresh temporary folder.
    fs::path demo_dir;

    std::string host = "127.0.0.1";
    int port = DEFAULT_PORT;

    Credentials creds;
    // One base address per Service, indexed by the enum's integer value, with any trailing slashes
    // removed.
    std::string service_urls[SERVICE_COUNT];

    std::string ocr_model = "claude-sonnet-5";
    int autoclose_seconds = 300;
    int autoclose_check_seconds = 15;
    std::string update_url, report_url;
    bool allow_local_updates = false;
};

// Guards every read and write of values(). It is held only for copying or storing, never while
// init reads the environment or creates folders.
std::mutex g_mutex;
// Built on first use (never by a static initialiser), so no start-up order matters.
Values& values() {
    // A function-local static, constructed on the first call; C++ makes that construction
    // thread-safe.
    static Values v;
    return v;
}

// Runs `f` on the current values under the lock, building them first when init() has
// not run yet.
template <class F>
auto with_values(F f) {
    {
        std::lock_guard lock(g_mutex);
        // Fast path: f runs and returns while the lock is still held, so it sees a consistent
        // Values.
        if (values().initialised) return f(values());
    }
    // The lock is released first because init takes g_mutex itself to store its result, and
    // std::mutex is not recursive. If init throws, the exception leaves here before f runs.
    init();
    std::lock_guard lock(g_mutex);
    return f(values());
}

using text::trim;

using text::lower;

// A whole number from an environment variable, or `fallback` when it is unset, not a
// number, or outside [lo, hi].
int env_int(const char* name, int fallback, int lo, int hi) {
    // Trimmed first, so " 8420 " parses. An all-blank value counts as unset.
    std::string text = trim(env(name));
    if (text.empty()) return fallback;
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not accept a leading '+', so it is skipped here by hand: "+80" gives
    // 80.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Example: "80x" stops parsing at 'x', so ptr != last and the fallback is returned. "70000"
    // parses but is above a hi of 65535 and also falls back. A value too large for int reports
    // result_out_of_range.
    if (ec != std::errc() || ptr != last || value < lo || value > hi) return fallback;
    return value;
}

// A path variable counts only when set and not empty; "~" stands for the home folder.
fs::path env_path_or(const char* name, const fs::path& fallback) {
    // env_set counts an empty value as unset, so LWK_DATA_DIR="" keeps the fallback rather than
    // giving an empty path.
    if (!env_set(name)) return fallback;
    return expand_home(env(name));
}

// The folder of the running executable, or an empty path when it cannot be found; init then falls
// back to root.
fs::path executable_folder() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // When the path does not fit, GetModuleFileNameW truncates it and returns the buffer size.
        // The loop therefore doubles the buffer (MAX_PATH, then twice that, and so on) until the
        // result is shorter than the buffer.
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return fs::path(buf).parent_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call, with a null buffer, only reports the needed size in `size`.
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
    // The reported size can be larger than the path, so the string is cut at its first NUL.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    std::error_code ec;
    // Resolves symlinks and "." or ".." parts. If that fails, the raw path is used.
    fs::path exe = fs::weakly_canonical(fs::path(buf), ec);
    return (ec ? fs::path(buf) : exe).parent_path();
#else
    std::error_code ec;
    // /proc/self/exe is a link to the running executable. Where /proc is not mounted this fails
    // and the empty path is returned.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
#endif
}

// The environment variable that overrides each service's base address. Both PayPal entries name
// the same variable, so one value serves live and sandbox alike.
const char* service_variable(Service s) {
    switch (s) {
        case Service::BrickLink: return "LWK_BRICKLINK_URL";
        case Service::BrickOwl: return "LWK_BRICKOWL_URL";
        case Service::Stripe: return "LWK_STRIPE_URL";
        case Service::PayPalLive: return "LWK_PAYPAL_URL";
        case Service::PayPalSandbox: return "LWK_PAYPAL_URL";
        case Service::Square: return "LWK_SQUARE_URL";
        case Service::Anthropic: return "LWK_ANTHROPIC_URL";
        case Service::Nominatim: return "LWK_NOMINATIM_URL";
        case Service::Osrm: return "LWK_OSRM_URL";
        case Service::Ors: return "LWK_ORS_URL";
    }
    return "";
}

// The address used when the service's variable is unset or blank.
const char* service_default(Service s) {
    switch (s) {
        case Service::BrickLink: return "https://api.bricklink.com";
        case Service::BrickOwl: return "https://api.brickowl.com";
        case Service::Stripe: return "https://api.stripe.com";
        case Service::PayPalLive: return "https://api-m.paypal.com";
        case Service::PayPalSandbox: return "https://api-m.sandbox.paypal.com";
        case Service::Square: return "https://connect.squareup.com";
        case Service::Anthropic: return "https://api.anthropic.com";
        case Service::Nominatim: return "https://nominatim.openstreetmap.org";
        case Service::Osrm: return "https://router.project-osrm.org";
        case Service::Ors: return "https://api.openrouteservice.org";
    }
    return "";
}

void read_service_urls(Values& v) {
    for (int i = 0; i < SERVICE_COUNT; ++i) {
        auto s = static_cast<Service>(i);
        // A value made only of spaces trims to empty and counts as unset.
        std::string url = trim(env(service_variable(s)));
        if (url.empty()) url = service_default(s);
        while (!url.empty() && url.back() == '/') url.pop_back();
        v.service_urls[i] = url;
    }
}

// Reads every secret from the process environment as it is now. An unset variable gives "",
// meaning not configured. init and reload both use it.
Credentials read_credentials() {
    Credentials c;
    c.bricklink = {env("BRICKLINK_CONSUMER_KEY"), env("BRICKLINK_CONSUMER_SECRET"),
                   env("BRICKLINK_TOKEN"), env("BRICKLINK_TOKEN_SECRET")};
    c.brickowl = env("BRICKOWL_API_KEY");
    // The first account uses the bare name. Accounts 2 to STRIPE_MAX_ACCOUNTS read
    // STRIPE_API_KEY_2 and onwards, stored at index n-1.
    c.stripe[0] = env("STRIPE_API_KEY");
    for (int n = 2; n <= STRIPE_MAX_ACCOUNTS; ++n)
        c.stripe[n - 1] = env(("STRIPE_API_KEY_" + std::to_string(n)).c_str());
    c.square = env("SQUARE_ACCESS_TOKEN");
    c.paypal = {env("PAYPAL_CLIENT_ID"), env("PAYPAL_SECRET"), env("PAYPAL_ENV")};
    // PAYPAL_ENV defaults to "live" when unset or empty. Any other value is kept exactly as given.
    if (c.paypal.env.empty()) c.paypal.env = "live";
    c.anthropic = env("ANTHROPIC_API_KEY");
    c.ors = env("OPENROUTESERVICE_KEY");
    return c;
}

// A fresh folder "tallycrate-demo-XXXXXX" in the system's temporary folder.
fs::path make_demo_folder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    // "/tmp" is used when the system reports no temporary folder or an error.
    if (ec || tmp.empty()) tmp = fs::path("/tmp");
#ifdef _WIN32
    // Windows has no mkdtemp, so up to 100 candidate names are generated. Creating the folder
    // decides whether a name is free.
    for (int attempt = 0; attempt < 100; ++attempt) {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = DEMO_PREFIX;
        // Mixes the tick count, the process id and the attempt number, so successive attempts
        // start from different seeds.
        unsigned long long seed = GetTickCount64() ^ (GetCurrentProcessId() * 2654435761ull) ^
                                  (static_cast<unsigned long long>(attempt) << 32);
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Each of the six characters comes from the 36 letters and digits. The minus one
            // leaves out the array's terminating NUL.
            name += alphabet[(seed >> 33) % (sizeof(alphabet) - 1)];
        }
        fs::path dir = tmp / name;
        // create_directory returns false when the folder already exists, so a name collision moves
        // on to the next attempt.
        if (fs::create_directory(dir, ec) && !ec) return dir;
    }
    throw std::runtime_error("Ledgerwick could not make a temporary folder for the demo in " +
                             path_text(tmp) + ".");
#else
    // mkdtemp replaces a trailing "XXXXXX" with unique characters and creates the folder in one
    // step.
    fs::path pattern_path = tmp / DEMO_PREFIX;
    pattern_path += "XXXXXX";
    const std::string& pattern = pattern_path.native();
    // The pattern is copied into a writable, NUL-terminated buffer because mkdtemp rewrites its
    // argument in place.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("Ledgerwick could not make a temporary folder for the demo in " +
                                 path_text(tmp) + " (" +
                                 std::error_code(errno, std::generic_category()).message() + ").");
    // The buffer now holds the generated folder name.
    return fs::path(buf.data());
#endif
}

bool demo_requested() {
    // Matching ignores case and surrounding spaces: "1", "true", "yes" or "on" turns demo mode on.
    // Anything else, unset included, leaves it off.
    std::string v = lower(trim(env("LWK_DEMO")));
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

}  // namespace

// ---------------------------------------------------------------- small lookups

std::string receipt_media_type(const std::string& extension) {
    std::string ext = lower(trim(extension));
    // Example: "PDF" becomes ".pdf" and gives "application/pdf", and ".Jpg" gives "image/jpeg". An
    // empty extension stays empty and matches nothing.
    if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
    for (const auto& t : ALLOWED_RECEIPT_TYPES)
        if (ext == t.extension) return t.media_type;
    return "";
}

std::string brand(const std::string& name) {
    // An exact, case-sensitive match against the names in BRAND.
    for (const auto& c : BRAND)
        if (name == c.name) return c.hex;
    return "";
}

// ---------------------------------------------------------------- start

void init() {
    // Everything is built in a local Values and stored only at the end, so if the settings folder
    // or the demo folder cannot be made, the exception leaves the previous values untouched. On a
    // first run, initialised also stays false.
    Values v;

    // Process facts.
#ifdef LWK_PACKAGED
    v.frozen = true;
#endif
    v.root = utf8_path(LWK_SOURCE_DIR);
    // Unpackaged runs use the source folder as the bundle. If the executable's folder cannot be
    // found, root is used instead.
    v.bundle = v.frozen ? executable_folder() : v.root;
    if (v.bundle.empty()) v.bundle = v.root;
#if defined(_WIN32)
    v.platform = "windows";
#elif defined(__APPLE__)
    v.platform = "mac";
#else
    v.platform = "other";
#endif

    // The state folder, created with its parents.
    if (env_set("LWK_STATE_DIR"))
        v.state_dir = expand_home(env("LWK_STATE_DIR"));
    else if (v.frozen)
        v.state_dir = user_data_folder() / "Ledgerwick";
    else
        v.state_dir = v.root;
    {
        std::error_code ec;
        // create_directories reports no error when the folder already exists, so the error code
        // and the is_directory check below decide success.
        fs::create_directories(v.state_dir, ec);
        // A path that exists as a file gives is_directory false with no error code, hence the "not
        // a folder" reason.
        if (ec || !fs::is_directory(v.state_dir, ec))
            throw std::runtime_error("Ledgerwick cannot create its settings folder " +
                                     path_text(v.state_dir) + " (" +
                                     (ec ? ec.message() : std::string("not a folder")) + ").");
    }

    // The .env file fills the environment without replacing what is already set.
    load_dotenv(v.state_dir / ".env", /*replace=*/false);

    // Demo mode.
    v.demo = demo_requested();
    // A fresh temporary folder is made on every init in demo mode, so each call creates another
    // one.
    if (v.demo) v.demo_dir = make_demo_folder();

    // Folders (the documents folder last).
    v.data_dir = env_path_or("LWK_DATA_DIR", v.state_dir / "data");
    // The default database path is built from data_dir after that folder's own override, so
    // setting LWK_DATA_DIR alone also moves the database.
    v.db_path = env_path_or("LWK_DB_PATH", v.data_dir / "ledgerwick.db");
    // The local inbox always sits under the state folder; no variable overrides it.
    v.local_inbox = v.state_dir / "receipts_inbox";
    v.docs_from_env = env_set("LWK_DOCS_ROOT");
    if (v.docs_from_env) {
        v.docs_root = expand_home(env("LWK_DOCS_ROOT"));
    } else {
        fs::path saved;
        // folders.json is not read in demo mode. An empty result means no saved choice, and
        // default_docs_root is used.
        if (!v.demo) saved = detail::read_docs_root_file(v.state_dir / "folders.json");
        v.docs_root = saved.empty() ? default_docs_root() : saved;
    }
    // Each subfolder can be set on its own; otherwise it follows docs_root, so a docs_root of "D"
    // gives "D/Receipts", "D/Imports" and "D/Backups".
    v.receipts_root = env_path_or("LWK_RECEIPTS_ROOT", v.docs_root / "Receipts");
    v.registers_root = env_path_or("LWK_REGISTERS_ROOT", v.docs_root / "Imports");
    v.backup_dir = env_path_or("LWK_BACKUP_DIR", v.docs_root / "Backups");

    // Demo replacements, whatever the environment says.
    if (v.demo) {
        // Applied after the environment, so every data and document path lands under demo_dir even
        // when the LWK_* folder variables are set. docs_from_env still reports whether
        // LWK_DOCS_ROOT was set.
        v.data_dir = v.demo_dir / "data";
        v.db_path = v.data_dir / "demo.db";
        v.local_inbox = v.demo_dir / "inbox";
        v.docs_root = v.demo_dir / "documents";
        v.receipts_root = v.docs_root / "Receipts";
        v.registers_root = v.docs_root / "Imports";
        v.backup_dir = v.docs_root / "Backups";
    }

    // Server, credentials, outside services and tunables.
    v.host = trim(env("LWK_HOST"));
    // A blank host falls back to the loopback address.
    if (v.host.empty()) v.host = "127.0.0.1";
    // A malformed or out-of-range port gives DEFAULT_PORT, which is 8420. Port 0 is accepted.
    v.port = env_int("LWK_PORT", DEFAULT_PORT, 0, 65535);
    v.creds = read_credentials();
    read_service_urls(v);
    v.ocr_model = trim(env("LWK_OCR_MODEL"));
    if (v.ocr_model.empty()) v.ocr_model = "claude-sonnet-5";
    // autoclose may be 0, but the check interval must be at least 1 second; a 0 there falls back
    // to 15.
    v.autoclose_seconds = env_int("LWK_AUTOCLOSE_SECONDS", 300, 0, 1000000000);
    v.autoclose_check_seconds = env_int("LWK_AUTOCLOSE_CHECK_SECONDS", 15, 1, 1000000000);
    v.update_url = trim(env("LWK_UPDATE_URL"));
    v.report_url = trim(env("LWK_REPORT_URL"));
    // Only the exact text "1" enables this. Unlike LWK_DEMO, "true" and "yes" do not.
    v.allow_local_updates = env("LWK_ALLOW_LOCAL_UPDATES") == "1";

    // Set before the move, so the stored copy carries the flag.
    v.initialised = true;
    // The lock is held only for the swap. A repeated init replaces everything, including changes
    // made by apply_docs_root or demo_guard.
    std::lock_guard lock(g_mutex);
    values() = std::move(v);
}

// ---------------------------------------------------------------- accessors

#define LWK_GETTER(type, name, expr) \
    type name() { return with_values([](const Values& v) -> type { return expr; }); }

// Each accessor runs init on first use and returns a copy made under the lock. Derived paths such
// as env_path, web_dir and folders_file are rebuilt from the stored folders at each call.
LWK_GETTER(bool, frozen, v.frozen)
LWK_GETTER(fs::path, root, v.root)
LWK_GETTER(fs::path, bundle, v.bundle)
LWK_GETTER(std::string, platform, v.platform)
LWK_GETTER(fs::path, state_dir, v.state_dir)
LWK_GETTER(fs::path, env_path, v.state_dir / ".env")
LWK_GETTER(fs::path, env_example, v.bundle / ".env.example")
LWK_GETTER(fs::path, data_dir, v.data_dir)
LWK_GETTER(fs::path, db_path, v.db_path)
LWK_GETTER(fs::path, web_dir, v.bundle / "web")
LWK_GETTER(fs::path, local_inbox, v.local_inbox)
LWK_GETTER(fs::path, docs_root, v.docs_root)
LWK_GETTER(fs::path, receipts_root, v.receipts_root)
LWK_GETTER(fs::path, registers_root, v.registers_root)
LWK_GETTER(fs::path, backup_dir, v.backup_dir)
LWK_GETTER(fs::path, local_backup_dir, v.data_dir / "backups")
LWK_GETTER(fs::path, folders_file, v.state_dir / "folders.json")
LWK_GETTER(bool, docs_root_from_env, v.docs_from_env)
LWK_GETTER(bool, demo, v.demo)
LWK_GETTER(fs::path, demo_dir, v.demo_dir)
LWK_GETTER(std::string, host, v.host)
LWK_GETTER(int, port, v.port)
LWK_GETTER(BrickLinkKeys, bricklink, v.creds.bricklink)
LWK_GETTER(std::string, brickowl_api_key, v.creds.brickowl)
LWK_GETTER(std::string, square_access_token, v.creds.square)
LWK_GETTER(PayPalKeys, paypal, v.creds.paypal)
LWK_GETTER(std::string, anthropic_api_key, v.creds.anthropic)
LWK_GETTER(std::string, openrouteservice_key, v.creds.ors)
LWK_GETTER(std::string, ocr_model, v.ocr_model)
LWK_GETTER(int, autoclose_seconds, v.autoclose_seconds)
LWK_GETTER(int, autoclose_check_seconds, v.autoclose_check_seconds)
LWK_GETTER(std::string, update_url_override, v.update_url)
LWK_GETTER(std::string, report_url_override, v.report_url)
LWK_GETTER(bool, allow_local_updates, v.allow_local_updates)

#undef LWK_GETTER

std::string stripe_key(int account) {
    // An out-of-range account returns "" without running init.
    if (account < 1 || account > STRIPE_MAX_ACCOUNTS) return "";
    return with_values([account](const Values& v) { return v.creds.stripe[account - 1]; });
}

// Lists only accounts that have a key, in ascending account number: keys for accounts 1 and 3 give
// {(1, key1), (3, key3)}.
std::vector<std::pair<int, std::string>> stripe_accounts() {
    return with_values([](const Values& v) {
        std::vector<std::pair<int, std::string>> out;
        for (int n = 1; n <= STRIPE_MAX_ACCOUNTS; ++n)
            if (!v.creds.stripe[n - 1].empty()) out.emplace_back(n, v.creds.stripe[n - 1]);
        return out;
    });
}

std::string service_url(Service s) {
    int i = static_cast<int>(s);
    // Rejects values cast into Service that have no slot in service_urls.
    if (i < 0 || i >= SERVICE_COUNT) return "";
    return with_values([i](const Values& v) { return v.service_urls[i]; });
}

// ---------------------------------------------------------------- operations

void apply_docs_root(const fs::path& path) {
    // Read the overrides before taking the lock; each folder is replaced in turn.
    bool receipts_fixed = env_set("LWK_RECEIPTS_ROOT");
    // The environment as it is now, not as it was at init, decides which subfolders stay fixed.
    bool registers_fixed = env_set("LWK_REGISTERS_ROOT");
    bool backups_fixed = env_set("LWK_BACKUP_DIR");
    // Runs init first if it has not run. with_values releases the lock before it is taken again
    // below.
    with_values([](const Values&) { return 0; });  // make sure init() has run
    std::lock_guard lock(g_mutex);
    // Only the in-memory values change. folders.json is written separately by save_docs_root, and
    // docs_from_env is left as it was.
    values().docs_root = path;
    if (!receipts_fixed) values().receipts_root = path / "Receipts";
    if (!registers_fixed) values().registers_root = path / "Imports";
    if (!backups_fixed) values().backup_dir = path / "Backups";
}

void demo_guard() {
    // Makes sure init has run, so the blanking below is not later undone by a first init.
    with_values([](const Values&) { return 0; });
    std::lock_guard lock(g_mutex);
    Credentials& c = values().creds;
    // Every key is blanked in memory except paypal.env, which keeps its value. A later reload or
    // init reads the secrets back from the environment.
    c.bricklink = {};
    for (auto& key : c.stripe) key.clear();
    c.paypal.client_id.clear();
    c.paypal.secret.clear();
    c.brickowl.clear();
    c.anthropic.clear();
    c.ors.clear();
    c.square.clear();
}

void reload() {
    // replace is true here, unlike in init, so values edited in .env win over the environment. A
    // name deleted from .env stays set in the process with its old value.
    load_dotenv(env_path(), /*replace=*/true);
    Credentials creds = read_credentials();
    // A scratch Values used only so read_service_urls can fill its service_urls; its other fields
    // are discarded. Folders, port and tunables keep their init values.
    Values urls;
    read_service_urls(urls);
    // Everything is read before the lock is taken, so readers are blocked only for the copy.
    std::lock_guard lock(g_mutex);
    values().creds = std::move(creds);
    for (int i = 0; i < SERVICE_COUNT; ++i) values().service_urls[i] = urls.service_urls[i];
}

std::string storage_unavailable_text(const fs::path& folder, const std::string& reason) {
    return "Ledgerwick cannot write to:\n    " + path_text(folder) + "\n\n(" + reason +
           ")\n\nYour books are kept there. This usually means the program was put somewhere "
           "it is not allowed to write, such as Program Files. Move the Ledgerwick Software "
           "folder into your Documents and open it again - nothing has been lost.";
}

void ensure_dirs() {
    fs::path data = data_dir();
    fs::path receipts = receipts_root();
    // data/"backups" is the same folder that local_backup_dir reports.
    for (const fs::path& dir : {data, data / "backups"}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        // Creation succeeded but the path is not a folder, for example a plain file of that name,
        // so the error becomes not_a_directory. An error from is_directory itself stays in ec.
        if (!ec && !fs::is_directory(dir, ec) && !ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) throw StorageUnavailable(storage_unavailable_text(dir, ec.message()));
    }
    std::error_code ignored;
    // A local inbox that cannot be made does not stop start-up.
    fs::create_directories(local_inbox(), ignored);
    // The documents folders are made on a best-effort basis; their errors are dropped.
    for (const fs::path& dir : {docs_root(), receipts, receipts / INBOX_FOLDER, backup_dir()}) {
        std::error_code ec;
        fs::create_directories(dir, ec);  // a documents folder that cannot be made is tolerated
    }
}

bool docs_available() {
    try {
        std::error_code ec;
        // docs_root() can throw if it has to run init; the catch turns that into "not available".
        // A filesystem error also counts as not there.
        bool there = fs::exists(docs_root(), ec);
        return there && !ec;
    } catch (...) {
        return false;
    }
}

}  // namespace config
