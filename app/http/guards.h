// The two request guards and the cache rule, as plain decisions with no server state:
// the foreign-host guard (only names a person here would type), the cross-site write
// guard (Sec-Fetch-Site, then Origin against Host), and which paths get revalidated.
// Also the fixed sentences of the refusal and failure replies. Safe from any thread.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "support/busy.h"

namespace http {

inline constexpr const char* SAFE_METHODS[] = {"GET", "HEAD", "OPTIONS"};
inline constexpr const char* LOOPBACK_NAMES[] = {"localhost", "testserver", "::1", "127.0.0.1"};

inline constexpr const char* CROSS_SITE_DETAIL =
    "That request came from another website, so it was refused. Nothing has been changed. If you "
    "were using Ledgerwick itself when you saw this, close the tab and open Ledgerwick again from "
    "its shortcut.";
inline constexpr const char* UNEXPECTED_ADDRESS_DETAIL =
    "That request was not addressed to Ledgerwick in the usual way, so it was refused. Nothing has "
    "been changed. Open Ledgerwick again from its shortcut.";
inline constexpr const char* BUSY = support::BUSY;
inline constexpr const char* INTERNAL_DETAIL =
    "Something went wrong inside Ledgerwick. Your books have not been changed by this. It has "
    "been written down under Report a Problem, where you can send it if you would like it looked "
    "at.";
inline constexpr const char* CACHE_CONTROL = "no-cache, must-revalidate";

// The catch-all sentence for an /api path nothing answers; `rest` follows "/api/".
std::string unknown_api_path_detail(std::string_view rest);

// Whether a request with this Host header may be served. `configured_host` is the
// listening address; `own_hostname` the computer's name.
bool host_allowed(std::string_view host_header, std::string_view configured_host,
                  std::string_view own_hostname);
// The same against the configured host and this computer's name.
bool host_allowed(std::string_view host_header);

// Header names are matched ignoring case; values are trimmed, a missing one is empty.
using Headers = std::map<std::string, std::string>;
bool is_cross_site_write(std::string_view method, const Headers& headers);

// The front end's own files ("/", /js/, /css/, /assets/) are always revalidated.
bool wants_cache_header(std::string_view path);

}  // namespace http
