// Where everything lives and the values set from outside the program: folders, the
// database path, the server address, credentials from the environment and .env,
// outside services' base addresses and the few tunables.
// Process-wide; every accessor takes a mutex and returns a copy, so readers on any
// thread see either the old or the new value. init() may be called again (tests).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

namespace fs = std::filesystem;

inline constexpr const char* DOCS_FOLDER_NAME = "Ledgerwick Documents";
inline constexpr const char* OLD_DOCS_FOLDER_NAME = "Ledgerwick";
inline constexpr const char* PACKS_FOLDER = "End of Financial Year Packs";
inline constexpr const char* INBOX_FOLDER = "Receipts Inbox";
inline constexpr const char* DEMO_PREFIX = "tallycrate-demo-";
inline constexpr int STRIPE_MAX_ACCOUNTS = 6;
inline constexpr int DEFAULT_PORT = 8420;

struct ReceiptType {
    const char* extension;  // lower case, with the dot
    const char* media_type;
};
inline constexpr ReceiptType ALLOWED_RECEIPT_TYPES[] = {
    {".pdf", "application/pdf"}, {".png", "image/png"},   {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},     {".webp", "image/webp"}, {".gif", "image/gif"},
    {".heic", "image/heic"},
};
// The media type for a receipt extension ("" when the type is not accepted).
std::string receipt_media_type(const std::string& extension);

struct BrandColour {
    const char* name;
    const char* hex;
};
inline constexpr BrandColour BRAND[] = {
    {"ink", "#060608"},  {"surface", "#0e0e13"}, {"surface2", "#16161d"}, {"text", "#ececf1"},
    {"muted", "#9a9aa7"}, {"blue", "#2e7de0"},   {"cyan", "#16c6c9"},     {"green", "#74ce3c"},
    {"gold", "#ffc61a"}, {"orange", "#ff7a1f"},  {"red", "#ee2b37"},      {"pink", "#ec1e8c"},
    {"violet", "#a78bfa"},
};
inline constexpr const char* RAINBOW[] = {"#2e7de0", "#16c6c9", "#74ce3c", "#ffc61a",
                                          "#ff7a1f", "#ee2b37", "#ec1e8c"};
// A brand colour by name ("" when unknown).
std::string brand(const std::string& name);

// Builds every value from the process environment and the .env file. Creates the
// state folder; throws std::runtime_error when it cannot be created.
void init();

// Process facts.
bool frozen();
fs::path root();
fs::path bundle();
std::string platform();  // "windows", "mac" or "other"

// Folders and files.
fs::path state_dir();
fs::path env_path();
fs::path env_example();
fs::path data_dir();
fs::path db_path();
fs::path web_dir();
fs::path local_inbox();
fs::path docs_root();
fs::path receipts_root();
fs::path registers_root();
fs::path backup_dir();
fs::path local_backup_dir();  // DATA_DIR/backups, the program's own safety copies
fs::path folders_file();
bool docs_root_from_env();  // LWK_DOCS_ROOT is set: the person cannot move it

// Demo mode.
bool demo();
fs::path demo_dir();  // empty outside demo mode

// Server.
std::string host();
int port();

// Credentials ("" means not set).
struct BrickLinkKeys {
    std::string consumer_key, consumer_secret, token, token_secret;
};
BrickLinkKeys bricklink();
std::string brickowl_api_key();
std::string stripe_key(int account);  // 1 to STRIPE_MAX_ACCOUNTS
std::vector<std::pair<int, std::string>> stripe_accounts();
std::string square_access_token();
struct PayPalKeys {
    std::string client_id, secret, env;
};
PayPalKeys paypal();
std::string anthropic_api_key();
std::string openrouteservice_key();

// Outside services' base addresses (scheme, host, port), from LWK_*_URL or the real ones.
enum class Service { BrickLink, BrickOwl, Stripe, PayPalLive, PayPalSandbox, Square, Anthropic,
                     Nominatim, Osrm, Ors };
std::string service_url(Service s);

// Tunables.
std::string ocr_model();
int autoclose_seconds();
int autoclose_check_seconds();
std::string update_url_override();  // LWK_UPDATE_URL or ""
std::string report_url_override();  // LWK_REPORT_URL or ""
bool allow_local_updates();

// Paths and UTF-8 text: a path from UTF-8 text, and a path as UTF-8 text.
fs::path utf8_path(std::string_view text);
std::string path_text(const fs::path& path);

// The person's folders (read from the environment at each call).
fs::path home_dir();           // HOME (USERPROFILE on Windows)
fs::path expand_home(const std::string& text);  // a leading "~" stands for home_dir()
fs::path user_data_folder();   // APPDATA / Library/Application Support / XDG_DATA_HOME
fs::path documents_folder();   // the person's Documents folder (registry on Windows)
fs::path default_docs_root();  // Documents/"Ledgerwick Documents", or the older folder
// The saved choice from folders.json (trimmed); empty when missing, blank or damaged.
fs::path saved_docs_root();

// Operations.
void save_docs_root(const fs::path& path);
void apply_docs_root(const fs::path& path);
void demo_guard();
void reload();
void ensure_dirs();  // throws StorageUnavailable
bool docs_available();

// The StorageUnavailable sentence for a folder and the system's reason.
std::string storage_unavailable_text(const fs::path& folder, const std::string& reason);

}  // namespace config
