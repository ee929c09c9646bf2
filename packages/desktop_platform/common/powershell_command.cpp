/*
 * Builds PowerShell script text and turns PowerShell's error output back into plain text. On the
 * way out, values are quoted into a one-line script, and a script is turned into UTF-16LE bytes
 * and then base64. On the way back, error strings are cut out of a CLIXML envelope, their escapes
 * decoded, and the joined message trimmed. The functions share no state and only turn text into
 * text; none of them starts a process.
 */
#include "desktop_platform/common/powershell_command.h"

#include <cstdint>
#include <utility>

namespace desktop_platform {
namespace {

// Decodes one code point at `i` and moves past it; malformed input yields U+FFFD and one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Keeps the reads below inside the view. Only the lead byte is consumed on failure, so the
    // bytes after it are tried on their own: a final E2 82 gives two U+FFFD.
    if (i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: a value below the entry was written with too many bytes, as C0
    // 80 is for 0. Refusing surrogates here as well means utf16FromUtf8 only ever writes them in
    // pairs.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, read back as four groups of six; absent bytes count as zero
        // and their groups become "=". "Ma" gives 0x4D6100, so 19, 22, 4 and padding: "TWE=".
        std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

std::string powershellSingleQuoted(std::string_view utf8) {
    // ' and U+2018..U+201B, which PowerShell also closes a single-quoted string with.
    static constexpr std::string_view curly[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
    std::string out = "'";
    for (std::size_t i = 0; i < utf8.size();) {
        if (utf8[i] == '\'') {
            out += "''";
            ++i;
            continue;
        }
        bool matched = false;
        for (std::string_view q : curly) {
            // Near the end substr returns fewer bytes, which cannot match. Comparing bytes at any
            // position is enough, because E2 starts a character in UTF-8 and never continues one.
            if (utf8.substr(i, q.size()) == q) {
                out += q;
                out += q;
                i += q.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += utf8[i++];
    }
    out += '\'';
    return out;
}

std::string elevatedTunnelScript(std::string_view program, const std::vector<std::string>& arguments) {
    // A failure (the prompt refused) is written as its plain message: with standard error
    // redirected PowerShell would otherwise write it as CLIXML.
    std::string list;
    for (const std::string& argument : arguments) {
        // A quoted argument is at least two characters long, so the list is empty only before the
        // first one, even when that argument is empty.
        if (!list.empty()) list += ",";
        list += powershellSingleQuoted(argument);
    }
    // Stop makes errors terminating, so that catch sees them. -ArgumentList is left out when there
    // are no arguments, as it needs a value.
    return "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath " +
           powershellSingleQuoted(program) + (list.empty() ? std::string() : " -ArgumentList " + list) +
           " } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }";
}

std::string elevatedTunnelScript(std::string_view toolPath) {
    // No -d: the tool daemonizes only on Unix and refuses it here, and Start-Process does not
    // wait anyway.
    return elevatedTunnelScript(toolPath, {"remote", "tunneld"});
}

namespace {

// _x000D_ and the like: the code units CLIXML escapes.
std::string decodeClixmlText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // An escape is seven characters, with its hex digits at i + 2 to i + 5; the length test
        // keeps i + 6 readable. If a digit is not hex, the underscore is copied as ordinary text
        // and scanning goes on behind it.
        if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned value = 0;
            bool hex = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const char c = text[k];
                value <<= 4;
                if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
                else hex = false;
            }
            if (hex) {
                // Written as UTF-8: 000D becomes one byte, 00E9 the two bytes C3 A9.
                if (value < 0x80) {
                    out += static_cast<char>(value);
                } else if (value < 0x800) {
                    out += static_cast<char>(0xC0 | (value >> 6));
                    out += static_cast<char>(0x80 | (value & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (value >> 12));
                    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (value & 0x3F));
                }
                i += 7;
                continue;
            }
        }
        if (text[i] == '&') {
            // Replaced text is not scanned again, so "&amp;lt;" comes out as "&lt;" and not as
            // "<". An unknown entity is copied as it stands.
            static constexpr std::pair<std::string_view, char> entities[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto& [name, c] : entities) {
                if (text.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += text[i++];
    }
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string plainPowershellError(std::string_view text) {
    const auto envelope = text.find("#< CLIXML");
    if (envelope == std::string_view::npos) return trimmed(text);
    std::string message;
    const std::string_view open = "<S S=\"Error\">";
    for (auto at = text.find(open, envelope); at != std::string_view::npos; at = text.find(open, at)) {
        at += open.size();
        // The closing tag is looked for before decoding, so a "</S>" within the message, escaped
        // as "&lt;/S&gt;", does not end it early. Pieces are joined without a separator, and an
        // unclosed last piece is dropped.
        const auto end = text.find("</S>", at);
        if (end == std::string_view::npos) break;
        message += decodeClixmlText(text.substr(at, end - at));
        at = end;
    }
    // PowerShell's own position lines ("At line:1 char:1" and the rest) follow the message.
    const auto position = message.find("At line:");
    if (position != std::string::npos) message.resize(position);
    const std::string plain = trimmed(message);
    // An envelope that yields no error text falls back to whatever stood before it.
    return plain.empty() ? trimmed(text.substr(0, envelope)) : plain;
}

std::string powershellEncodedCommand(std::string_view utf8Script) {
    const std::u16string utf16 = utf16FromUtf8(utf8Script);
    std::string bytes;
    bytes.reserve(utf16.size() * 2);
    // Low byte first: "A" becomes 41 00, in base64 "QQA=".
    for (char16_t unit : utf16) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return base64(bytes);
}

}  // namespace desktop_platform
