#pragma once

// Root of every wrapper of a system object.
//
// Ownership: a wrapper whose Handle() is not null holds exactly one counted reference to that
// object, from the end of its construction until it is destroyed, and gives it back then.
// - A reference the caller owns (the result of a Create or Copy function) is handed over with
//   retain false: the wrapper takes it, the count does not change.
// - A borrowed reference (a Get result, a dictionary or array element, a constant) is handed with
//   retain true: the wrapper adds a reference of its own.
// - Operator_Convert() lends the raw reference without adding one; it stays valid while the wrapper
//   lives. A container that stores it takes its own reference.
// - Operations whose names begin with Create or Copy return references the caller owns; those
//   beginning with Get return borrowed ones.
// - Each class's static Create(ref, retain) gives nullptr for a null ref; the ConvertTo...
//   functions read a value through a temporary wrapper made with the flag and destroyed before they
//   return, so retain false gives up the caller's reference and retain true leaves it alone.
//
// Wrappers are held by std::shared_ptr (nil is nullptr) and never copied.

#include "framework/object.h"
#include "framework/variant.h"
#include "os/cfruntime.h"

#include <QString>

#include <functional>
#include <memory>

class CFString;

class CFType : public Object
{
public:
    // Takes ref; adds a reference when retain is true. A null ref gives a valid wrapper without
    // a Handle, whatever the flag.
    CFType(CFTypeRef ref, bool retain);
    ~CFType() override;
    CFType(const CFType &) = delete;
    CFType &operator=(const CFType &) = delete;

    // The wrapped reference; null when the wrapper holds none.
    CFTypeRef Handle() const { return m_handle; }

    // CFHash of the object, bit for bit as a signed 32-bit number. 0 without a Handle.
    virtual qint32 Hash() const;
    // The raw reference, lent (no reference added).
    virtual CFTypeRef Operator_Convert() const;
    // The object's type id; 0 without a Handle.
    virtual qint32 TypeID() const;
    // The object's reference count; 0 without a Handle.
    virtual qint32 RetainCount() const;
    // A new string wrapper owning the object's description (without a Handle when there is none).
    virtual std::shared_ptr<CFString> Description() const;

    // The most specific wrapper for ref, chosen by its type id, made with CFType(ref, retain) of
    // that class; a plain CFType for a type no class claims. Nil for a null ref.
    static Variant CreateCorrectCFType(CFTypeRef ref, bool retain);
    // A new system object, in a new wrapper, from a native value: Boolean, text, bytes (data),
    // date, colour, any number, framework Dictionary, Collection, or an object a registered class
    // converts (file items become URLs). Nullptr for nil and anything else.
    static std::shared_ptr<CFType> CreateWithVariant(const Variant &value);
    // The native value of a system object: text, bytes (data), a number in its own kind, Boolean,
    // Dictionary, Collection, a zone's name, a date, or what a registered class gives (a URL's
    // text, a colour). Nil for a null ref or a type without a native value. With retain false the
    // caller's reference is given up in every case.
    static Variant CreateVariant(CFTypeRef ref, bool retain);

    // A wrapper class of a layer that platform/ does not reach from here (URLs and bundles,
    // colours and fonts of the imaging layer) joins the three conversions by registering once at
    // start-up. Thread-safe; registering a name again replaces the earlier entry.
    struct WrapperClass
    {
        QString name;
        // The class's system type id (asked at each conversion).
        std::function<CFTypeID()> typeID;
        // CFType(ref, retain) of the class: used by CreateCorrectCFType.
        std::function<std::shared_ptr<CFType>(CFTypeRef ref, bool retain)> wrap;
        // The native value of a borrowed reference, for CreateVariant; unset means nil.
        std::function<Variant(CFTypeRef borrowed)> toVariant;
        // A new wrapper for a native value of the class's kind (a colour, a file item), or nullptr
        // when the value is not of its kind; for CreateWithVariant. May be unset.
        std::function<std::shared_ptr<CFType>(const Variant &value)> fromVariant;
    };
    static void registerWrapperClass(const WrapperClass &wrapperClass);

protected:
    // For subclass constructors that create their own object: takes over an owned reference.
    // Only for a wrapper that holds none yet.
    void adoptHandle(CFTypeRef owned);

private:
    void Retain();

    CFTypeRef m_handle = nullptr;
};
