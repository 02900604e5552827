#pragma once

// The XML form property lists are written in, read on its UTF-8 bytes: the grammar both the
// program's direct reader and the install helper's reader of a bundle's identifier walk, so the
// helper takes no text the program would not. It declines whatever is not that form, well-formed
// XML or not: another encoding, processing instructions, CDATA sections, a document type's
// internal subset, prefixed names, an element or comment inside a key or a value.
//
// Standard C++ only and all in this header: the install helper runs as root and links no Qt and
// none of the program's libraries.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace plistsyntax {

// The deepest a value may lie below the root's value: deeper lists are refused.
inline constexpr int kMaxDepth = 64;

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

inline constexpr std::array<std::string_view, 11> kElementNames = {
    "plist", "dict", "array", "key", "string", "integer", "real", "date", "data", "true", "false"};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The bytes a name may hold; bytes from 0x80 up are taken too, so a name that goes on in
// another script is read whole and then not recognised.
inline bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == '.' || u == ':' || u >= 0x80;
}

// Whether a name read by Scanner::name() is a plain ASCII name without a prefix: a letter or '_'
// first. Which characters from 0x80 up XML takes in a name (and whether the bytes are UTF-8 at
// all) is left to a general XML reader: attribute and document type names of written files are
// plain; prefixed names depend on namespace declarations.
inline bool isPlainName(std::string_view name)
{
    if (name.empty())
        return false;
    const char first = name.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c != ':' && static_cast<unsigned char>(c) < 0x80;
    });
}

// The length of the UTF-8 sequence of one character at p that XML allows (no other control
// character, no surrogate, no overlong form, not U+FFFE or U+FFFF, nothing past U+10FFFF), or 0.
inline int characterLength(const char *p, const char *end)
{
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    const std::ptrdiff_t left = end - p;
    const auto follows = [&](int i) {
        return i < left && (s[i] & 0xC0) == 0x80;
    };
    const unsigned char c = s[0];
    if (c < 0x80)
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    if (c >= 0xC2 && c <= 0xDF)
        return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!follows(1) || !follows(2))
            return 0;
        if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0))
            return 0; // overlong, or a surrogate
        if (c == 0xEF && s[1] == 0xBF && s[2] >= 0xBE)
            return 0; // U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90))
            return 0; // overlong, or past U+10FFFF
        return 4;
    }
    return 0;
}

inline void appendUtf8(std::string &out, char32_t u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Which bytes end a plain run of text: markup, references, line ends to normalise, the ']' of a
// possible "]]>", control characters and the start of a multi-byte character.
inline constexpr std::array<bool, 256> kStopsText = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c)
        stops[std::size_t(c)] =
            (c < 0x20 && c != '\t' && c != '\n') || c >= 0x80 || c == '<' || c == '&' || c == ']';
    return stops;
}();

struct Tag
{
    Element element = Element::Plist;
    bool empty = false; // written as <name/>
};

