// The running program's reading of what a later launch sends it over the local socket. The input
// is read whole, and also in the pieces a socket may deliver it in: the listener keeps an
// incomplete message and reads it again with the next piece.
#include "fuzzsupport.h"

#include "app/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

void checkRequest(const SingleInstance::Request &request)
{
    fuzz::require(request.paths.size() + request.urls.size() <= SingleInstance::kMaxEntries,
                  "more entries than a message may hold");
    for (const QString &path : request.paths) {
        const QFileInfo info(path);
        fuzz::require(QDir::isAbsolutePath(path) && info.exists(),
                      "a path passed on that is not an existing absolute path");
    }
    for (const QString &url : request.urls)
        fuzz::require(url.size() <= 4096 && url.contains(QLatin1String("://")),
                      "an address passed on that is none");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SingleInstance::Request whole;
    const SingleInstance::Reading reading = SingleInstance::readRequest(bytes, &whole);
    if (reading == SingleInstance::Reading::Complete)
        checkRequest(whole);
    if (size > SingleInstance::kMaxMessageBytes)
        fuzz::require(reading == SingleInstance::Reading::Refused, "an oversized message kept");

    // The same bytes as a socket delivers them, in pieces of a length the input's first byte
    // chooses: reading stops at the first piece that completes or refuses the message.
    const qsizetype piece = size > 0 ? 1 + data[0] % 64 : 1;
    QByteArray buffer;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        buffer += bytes.mid(at, piece);
        SingleInstance::Request request;
        const SingleInstance::Reading step = SingleInstance::readRequest(buffer, &request);
        if (step == SingleInstance::Reading::Incomplete)
            continue;
        if (step == SingleInstance::Reading::Complete)
            checkRequest(request);
        // A wrong start or an oversized prefix condemns every longer message.
        if (step == SingleInstance::Reading::Refused &&
            (buffer.size() > SingleInstance::kMaxMessageBytes || !buffer.startsWith("GLARVIN1\n")))
            fuzz::require(reading == SingleInstance::Reading::Refused,
                          "the whole message passes what its start refused");
        break;
    }
    return 0;
}
