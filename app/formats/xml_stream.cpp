// Streaming repeated XML elements out of a zip entry, a piece at a time.
#include "formats/xml_stream.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "formats/zip_reader.h"

namespace formats {

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr size_t kPiece = 1 << 20;          // whole elements parsed at a time
constexpr size_t kMaxPending = 64u << 20;   // no real row or string item comes near this
constexpr size_t kMaxStartTag = 1 << 20;    // nor a container's start tag
constexpr size_t kOverlap = 64;             // an end tag may straddle two chunks
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment;

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Start of a tag's prefixed name ending just before `at` ("<x:row": the x), or `at`.
size_t prefix_start(std::string_view buf, size_t at) {
    if (at == 0 || buf[at - 1] != ':') return at;
    size_t b = at - 1;
    while (b > 0 && name_char(buf[b - 1])) --b;
    return b;
}

bool after_end_tag_opener(std::string_view buf, size_t at) {
    size_t b = prefix_start(buf, at);
    return b >= 2 && buf[b - 1] == '/' && buf[b - 2] == '<';
}

// Just past the last complete end tag </name> whose name starts at or after `from`, or npos.
size_t after_last_end_tag(std::string_view buf, std::string_view name, size_t from) {
    std::string_view tail = buf.substr(std::min(from, buf.size()));
    for (size_t t = tail.rfind(name); t != std::string_view::npos; t = tail.rfind(name, t - 1)) {
        size_t at = from + t, end = at + name.size();
        while (end < buf.size() && std::isspace(static_cast<unsigned char>(buf[end]))) ++end;
        if (end < buf.size() && buf[end] == '>' && after_end_tag_opener(buf, at)) return end + 1;
        if (t == 0) break;
    }
    return std::string_view::npos;
}

// Where the end tag </name> begins, or npos.
size_t end_tag(std::string_view buf, std::string_view name) {
    for (size_t at = buf.find(name); at != std::string_view::npos; at = buf.find(name, at + 1))
        if (after_end_tag_opener(buf, at)) return prefix_start(buf, at) - 2;
    return std::string_view::npos;
}

struct StartTag {
    enum { Absent, Partial, Found } state = Absent;
    size_t pos = 0;      // Partial: where the tag begins; Found: just past it
    bool empty = false;  // <name/>
};

StartTag find_start_tag(std::string_view buf, std::string_view name) {
    for (size_t at = buf.find(name); at != std::string_view::npos; at = buf.find(name, at + 1)) {
        size_t b = prefix_start(buf, at), end = at + name.size();
        if (b == 0 || buf[b - 1] != '<') continue;
        if (end >= buf.size()) return {StartTag::Partial, b - 1};
        char after = buf[end];
        if (after != '>' && after != '/' && !std::isspace(static_cast<unsigned char>(after))) continue;
        size_t close = buf.find('>', end);
        if (close == std::string_view::npos) return {StartTag::Partial, b - 1};
        return {StartTag::Found, close + 1, buf[close - 1] == '/'};
    }
    return {};
}

}  // namespace

bool local_name_is(const pugi::xml_node& node, std::string_view name) {
    std::string_view full = node.name();
    size_t colon = full.find(':');
    return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
}

pugi::xml_node local_child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (local_name_is(c, name)) return c;
    return {};
}

ElementStream::ElementStream(ZipEntry& entry, std::string_view container, std::string_view element)
    : entry_(entry), container_(container), element_(element) {}

// Parses buf_ up to `cut` and drops it; whether it held anything.
bool ElementStream::parse(size_t cut, const OnElement& on_element) {
    if (cut == 0) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(buf_.data(), cut, kParse, pugi::encoding_utf8)) throw XmlError("malformed XML");
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling())
        if (local_name_is(node, element_)) on_element(node);
    buf_.erase(0, cut);
    return true;
}

bool ElementStream::next_piece(const OnElement& on_element) {
    char chunk[kChunk];
    while (!done_) {
        const size_t n = entry_.read(chunk, sizeof chunk);
        buf_.append(chunk, n);
        if (!inside_) {
            const StartTag tag = find_start_tag(buf_, container_);
            if (tag.state == StartTag::Found && tag.empty) {
                done_ = true;
                break;
            }
            inside_ = tag.state == StartTag::Found;
            if (tag.state == StartTag::Absent) buf_.erase(0, buf_.size() > 256 ? buf_.size() - 256 : 0);
            else buf_.erase(0, tag.pos);
            if (!inside_ && buf_.size() > kMaxStartTag) throw XmlError("start tag too large");
        }
        if (inside_ && n == 0) {
            const size_t end = end_tag(buf_, container_);
            done_ = true;
            parse(end == std::string::npos ? buf_.size() : end, on_element);
            buf_.clear();
            return true;
        }
        if (n == 0) done_ = true;
        if (inside_ && buf_.size() >= kPiece) {
            const size_t cut = after_last_end_tag(buf_, element_, unsearched_);
            const bool parsed = cut != std::string::npos && parse(cut, on_element);
            if (buf_.size() > kMaxPending) throw XmlError("element too large");
            unsearched_ = buf_.size() > kOverlap ? buf_.size() - kOverlap : 0;
            if (parsed) return true;
        }
    }
    return false;
}

void stream_elements(ZipEntry& entry, std::string_view container, std::string_view element,
                     const OnElement& on_element) {
    ElementStream stream(entry, container, element);
    while (stream.next_piece(on_element)) {
    }
}

}  // namespace formats
