// The local problem log: record, read back, clear, and scrub.
#include "support/problems.h"
#include "support/text.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define LWK_HAS_CXXABI 1
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <typeinfo>

#include "config/config.h"
#include "support/version.h"

namespace support {

namespace fs = std::filesystem;

namespace {

std::mutex g_log_mutex;

const std::string SEPARATOR(70, '=');

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
// A character that can be part of a name: letters, digits, "_" and any non-ASCII byte.
bool is_name_char(char c) { return is_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

bool starts_with_icase(std::string_view text, size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (lower(text[at + k]) != lower(word[k])) return false;
    return true;
}

using text::trim;

// ---------------------------------------------------------------- scrub steps
// Each step is a plain left-to-right scan: linear time and no recursion, whatever the
// text holds (a failure message can carry a whole reply body).

// 1. Every home folder path (either slash direction) becomes "<home>".
std::string replace_homes(std::string text, const std::vector<std::string>& homes) {
    std::vector<std::string> needles;
    for (std::string home : homes) {
        while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.pop_back();
        if (home.size() < 3) continue;  // "/" or "C:" would swallow every path
        std::string fwd = home, back = home;
        std::replace(fwd.begin(), fwd.end(), '\\', '/');
        std::replace(back.begin(), back.end(), '/', '\\');
        for (auto* n : {&home, &fwd, &back})
            if (std::find(needles.begin(), needles.end(), *n) == needles.end())
                needles.push_back(*n);
    }
    std::sort(needles.begin(), needles.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& needle : needles) {
        // Windows paths compare without regard to case.
        bool icase = needle.find('\\') != std::string::npos ||
                     (needle.size() >= 2 && needle[1] == ':');
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            bool hit = icase ? starts_with_icase(text, i, needle)
                             : text.compare(i, needle.size(), needle) == 0;
            if (hit) {
                size_t end = i + needle.size();
                bool whole = end >= text.size() ||
                             !(is_name_char(text[end]) || text[end] == '-');
                if (whole) {
                    out += "<home>";
                    i = end;
                    continue;
                }
            }
            out += text[i++];
        }
        text = std::move(out);
    }
    return text;
}

// 2. A user name standing as a whole word becomes "<user>".
std::string replace_user_names(std::string text, const std::vector<std::string>& names) {
    std::vector<std::string> words;
    for (const auto& n : names)
        if (n.size() > 2 && std::find(words.begin(), words.end(), n) == words.end())
            words.push_back(n);
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& word : words) {
        std::string out;
        out.reserve(text.size());
        size_t i = 0;
        while (i < text.size()) {
            if (starts_with_icase(text, i, word)) {
                size_t end = i + word.size();
                bool left_ok = i == 0 || !is_name_char(text[i - 1]);
                bool right_ok = end >= text.size() || !is_name_char(text[end]);
                // Leave the placeholders this scrub writes ("<home>", "<user>") alone.
                bool placeholder = i > 0 && text[i - 1] == '<' && end < text.size() &&
                                   text[end] == '>';
                if (left_ok && right_ok && !placeholder) {
                    out += "<user>";
                    i = end;
                    continue;
                }
            }
            out += text[i++];
        }
        text = std::move(out);
    }
    return text;
}

// 3. A web address with a query keeps everything up to "?"; the query becomes "?<removed>".
std::string replace_queries(const std::string& text) {
    auto scheme_char = [](char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; };
    auto stops_address = [](char c) { return is_space(c) || c == '"' || c == '\''; };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;  // text before i has been copied
    size_t p = text.find("://");
    while (p != std::string::npos) {
        size_t s = p;
        while (s > i && scheme_char(text[s - 1])) --s;
        while (s < p && !is_alpha(text[s])) ++s;
        size_t j = p + 3;
        if (s < p) {
            while (j < text.size() && !stops_address(text[j]) && text[j] != '?' && text[j] != '#')
                ++j;
            if (j < text.size() && text[j] == '?') {
                size_t q = j + 1;
                while (q < text.size() && !stops_address(text[q]) && text[q] != '<' &&
                       text[q] != '>')
                    ++q;
                out.append(text, i, j - i);
                out += "?<removed>";
                i = q;
                j = q;
            }
        }
        p = text.find("://", std::max(j, p + 3));
    }
    out.append(text, i, std::string::npos);
    return out;
}

// 4. A document or data file name inside "<home>" becomes "<file>" (its folders stay).
std::string replace_home_files(const std::string& text) {
    static const char* const EXTENSIONS[] = {"pdf", "jpg", "jpeg", "png", "gif", "heic",
                                             "webp", "xls", "xlsx", "csv", "db"};
    auto stops_path = [](char c) {
        return c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\'' || c == '<' ||
               c == '>' || c == '|' || c == '`';
    };
    const std::string HOME = "<home>";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;  // text before i has been copied
    size_t h = text.find(HOME);
    while (h != std::string::npos) {
        size_t j = h + HOME.size();
        size_t next = j;
        if (j < text.size() && (text[j] == '/' || text[j] == '\\')) {
            size_t last_sep = j;
            for (size_t k = j + 1; k < text.size() && !stops_path(text[k]); ++k) {
                char c = text[k];
                if (c == '/' || c == '\\') {
                    last_sep = k;
                    continue;
                }
                if (c != '.' || k == last_sep + 1) continue;
                size_t matched = 0;
                for (const char* ext : EXTENSIONS) {
                    size_t len = std::char_traits<char>::length(ext);
                    size_t end = k + 1 + len;
                    if (starts_with_icase(text, k + 1, ext) &&
                        (end >= text.size() || !is_alnum(text[end])))
                        matched = std::max(matched, len);
                }
                if (matched) {
                    out.append(text, i, last_sep + 1 - i);
                    out += "<file>";
                    i = k + 1 + matched;
                    next = i;
                    break;
                }
            }
        }
        h = text.find(HOME, next);
    }
    out.append(text, i, std::string::npos);
    return out;
}

// 5. "sk-ant-" followed by letters, digits, "_" and "-" becomes "<key>".
std::string replace_anthropic_keys(const std::string& text) {
    const std::string PREFIX = "sk-ant-";
    auto key_char = [](char c) { return is_alnum(c) || c == '_' || c == '-'; };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    size_t p = text.find(PREFIX);
    while (p != std::string::npos) {
        size_t e = p + PREFIX.size();
        while (e < text.size() && key_char(text[e])) ++e;
        if (e > p + PREFIX.size()) {
            out.append(text, i, p - i);
            out += "<key>";
            i = e;
        }
        p = text.find(PREFIX, std::max(e, p + 1));
    }
    out.append(text, i, std::string::npos);
    return out;
}

// 6. Anything shaped like an e-mail address becomes "<email>".
std::string replace_emails(const std::string& text) {
    auto local_char = [](char c) {
        return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    auto domain_char = [](char c) { return is_alnum(c) || c == '.' || c == '-'; };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    size_t at = text.find('@');
    while (at != std::string::npos) {
        size_t s = at;
        while (s > i && local_char(text[s - 1])) --s;
        size_t e = at + 1;
        while (e < text.size() && domain_char(text[e])) ++e;
        size_t match_end = 0;
        if (s < at) {
            // The right-most "." with at least two letters after it and something before it.
            for (size_t d = e; d-- > at + 2;) {
                if (text[d] != '.') continue;
                if (d + 2 < e && is_alpha(text[d + 1]) && is_alpha(text[d + 2])) {
                    size_t x = d + 1;
                    while (x < e && is_alpha(text[x])) ++x;
                    match_end = x;
                    break;
                }
            }
        }
        if (match_end) {
            out.append(text, i, s - i);
            out += "<email>";
            i = match_end;
            at = text.find('@', match_end);
        } else {
            at = text.find('@', at + 1);
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

// 7. Stripe secret, restricted and publishable keys, live or test, become "<key>".
std::string replace_stripe_keys(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0, k = 0;
    while (k + 8 < text.size()) {
        char a = text[k];
        bool prefix = (a == 's' || a == 'r' || a == 'p') && text[k + 1] == 'k' &&
                      text[k + 2] == '_' &&
                      (text.compare(k + 3, 5, "live_") == 0 || text.compare(k + 3, 5, "test_") == 0);
        if (prefix) {
            size_t e = k + 8;
            while (e < text.size() && is_alnum(text[e])) ++e;
            if (e > k + 8) {
                out.append(text, i, k - i);
                out += "<key>";
                i = k = e;
                continue;
            }
        }
        ++k;
    }
    out.append(text, i, std::string::npos);
    return out;
}

// 8. A word of 32 or more hexadecimal digits becomes "<hex>".
std::string replace_hex_runs(const std::string& text) {
    auto word_char = [](char c) { return is_alnum(c) || c == '_'; };
    std::string out;
    out.reserve(text.size());
    size_t k = 0;
    while (k < text.size()) {
        if (!word_char(text[k])) {
            out += text[k++];
            continue;
        }
        size_t e = k;
        bool all_hex = true;
        while (e < text.size() && word_char(text[e])) {
            all_hex = all_hex && is_hex(text[e]);
            ++e;
        }
        if (all_hex && e - k >= 32)
            out += "<hex>";
        else
            out.append(text, k, e - k);
        k = e;
    }
    return out;
}

// 9. token / secret / password / apikey / api_key / api-key, an optional quote, ":" or
// "=", and a value become the word and "=<removed>".
std::string replace_secret_values(const std::string& text) {
    static const char* const WORDS[] = {"password", "api_key", "api-key", "apikey", "secret",
                                        "token"};
    std::string out;
    out.reserve(text.size());
    size_t i = 0, k = 0;
    while (k < text.size()) {
        size_t end = 0, word_len = 0;
        for (const char* w : WORDS) {
            size_t len = std::char_traits<char>::length(w);
            if (!starts_with_icase(text, k, w)) continue;
            size_t j = k + len;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
            ++j;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (j >= text.size()) continue;
            size_t v = j;
            if (text[v] == '"' || text[v] == '\'') {
                size_t close = text.find_first_of(std::string(1, text[v]) + "\n", v + 1);
                if (close == std::string::npos || text[close] == '\n') continue;
                v = close + 1;
            } else {
                while (v < text.size() && !is_space(text[v]) && text[v] != ',' &&
                       text[v] != ';' && text[v] != '&' && text[v] != '"' && text[v] != '\'')
                    ++v;
                if (v == j) continue;
            }
            end = v;
            word_len = len;
            break;
        }
        if (end) {
            out.append(text, i, k - i);
            out.append(text, k, word_len);
            out += "=<removed>";
            i = k = end;
        } else {
            ++k;
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

std::string last_component(std::string path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// ---------------------------------------------------------------- the log file

// Local time with its offset, to the second: 2026-03-14T09:05:00+11:00.
std::string local_now_iso() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
    long offset = 0;
    _get_timezone(&offset);
    offset = -offset + (tm.tm_isdst > 0 ? 3600 : 0);
#else
    localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff;
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    char zone[32];
    long a = offset < 0 ? -offset : offset;
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                  (a % 3600) / 60);
    return std::string(stamp) + zone;
}

// The last `keep` UTF-8 characters of a text (a character is never split).
std::string last_chars(const std::string& text, size_t keep) {
    size_t count = 0;
    size_t k = text.size();
    while (k > 0) {
        --k;
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80 && ++count == keep)
            return text.substr(k);
    }
    return text;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + config::path_text(path));
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void trim_log(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size <= PROBLEM_LOG_MAX_BYTES) return;
    std::string kept = last_chars(read_all(path), PROBLEM_LOG_KEEP_CHARS);
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kept;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + config::path_text(temp));
    }
    fs::rename(temp, path);
}

}  // namespace

// ---------------------------------------------------------------- public

std::filesystem::path problem_log_path() { return config::data_dir() / "problems.log"; }

std::string record_text(std::string_view trace, std::string_view where) {
    try {
        fs::path path = problem_log_path();
        std::string entry = "\n" + SEPARATOR + "\n" + local_now_iso() + "  version " +
                            std::string(VERSION) + "  " + std::string(where) + "\n" + scrub(trace);
        std::lock_guard lock(g_log_mutex);
        fs::create_directories(path.parent_path());
        trim_log(path);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << entry;
        out.flush();
        if (!out) return "";
        return config::path_text(path);
    } catch (...) {
        return "";
    }
}

std::string record(const std::exception& failure, std::string_view where) {
    try {
        return record_text(describe_failure(failure), where);
    } catch (...) {
        return "";
    }
}

json problems(int limit) {
    fs::path path = problem_log_path();
    json reply = json::object();
    reply["path"] = config::path_text(path);
    std::string text;
    {
        std::lock_guard lock(g_log_mutex);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            reply["count"] = 0;
            reply["entries"] = json::array();
            return reply;
        }
        text = read_all(path);
    }
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        std::string t = trim(piece);
        if (!t.empty()) pieces.push_back(std::move(t));
        piece.clear();
    };
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + pos, end - pos);
        std::string_view bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (bare == SEPARATOR) {
            flush();
        } else {
            piece.append(line);
            piece += '\n';
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    flush();

    json entries = json::array();
    size_t take = limit > 0 ? std::min(pieces.size(), static_cast<size_t>(limit)) : 0;
    for (size_t n = 0; n < take; ++n) entries.push_back(pieces[pieces.size() - 1 - n]);
    reply["count"] = pieces.size();
    reply["entries"] = std::move(entries);
    return reply;
}

