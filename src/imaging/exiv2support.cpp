/*
 * Holds the one process-wide lock for the metadata library and runs its one-time setup under
 * std::call_once.
 */
#include "exiv2support.h"

namespace metadataio {

std::mutex &libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

void quietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

} // namespace metadataio
