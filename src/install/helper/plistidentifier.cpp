#include "plistidentifier.h"

#include "platform/plistsyntax.h"

#include <optional>

namespace installhelper {

namespace {

using plistsyntax::Element;
using plistsyntax::isSpace;
using plistsyntax::kMaxDepth;
using plistsyntax::Tag;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

// The identifier the program reads from the list, read on the program's own grammar of the form;
// nothing when the program's reader would refuse the list, or when the identifier is missing,
// given twice or not a string. Of the values' forms it takes the plain ones that the program's
// reader takes too.
class Reader
{
public:
    explicit Reader(std::string_view xml)
        : m_in(xml.data(), xml.data() + xml.size())
    {}

    std::optional<std::string> identifier()
    {
        Tag top;
        if (!m_in.prolog() || !m_in.startTag(top) || !value(top, 0) || !m_in.epilog())
            return std::nullopt;
        return m_identifier;
    }

private:
    // The value whose start tag was just read, up to and including its end tag; its text, for a
    // string, in `string` when given.
    bool value(const Tag &tag, int depth, std::string *string = nullptr)
    {
        if (depth > kMaxDepth)
            return false;
        std::string_view text;
        switch (tag.element) {
        case Element::Dict:
            return tag.empty || dictionary(depth);
        case Element::Array:
            return tag.empty || m_in.arrayItems([&] {
                Tag item;
                return m_in.startTag(item) && value(item, depth + 1);
            });
        case Element::True:
        case Element::False:
            return tag.empty || (m_in.misc() && m_in.endTag(tag.element));
        case Element::String:
            if (!tag.empty && !m_in.text(Element::String, text))
                return false;
            if (string)
                *string = text;
            return true;
        case Element::Integer:
        case Element::Real:
        case Element::Date:
        case Element::Data:
            if (!tag.empty && !m_in.text(tag.element, text))
                return false;
            if (tag.element == Element::Integer)
                return isInteger(text);
            if (tag.element == Element::Real)
                return isReal(text);
            if (tag.element == Element::Date)
                return isDate(text);
            return isData(text);
        case Element::Plist:
        case Element::Key:
            break;
        }
        return false;
    }

    // A dictionary's keys and values up to and including its end tag; in the top-level one, the
    // identifier.
    bool dictionary(int depth)
    {
        return m_in.dictionaryEntries([&](std::string_view key) {
            const bool identifier = depth == 0 && key == "CFBundleIdentifier";
            Tag item;
            if (!m_in.startTag(item) ||
                (identifier && (m_identifier || item.element != Element::String)))
                return false;
            return value(item, depth + 1, identifier ? &m_identifier.emplace() : nullptr);
        });
    }

    plistsyntax::Scanner m_in;
    std::optional<std::string> m_identifier;
};

} // namespace

std::string bundleIdentifierIn(std::string_view xml)
{
    return Reader(xml).identifier().value_or(std::string());
}

} // namespace installhelper
