/*
 * Connects the toolbar service's events to registered HIToolbar objects. A function-local list
 * holds the toolbars, and each handler turns its userData into a toolbar through FindToolbar, so a
 * toolbar answers events only while it is in that list. The default-identifier and
 * allowed-identifier handlers share one helper that fills the event's mutable array. The
 * item-creation handler builds an HIToolbarItem and hands its handle back through an event
 * parameter, and the delegate forwards change and click events. The four-character-code helpers
 * convert codes between text, 32-bit values and memory byte order for those calls.
 */
#include "hitoolbarmodule.h"

#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"

#include "os/macroman.h"
#include "platform/cfarray.h"
#include "platform/cfstring.h"

#include <cstring>

namespace HIToolbarModule {

namespace {

using ToolbarService::kNotHandled;

// Created on first use and kept for the life of the process; it holds raw pointers only, so a
// toolbar has to leave it before it is deleted.
QList<HIToolbar *> &registry()
{
    static QList<HIToolbar *> toolbars;
    return toolbars;
}

bool classIs(const ToolbarService::Event *event, const char *code)
{
    // The event class is compared after being read back as text, so a class written as "TBAR" also
    // matches "tbar".
    return codeText(ToolbarService::GetEventClass(event))
               .compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
}

// The event's mutable array, in a wrapper of its own; nil when it cannot be read.
std::shared_ptr<CFArray> arrayOf(ToolbarService::Event *event)
{
    CFMutableArrayRef array = nullptr;
    // A missing parameter, or one of another type, gives no array, and callers then leave the
    // event unhandled.
    if (ToolbarService::GetEventParameter(event,
                                          OSTypeToUInt32(QStringLiteral("marr")),
                                          OSTypeToUInt32(QStringLiteral("cfma")),
                                          &array,
                                          sizeof array) != ToolbarService::kNoErr)
        return nullptr;
    return CFArray::Create(array, true);
}

int32_t appendIdentifiers(ToolbarService::Event *event, int32_t userData, bool defaults)
{
    // Any failed check leaves the event to the service, including a zero userData, which names no
    // toolbar.
    if (!classIs(event, "tbar"))
        return kNotHandled;
    const std::shared_ptr<CFArray> array = arrayOf(event);
    if (userData == 0 || !array)
        return kNotHandled;
    HIToolbar *toolbar = FindToolbar(userData);
    if (!toolbar)
        return kNotHandled;
    QStringList identifiers;
    // The default set comes from the toolbar as one list; the allowed set is read item by item
    // from index 0 to Count() - 1, so the array receives them in that order.
    if (defaults) {
        identifiers = toolbar->GetDefaultItems();
    } else {
        for (int32_t i = 0; i < toolbar->Count(); ++i)
            identifiers << toolbar->Item(i);
    }
    // Each identifier is appended as a new CFString and nothing already in the array is removed,
    // so the array grows by exactly the list's length.
    for (const QString &identifier : identifiers)
        array->AddValue(std::make_shared<CFString>(identifier));
    return ToolbarService::kNoErr;
}

} // namespace

void Append(HIToolbar *toolbar)
{
    // A null toolbar, or one whose Handle() is already listed, is ignored, which keeps each handle
    // in the list at most once.
    if (toolbar && IndexOf(toolbar) == -1)
        registry().append(toolbar);
}

void Remove(HIToolbar *toolbar)
{
    // Removal also goes by handle, so it takes out the entry with the same Handle() even when that
    // entry is a different object.
    const int32_t index = IndexOf(toolbar);
    if (index >= 0)
        registry().removeAt(index);
}

int32_t IndexOf(const HIToolbar *toolbar)
{
    if (!toolbar)
        return -1;
    const QList<HIToolbar *> &toolbars = registry();
    for (int i = 0; i < toolbars.size(); ++i) {
        // Entries are matched by Handle(), not by pointer.
        if (toolbars.at(i)->Handle() == toolbar->Handle())
            return i;
    }
    return -1;
}

HIToolbar *FindToolbar(int32_t handle)
{
    for (HIToolbar *toolbar : registry()) {
        // Returns the first toolbar with that handle; an unknown handle or an empty registry gives
        // null.
        if (toolbar->Handle() == handle)
            return toolbar;
    }
    return nullptr;
}

int32_t GetDefaultIdentifiers(void *, ToolbarService::Event *event, int32_t userData)
{
    return appendIdentifiers(event, userData, true);
}

int32_t GetAllowedIdentifiers(void *, ToolbarService::Event *event, int32_t userData)
{
    return appendIdentifiers(event, userData, false);
}

int32_t CreateToolbarItem(void *, ToolbarService::Event *event, int32_t userData)
{
    CFStringRef text = nullptr;
    // The wanted identifier arrives as a CFString; the event class is not checked here, only the
    // parameter's presence and type.
    if (ToolbarService::GetEventParameter(event,
                                          OSTypeToUInt32(QStringLiteral("tbii")),
                                          OSTypeToUInt32(QStringLiteral("cfst")),
                                          &text,
                                          sizeof text) != ToolbarService::kNoErr)
        return kNotHandled;
    HIToolbar *toolbar = FindToolbar(userData);
    if (!toolbar)
        return kNotHandled;
    const QString identifier = CFType::CreateVariant(text, true).StringValue();
    HIToolbarItem item(identifier);
    if (!toolbar->CreateItem(&item)) {
        // Nobody took the new item: it goes again.
        ToolbarService::ReleaseItem(item.Handle());
        return kNotHandled;
    }
    // The handle goes back to the service through the "tbit" parameter; if it cannot be written,
    // the item is released here because the service never received it.
    const int32_t handle = item.Handle();
    if (ToolbarService::SetEventParameter(event,
                                          OSTypeToUInt32(QStringLiteral("tbit")),
                                          OSTypeToUInt32(QStringLiteral("tbit")),
                                          &handle,
                                          sizeof handle) != ToolbarService::kNoErr) {
        ToolbarService::ReleaseItem(handle);
        return kNotHandled;
    }
    return ToolbarService::kNoErr;
}

int32_t ToolbarDelegate(void *, ToolbarService::Event *event, int32_t userData)
{
    const uint32_t kind = ToolbarService::GetEventKind(event);
    if (classIs(event, "tbar")) {
        // Only kinds 5 through 9 are forwarded, passed on as the kind number itself; other
        // toolbar-class kinds are left unhandled.
        if (kind < 5 || kind > 9)
            return kNotHandled;
        HIToolbar *toolbar = FindToolbar(userData);
        if (!toolbar)
            return kNotHandled;
        toolbar->TriggerEvent(int32_t(kind));
        return ToolbarService::kNoErr;
    }
    if (classIs(event, "tbit")) {
        if (kind != 8)
            return kNotHandled;
        // For item-class events the userData is the item's handle, not a toolbar's, so the toolbar
        // is found through the item.
        const HIToolbarItem item(userData);
        HIToolbar *toolbar = item.Toolbar();
        if (!toolbar)
            return kNotHandled;
        toolbar->ClickItem(item.Identifier());
        return ToolbarService::kNoErr;
    }
    return kNotHandled;
}

QString Reverse(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Walks from the last index down, so "tbar" becomes "rabt"; an empty text gives an empty
    // result.
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        out.append(text.at(i));
    return out;
}

QString SmartReverse(const QString &code)
{
    return Reverse(code);
}

uint32_t OSTypeToUInt32(const QString &code)
{
    QByteArray bytes;
    // The whole code is converted first; only if that fails is each character converted on its
    // own, with '?' for one Mac Roman lacks, so one bad character does not spoil the rest.
    if (!os::toMacRoman(code, bytes)) {
        bytes.clear();
        for (const QChar c : code) {
            QByteArray one;
            bytes.append(os::toMacRoman(QString(c), one) ? one : QByteArray("?"));
        }
    }
    // The bytes are cut to four, then padded on the right with spaces: "tb" becomes "tb  ", whose
    // value is 't' << 24 | 'b' << 16 | 0x20 << 8 | 0x20.
    bytes = bytes.left(4).leftJustified(4, ' ');
    return (uint32_t(uint8_t(bytes.at(0))) << 24) | (uint32_t(uint8_t(bytes.at(1))) << 16) |
           (uint32_t(uint8_t(bytes.at(2))) << 8) | uint32_t(uint8_t(bytes.at(3)));
}

QByteArray eventTypeList(const QList<QPair<QString, uint32_t>> &entries)
{
    // The list is zero-filled first, so each entry's 8 bytes are written in place at offset i * 8.
    QByteArray list(qsizetype(entries.size()) * 8, '\0');
    for (int i = 0; i < entries.size(); ++i) {
        QByteArray code;
        os::toMacRoman(SmartReverse(entries.at(i).first), code);
        // Padding goes on the left after reversing: "ab" becomes "  ba", which on a little-endian
        // processor is the memory layout of OSTypeToUInt32("ab").
        code = code.left(4).rightJustified(4, ' ');
        std::memcpy(list.data() + i * 8, code.constData(), 4);
        const uint32_t kind = entries.at(i).second;
        // The kind is copied in the processor's own byte order, matching how the code bytes were
        // laid out.
        std::memcpy(list.data() + i * 8 + 4, &kind, 4);
    }
    return list;
}

QString codeText(uint32_t value)
{
    char bytes[4];
    // These are the value's bytes as they lie in memory; on a little-endian processor, reversing
    // them gives the code's characters first to last, which undoes OSTypeToUInt32.
    std::memcpy(bytes, &value, 4);
    return SmartReverse(os::fromMacRoman(QByteArray(bytes, 4)));
}

} // namespace HIToolbarModule
