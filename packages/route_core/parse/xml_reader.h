#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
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

// Elements nested deeper than this fail the file as not valid XML of its kind.
inline constexpr int kMaxXmlDepth = 256;

// Fills up to `size` bytes at `into` with the next piece of the text and gives how many; 0 ends
// the text. What it throws fails the read unchanged.
using XmlPull = std::function<size_t(char* into, size_t size)>;

// Streams the UTF-8 text through the handler in document order, ignoring any encoding the
// declaration names. Throws RouteParseException "This file is not valid <word>" with the XML
// reader's message when the text is not well-formed. No entity is loaded or expanded beyond the
// predefined ones and character references.
void parseXml(std::string_view text, const QString& word, XmlHandler& handler);
// The same for text that arrives in pieces, such as an entry inflating out of an archive.
void parseXml(const XmlPull& pull, const QString& word, XmlHandler& handler);

// The whole inner text of each open element that asks for it. Every piece is kept once however
// deeply such elements nest, so a hostile nesting cannot multiply the text.
class TextCaptures {
public:
    void open() { starts_.push_back(buffer_.size()); }
    void text(std::string_view piece) {
        if (!starts_.empty()) buffer_.append(piece);
    }
    // The innermost open capture's text so far; valid until the next call that changes it.
    std::string_view top() const { return std::string_view(buffer_).substr(starts_.back()); }
    void close();
    bool empty() const { return starts_.empty(); }

private:
    std::string buffer_;
    std::vector<size_t> starts_;
};

// The value of an attribute by its exact name.
std::optional<std::string_view> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name);

}  // namespace route_core::parse
