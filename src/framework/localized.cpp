/*
 * Looks up translated texts in per-language strings tables that are read from a Resources folder
 * and cached by path. Localized turns a language preference into candidate table paths. It loads
 * each one through tableAt, which decodes the file and runs StringsParser over it, and it answers
 * from the first table that exists. The folder, the preferred languages and the cache are shared
 * state under one mutex, and changing the folder empties the cache. Case-insensitive replacement
 * helpers follow.
 */
#include "localized.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtDebug>

#include <mutex>
#include <optional>

namespace {

using Table = QHash<QString, QString>;

// Every entry point that reads or changes the globals below holds this lock, and Localized keeps
// it for its whole lookup; tableAt relies on its caller holding it.
std::mutex s_mutex;
// Empty means defaultResources(), worked out again on each call.
QString s_resources;
QStringList s_languages;
// Path → parsed table; nullopt for a file that is missing or cannot be read.
QHash<QString, std::optional<Table>> s_tables;

// A UTF-16 byte order mark picks the byte order and is dropped. Anything else, UTF-16 without a
// mark included, is read as UTF-8 with any UTF-8 mark dropped. ok turns false when the decoder met
// an invalid sequence.
QString decode(const QByteArray &bytes, bool *ok)
{
    *ok = true;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        QString text = decoder(bytes.mid(2));
        *ok = !decoder.hasError();
        return text;
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    *ok = !decoder.hasError();
    return text;
}

// Reader of the strings-table syntax. Any syntax error rejects the whole table.
class StringsParser
{
public:
    explicit StringsParser(const QString &text)
        : m_text(text)
    {}

    // Reads entries of the form key = value ; until the text ends, and then returns the table so
    // far. A key with no = maps to itself, so x; gives x→x. A repeated key keeps its last value,
    // because insert replaces. Any failing step rejects the whole table.
    std::optional<Table> parse()
    {
        Table table;
        for (;;) {
            if (!skipSpace())
                return std::nullopt;
            if (m_pos >= m_text.size())
                return table;
            const std::optional<QString> key = token();
            if (!key || !skipSpace())
                return std::nullopt;
            QString value = *key;
            if (peek() == u'=') {
                ++m_pos;
                if (!skipSpace())
                    return std::nullopt;
                const std::optional<QString> v = token();
                if (!v || !skipSpace())
                    return std::nullopt;
                value = *v;
            }
            if (peek() != u';')
                return std::nullopt;
            ++m_pos;
            table.insert(*key, value);
        }
    }

private:
    // Past the end this returns a null QChar, which matches no expected character, so callers need
    // no bounds check.
    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }

    // Skips blanks and comments; false for an unterminated comment.
    bool skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("/*")) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                // A line comment with no newline after it runs to the end of the text.
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<QString> token()
    {
        if (peek() == u'"')
            return quoted();
        // An unquoted word: letters, digits and _.:$-/
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (!(c.isLetterOrNumber() || QStringLiteral("_.:$-/").contains(c)))
                break;
            ++m_pos;
        }
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    // Called with m_pos on the opening quote. Gives the unescaped text and leaves m_pos after the
    // closing quote, or gives nullopt when the text ends first or an escape is cut short.
    std::optional<QString> quoted()
    {
        ++m_pos;
        QString out;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            const QChar e = m_text[m_pos++];
            switch (e.unicode()) {
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'a':
                out += QChar(7);
                break;
            case 'b':
                out += QChar(8);
                break;
            case 'f':
                out += QChar(12);
                break;
            case 'v':
                out += QChar(11);
                break;
            case 'u':
            case 'U': {
                bool ok = false;
                const uint code = m_text.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_text.mid(m_pos, 4).size() != 4)
                    return std::nullopt;
                m_pos += 4;
                out += QChar(char16_t(code));
                break;
            }
            default:
                out += e; // \" \\ \' and any other character stand for themselves
                break;
            }
        }
        return std::nullopt;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

