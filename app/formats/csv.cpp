// Delimited text: UTF-8 clean-up, delimiter sniffing and a single-pass CSV scanner.
#include "formats/csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "support/blanks.h"

namespace formats {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kSniffChars = 8000;
constexpr std::array<char, 4> kCandidates = {',', ';', '\t', '|'};

// Length of the well-formed UTF-8 sequence at p[i], or 0 with `bad` set to the length of
// its maximal ill-formed prefix (at least 1), which is replaced by one U+FFFD.
size_t utf8_sequence(const unsigned char* p, size_t n, size_t i, size_t& bad) {
    unsigned b = p[i];
    if (b < 0x80) return 1;
    size_t need = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) need = 2, lo = 0xA0;
    else if (b == 0xED) need = 2, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) need = 2;
    else if (b == 0xF0) need = 3, lo = 0x90;
    else if (b == 0xF4) need = 3, hi = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else {
        bad = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        unsigned c = i + k < n ? p[i + k] : 0;
        bool ok = i + k < n && c >= (k == 1 ? lo : 0x80u) && c <= (k == 1 ? hi : 0xBFu);
        if (!ok) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// The first `chars` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, size_t chars) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) return text.substr(0, i);
    }
    return text;
}

bool is_candidate(char c) { return std::find(kCandidates.begin(), kCandidates.end(), c) != kCandidates.end(); }

// Per line of the sample, how often each candidate occurs outside quotes. A quote opens a
// quoted part only at the start of a field (after a candidate, a blank or a line start).
std::vector<std::array<int, 4>> candidate_counts(std::string_view sample, bool truncated) {
    std::vector<std::array<int, 4>> lines;
    std::array<int, 4> counts{};
    bool in_quotes = false, line_has_text = false;
    char prev = '\n';
    auto end_line = [&] {
        if (line_has_text) lines.push_back(counts);
        counts = {};
        line_has_text = false;
    };
    for (size_t i = 0; i < sample.size(); ++i) {
        char c = sample[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < sample.size() && sample[i + 1] == '"') ++i;
            else if (c == '"') in_quotes = false;
        } else if (c == '"' && (prev == '\n' || prev == '\r' || prev == ' ' || is_candidate(prev))) {
            in_quotes = true;
            line_has_text = true;
        } else if (c == '\n' || c == '\r') {
            end_line();
        } else {
            line_has_text = true;
            for (size_t k = 0; k < kCandidates.size(); ++k) counts[k] += c == kCandidates[k];
        }
        prev = c;
    }
    bool partial_last = truncated && line_has_text;
    if (!partial_last || lines.empty()) end_line();
    return lines;
}

// A quoted field starting at the opening quote p[i]; leaves i just past the closing quote
// (or at the end of the text when the quote is never closed).
void read_quoted(const char* p, size_t& i, size_t n, std::string& field) {
    ++i;
    while (i < n) {
        const void* found = std::memchr(p + i, '"', n - i);
        size_t q = found ? static_cast<const char*>(found) - p : n;
        field.append(p + i, q - i);
        if (q == n) {
            i = n;
            return;
        }
        if (q + 1 < n && p[q + 1] == '"') {
            field.push_back('"');
            i = q + 2;
        } else {
            i = q + 1;
            return;
        }
    }
}

// A cell dropped beyond the last column must say nothing.
bool blank_cell(std::string_view cell) { return blanks::trim_blanks(cell).empty() || is_dash_blank(cell); }

}  // namespace

bool is_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t len = utf8_sequence(p, n, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string to_utf8(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0, run = 0;
    std::string out;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        if (size_t len = utf8_sequence(p, n, i, bad)) {
            i += len;
            continue;
        }
        if (out.empty()) out.reserve(n + 16);
        out.append(bytes.substr(run, i - run)).append(kReplacement);
        i += bad;
        run = i;
    }
    if (run == 0) return std::string(bytes);
    out.append(bytes.substr(run));
    return out;
}

char sniff_delimiter(std::string_view text) {
    std::string_view sample = first_chars(text, kSniffChars);
    auto lines = candidate_counts(sample, sample.size() < text.size());
    // For each candidate: the most common non-zero count per line (its likely column count
    // minus one) and on how many lines it occurs exactly that often. Most such lines wins,
    // then the larger count, then the order comma, semicolon, tab, bar.
    char best = ',';
    int best_lines = 0, best_count = 0;
    for (size_t k = 0; k < kCandidates.size(); ++k) {
        std::map<int, int> seen;
        for (const auto& line : lines)
            if (line[k] > 0) ++seen[line[k]];
        int count = 0, agree = 0;
        for (auto [c, times] : seen)
            if (times >= agree) count = c, agree = times;
        if (agree > best_lines || (agree == best_lines && agree > 0 && count > best_count)) {
            best = kCandidates[k];
            best_lines = agree;
            best_count = count;
        }
    }
    return best;
}

CsvReader::CsvReader(std::string_view text, char delimiter, size_t max_columns)
    : text_(text), delimiter_(delimiter), max_columns_(max_columns) {
    if (delimiter_ == '"' || delimiter_ == '\n' || delimiter_ == '\r') delimiter_ = ',';
    stop_[static_cast<unsigned char>(delimiter_)] = stop_['\n'] = stop_['\r'] = true;
}

bool CsvReader::next(std::vector<std::string>& row) {
    const char* p = text_.data();
    const size_t n = text_.size();
    size_t& i = at_;
    row.clear();
    if (i >= n) return false;
    const auto stretch_end = [&](size_t from) {
        while (from < n && !stop_[static_cast<unsigned char>(p[from])]) ++from;
        return from;
    };
    if (p[i] != '\n' && p[i] != '\r') {
        row.reserve(width_);
        while (true) {
            const bool kept = row.size() < max_columns_;
            std::string& field = kept ? row.emplace_back() : dropped_;
            if (!kept) field.clear();
            if (p[i] == '"') {
                read_quoted(p, i, n, field);
                const size_t j = stretch_end(i);  // text after the closing quote stays
                field.append(p + i, j - i);
                i = j;
            } else {
                const size_t j = stretch_end(i);
                field.assign(p + i, j - i);
                i = j;
            }
            if (!kept && !blank_cell(field)) throw TooWide();
            if (i == n || p[i] != delimiter_) break;
            if (++i == n) {  // a delimiter at the very end: one more empty cell
                if (row.size() < max_columns_) row.emplace_back();
                break;
            }
        }
        width_ = row.size();
    }
    if (i < n && p[i] == '\r') {
        if (++i < n && p[i] == '\n') ++i;
    } else if (i < n && p[i] == '\n') {
        ++i;
    }
    return true;
}

Rows read_csv(std::string_view text, char delimiter) {
    CsvReader reader(text, delimiter);
    Rows rows;
    std::vector<std::string> row;
    while (reader.next(row)) rows.push_back(std::move(row));
    return rows;
}

bool is_dash_blank(std::string_view cell) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    size_t a = cell.find_first_not_of(blanks);
    if (a == std::string_view::npos) return false;
    size_t b = cell.find_last_not_of(blanks);
    return cell.substr(a, b - a + 1) == "--";
}

void blank_dash_cells(Rows& rows) {
    for (auto& row : rows)
        for (auto& cell : row)
            if (is_dash_blank(cell)) cell.clear();
}

}  // namespace formats
