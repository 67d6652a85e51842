// Streaming the repeated elements of a large XML part of a zip archive: the entry is inflated
// in chunks and about a megabyte of whole elements is parsed (pugixml) at a time, so memory
// follows the piece, not the part. Element names match with or without a namespace prefix.
// Exports formats::stream_elements, local_name_is, local_child, XmlError. No shared state.
#pragma once
#include <functional>
#include <stdexcept>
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

// Calls on_element for each <element> directly inside <container>, in order. The nodes live
// only for the call. Throws XmlError, or ZipError from the entry.
void stream_elements(ZipEntry& entry, std::string_view container, std::string_view element,
                     const std::function<void(const pugi::xml_node&)>& on_element);

}  // namespace formats
