#pragma once

#include "route_core/parse/xml_reader.h"

#include <string_view>

// A quick read of the plain XML that route files are almost always made of.
namespace route_core::parse {

// Hands the handler the same events parseXml would for the same text, straight from the text and
// without a copy of it, and gives true; gives false as soon as the text holds anything outside the
// plain forms read here (a document type, a processing instruction, an entity other than the
// predefined ones and character references, a name outside ASCII, nesting deeper than
// kMaxXmlDepth) or anything not well-formed. What the handler throws gives false as well. After
// false the handler has seen part of the events: the caller reads the text again with parseXml
// into a fresh handler, which gives the result or the error.
bool scanXmlQuickly(std::string_view text, XmlHandler& handler);

// Which reader a GPX or KML text goes through: the quick one with the general one behind it, or
// the general one alone (for tests that hold the two side by side).
enum class XmlPath { quickThenGeneral, generalOnly };

}  // namespace route_core::parse
