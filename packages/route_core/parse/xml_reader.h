#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// A streaming XML read for the GPX and KML readers.
namespace route_core::parse {

// One attribute as the XML reader hands it over: valid only during the start event.
struct XmlAttribute {
    std::string_view name;  // as written, without prefix when unprefixed
    std::string_view value;
};

// Events of a streaming XML read. Element names arrive as local names (any prefix, declared or
// not, removed); the reader interns names, so during one read the same name always arrives at the
// same address, which handlers may use to remember what a name means. Text and character data
// arrive in pieces that together make the element's text.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(std::string_view localName, const std::vector<XmlAttribute>& attributes) = 0;
    virtual void endElement() = 0;
    virtual void text(std::string_view piece) = 0;
};

// Streams the UTF-8 text through the handler in document order, ignoring any encoding the
// declaration names. Throws RouteParseException "This file is not valid <word>" with the XML
// reader's message when the text is not well-formed. No entity is loaded or expanded beyond the
// predefined ones and character references.
void parseXml(std::string_view text, const QString& word, XmlHandler& handler);

// The value of an attribute by its exact name.
std::optional<std::string_view> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name);

}  // namespace route_core::parse
