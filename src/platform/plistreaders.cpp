#include "platform/plistreaders.h"

#include "platform/plistsyntax.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <array>
#include <string_view>
#include <utility>

namespace propertylist::readers {

namespace {

using plistsyntax::kMaxDepth;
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

using plistsyntax::Element;
using plistsyntax::Tag;

// The element names as text, by Element.
constexpr std::array<QStringView, 11> kElementTexts = {u"plist",
                                                       u"dict",
                                                       u"array",
                                                       u"key",
                                                       u"string",
                                                       u"integer",
                                                       u"real",
                                                       u"date",
                                                       u"data",
                                                       u"true",
                                                       u"false"};

// The text of UTF-8 bytes. QString::fromUtf8 drops a byte-order mark at the start; inside a
// document it is a character of the text (U+FEFF) and is kept, as the general reader keeps it.
QString utf8Text(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

class DirectReader
{
public:
    explicit DirectReader(const QByteArray &xml)
        : m_in(xml.constData(), xml.constData() + xml.size())
    {}

    std::optional<PlistValue> run()
    {
        Tag top;
        PlistValue value;
        if (!m_in.prolog() || !m_in.startTag(top) || !readValue(top, value, 0) || !m_in.epilog())
            return std::nullopt;
        return value;
    }

private:
    // The text of a key or value element up to and including its end tag.
    bool text(Element e, QString &out)
    {
        std::string_view bytes;
        if (!m_in.text(e, bytes))
            return false;
        out = utf8Text(bytes);
        return true;
    }

    // How many elements follow on the level being read, up to the end tag that closes it: a size
    // hint for a large dictionary or array, so its entries are not moved again and again as it
    // grows. Looks at markup only and stops at anything it does not expect.
    std::size_t elementsAhead() const
    {
        const std::string_view rest(m_in.position(), std::size_t(m_in.end() - m_in.position()));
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
            return tag.empty || m_in.arrayItems([&] {
                if (out.array.size() == kSizeHintFrom)
                    out.array.reserve(out.array.size() + elementsAhead());
                Tag item;
                return m_in.startTag(item) && readValue(item, out.array.emplace_back(), depth + 1);
            });
        case Element::True:
        case Element::False:
            out = PlistValue::fromBoolean(tag.element == Element::True);
            return tag.empty || (m_in.misc() && m_in.endTag(tag.element));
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
            framework::Result<PlistValue> value =
                scalarOf(kElementTexts[static_cast<std::size_t>(tag.element)], t);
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
        std::size_t n = 0;
        const bool read = m_in.dictionaryEntries([&](std::string_view key) {
            if (++n == kSizeHintFrom)
                entries.reserve(n + elementsAhead() / 2); // a key and a value each
            PlistValue &value = entries.entry(utf8Text(key));
            Tag tag;
            return m_in.startTag(tag) && readValue(tag, value, depth + 1);
        });
        if (read)
            out = entries.take();
        return read;
    }

    plistsyntax::Scanner m_in;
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
