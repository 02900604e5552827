#include "plistidentifier.h"

#include <array>
#include <cstdint>
#include <optional>

namespace installhelper {

namespace {

// As deep as the program's reader reads.
const int kMostLevels = 64;
// The attributes a tag may carry.
const size_t kMostAttributes = 8;

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

constexpr std::array<std::string_view, 11> kElementNames = {
    "plist", "dict", "array", "key", "string", "integer", "real", "date", "data", "true", "false"};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes from 0x80 up belong to a name, so a name that goes on in another script is read whole and
// then not recognised.
bool isNameByte(char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// An attribute or document type name: ASCII, a letter or '_' first, no namespace prefix.
bool isPlainName(std::string_view name)
{
    if (name.empty() || !(isLetter(name.front()) || name.front() == '_'))
        return false;
    for (const char c : name) {
        if (c == ':' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The length of the UTF-8 sequence of one character XML allows at text[at] (no other control
// character, no surrogate, no overlong form, not U+FFFE or U+FFFF, nothing past U+10FFFF), or 0.
size_t characterLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) {
        return static_cast<unsigned char>(text[at + i]);
    };
    const size_t left = text.size() - at;
    const auto follows = [&](size_t n) {
        if (left <= n)
            return false;
        for (size_t i = 1; i <= n; ++i) {
            if ((byte(i) & 0xc0) != 0x80)
                return false;
        }
        return true;
    };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    if (c >= 0xc2 && c <= 0xdf)
        return follows(1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (!follows(2) || (c == 0xe0 && byte(1) < 0xa0) || (c == 0xed && byte(1) >= 0xa0) ||
            (c == 0xef && byte(1) == 0xbf && byte(2) >= 0xbe))
            return 0;
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (!follows(3) || (c == 0xf0 && byte(1) < 0x90) || (c == 0xf4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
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

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Takes a run of 1 to `most` digits off the front of text; their count, or 0.
size_t digitsAt(std::string_view &text, size_t most)
{
    size_t n = 0;
    while (n < text.size() && isDigit(text[n]))
        ++n;
    if (n == 0 || n > most)
        return 0;
    text.remove_prefix(n);
    return n;
}

// The forms of an <integer>, <real>, <date> and <data> this reader takes: the plain forms property
// lists are written in, each narrow enough that no conversion of it can fail (no overflow, no
// underflow, no day that is not in the calendar). The program's reader takes these and more.

// Up to 19 digits, within 64 bits.
bool isInteger(std::string_view text)
{
    text = trimmed(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::string_view most = negative ? "9223372036854775808" : "9223372036854775807";
    const std::string_view digits = text;
    return digitsAt(text, most.size()) && text.empty() &&
           (digits.size() < most.size() || digits <= most);
}

// 1.5, -0.25, 6.02e+23: up to 17 digits on each side of the point and a power of ten up to 290
// either way, so the number is a normal double.
bool isReal(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    if (!digitsAt(text, 17))
        return false;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        if (!digitsAt(text, 17))
            return false;
    }
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            text.remove_prefix(1);
        const std::string_view exponent = text;
        const size_t n = digitsAt(text, 3);
        if (n == 0 || (n == 3 && exponent.substr(0, 3) > "290"))
            return false;
    }
    return text.empty();
}

// 2026-03-01T12:00:00Z, in the years 1 to 9999.
bool isDate(std::string_view text)
{
    text = trimmed(text);
    const std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] == 'd' ? !isDigit(text[i]) : text[i] != form[i])
            return false;
    }
    const auto number = [&](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= monthDays[month - 1] &&
           number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// Base64 in groups of four, padded, with blanks anywhere.
bool isData(std::string_view text)
{
    std::string compact;
    for (const char c : text) {
        if (!isSpace(c))
            compact.push_back(c);
    }
    if (compact.size() % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < 2 && padding < compact.size() && compact[compact.size() - 1 - padding] == '=')
        ++padding;
    for (size_t i = 0; i < compact.size() - padding; ++i) {
        const char c = compact[i];
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '/')
            return false;
    }
    return true;
}

struct Tag
{
    Element element = Element::Plist;
    bool empty = false; // written as <name/>
};

// Reads the forms property lists are written in, the way the program's own reader reads them (in
// UTF-8, without processing instructions, CDATA sections or a document type's internal subset), and
// refuses the rest; what it takes, the program reads to the same values.
class Reader
{
public:
    explicit Reader(std::string_view xml)
        : m_xml(xml)
    {}

    std::optional<std::string> identifier()
    {
        if (startsWith("\xef\xbb\xbf"))
            m_at += 3;
        if (startsWith("<?xml") && !declaration())
            return std::nullopt;
        if (!misc())
            return std::nullopt;
        if (startsWith("<!DOCTYPE") && (!doctype() || !misc()))
            return std::nullopt;
        Tag root;
        if (!startTag(root) || root.element != Element::Plist || root.empty || !misc())
            return std::nullopt;
        Tag top;
        if (!startTag(top) || !value(top, 0) || !misc() || !endTag(Element::Plist) || !misc() ||
            m_at != m_xml.size())
            return std::nullopt;
        return m_identifier;
    }

private:
    bool atEnd() const { return m_at >= m_xml.size(); }

    bool startsWith(std::string_view s) const { return m_xml.substr(m_at).starts_with(s); }

    bool skipSpace()
    {
        const size_t from = m_at;
        while (!atEnd() && isSpace(m_xml[m_at]))
            ++m_at;
        return m_at != from;
    }

    // Blanks and comments, as they may stand between elements. A comment holds no "--".
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (!startsWith("<!--"))
                return true;
            m_at += 4;
            while (!startsWith("--")) {
                const size_t n = atEnd() ? 0 : characterLength(m_xml, m_at);
                if (n == 0)
                    return false;
                m_at += n;
            }
            if (!startsWith("-->"))
                return false;
            m_at += 3;
        }
    }

    std::string_view name()
    {
        const size_t from = m_at;
        while (!atEnd() && isNameByte(m_xml[m_at]))
            ++m_at;
        return m_xml.substr(from, m_at - from);
    }

    // A quoted literal whose characters all pass the check; its text without the quotes.
    template<typename Allowed> std::optional<std::string_view> literal(Allowed allowed)
    {
        if (atEnd() || (m_xml[m_at] != '"' && m_xml[m_at] != '\''))
            return std::nullopt;
        const char quote = m_xml[m_at++];
        const size_t from = m_at;
        while (!atEnd() && m_xml[m_at] != quote) {
            const size_t n = characterLength(m_xml, m_at);
            if (n == 0 || !allowed(m_xml[m_at]))
                return std::nullopt;
            m_at += n;
        }
        if (atEnd())
            return std::nullopt;
        return m_xml.substr(from, m_at++ - from);
    }

    // name = "value", after the blank before it.
    bool attribute(std::string_view &key, std::string_view &value)
    {
        key = name();
        if (!isPlainName(key))
            return false;
        skipSpace();
        if (atEnd() || m_xml[m_at++] != '=')
            return false;
        skipSpace();
        const auto text = literal([](char c) { return c != '<' && c != '&'; });
        if (!text)
            return false;
        value = *text;
        return true;
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: the version first, the other two
    // optional, in this order.
    bool declaration()
    {
        m_at += 5;
        static constexpr std::string_view kOrder[] = {"version", "encoding", "standalone"};
        size_t next = 0;
        for (;;) {
            const bool blank = skipSpace();
            if (startsWith("?>")) {
                m_at += 2;
                return next > 0;
            }
            std::string_view key;
            std::string_view value;
            if (!blank || !attribute(key, value) || next == std::size(kOrder))
                return false;
            // The version comes first; the other two may be left out, never given twice.
            while (next > 0 && next < std::size(kOrder) && kOrder[next] != key)
                ++next;
            if (next == std::size(kOrder) || kOrder[next] != key)
                return false;
            if (next == 0 && value != "1.0")
                return false;
            if (next == 1 && !isUtf8Name(value))
                return false;
            if (next == 2 && value != "yes" && value != "no")
                return false;
            ++next;
        }
    }

    // "UTF-8" in any case.
    static bool isUtf8Name(std::string_view name)
    {
        const std::string_view utf8 = "utf-8";
        if (name.size() != utf8.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != utf8[i])
                return false;
        }
        return true;
    }

    // <!DOCTYPE name>, with a SYSTEM or PUBLIC identifier of printable ASCII; no internal subset.
    bool doctype()
    {
        m_at += 9;
        if (!skipSpace() || !isPlainName(name()))
            return false;
        const auto systemIdCharacter = [](char c) {
            return c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&' && c != '%';
        };
        const auto publicIdCharacter = [](char c) {
            return isLetter(c) || isDigit(c) ||
                   std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
        };
        const bool blank = skipSpace();
        if (blank && startsWith("SYSTEM")) {
            m_at += 6;
            if (!skipSpace() || !literal(systemIdCharacter))
                return false;
        } else if (blank && startsWith("PUBLIC")) {
            m_at += 6;
            if (!skipSpace() || !literal(publicIdCharacter) || !skipSpace() ||
                !literal(systemIdCharacter))
                return false;
        }
        return tagEnd();
    }

    // Blanks, then the '>' that ends a tag.
    bool tagEnd()
    {
        skipSpace();
        if (atEnd() || m_xml[m_at] != '>')
            return false;
        ++m_at;
        return true;
    }

    // A start tag of a property-list element; its attributes are checked and passed over.
    bool startTag(Tag &tag)
    {
        if (atEnd() || m_xml[m_at] != '<')
            return false;
        ++m_at;
        const std::string_view n = name();
        size_t i = 0;
        while (i < kElementNames.size() && kElementNames[i] != n)
            ++i;
        if (i == kElementNames.size())
            return false;
        tag.element = static_cast<Element>(i);
        std::array<std::string_view, kMostAttributes> seen;
        size_t attributes = 0;
        for (;;) {
            const bool blank = skipSpace();
            if (atEnd())
                return false;
            if (m_xml[m_at] == '>') {
                ++m_at;
                tag.empty = false;
                return true;
            }
            if (startsWith("/>")) {
                m_at += 2;
                tag.empty = true;
                return true;
            }
            std::string_view key;
            std::string_view value;
            if (!blank || attributes == seen.size() || !attribute(key, value))
                return false;
            for (size_t j = 0; j < attributes; ++j) {
                if (seen[j] == key)
                    return false;
            }
            seen[attributes++] = key;
        }
    }

    bool endTag(Element e)
    {
        if (!startsWith("</"))
            return false;
        m_at += 2;
        return name() == kElementNames[size_t(e)] && tagEnd();
    }

    // &amp; &lt; &gt; &quot; &apos; and character references of characters XML allows, appended
    // as UTF-8; the ';' comes within twelve bytes of the '&'.
    bool reference(std::string &out)
    {
        const size_t semicolon = m_xml.substr(m_at, 12).find(';');
        if (semicolon == std::string_view::npos)
            return false;
        const std::string_view ref = m_xml.substr(m_at + 1, semicolon - 1);
        m_at += semicolon + 1;
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto &[entity, c] : kNamed) {
            if (ref == entity) {
                out.push_back(c);
                return true;
            }
        }
        if (ref.size() < 2 || ref[0] != '#')
            return false;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty())
            return false;
        uint32_t code = 0;
        for (const char c : digits) {
            int d = -1;
            if (isDigit(c))
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            code = code * (hex ? 16 : 10) + uint32_t(d);
            if (code > 0x10ffff)
                return false;
        }
        const bool allowed = code == 0x9 || code == 0xa || code == 0xd ||
                             (code >= 0x20 && code <= 0xd7ff) ||
                             (code >= 0xe000 && code <= 0xfffd) || code >= 0x10000;
        if (!allowed)
            return false;
        appendUtf8(out, code);
        return true;
    }

    // The text of a key or value element, its references decoded and its line ends read as line
    // feeds, up to and including its end tag. An element or comment inside it is refused.
    bool text(Element e, std::string &out)
    {
        out.clear();
        while (!atEnd() && m_xml[m_at] != '<') {
            const char c = m_xml[m_at];
            if (c == '&') {
                if (!reference(out))
                    return false;
            } else if (c == '\r') {
                out.push_back('\n');
                ++m_at;
                if (!atEnd() && m_xml[m_at] == '\n')
                    ++m_at;
            } else if (startsWith("]]>")) {
                return false;
            } else {
                const size_t n = characterLength(m_xml, m_at);
                if (n == 0)
                    return false;
                out.append(m_xml.substr(m_at, n));
                m_at += n;
            }
        }
        return endTag(e);
    }

    // The value whose start tag was just read, up to and including its end tag; its text, for a
    // string, in `string` when given.
    bool value(const Tag &tag, int depth, std::string *string = nullptr)
    {
        if (depth > kMostLevels)
            return false;
        std::string content;
        switch (tag.element) {
        case Element::Dict:
            return tag.empty || dictionary(depth);
        case Element::Array:
            if (tag.empty)
                return true;
            for (;;) {
                if (!misc())
                    return false;
                if (startsWith("</"))
                    return endTag(Element::Array);
                Tag item;
                if (!startTag(item) || !value(item, depth + 1))
                    return false;
            }
        case Element::True:
        case Element::False:
            return tag.empty || (misc() && endTag(tag.element));
        case Element::String:
            if (!tag.empty && !text(Element::String, content))
                return false;
            if (string)
                *string = std::move(content);
            return true;
        case Element::Integer:
        case Element::Real:
        case Element::Date:
        case Element::Data:
            if (!tag.empty && !text(tag.element, content))
                return false;
            switch (tag.element) {
            case Element::Integer:
                return isInteger(content);
            case Element::Real:
                return isReal(content);
            case Element::Date:
                return isDate(content);
            default:
                return isData(content);
            }
        case Element::Plist:
        case Element::Key:
            break;
        }
        return false;
    }

    // A dictionary's keys and values up to and including its end tag. In the top-level one, the
    // identifier is a string given once.
    bool dictionary(int depth)
    {
        const std::string_view wantedKey = "CFBundleIdentifier";
        for (;;) {
            if (!misc())
                return false;
            if (startsWith("</"))
                return endTag(Element::Dict);
            Tag key;
            std::string k;
            if (!startTag(key) || key.element != Element::Key ||
                (!key.empty && !text(Element::Key, k)) || !misc())
                return false;
            Tag item;
            if (!startTag(item))
                return false;
            std::string *identifier = nullptr;
            if (depth == 0 && k == wantedKey) {
                if (m_identifier || item.element != Element::String)
                    return false;
                identifier = &m_identifier.emplace();
            }
            if (!value(item, depth + 1, identifier))
                return false;
        }
    }

    std::string_view m_xml;
    size_t m_at = 0;
    std::optional<std::string> m_identifier;
};

} // namespace

std::string bundleIdentifierIn(std::string_view xml)
{
    return Reader(xml).identifier().value_or(std::string());
}

} // namespace installhelper
