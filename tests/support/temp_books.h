// Test fixture: a fresh state folder, documents folder and database for one test.
// TempBooks sets the LWK_* folder variables to new temporary folders, clears every
// other LWK_* and credential variable, re-initialises the configuration and (unless
// asked not to) creates the folders, brings the schema up to date and seeds the chart of
// accounts, as the program does at start. The destructor
// closes every connection and removes the folders. Not thread-safe: one per test.
#pragma once
#include <filesystem>
#include <string>

namespace testing_support {

struct TempBooks {
    explicit TempBooks(bool migrate = true);
    ~TempBooks();
    TempBooks(const TempBooks&) = delete;
    TempBooks& operator=(const TempBooks&) = delete;

    std::filesystem::path root;   // the temporary folder holding everything below
    std::filesystem::path state;  // LWK_STATE_DIR
    std::filesystem::path docs;   // LWK_DOCS_ROOT
};

// A fresh empty temporary folder (removed by the caller).
std::filesystem::path make_temp_dir(const std::string& prefix = "lwk-test-");
// Unsets every LWK_* variable and every credential variable of the process.
void clear_environment();

}  // namespace testing_support
