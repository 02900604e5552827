/*
 * Holds at most one counted reference: the constructor retains on request, the destructor releases
 * it, and the queries pass the raw handle to the runtime.
 */
#include "platform/cftype.h"

#include "platform/cfstring.h"

CFType::CFType(CFTypeRef ref, bool retain)
    : m_handle(ref)
{
    if (retain && m_handle)
        Retain();
}

CFType::~CFType()
{
    if (m_handle)
        CFRelease(m_handle);
}

qint32 CFType::Hash() const
{
    return static_cast<qint32>(CFHash(m_handle));
}

CFTypeRef CFType::Operator_Convert() const
{
    return m_handle;
}

qint32 CFType::TypeID() const
{
    return static_cast<qint32>(CFGetTypeID(m_handle));
}

qint32 CFType::RetainCount() const
{
    return static_cast<qint32>(CFGetRetainCount(m_handle));
}

std::shared_ptr<CFString> CFType::Description() const
{
    // A Copy result, so the wrapper adopts it with retain false.
    return std::make_shared<CFString>(CFCopyDescription(m_handle), false);
}

void CFType::adoptHandle(CFTypeRef owned)
{
    Q_ASSERT(!m_handle);
    // Debug builds stop at the assert; otherwise the earlier reference is released rather than
    // leaked.
    if (m_handle)
        CFRelease(m_handle);
    m_handle = owned;
}

void CFType::Retain()
{
    CFRetain(m_handle);
}
