/*
 * Adapts StreamlinedErrorReporter to the shell's ErrorReporterServices interface, with each
 * Service call forwarding to a freshly made reporter whose state is class-level. services() hands
 * out one function-local Service through the StreamlinedErrorReporter slot, and install() puts
 * that bundle in place with shell::setServices.
 */
#include "reporterservices.h"

#include "reporter/streamlinederrorreporter.h"

namespace reporter {

namespace {

class Service : public ErrorReporterServices
{
public:
    void init(const QString &applicationName) override
    {
        StreamlinedErrorReporter::init(applicationName);
    }
    void CrashDetectorInstall() override { StreamlinedErrorReporter().CrashDetectorInstall(); }
    void CrashDetectorRemove() override { StreamlinedErrorReporter().CrashDetectorRemove(); }
    void HandleError(const RuntimeException &error) override
    {
        StreamlinedErrorReporter().HandleError(error);
    }
    void SendFeedback(const QString &text) override
    {
        StreamlinedErrorReporter().SendFeedback(text);
    }
};

} // namespace

shell::Services services()
{
    shell::Services s;
    s.StreamlinedErrorReporter = []() -> ErrorReporterServices & {
        // Built on the first call and shared by every later call.
        static Service s_service;
        return s_service;
    };
    return s;
}

void install()
{
    shell::setServices(services());
}

} // namespace reporter
