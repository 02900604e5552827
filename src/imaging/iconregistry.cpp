/*
 * Maps integer references to icons in one mutex-guarded hash. Numbers come from a counter starting
 * at 1, and each entry counts its holders; the release that takes the count to zero erases it.
 */
#include "iconregistry.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace IconRegistry {

namespace {

struct Entry
{
    QIcon icon;
    int holders = 1;
};

struct Registry
{
    QMutex mutex;
    QHash<int32_t, Entry> entries;
    int32_t next = 1;
};

Registry &registry()
{
    static Registry *r = new Registry; // outlives every static holder
    return *r;
}

} // namespace

int32_t registerIcon(const QIcon &icon)
{
    if (icon.isNull())
        return 0;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // The counter only rises, so a released number stays unknown rather than naming a later icon.
    const int32_t ref = r.next++;
    r.entries.insert(ref, Entry{icon, 1});
    return ref;
}

QIcon icon(int32_t iconRef)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.constFind(iconRef);
    return it == r.entries.constEnd() ? QIcon() : it->icon;
}

void retain(int32_t iconRef)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(iconRef);
    if (it != r.entries.end())
        ++it->holders;
}

void release(int32_t iconRef)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(iconRef);
    // A holder count that was already 0 or less also erases the entry.
    if (it != r.entries.end() && --it->holders <= 0)
        r.entries.erase(it);
}

} // namespace IconRegistry