// A file that cannot be opened gives nullopt silently; one that does not decode or does not parse
// also gives nullopt, with a warning naming the path.
std::optional<Table> loadTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const QString text = decode(file.readAll(), &ok);
    if (!ok) {
        qWarning().noquote() << "Ignoring" << path << ": not valid UTF-8 or UTF-16";
        return std::nullopt;
    }
    std::optional<Table> table = StringsParser(text).parse();
    if (!table)
        qWarning().noquote() << "Ignoring" << path << ": malformed strings table";
    return table;
}

// Remembers each path's result, failures included, so a missing file is tried only once until
// setResourcesFolder or reloadLocalizations clears the cache.
const std::optional<Table> &tableAt(const QString &path)
{
    auto it = s_tables.find(path);
    if (it == s_tables.end())
        it = s_tables.insert(path, loadTable(path));
    return *it;
}

// Without a QCoreApplication there is no executable path, and the empty result makes Localized
// return English.
QString defaultResources()
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
}

// Lists the forms of one language in order, without duplicates: "pt-BR" gives pt-BR, pt_BR, pt,
// and "de" gives only de.
QStringList candidates(const QString &language)
{
    QStringList out{language};
    QString underscored = language;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (underscored != language)
        out.append(underscored);
    // This is the part before the first - or _, so a language that starts with one yields an empty
    // form, which Localized skips.
    const QString bare = language.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    if (!out.contains(bare))
        out.append(bare);
    return out;
}

} // namespace

QString Localized(const char *qualifiedName, const QString &english, const QString &language)
{
    std::lock_guard lock(s_mutex);
    const QString resources = s_resources.isEmpty() ? defaultResources() : s_resources;
    if (resources.isEmpty())
        return english;
    // An explicit language replaces the whole preference list rather than being tried before it.
    const QStringList languages = !language.isEmpty()      ? QStringList{language}
                                  : !s_languages.isEmpty() ? s_languages
                                                           : QLocale::system().uiLanguages();
    const QString key = QString::fromUtf8(qualifiedName);
    for (const QString &preferred : languages) {
        for (const QString &candidate : candidates(preferred)) {
            if (candidate.isEmpty())
                continue;
            const std::optional<Table> &table =
                tableAt(resources + QLatin1Char('/') + candidate +
                        QStringLiteral(".lproj/Localizable.strings"));
            // The first table that exists decides the answer: a key missing from it gives English,
            // without trying later languages.
            if (table)
                return table->value(key, english);
            // When no en table exists, English ends the search, so later preferences are never
            // consulted.
            if (candidate == QLatin1String("en"))
                return english;
        }
    }
    return english;
}

namespace framework {

void setResourcesFolder(const QString &path)
{
    std::lock_guard lock(s_mutex);
    s_resources = path;
    // Cached tables are keyed by full paths under the old folder, so they are dropped.
    s_tables.clear();
}

QString resourcesFolder()
{
    std::lock_guard lock(s_mutex);
    return s_resources.isEmpty() ? defaultResources() : s_resources;
}

void setPreferredLanguages(const QStringList &languages)
{
    std::lock_guard lock(s_mutex);
    s_languages = languages;
}

void reloadLocalizations()
{
    std::lock_guard lock(s_mutex);
    s_tables.clear();
}

std::optional<QHash<QString, QString>> parseStringsTable(const QByteArray &bytes)
{
    bool ok = false;
    const QString text = decode(bytes, &ok);
    if (!ok)
        return std::nullopt;
    return StringsParser(text).parse();
}

} // namespace framework

// Works on a copy because QString::replace changes its receiver.
QString ReplaceAll(const QString &source, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return source;
    QString out = source;
    return out.replace(find, replacement, Qt::CaseInsensitive);
}

QString Replace(const QString &source, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return source;
    // The match has find's length, so replacing find.size() characters at that point swaps exactly
    // the match.
    const qsizetype at = source.indexOf(find, 0, Qt::CaseInsensitive);
    if (at < 0)
        return source;
    QString out = source;
    return out.replace(at, find.size(), replacement);
}
