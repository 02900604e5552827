/*
 * Keeps one process-wide registry of file types behind a mutex. A FileType adds itself lazily from
 * toString, tagged with its id, and every setter and the destructor first remove whatever that id
 * registered. The current list answers lookups by name, searched newest first, while the history
 * list only grows. Row building and the dialog filter helpers are built on that list.
 */
#include "filetype.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

// Ties an entry to the id of the FileType that added it, so withdraw removes that object's entries
// and no other's.
struct Registration
{
    std::uint64_t owner;
    FileTypeRegistry::Entry entry;
};

struct Registry
{
    QMutex mutex;
    std::vector<Registration> current;
    // Every entry ever pushed; withdraw never erases from it.
    std::vector<FileTypeRegistry::Entry> history;
};

// Never destroyed: file types held in module properties withdraw their registrations while the
// program's statics are torn down.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// Atomic so ids stay distinct when FileTypes are created on several threads; 0 is never handed
// out.
std::atomic<std::uint64_t> s_nextId{1};

// Collapses repeated separators left by an empty or ";"-ended side: "A;" and ";B" first give
// "A;;;B", one pass of replace makes it "A;;B", the next "A;B". An empty left side still gives a
// leading ";" ("" and "A" give ";A").
QString joined(const QString &a, const QString &b)
{
    QString text = a + QLatin1Char(';') + b;
    while (text.contains(QLatin1String(";;")))
        text.replace(QLatin1String(";;"), QLatin1String(";"));
    return text;
}

} // namespace

FileType::FileType()
    : m_id(s_nextId++)
{}

FileType::~FileType()
{
    withdraw();
}

void FileType::setName(const QString &name)
{
    // Withdrawing before the field changes keeps the registry from holding values this object no
    // longer has; the next toString registers the new ones.
    withdraw();
    m_name = name;
}

void FileType::setExtensions(const QString &extensions)
{
    withdraw();
    m_extensions = extensions;
}

void FileType::setMacType(const QString &macType)
{
    withdraw();
    m_macType = macType;
}

void FileType::setMacCreator(const QString &macCreator)
{
    withdraw();
    m_macCreator = macCreator;
}

QString FileType::toString() const
{
    if (!m_registered) {
        Registry &r = registry();
        const FileTypeRegistry::Entry entry{m_name, m_extensions, m_macType, m_macCreator};
        QMutexLocker lock(&r.mutex);
        r.current.push_back({m_id, entry});
        r.history.push_back(entry);
        // Mutable because toString is const; while it is true, further conversions add nothing, so
        // each object has at most one current registration.
        m_registered = true;
    }
    return m_name;
}

void FileType::withdraw()
{
    if (!m_registered)
        return;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Only this object's registration goes; history keeps it.
    std::erase_if(r.current, [this](const Registration &reg) { return reg.owner == m_id; });
    m_registered = false;
}

QString operator+(const QString &text, const FileType &type)
{
    return joined(text, type.toString());
}

QString operator+(const FileType &type, const QString &text)
{
    return joined(type.toString(), text);
}

QString operator+(const FileType &a, const FileType &b)
{
    return joined(a.toString(), b.toString());
}

namespace FileTypeRegistry {

void buildRows(std::span<const Row> rows)
{
    for (const Row &row : rows) {
        auto type = std::make_shared<FileType>();
        type->setName(QString::fromUtf8(row.name));
        type->setExtensions(QString::fromUtf8(row.extensions));
        type->setMacType(QString::fromUtf8(row.macType));
        type->setMacCreator(QString::fromUtf8(row.macCreator));
        *row.property = type;
        // Registered only after all four setters, since each setter withdraws and would undo an
        // earlier registration.
        type->toString();
    }
}

std::vector<std::shared_ptr<FileType>> rowTypes(std::span<const Row> rows)
{
    std::vector<std::shared_ptr<FileType>> types;
    for (const Row &row : rows)
        types.push_back(*row.property);
    return types;
}

std::vector<Entry> registered()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    std::vector<Entry> entries;
    for (const Registration &reg : r.current)
        entries.push_back(reg.entry);
    return entries;
}

bool find(const QString &name, Entry *entry)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Walks newest first, so the latest registration of a name wins; entry may be null to test
    // only for presence.
    for (auto it = r.current.rbegin(); it != r.current.rend(); ++it) {
        if (it->entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (entry)
                *entry = it->entry;
            return true;
        }
    }
    return false;
}

std::vector<Entry> history()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Returns a copy taken under the lock.
    return r.history;
}

QStringList patterns(const QString &extensions)
{
    QStringList result;
    // Pieces are trimmed and lose one leading "." before the duplicate check: " .jpg;jpg;;jpeg"
    // gives "*.jpg" and "*.jpeg". A piece that is only "." is skipped.
    for (QString ext : extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        ext = ext.trimmed();
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        if (ext.isEmpty())
            continue;
        const QString pattern = QStringLiteral("*.") + ext;
        if (!result.contains(pattern))
            result.append(pattern);
    }
    return result;
}

QStringList nameFilters(const QString &filterText)
{
    QStringList filters;
    // Names are not trimmed; the filter uses the registered spelling, so "jpeg image" finding
    // "JPEG image" gives "JPEG image (…)".
    for (const QString &name : filterText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        Entry entry;
        if (!find(name, &entry))
            continue;
        filters.append(entry.name + QStringLiteral(" (") +
                       patterns(entry.extensions).join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

} // namespace FileTypeRegistry
