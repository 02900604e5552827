// Parsing large property-list dictionaries, as a bloated preference file would hold them.
#include "platform/propertylist.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const int keys : {80000, 200000}) {
        const QByteArray xml = dictionaryOf(keys);
        QElapsedTimer timer;
        timer.start();
        const auto root = propertylist::parse(xml);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!root || root->dictionary.size() != std::size_t(keys)) {
            std::fprintf(stderr, "the dictionary of %d keys did not parse\n", keys);
            return 1;
        }
        std::printf(
            "parse a dictionary of %6d keys (%4.1f MB)   %8.1f ms (target: well under 1 s)\n",
            keys,
            double(xml.size()) / 1e6,
            ms);
    }
    return 0;
}
