#include "platform/plistreaders.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace propertylist::readers {

namespace {

constexpr int kMaxDepth = 64;
// Dictionaries and arrays from this size on look ahead for the room they need.
constexpr std::size_t kSizeHintFrom = 1024;

// The value of an <integer>, <real>, <date> or <data> element's text; a failure with the reason
// when the text is no such value.
framework::Result<PlistValue> scalarOf(QStringView name, const QString &text)
{
    if (name == u"integer") {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok, 10);
        if (ok)
            return PlistValue::fromInteger(n);
        return framework::Failure(QStringLiteral("not an integer: %1").arg(text));
    }
    if (name == u"real") {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (ok)
            return PlistValue::fromReal(d);
        return framework::Failure(QStringLiteral("not a number: %1").arg(text));
    }
    if (name == u"date") {
        const QDateTime d = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (d.isValid())
            return PlistValue::fromDate(d);
        return framework::Failure(QStringLiteral("not a date: %1").arg(text));
    }
    if (name == u"data") {
        QByteArray compact = text.toLatin1();
        compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
        auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return PlistValue::fromData(*decoded);
        return framework::Failure(QStringLiteral("data that is not base64"));
    }
    return framework::Failure(QStringLiteral("unknown element <%1>").arg(name));
}

// ---------------------------------------------------------------------------------------------
// The general reader, on a stream reader.

class GeneralReader
{
public:
    explicit GeneralReader(const QByteArray &xml)
        : m_xml(xml)
    {}

    framework::Result<PlistValue> run()
    {
        std::optional<PlistValue> root;
        if (nextElement() && m_xml.name() == u"plist") {
            if (nextElement()) {
                root = readValue(0);
                if (root && !closeElement(u"plist"))
                    root.reset();
            } else if (!m_failed) {
                fail(QStringLiteral("the property list is empty"));
            }
        } else if (!m_failed) {
            fail(QStringLiteral("no <plist> element"));
        }
        if (root) {
            // Nothing but comments and blanks may follow the root element.
            while (!m_xml.atEnd()) {
                m_xml.readNext();
                if (m_xml.isStartElement() || (m_xml.isCharacters() && !m_xml.isWhitespace())) {
                    fail(QStringLiteral("content after </plist>"));
                    break;
                }
            }
            if (m_xml.hasError())
                fail(m_xml.errorString());
        }
        if (m_failed || !root)
            return framework::Failure(m_error);
        return std::move(*root);
    }

private:
    void fail(const QString &why)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = m_xml.lineNumber() > 0
                          ? QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why)
                          : why;
        }
    }

    // Moves to the next start element; false at an end element, the end of input or an error.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    fail(QStringLiteral("unexpected text"));
                    return false;
                }
                break;
            default:
                break;
            }
        }
        fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("the file ends too early"));
        return false;
    }

    bool closeElement(QStringView name)
    {
        if (m_failed)
            return false;
        if (nextElement()) {
            fail(QStringLiteral("unexpected <%1>").arg(m_xml.name()));
            return false;
        }
        if (m_failed)
            return false;
        if (m_xml.name() != name) {
            fail(QStringLiteral("unexpected </%1>").arg(m_xml.name()));
            return false;
        }
        return true;
    }

    std::optional<QString> text()
    {
        const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
            fail(m_xml.errorString());
            return std::nullopt;
        }
        return t;
    }

    // Reads the value whose start element the reader is on, up to and including its end element.
    std::optional<PlistValue> readValue(int depth)
    {
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        const QString name = m_xml.name().toString();
        if (name == u"dict")
            return readDictionary(depth);
        if (name == u"array") {
            PlistValue v = PlistValue::makeArray();
            while (nextElement()) {
                auto item = readValue(depth + 1);
                if (!item)
                    return std::nullopt;
                v.array.push_back(std::move(*item));
            }
            if (m_failed)
                return std::nullopt;
            return v;
        }
        if (name == u"true" || name == u"false") {
            if (!closeElement(name))
                return std::nullopt;
            return PlistValue::fromBoolean(name == u"true");
        }
        const auto t = text();
        if (!t)
            return std::nullopt;
        if (name == u"string")
            return PlistValue::fromString(*t);
        framework::Result<PlistValue> value = scalarOf(name, *t);
        if (!value) {
            fail(value.cause());
            return std::nullopt;
        }
        return std::move(value).value();
    }

    std::optional<PlistValue> readDictionary(int depth)
    {
        DictionaryBuilder v;
        while (nextElement()) {
            if (m_xml.name() != u"key") {
                fail(QStringLiteral("<%1> where a <key> belongs").arg(m_xml.name()));
                return std::nullopt;
            }
            const auto key = text();
            if (!key)
                return std::nullopt;
            if (!nextElement()) {
                if (!m_failed)
                    fail(QStringLiteral("the key \"%1\" has no value").arg(*key));
                return std::nullopt;
            }
            auto value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            v.insert(*key, std::move(*value));
        }
        if (m_failed)
            return std::nullopt;
        return v.take();
    }

    QXmlStreamReader m_xml;
    bool m_failed = false;
    QString m_error;
};