void clear_problems() {
    fs::path path = problem_log_path();
    std::lock_guard lock(g_log_mutex);
    std::error_code ec;
    fs::remove(path, ec);
}

std::string scrub_with(std::string_view text, const std::vector<std::string>& homes,
                       const std::vector<std::string>& user_names) {
    std::string s(text);
    s = replace_homes(std::move(s), homes);
    s = replace_user_names(std::move(s), user_names);
    s = replace_queries(s);
    s = replace_home_files(s);
    s = replace_anthropic_keys(s);
    s = replace_emails(s);
    s = replace_stripe_keys(s);
    s = replace_hex_runs(s);
    s = replace_secret_values(s);
    return s;
}

std::string scrub(std::string_view text) {
    std::vector<std::string> homes;
    for (const char* var : {"HOME", "USERPROFILE"})
        if (const char* v = std::getenv(var); v && *v) homes.emplace_back(v);
    std::vector<std::string> names;
    for (const char* var : {"USERNAME", "USER"})
        if (const char* v = std::getenv(var); v && *v) names.emplace_back(v);
    for (const auto& home : homes) names.push_back(last_component(home));
    return scrub_with(text, homes, names);
}

std::string type_name(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
#ifdef LWK_HAS_CXXABI
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
#else
    std::string name = mangled;  // MSVC's names are already readable ("struct ns::Type")
    if (auto space = name.rfind(' ', name.find('<')); space != std::string::npos)
        name.erase(0, space + 1);
#endif
    // The last component after "::", outside any template arguments.
    int depth = 0;
    size_t cut = 0;
    for (size_t k = 0; k + 1 < name.size(); ++k) {
        char c = name[k];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && name[k + 1] == ':') cut = k + 2;
    }
    return name.substr(cut);
}

std::string describe_failure(const std::exception& failure) {
    return type_name(failure) + ": " + failure.what();
}

}  // namespace support
