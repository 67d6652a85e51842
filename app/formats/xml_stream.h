// Streaming the repeated elements of a large XML part of a zip archive: the entry is inflated
// in chunks and about a megabyte of whole elements is parsed (pugixml) at a time, so memory
// follows the piece, not the part. Element names match with or without a namespace prefix.
// Exports formats::ElementStream, stream_elements, local_name_is, local_child, XmlError.
// No shared state; a stream belongs to one caller.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace formats {

class ZipEntry;

// Malformed XML, or an element or start tag too large to be real.
struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the node's name, without any "prefix:", is `name`.
bool local_name_is(const pugi::xml_node& node, std::string_view name);
// The first child so named, or an empty node.
pugi::xml_node local_child(const pugi::xml_node& node, std::string_view name);

using OnElement = std::function<void(const pugi::xml_node&)>;

// The <element>s directly inside <container>, a piece at a time, for a caller that wants to
// stop between pieces. The entry must outlive the stream.
class ElementStream {
public:
    ElementStream(ZipEntry& entry, std::string_view container, std::string_view element);
    // Calls on_element for each element of the next piece, in order (the nodes live only for
    // the call); false once the container has ended and nothing is left. A piece may hold no
    // element. Throws XmlError, or ZipError from the entry.
    bool next_piece(const OnElement& on_element);

private:
    bool parse(size_t cut, const OnElement& on_element);

    ZipEntry& entry_;
    std::string container_, element_, buf_;
    bool inside_ = false, done_ = false;
    size_t unsearched_ = 0;  // no end tag of the element starts before this offset of buf_
};

// Calls on_element for each <element> directly inside <container>, in order. The nodes live
// only for the call. Throws XmlError, or ZipError from the entry.
void stream_elements(ZipEntry& entry, std::string_view container, std::string_view element,
                     const OnElement& on_element);

}  // namespace formats
