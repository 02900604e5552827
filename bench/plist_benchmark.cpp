// Reading and writing large property-list dictionaries, as a bloated preference file would hold
// them. Prints the first run (as at start-up, on memory the process has not used yet) and the
// median of several, in wall-clock and in CPU time (the latter moves less on a loaded machine),
// beside the machine's load average. Optional argument: the number of runs.
#include "platform/propertylist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

QByteArray dictionaryOf(int keys)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < keys; ++i)
        xml += "\t<key>preference" + QByteArray::number(i) + "</key>\n\t<string>value " +
               QByteArray::number(i) + "</string>\n";
    xml += "</dict>\n</plist>\n";
    return xml;
}

double cpuMilliseconds()
{
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').value(0);
}

struct Timing
{
    double firstWall = 0;
    double firstCpu = 0;
    double wall = 0; // medians
    double cpu = 0;
};

// The wall-clock and CPU time of `runs` calls of the step; false when a run fails.
template<typename Step> bool measure(int runs, Step step, Timing &timing)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpu0 = cpuMilliseconds();
        timer.start();
        if (!step())
            return false;
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(cpuMilliseconds() - cpu0);
    }
    timing.firstWall = walls.front();
    timing.firstCpu = cpus.front();
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    timing.wall = walls[walls.size() / 2];
    timing.cpu = cpus[cpus.size() / 2];
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const int keys : {80000, 200000}) {
        const QByteArray xml = dictionaryOf(keys);
        Timing parse;
        std::optional<PlistValue> root;
        const bool parsed = measure(
            runs,
            [&] {
                auto list = propertylist::parse(xml);
                root = list ? std::optional(std::move(list).value()) : std::nullopt;
                return root && root->dictionary.size() == std::size_t(keys);
            },
            parse);
        if (!parsed) {
            std::fprintf(stderr, "the dictionary of %d keys did not parse\n", keys);
            return 1;
        }
        Timing write;
        measure(
            runs, [&] { return !propertylist::serialize(*root).isEmpty(); }, write);
        std::printf("%6d keys (%4.1f MB), load %s, ms wall/CPU: parse first %6.1f/%6.1f, median "
                    "of %d %6.1f/%6.1f; write first %6.1f/%6.1f, median %6.1f/%6.1f\n",
                    keys,
                    double(xml.size()) / 1e6,
                    loadAverage().constData(),
                    parse.firstWall,
                    parse.firstCpu,
                    runs,
                    parse.wall,
                    parse.cpu,
                    write.firstWall,
                    write.firstCpu,
                    write.wall,
                    write.cpu);
    }
    std::printf("target: parse 200000 keys well under 1 s\n");
    return 0;
}
