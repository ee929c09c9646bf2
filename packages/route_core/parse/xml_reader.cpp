#include "route_core/parse/xml_reader.h"

#include "route_core/parse/field_text.h"
#include "route_core/parse/route_parse_exception.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace route_core::parse {
namespace {

std::string_view localName(const xmlChar* name) {
    std::string_view s(reinterpret_cast<const char*>(name));
    // An undeclared prefix reaches us as part of the name.
    size_t colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

struct SaxState {
    XmlHandler* handler = nullptr;
    const QString* word = nullptr;
    int depth = 0;
    std::vector<XmlAttribute> attributes;
    QString firstError;
    bool failed = false;
    // A handler's exception must not unwind through the C parser; it waits here.
    std::exception_ptr pending;
    xmlParserCtxtPtr ctxt = nullptr;
};

struct PullSource {
    const XmlPull* pull;
    SaxState* state;
    // White space before the declaration is tolerated, as the sniffing tolerates it.
    bool leading = true;
};

void stopWith(SaxState* s, std::exception_ptr e) {
    if (!s->pending) s->pending = e;
    if (s->ctxt) xmlStopParser(s->ctxt);
}

int readSource(void* context, char* buffer, int length) {
    auto* source = static_cast<PullSource*>(context);
    if (source->state->pending) return -1;
    try {
        for (;;) {
            size_t n = (*source->pull)(buffer, static_cast<size_t>(length));
            if (!source->leading || n == 0) return static_cast<int>(n);
            size_t lead = 0;
            while (lead < n && isSpace(buffer[lead])) ++lead;
            if (lead == n) continue;
            source->leading = false;
            std::memmove(buffer, buffer + lead, n - lead);
            return static_cast<int>(n - lead);
        }
    } catch (...) {
        // The source's failure (a damaged archive, a cap) is the one the caller sees.
        source->state->pending = std::current_exception();
        return -1;
    }
}

void onStart(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**, int attributeCount,
             int, const xmlChar** attributes) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        // Real files nest a few dozen levels; far deeper nesting only multiplies the work.
        if (++s->depth > kMaxXmlDepth) {
            throw RouteParseException(QStringLiteral("This file is not valid ") + *s->word,
                                      {QStringLiteral("XML error: elements nested deeper than %1").arg(kMaxXmlDepth)});
        }
        s->attributes.clear();
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;
            // Matched on the name as written: a prefixed attribute keeps its prefix.
            std::string_view attrName(reinterpret_cast<const char*>(a[0]));
            if (a[1] != nullptr) continue;
            s->attributes.push_back(
                {attrName, std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]))});
        }
        s->handler->startElement(localName(name), s->attributes);
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        --s->depth;
        s->handler->endElement();
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onText(void* ctx, const xmlChar* ch, int len) {
    auto* s = static_cast<SaxState*>(ctx);
    if (s->pending) return;
    try {
        s->handler->text(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
    } catch (...) {
        stopWith(s, std::current_exception());
    }
}

void onError(void* ctx, xmlErrorPtr error) {
    auto* s = static_cast<SaxState*>(ctx);
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    // Undeclared prefixes are common in real KML; they are not a reason to refuse a file.
    if (error->domain == XML_FROM_NAMESPACE) return;
    if (s->firstError.isEmpty()) {
        QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
        if (error->line > 0) message += QStringLiteral(" (line %1)").arg(error->line);
        s->firstError = message;
    }
}

}  // namespace

void TextCaptures::close() {
    starts_.pop_back();
    if (starts_.empty()) buffer_.clear();
}

std::optional<std::string_view> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name) {
    for (const auto& a : attributes) {
        if (a.name.size() != name.size()) continue;
        size_t i = 0;
        while (i < name.size() && a.name[i] == name[i]) ++i;
        if (i == name.size()) return a.value;
    }
    return std::nullopt;
}

void parseXml(std::string_view text, const QString& word, XmlHandler& handler) {
    // The reader pulls the text through a callback and keeps only a window of it, never a copy
    // of all of it.
    XmlPull pull = [&text](char* into, size_t size) {
        size_t n = std::min(size, text.size());
        std::memcpy(into, text.data(), n);
        text.remove_prefix(n);
        return n;
    };
    parseXml(pull, word, handler);
}

void parseXml(const XmlPull& pull, const QString& word, XmlHandler& handler) {
    // The library's global tables are set up once, before readers run on several threads.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    // Streaming rather than a document tree: a tree of a big track costs several times the
    // file in memory, while this keeps only the open elements.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    sax.ignorableWhitespace = onText;
    sax.serror = onError;

    SaxState state;
    state.handler = &handler;
    state.word = &word;

    // NOENT only makes the reader hand over attribute values with their references decoded: no
    // entity declaration is kept (no entityDecl handler), so only the predefined entities and
    // character references ever resolve, and nothing is loaded from outside.
    const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE | XML_PARSE_NOCDATA;
    PullSource source{&pull, &state};
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, &state, readSource, nullptr, &source, XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) throw std::bad_alloc();
    state.ctxt = ctxt;
    xmlCtxtUseOptions(ctxt, options);
    const int rc = xmlParseDocument(ctxt);
    const bool wellFormed = ctxt->wellFormed != 0;
    // A DOCTYPE makes the library start a document of its own, even without a tree being built;
    // the context does not free it.
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);

    if (state.pending) std::rethrow_exception(state.pending);
    if (!wellFormed || rc != 0) {
        QString message = state.firstError.isEmpty() ? QStringLiteral("not well-formed") : state.firstError;
        throw RouteParseException(QStringLiteral("This file is not valid ") + word,
                                  {QStringLiteral("XML error: ") + message});
    }
}

}  // namespace route_core::parse