// ---------------------------------------------------------------------------------------------
// The direct reader, on the bytes.

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

struct ElementName
{
    std::string_view bytes;
    QStringView text;
};

constexpr std::array<ElementName, 11> kElementNames = {{
    {"plist", u"plist"},
    {"dict", u"dict"},
    {"array", u"array"},
    {"key", u"key"},
    {"string", u"string"},
    {"integer", u"integer"},
    {"real", u"real"},
    {"date", u"date"},
    {"data", u"data"},
    {"true", u"true"},
    {"false", u"false"},
}};

const ElementName &nameOf(Element e)
{
    return kElementNames[static_cast<std::size_t>(e)];
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The bytes a name may hold; bytes from 0x80 up are taken too, so a name that goes on in
// another script is read whole and then not recognised.
bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == '.' || u == ':' || u >= 0x80;
}

// The text of UTF-8 bytes. QString::fromUtf8 drops a byte-order mark at the start; inside a
// document it is a character of the text (U+FEFF) and is kept, as the general reader keeps it.
QString utf8Text(const char *bytes, qsizetype size)
{
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(bytes, size));
    }
    return QString::fromUtf8(bytes, size);
}

// Whether a name read by name() is a plain ASCII name: a letter or '_' first. Which characters
// from 0x80 up XML takes in a name (and whether the bytes are UTF-8 at all) is left to the general
// reader: attribute and document type names of written files are plain.
bool isPlainName(std::string_view name)
{
    if (name.empty())
        return false;
    const char first = name.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_'))
        return false;
    return std::all_of(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the UTF-8 sequence of one character at p that XML allows (no surrogate, no
// U+FFFE or U+FFFF), or 0.
int characterLength(const char *p, const char *end)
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

void appendUtf8(QByteArray &out, char32_t u)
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
constexpr std::array<bool, 256> kStopsText = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c)
        stops[std::size_t(c)] =
            (c < 0x20 && c != '\t' && c != '\n') || c >= 0x80 || c == '<' || c == '&' || c == ']';
    return stops;
}();

class DirectReader
{
public:
    explicit DirectReader(const QByteArray &xml)
        : m_p(xml.constData())
        , m_end(xml.constData() + xml.size())
    {}

    std::optional<PlistValue> run()
    {
        if (startsWith("\xEF\xBB\xBF"))
            m_p += 3;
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
        PlistValue value;
        if (!startTag(top) || !readValue(top, value, 0) || !misc() || !endTag(Element::Plist) ||
            !misc() || m_p != m_end)
            return std::nullopt;
        return value;
    }

private:
    struct Tag
    {
        Element element = Element::Plist;
        bool empty = false; // written as <name/>
    };

    bool startsWith(std::string_view s) const
    {
        return std::size_t(m_end - m_p) >= s.size() && std::memcmp(m_p, s.data(), s.size()) == 0;
    }

    bool skipSpace()
    {
        const char *from = m_p;
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        return m_p != from;
    }

    // Blanks and comments, as they may stand between elements.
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

    std::string_view name()
    {
        const char *from = m_p;
        while (m_p < m_end && isNameByte(*m_p))
            ++m_p;
        return std::string_view(from, std::size_t(m_p - from));
    }

    // A quoted literal whose characters all pass the check; its text without the quotes.
    template<typename Allowed> std::optional<std::string_view> literal(Allowed allowed)
    {
        if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
            return std::nullopt;
        const char quote = *m_p++;
        const char *from = m_p;
        while (m_p < m_end && *m_p != quote) {
            const int n = characterLength(m_p, m_end);
            if (n == 0 || !allowed(*m_p))
                return std::nullopt;
            m_p += n;
        }
        if (m_p >= m_end)
            return std::nullopt;
        return std::string_view(from, std::size_t(m_p++ - from));
    }

    // name = 'value' or name = "value", after the blank before it.
    bool attribute(std::string_view &name, std::string_view &value)
    {
        name = this->name();
        if (name.empty() || name.find(':') != std::string_view::npos || !isPlainName(name))
            return false; // prefixed names depend on namespace declarations
        skipSpace();
        if (m_p >= m_end || *m_p++ != '=')
            return false;
        skipSpace();
        const auto text = literal([](char c) { return c != '<' && c != '&'; });
        if (!text)
            return false;
        value = *text;
        return true;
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
            const QByteArray v = QByteArray(value.data(), qsizetype(value.size()));
            if (next == 0) {
                if (v != "1.0")
                    return false;
                hasVersion = true;
            } else if (next == 1) {
                if (!hasVersion || v.compare("UTF-8", Qt::CaseInsensitive) != 0)
                    return false;
            } else if (!hasVersion || (v != "yes" && v != "no")) {
                return false;
            }
            ++next;
        }
    }

    // <!DOCTYPE name>, with a SYSTEM or PUBLIC identifier; an internal subset is declined, as it
    // may declare entities.
    bool doctype()
    {
        m_p += 9;
        if (!skipSpace())
            return false;
        const std::string_view root = name();
        if (root.empty() || root.find(':') != std::string_view::npos || !isPlainName(root))
            return false;
        // The general reader refuses markup characters in a system identifier, which XML itself
        // allows; printable ASCII without them is what written files carry.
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

    // White space, then the '>' that ends a tag.
    bool tagEnd()
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }

    // A start tag of a property-list element; its attributes are checked and passed over.
    bool startTag(Tag &tag)
    {
        if (m_p >= m_end || *m_p != '<')
            return false;
        ++m_p;
        const std::string_view n = name();
        std::size_t i = 0;
        while (i < kElementNames.size() && kElementNames[i].bytes != n)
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
        if (name() != nameOf(e).bytes)
            return false;
        return tagEnd();
    }

    // &amp; &lt; &gt; &quot; &apos; and character references, appended as UTF-8.
    bool reference(QByteArray &out)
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

    // The text of a key or value element up to and including its end tag. Text with nothing to
    // replace (the common case) becomes a string straight from the file's bytes.
    bool text(Element e, QString &out)
    {
        const char *from = m_p;
        const auto stops = [](char c) {
            return kStopsText[static_cast<unsigned char>(c)];
        };
        while (m_p < m_end && !stops(*m_p))
            ++m_p;
        if (m_p < m_end && *m_p == '<') {
            out = utf8Text(from, m_p - from);
            return endTag(e);
        }
        m_buffer.clear();
        m_buffer.append(from, m_p - from);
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
                m_buffer.append(m_p, n);
                m_p += n;
            }
        }
        out = utf8Text(m_buffer.constData(), m_buffer.size());
        return endTag(e);
    }

    // How many elements follow on the level being read, up to the end tag that closes it: a size
    // hint for a large dictionary or array, so its entries are not moved again and again as it
    // grows. Looks at markup only and stops at anything it does not expect.
    std::size_t elementsAhead() const
    {
        const std::string_view rest(m_p, std::size_t(m_end - m_p));
        std::size_t count = 0;
        std::size_t depth = 0;
        std::size_t at = 0;
        while ((at = rest.find('<', at)) != std::string_view::npos && ++at < rest.size()) {
            if (rest[at] == '/') {
                if (depth == 0)
                    break;
                --depth;
            } else if (rest[at] == '!') {
                if ((at = rest.find("-->", at)) == std::string_view::npos)
                    break;
            } else if (rest[at] != '?') {
                if ((at = rest.find('>', at)) == std::string_view::npos)
                    break;
                if (depth == 0)
                    ++count;
                if (rest[at - 1] != '/')
                    ++depth;
            }
        }
        return count;
    }

    // The value of the element whose start tag was just read, up to and including its end tag,
    // built in place in `out` (a new, default value).
    bool readValue(const Tag &tag, PlistValue &out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        switch (tag.element) {
        case Element::Dict:
            out = PlistValue::makeDictionary();
            return tag.empty || readDictionary(out, depth);
        case Element::Array:
            out = PlistValue::makeArray();
            if (tag.empty)
                return true;
            for (;;) {
                if (!misc())
                    return false;
                if (startsWith("</"))
                    return endTag(Element::Array);
                if (out.array.size() == kSizeHintFrom)
                    out.array.reserve(out.array.size() + elementsAhead());
                Tag item;
                if (!startTag(item) || !readValue(item, out.array.emplace_back(), depth + 1))
                    return false;
            }
        case Element::True:
        case Element::False:
            out = PlistValue::fromBoolean(tag.element == Element::True);
            return tag.empty || (misc() && endTag(tag.element));
        case Element::String:
            // `out` is a new value, and so already a string.
            return tag.empty || text(Element::String, out.string);
        case Element::Integer:
        case Element::Real:
        case Element::Date:
        case Element::Data: {
            QString t;
            if (!tag.empty && !text(tag.element, t))
                return false;
            framework::Result<PlistValue> value = scalarOf(nameOf(tag.element).text, t);
            if (!value)
                return false;
            out = std::move(*value);
            return true;
        }
        case Element::Plist:
        case Element::Key:
            break;
        }
        return false;
    }

    bool readDictionary(PlistValue &out, int depth)
    {
        DictionaryBuilder entries;
        for (std::size_t n = 0;; ++n) {
            if (!misc())
                return false;
            if (n == kSizeHintFrom)
                entries.reserve(n + elementsAhead() / 2); // a key and a value each
            if (startsWith("</")) {
                if (!endTag(Element::Dict))
                    return false;
                out = entries.take();
                return true;
            }
            Tag key;
            QString k;
            if (!startTag(key) || key.element != Element::Key ||
                (!key.empty && !text(Element::Key, k)) || !misc())
                return false;
            Tag value;
            if (!startTag(value) || !readValue(value, entries.entry(std::move(k)), depth + 1))
                return false;
        }
    }

    const char *m_p;
    const char *m_end;
    QByteArray m_buffer; // text with references or line ends to replace
};

} // namespace

std::optional<PlistValue> readDirect(const QByteArray &xml)
{
    return DirectReader(xml).run();
}

framework::Result<PlistValue> readGeneral(const QByteArray &xml)
{
    return GeneralReader(xml).run();
}

} // namespace propertylist::readers
