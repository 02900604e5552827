#include "plistidentifier.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace installhelper {

namespace {

// Deeper than any Info.plist nests; the reader stops there.
const size_t kMostLevels = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

void appendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xc0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(char(0xe0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(char(0x80 | (code & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(char(0x80 | (code & 0x3f)));
    }
}

// Character data with its references decoded; nullopt for a reference XML does not know.
std::optional<std::string> decoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 12)
            return std::nullopt;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        i = end;
        static const std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto &[entity, c] : named) {
            if (name == entity) {
                out.push_back(c);
                known = true;
            }
        }
        if (known)
            continue;
        if (name.size() < 2 || name[0] != '#')
            return std::nullopt;
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return std::nullopt;
        uint32_t code = 0;
        for (const char c : digits) {
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                return std::nullopt;
            code = code * (hex ? 16 : 10) + uint32_t(value);
            if (code > 0x10ffff)
                return std::nullopt;
        }
        if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
            return std::nullopt;
        appendUtf8(out, code);
    }
    return out;
}

bool isContainer(const std::string &element)
{
    return element == "plist" || element == "dict" || element == "array";
}

struct Tag
{
    std::string name;
    bool closing = false;
    bool empty = false; // <name/>
};

// Reads the tag that starts at xml[at] == '<' (not a comment or declaration); nullopt when it is
// not well formed. Attributes are skipped: no key of a property list lives in one.
std::optional<Tag> readTag(std::string_view xml, size_t &at)
{
    Tag tag;
    size_t i = at + 1;
    if (i < xml.size() && xml[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < xml.size() && isNameChar(xml[i]))
        ++i;
    if (i == nameStart)
        return std::nullopt;
    tag.name = std::string(xml.substr(nameStart, i - nameStart));
    char quote = 0;
    for (; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (tag.closing && c != '>' && !isSpace(c)) {
            // An end tag holds its name and whitespace, nothing else.
            return std::nullopt;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            at = i + 1;
            return tag;
        } else if (c == '/' && i + 1 < xml.size() && xml[i + 1] == '>' && !tag.closing) {
            tag.empty = true;
            at = i + 2;
            return tag;
        } else if (c == '<') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Skips a comment, processing instruction or document type at xml[at]; false when it is not
// closed.
bool skipMarkup(std::string_view xml, size_t &at)
{
    const auto skipTo = [&](std::string_view end) {
        const size_t found = xml.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    };
    if (xml.substr(at, 4) == "<!--")
        return skipTo("-->");
    if (xml.substr(at, 2) == "<?")
        return skipTo("?>");
    // <!DOCTYPE ...> without an internal subset, as property lists write it.
    const size_t end = xml.find_first_of("[>", at);
    if (end == std::string_view::npos || xml[end] != '>')
        return false;
    at = end + 1;
    return true;
}

} // namespace

std::string bundleIdentifierIn(std::string_view xml)
{
    const std::string_view wantedKey = "CFBundleIdentifier";
    std::vector<std::string> open;  // element names from the root down
    std::string text;               // character data of the element now open
    std::optional<std::string> key; // the top-level dictionary's key awaiting its value
    std::optional<std::string> identifier;
    bool rootSeen = false;
    bool rootHasChild = false; // the plist holds one element, the top-level dictionary
    size_t at = 0;
    while (at < xml.size()) {
        const size_t lt = xml.find('<', at);
        const std::string_view data =
            xml.substr(at, (lt == std::string_view::npos ? xml.size() : lt) - at);
        if (open.empty()) {
            for (const char c : data)
                if (!isSpace(c))
                    return {};
        } else {
            text += data;
        }
        if (lt == std::string_view::npos)
            break;
        at = lt;
        if (xml.substr(at, 2) == "<!" || xml.substr(at, 2) == "<?") {
            // Property lists write no CDATA sections; a reader that skipped them could be told
            // another text than XML reads.
            if (xml.substr(at, 9) == "<![CDATA[")
                return {};
            if (!skipMarkup(xml, at))
                return {};
            continue;
        }
        const std::optional<Tag> tag = readTag(xml, at);
        if (!tag)
            return {};
        if (!tag->closing) {
            if ((open.empty() && (rootSeen || tag->name != "plist")) || open.size() >= kMostLevels)
                return {};
            // Only the plist, a dict and an array hold elements: markup inside a key or a value
            // is no property list.
            if (!open.empty() && !isContainer(open.back()))
                return {};
            if (open.size() == 1) {
                if (rootHasChild)
                    return {};
                rootHasChild = true;
            }
            rootSeen = true;
            open.push_back(tag->name);
            text.clear();
            if (!tag->empty)
                continue;
        } else if (open.empty() || open.back() != tag->name) {
            return {};
        }
        // An element ends: plist > dict > here is a key or a value of the top-level dictionary.
        const std::string name = open.back();
        const bool topLevel = open.size() == 3 && open[1] == "dict";
        std::optional<std::string> content = decoded(text);
        if (!content)
            return {};
        open.pop_back();
        text.clear();
        if (!topLevel)
            continue;
        if (name == "key") {
            if (key)
                return {};
            key = *content;
        } else {
            if (!key)
                return {};
            if (*key == wantedKey) {
                if (identifier || name != "string")
                    return {};
                identifier = *content;
            }
            key.reset();
        }
    }
    if (!rootSeen || !open.empty() || !identifier)
        return {};
    return *identifier;
}

} // namespace installhelper
