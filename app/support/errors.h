// Failures meant for the person. A service throws one of these with a plain sentence;
// the HTTP layer turns each into its status (BadValue 400, NotFound 404, Conflict 409,
// ServiceFailed 502, BackupFailed 507). StorageUnavailable stops start-up.
// They live here, below the services, so that services never include http/.
#pragma once
#include <stdexcept>
#include <string>

struct Refusal : std::runtime_error {
    int status;
    Refusal(int status_code, const std::string& sentence)
        : std::runtime_error(sentence), status(status_code) {}
};

struct BadValue : Refusal {
    explicit BadValue(const std::string& s) : Refusal(400, s) {}
};
struct NotFound : Refusal {
    explicit NotFound(const std::string& s) : Refusal(404, s) {}
};
struct Conflict : Refusal {
    explicit Conflict(const std::string& s) : Refusal(409, s) {}
};
struct ServiceFailed : Refusal {
    explicit ServiceFailed(const std::string& s) : Refusal(502, s) {}
};
struct BackupFailed : Refusal {
    explicit BackupFailed(const std::string& s) : Refusal(507, s) {}
};

// The folder that holds the books cannot be written.
struct StorageUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};
