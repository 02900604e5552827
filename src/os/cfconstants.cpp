/*
 * Keeps a process-wide table from symbol names to Symbols. A Symbol holds either an object
 * constant together with the address of a slot that stores its reference, or only a registered
 * data address. Lookups take a shared lock and registrations take an exclusive one. The first
 * registration of a name stays in place. The registry is created on first use and pre-registers
 * the two Boolean constants and the three standard callback tables.
 */
#include "os/cfconstants.h"

#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "os/cfvalues.h"

#include <QDebug>

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace os {

namespace {

struct Symbol
{
    CFTypeRef object = nullptr; // set for object constants
    // For an object constant this points at its slot in m_slots; for a data symbol it is the
    // address that was registered.
    const void *address = nullptr;
};

class ConstantRegistry
{
public:
    ConstantRegistry()
    {
        addObject("kCFBooleanTrue", kCFBooleanTrue);
        addObject("kCFBooleanFalse", kCFBooleanFalse);
        // The callback tables are data symbols with a null object, so constantNamed gives nullptr
        // for them while dataPointerForName gives the table.
        m_symbols.emplace("kCFTypeArrayCallBacks", Symbol{nullptr, &kCFTypeArrayCallBacks});
        m_symbols.emplace("kCFTypeDictionaryKeyCallBacks",
                          Symbol{nullptr, &kCFTypeDictionaryKeyCallBacks});
        m_symbols.emplace("kCFTypeDictionaryValueCallBacks",
                          Symbol{nullptr, &kCFTypeDictionaryValueCallBacks});
    }

    std::shared_mutex mutex;

    // Caller holds the lock for writing. Returns the registered object.
    CFTypeRef addObject(const std::string &name, CFTypeRef object)
    {
        const auto it = m_symbols.find(name);
        // A taken name returns its existing object, which is nullptr when the name holds a data
        // symbol.
        if (it != m_symbols.end())
            return it->second.object;
        // A deque keeps earlier elements in place when pushing back, so &m_slots.back() stays
        // valid as more constants arrive.
        m_slots.push_back(object);
        m_symbols.emplace(name, Symbol{object, &m_slots.back()});
        return object;
    }

    bool addAddress(const std::string &name, const void *address)
    {
        // emplace leaves an existing entry untouched and reports false in that case.
        return m_symbols.emplace(name, Symbol{nullptr, address}).second;
    }

    const Symbol *find(std::string_view name) const
    {
        // The map is keyed by std::string without heterogeneous lookup, so the view is copied into
        // a string.
        const auto it = m_symbols.find(std::string(name));
        return it == m_symbols.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, Symbol> m_symbols;
    std::deque<CFTypeRef> m_slots; // stable addresses of the object constants
};

// Never destroyed: constants outlive every static holder of a reference, to the end of the process.
ConstantRegistry &registry()
{
    // A function-local static is initialised once, even when the first calls are concurrent.
    static ConstantRegistry *const r = new ConstantRegistry;
    return *r;
}

} // namespace

CFStringRef registerStringConstant(std::string_view name, std::string_view utf8Text)
{
    const QString text =
        QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
    ConstantRegistry &r = registry();
    {
        std::shared_lock lock(r.mutex);
        // This first check under the shared lock avoids building a string object when the name is
        // already registered.
        if (const Symbol *s = r.find(name)) {
            // A differing text only warns; the first registration's object is returned.
            if (stringText(s->object) != text)
                qWarning("Constant %.*s is already registered with another value",
                         int(name.size()),
                         name.data());
            return static_cast<CFStringRef>(s->object);
        }
    }
    // The object is built and made immortal outside the lock. The name may be taken before the
    // exclusive lock is acquired, which is handled below.
    auto *string = new StringObject(text);
    string->makeImmortal();
    std::unique_lock lock(r.mutex);
    CFTypeRef kept = r.addObject(std::string(name), string);
    if (kept != string)
        delete string; // another thread registered the name first
    return static_cast<CFStringRef>(kept);
}

CFTypeRef registerObjectConstant(std::string_view name, CFTypeRef ownedObject)
{
    if (!ownedObject)
        return nullptr;
    ConstantRegistry &r = registry();
    std::unique_lock lock(r.mutex);
    CFTypeRef kept = r.addObject(std::string(name), ownedObject);
    // The object becomes immortal only if the registry kept it. Otherwise the reference the caller
    // handed over is released and the earlier constant is returned.
    if (kept == ownedObject)
        const_cast<Object *>(object(ownedObject))->makeImmortal();
    else
        CFRelease(ownedObject);
    return kept;
}

void registerDataSymbol(std::string_view name, const void *address)
{
    ConstantRegistry &r = registry();
    std::unique_lock lock(r.mutex);
    if (!r.addAddress(std::string(name), address))
        qWarning("Symbol %.*s is already registered", int(name.size()), name.data());
}

const void *dataPointerForName(std::string_view name)
{
    ConstantRegistry &r = registry();
    std::shared_lock lock(r.mutex);
    const Symbol *s = r.find(name);
    // For object constants this is the slot address, not the object itself.
    return s ? s->address : nullptr;
}

CFTypeRef constantNamed(std::string_view name)
{
    ConstantRegistry &r = registry();
    std::shared_lock lock(r.mutex);
    const Symbol *s = r.find(name);
    return s ? s->object : nullptr;
}

} // namespace os
