#pragma once

// A system number, made from a native number and read back in any precision.

#include "platform/cftype.h"

#include "os/cfvalues.h"

#include <memory>

class CFNumber : public CFType
{
public:
    using CFType::CFType;
    // Double -> 64-bit float (6), Int32 -> 32-bit integer (3), Int64 -> 64-bit integer (4, the
    // whole value), Single -> 32-bit float (5). Any other kind leaves the wrapper without a Handle.
    explicit CFNumber(const Variant &value);

    // The value in its own kind: Int32 for the 8-, 16- and 32-bit types, Int64 for the 64-bit
    // ones, Double for the floating ones. Nil when it cannot be read (no Handle, no number).
    virtual Variant NumberValue() const;
    // The value as a 32-bit integer: a 64-bit value gives its low 32 bits, a floating one is
    // truncated toward zero (saturated). 0 when it cannot be read.
    virtual qint32 IntegerValue() const;
    virtual float SingleValue() const;
    virtual double DoubleValue() const;

    CFNumberRef numberRef() const { return static_cast<CFNumberRef>(Handle()); }

    static qint32 CFNumberGetTypeID();
    static std::shared_ptr<CFNumber> Create(CFTypeRef ref, bool retain);
    static qint32 ConvertToInteger(CFTypeRef ref, bool retain);
    static float ConvertToSingle(CFTypeRef ref, bool retain);
    static double ConvertToDouble(CFTypeRef ref, bool retain);
};
