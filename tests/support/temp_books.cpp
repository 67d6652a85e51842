// Fresh temporary books for a test.
#include "support/temp_books.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/credentials/credentials.h"
#include "services/ledger/seed.h"

extern char** environ;

namespace testing_support {

// mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
// NUL-terminated buffer. The returned path is the folder it created.
std::filesystem::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder");
    return std::filesystem::path(buffer.data());
}

// Each LWK_ name is the text before '=' in its environ entry. All of them are gathered first and
// unset afterwards, because unsetting while walking environ can change the array mid-loop.
void clear_environment() {
    for (const std::string& name : credentials::known_names()) unsetenv(name.c_str());
    unsetenv("PAYPAL_ENV");  // a setting beside the PayPal keys, not a key of its own
    std::vector<std::string> lwk;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LWK_", 4) == 0) lwk.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const auto& name : lwk) unsetenv(name.c_str());
}

// The order matters. Old connections are closed and the environment cleared before the new folder
// variables are set. config::init then reads those variables, and the cached start month is
// dropped so it is read again from the new books.
TempBooks::TempBooks(bool migrate) {
    db::close_all();
    clear_environment();
    root = make_temp_dir();
    state = root / "state";
    docs = root / "docs";
    setenv("LWK_STATE_DIR", state.c_str(), 1);
    setenv("LWK_DOCS_ROOT", docs.c_str(), 1);
    config::init();
    fy::forget_start_month();
    if (migrate) {
        config::ensure_dirs();
        db::migrate();
        seed::run();
    }
}

// Errors from remove_all go into the error_code, so a teardown never throws.
TempBooks::~TempBooks() {
    db::close_all();
    fy::forget_start_month();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace testing_support
