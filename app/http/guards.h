// The request guards and the cache rule, as plain decisions with no server state: the
// foreign-host guard (a Host header read exactly, then only names a person here would
// type), the cross-site write guard (Sec-Fetch-Site, then Origin or Referer against Host),
// which bodies count as JSON, how a request's body is framed, and which paths get
// revalidated. Also the fixed sentences of the refusal and failure replies. Safe from any thread.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
inline constexpr const char* NOT_JSON_DETAIL =
    "Ledgerwick only takes JSON here, so that request was refused. Nothing has been changed. If you "
    "were using Ledgerwick itself when you saw this, reload the page and try again.";
inline constexpr const char* BAD_FRAMING_DETAIL =
    "That request was not put together in a way Ledgerwick can read, so it was refused. Nothing has "
    "been changed. If you were using Ledgerwick itself when you saw this, reload the page and try "
    "again.";
inline constexpr const char* BUSY = support::BUSY;
inline constexpr const char* INTERNAL_DETAIL =
    "Something went wrong inside Ledgerwick. Your books have not been changed by this. It has "
    "been written down under Report a Problem, where you can send it if you would like it looked "
    "at.";
inline constexpr const char* CACHE_CONTROL = "no-cache, must-revalidate";

// The catch-all sentence for an /api path nothing answers; `rest` follows "/api/".
std::string unknown_api_path_detail(std::string_view rest);

// Whether a request with this Host header may be served. The header must be exactly a host
// name, an IPv4 address, a bracketed IPv6 address or a bare IPv6 address, with an optional
// port 1-65535 (not after a bare IPv6 address); an empty header is accepted. `configured_host`
// is the listening address; `own_hostname` the computer's name.
bool host_allowed(std::string_view host_header, std::string_view configured_host,
                  std::string_view own_hostname);
// The same against the configured host and this computer's name.
bool host_allowed(std::string_view host_header);

// Header names are matched ignoring case; values are trimmed, a missing one is empty.
using Headers = std::map<std::string, std::string>;
// A write refused as coming from another website: Sec-Fetch-Site decides first, then Origin,
// then (only when there is no Origin) the host and port of Referer, each against Host.
bool is_cross_site_write(std::string_view method, const Headers& headers);

// Whether a Content-Type header names JSON: "application/json" in any case, parameters
// such as "; charset=utf-8" allowed.
bool is_json_type(std::string_view content_type);

// How a request's body is framed, from every value of its Content-Length and
// Transfer-Encoding headers. None: no length and no chunked encoding (or a length of 0), so
// there is nothing to read. Present: one length (repeats must agree) or chunked encoding
// alone. Malformed: lengths that disagree or are not plain digits, a length beside a
// transfer encoding, or any transfer encoding but a single "chunked".
enum class Framing { None, Present, Malformed };
Framing body_framing(const std::vector<std::string>& content_lengths,
                     const std::vector<std::string>& transfer_encodings);

// The front end's own files ("/", /js/, /css/, /assets/) are always revalidated.
bool wants_cache_header(std::string_view path);

}  // namespace http