// A reading position in the bytes of a list, and the parts of the form read from it. Each part
// moves past what it read and answers whether the bytes there are that part; after a false answer
// the position is undefined and the reading is over. A reader walks the values between prolog()
// and epilog() with startTag(), endTag(), text() and misc().
class Scanner
{
public:
    Scanner(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    {}

    const char *position() const { return m_p; }
    const char *end() const { return m_end; }

    bool startsWith(std::string_view s) const
    {
        return std::size_t(m_end - m_p) >= s.size() && std::memcmp(m_p, s.data(), s.size()) == 0;
    }

    // Everything before the root's first element: a byte-order mark, the XML declaration, the
    // document type, blanks and comments, and the <plist> start tag.
    bool prolog()
    {
        if (startsWith("\xEF\xBB\xBF"))
            m_p += 3;
        if (startsWith("<?xml") && !declaration())
            return false;
        if (!misc())
            return false;
        if (startsWith("<!DOCTYPE") && (!doctype() || !misc()))
            return false;
        Tag root;
        return startTag(root) && root.element == Element::Plist && !root.empty && misc();
    }

    // Everything after the root's element, up to the end of the bytes.
    bool epilog() { return misc() && endTag(Element::Plist) && misc() && m_p == m_end; }

    // Blanks and comments, as they may stand between elements. A comment holds no "--".
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (!startsWith("<!--"))
                return true;
            m_p += 4;
            for (;;) {
                if (m_p >= m_end)
                    return false;
                if (startsWith("--")) {
                    if (!startsWith("-->"))
                        return false;
                    m_p += 3;
                    break;
                }
                const int n = characterLength(m_p, m_end);
                if (n == 0)
                    return false;
                m_p += n;
            }
        }
    }

    // A start tag of a property-list element; its attributes are checked and passed over.
    bool startTag(Tag &tag)
    {
        if (m_p >= m_end || *m_p != '<')
            return false;
        ++m_p;
        const std::string_view n = name();
        std::size_t i = 0;
        while (i < kElementNames.size() && kElementNames[i] != n)
            ++i;
        if (i == kElementNames.size())
            return false;
        tag.element = static_cast<Element>(i);
        std::array<std::string_view, 8> seen;
        std::size_t attributes = 0;
        for (;;) {
            const bool blank = skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                tag.empty = false;
                return true;
            }
            if (startsWith("/>")) {
                m_p += 2;
                tag.empty = true;
                return true;
            }
            std::string_view key;
            std::string_view value;
            if (!blank || attributes == seen.size() || !attribute(key, value))
                return false;
            for (std::size_t j = 0; j < attributes; ++j) {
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
        m_p += 2;
        if (name() != kElementNames[static_cast<std::size_t>(e)])
            return false;
        return tagEnd();
    }

    // The items of an array whose start tag was just read, up to and including its end tag:
    // item() is called at each item's start tag and reads the item whole.
    template<typename Item> bool arrayItems(Item item)
    {
        for (;;) {
            if (!misc())
                return false;
            if (startsWith("</"))
                return endTag(Element::Array);
            if (!item())
                return false;
        }
    }

    // The entries of a dictionary whose start tag was just read, up to and including its end tag:
    // entry(key) is called at each value's start tag with the key's text (valid during the call)
    // and reads the value whole.
    template<typename Entry> bool dictionaryEntries(Entry entry)
    {
        for (;;) {
            if (!misc())
                return false;
            if (startsWith("</"))
                return endTag(Element::Dict);
            Tag key;
            std::string_view keyText;
            if (!startTag(key) || key.element != Element::Key ||
                (!key.empty && !text(Element::Key, keyText)) || !misc() || !entry(keyText))
                return false;
        }
    }

    // The text of a key or value element up to and including its end tag, with its references
    // replaced and its line ends read as line feeds, as UTF-8. `out` views the bytes themselves
    // when there is nothing to replace (the common case), else a buffer of this scanner's: valid
    // until the next call.
    bool text(Element e, std::string_view &out)
    {
        const char *from = m_p;
        while (m_p < m_end && !kStopsText[static_cast<unsigned char>(*m_p)])
            ++m_p;
        if (m_p < m_end && *m_p == '<') {
            out = std::string_view(from, std::size_t(m_p - from));
            return endTag(e);
        }
        m_buffer.assign(from, std::size_t(m_p - from));
        while (m_p < m_end && *m_p != '<') {
            const char c = *m_p;
            if (c == '&') {
                if (!reference(m_buffer))
                    return false;
            } else if (c == '\r') {
                // Line ends read as a single line feed, as any XML reader gives them.
                m_buffer += '\n';
                ++m_p;
                if (m_p < m_end && *m_p == '\n')
                    ++m_p;
            } else if (c == ']' && startsWith("]]>")) {
                return false;
            } else {
                const int n = characterLength(m_p, m_end);
                if (n == 0)
                    return false;
                m_buffer.append(m_p, std::size_t(n));
                m_p += n;
            }
        }
        out = m_buffer;
        return endTag(e);
    }

private:
    bool skipSpace()
    {
        const char *from = m_p;
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        return m_p != from;
    }

    std::string_view name()
    {
        const char *from = m_p;
        while (m_p < m_end && isNameByte(*m_p))
            ++m_p;
        return std::string_view(from, std::size_t(m_p - from));
    }

    // White space, then the '>' that ends a tag.
    bool tagEnd()
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }

    // A quoted literal whose characters all pass the check; its text without the quotes.
    template<typename Allowed> bool literal(Allowed allowed, std::string_view *text = nullptr)
    {
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        const char quote = *m_p++;
        const char *from = m_p;
        while (m_p < m_end && *m_p != quote) {
            const int n = characterLength(m_p, m_end);
            if (n == 0 || !allowed(*m_p))
                return false;
            m_p += n;
        }
        if (m_p >= m_end)
            return false;
        if (text)
            *text = std::string_view(from, std::size_t(m_p - from));
        ++m_p;
        return true;
    }

    // name = 'value' or name = "value", after the blank before it.
    bool attribute(std::string_view &key, std::string_view &value)
    {
        key = name();
        if (!isPlainName(key))
            return false;
        skipSpace();
        if (m_p >= m_end || *m_p++ != '=')
            return false;
        skipSpace();
        return literal([](char c) { return c != '<' && c != '&'; }, &value);
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: version first, the other two
    // optional, in this order.
    bool declaration()
    {
        m_p += 5;
        static constexpr std::string_view kOrder[] = {"version", "encoding", "standalone"};
        std::size_t next = 0;
        bool hasVersion = false;
        for (;;) {
            const bool blank = skipSpace();
            if (startsWith("?>")) {
                m_p += 2;
                return hasVersion;
            }
            std::string_view key;
            std::string_view value;
            if (!blank || !attribute(key, value))
                return false;
            while (next < std::size(kOrder) && kOrder[next] != key)
                ++next;
            if (next == std::size(kOrder))
                return false;
            if (next == 0) {
                if (value != "1.0")
                    return false;
                hasVersion = true;
            } else if (next == 1) {
                if (!hasVersion || !isUtf8(value))
                    return false;
            } else if (!hasVersion || (value != "yes" && value != "no")) {
                return false;
            }
            ++next;
        }
    }

    // The name UTF-8, in any case.
    static bool isUtf8(std::string_view encoding)
    {
        const std::string_view utf8 = "utf-8";
        return encoding.size() == utf8.size() &&
               std::equal(encoding.begin(), encoding.end(), utf8.begin(), [](char c, char l) {
                   return (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == l;
               });
    }

    // <!DOCTYPE name>, with a SYSTEM or PUBLIC identifier; an internal subset is declined, as it
    // may declare entities.
    bool doctype()
    {
        m_p += 9;
        if (!skipSpace())
            return false;
        if (!isPlainName(name()))
            return false;
        // A general XML reader may refuse markup characters in a system identifier, which XML
        // itself allows; printable ASCII without them is what written files carry.
        const auto systemIdCharacter = [](char c) {
            return c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '%';
        };
        const auto publicIdCharacter = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
        };
        const bool blank = skipSpace();
        if (blank && startsWith("SYSTEM")) {
            m_p += 6;
            if (!skipSpace() || !literal(systemIdCharacter))
                return false;
        } else if (blank && startsWith("PUBLIC")) {
            m_p += 6;
            if (!skipSpace() || !literal(publicIdCharacter) || !skipSpace() ||
                !literal(systemIdCharacter))
                return false;
        }
        return tagEnd();
    }

    // &amp; &lt; &gt; &quot; &apos; and character references, appended as UTF-8.
    bool reference(std::string &out)
    {
        const char *semicolon = static_cast<const char *>(
            std::memchr(m_p, ';', std::size_t(std::min<std::ptrdiff_t>(m_end - m_p, 12))));
        if (!semicolon)
            return false;
        const std::string_view ref(m_p + 1, std::size_t(semicolon - m_p - 1));
        m_p = semicolon + 1;
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto &[entity, c] : kNamed) {
            if (ref == entity) {
                out += c;
                return true;
            }
        }
        if (ref.size() < 2 || ref[0] != '#')
            return false;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty())
            return false;
        char32_t u = 0;
        for (const char c : digits) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            u = u * (hex ? 16 : 10) + char32_t(d);
            if (u > 0x10FFFF)
                return false;
        }
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
                             (u >= 0xE000 && u <= 0xFFFD) || u >= 0x10000;
        if (!allowed)
            return false;
        appendUtf8(out, u);
        return true;
    }

    const char *m_p;
    const char *m_end;
    std::string m_buffer; // text with references or line ends to replace
};

} // namespace plistsyntax
