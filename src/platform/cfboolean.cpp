/*
 * Wraps the two shared system Booleans and reads any other reference as false.
 */
#include "platform/cfboolean.h"

#include "os/cfvalues.h"

// Retains the shared constant, which is immortal, so every wrapper holds its own reference.
CFBoolean::CFBoolean(bool value)
    : CFType(value ? kCFBooleanTrue : kCFBooleanFalse, true)
{}

bool CFBoolean::BooleanValue() const
{
    const CFTypeRef ref = Handle();
    return CFGetTypeID(ref) == ::CFBooleanGetTypeID() &&
           CFBooleanGetValue(static_cast<CFBooleanRef>(ref));
}

qint32 CFBoolean::CFBooleanGetTypeID()
{
    return static_cast<qint32>(::CFBooleanGetTypeID());
}

bool CFBoolean::ConvertToBoolean(CFTypeRef ref, bool retain)
{
    // The temporary wrapper gives up its reference when the statement ends.
    return ref ? CFBoolean(ref, retain).BooleanValue() : false;
}

std::shared_ptr<CFBoolean> CFBoolean::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFBoolean>(ref, retain) : nullptr;
}
