#pragma once

// A system Boolean: always one of the two shared constants.

#include "platform/cftype.h"

#include <memory>

class CFBoolean : public CFType
{
public:
    using CFType::CFType;
    // Holds its own reference to the shared true or false constant.
    explicit CFBoolean(bool value);

    // False without a Handle or for a reference that is no Boolean.
    virtual bool BooleanValue() const;

    static qint32 CFBooleanGetTypeID();
    // False for a null ref; with retain false the caller's reference is given up.
    static bool ConvertToBoolean(CFTypeRef ref, bool retain);
    static std::shared_ptr<CFBoolean> Create(CFTypeRef ref, bool retain);
};
