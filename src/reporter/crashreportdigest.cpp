// The digest of one crash report: its name, the header facts that identify the program and the
// fault, the crashed thread's frames without return addresses, and the images loaded from a
// Library folder.
#include "streamlinederrorreporter.h"

#include "reporter/reporterstate.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/regularfile.h"
#include "framework/systemlog.h"

#include <QFile>

#include <fcntl.h>

#include <optional>
#include <utility>

using namespace reporter::detail;

namespace {

constexpr Qt::CaseSensitivity kAnyCase = Qt::CaseInsensitive;

// The line with the first opener, the text from the closer found at or after the character just
// before that opener, and k further characters removed. A line lacking either marker stays whole.
QString cut(const QString &line, const QString &opener, const QString &closer, int k)
{
    const qsizetype n = line.indexOf(opener, 0, kAnyCase);
    if (n < 0)
        return line;
    const qsizetype closed = line.indexOf(closer, std::max<qsizetype>(0, n - 1), kAnyCase);
    if (closed < 0)
        return line;
    return line.left(n) + line.mid(closed + closer.size() + k);
}

// The text of the next line from pos (up to the next LF, not included); pos moves past the LF,
// or to -1 after the last line.
QString nextLine(const QString &text, qsizetype &pos)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
    const QString line = text.mid(pos, end < 0 ? -1 : end - pos);
    pos = end < 0 ? -1 : end + 1;
    return line;
}

bool sameKey(const QString &key, const char *name)
{
    return key.compare(QLatin1String(name), kAnyCase) == 0;
}

// The report's text, read up to the cap: crash reports are small, and the start of a bigger file
// still holds the header and the crashed thread. Only a regular file is opened, so a pipe or link
// put in the reports folder is not; nothing when it cannot be opened. A failed read raises
// IOException.
std::optional<QString> readReportText(const QString &path)
{
    // Only a regular file: a pipe or link put in the reports folder is not opened.
    const framework::Result<int> fd = regularfile::open(path, O_RDONLY);
    QFile stream;
    if (!fd || !stream.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        SystemLog(QStringLiteral("The crash report is not read: %1").arg(fd.cause()));
        return std::nullopt;
    }
    const QByteArray bytes = stream.read(StreamlinedErrorReporter::kCrashReportReadCap);
    if (bytes.isEmpty() && stream.error() != QFileDevice::NoError)
        throw IOException(stream.errorString());
    return QString::fromUtf8(bytes);
}

// The header lines up to "Crashed Thread". The date, report version and system version lines go
// into the digest as they stand, in the order of the report.
struct ReportHeader
{
    QString programPath, version, codeType, exceptionType, exceptionCodes;
    QString quotedLines;
    QString crashedLine;             // the "Crashed Thread" line; empty when the report has none
    qsizetype afterCrashedLine = -1; // where the text after that line starts
};

ReportHeader readHeader(const QString &text)
{
    ReportHeader header;
    qsizetype pos = 0;
    while (pos >= 0) {
        const QString line = nextLine(text, pos);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? line : line.left(colon);
        const QString value = line.mid(key.size() + 1).trimmed();
        if (sameKey(key, "Path")) {
            header.programPath = value;
        } else if (sameKey(key, "Version")) {
            header.version = value;
        } else if (sameKey(key, "Code Type")) {
            header.codeType = value;
        } else if (sameKey(key, "Exception Type")) {
            header.exceptionType = value;
        } else if (sameKey(key, "Exception Codes")) {
            header.exceptionCodes = value;
        } else if (sameKey(key, "Date/Time") || sameKey(key, "Report Version") ||
                   sameKey(key, "OS Version")) {
            header.quotedLines += line + QLatin1Char('\n');
        } else if (sameKey(key, "Crashed Thread")) {
            header.crashedLine = line;
            header.afterCrashedLine = pos < 0 ? text.size() : pos;
            break;
        }
    }
    return header;
}

// The crashed thread's block of frames and where it ends. A report without the thread's block
// gives an empty block; one without the empty line after it gives the block to the end of the text.
std::pair<QString, qsizetype> crashedThreadBlock(const QString &text, const ReportHeader &header)
{
    const QString &crashedLine = header.crashedLine;
    const QString rest = crashedLine.mid(crashedLine.indexOf(QLatin1Char(':')) + 1).trimmed();
    const QString number = rest.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);
    const QString marker = QStringLiteral("Thread ") + number + QStringLiteral(" Crashed:");
    const qsizetype blockStart = text.indexOf(marker, header.afterCrashedLine, kAnyCase);
    if (blockStart < 0)
        return {QString(), header.afterCrashedLine};
    qsizetype blockEnd = text.indexOf(QStringLiteral("\n\n"), blockStart);
    if (blockEnd < 0)
        blockEnd = text.size();
    return {text.mid(blockStart, blockEnd - blockStart), blockEnd};
}

// The block's title line, then each frame without its two-character indent and return address.
QString framesWithoutAddresses(const QString &block)
{
    const QStringList lines = block.split(QLatin1Char('\n'));
    QString frames = lines.front() + kEol;
    for (qsizetype i = 1; i < lines.size(); ++i)
        frames +=
            cut(lines[i].mid(2).trimmed(), QStringLiteral("0x"), QStringLiteral(" "), 0) + kEol;
    return frames;
}

// The loaded images from a Library folder listed under "Binary Images:" after from, one a line,
// without their address range, identifier in angle brackets and version in parentheses.
QString libraryImages(const QString &text, qsizetype from)
{
    QString images;
    qsizetype pos = text.indexOf(QStringLiteral("Binary Images:"), from, kAnyCase);
    while (pos >= 0) {
        const QString line = nextLine(text, pos).trimmed();
        if (!line.contains(QLatin1String(" +"), kAnyCase) ||
            !line.contains(QLatin1String("/Library/"), kAnyCase))
            continue;
        QString image = line.mid(line.indexOf(QLatin1Char('+')) + 1);
        image = cut(image, QStringLiteral("<"), QStringLiteral(">"), 0);
        image = cut(image, QStringLiteral("("), QStringLiteral(")"), 1);
        images += image + kEol;
    }
    return images;
}

// The digest of a report text, named after its file.
QString digestOf(const QString &fileName, const QString &text)
{
    const ReportHeader header = readHeader(text);
    QString digest = QStringLiteral("Report: ") + fileName + kEol + kEol + header.quotedLines;
    if (!header.crashedLine.isEmpty()) {
        digest += header.programPath + QStringLiteral("  ") + header.version +
                  QStringLiteral("  ") + header.codeType + kEol;
        digest += header.exceptionType + QStringLiteral("  ") + header.exceptionCodes + kEol;
        const auto [block, blockEnd] = crashedThreadBlock(text, header);
        digest += kEol + framesWithoutAddresses(block);
        digest += kEol + QStringLiteral("Third Party Plugins: ") + kEol;
        digest += libraryImages(text, blockEnd);
    }
    return digest + QStringLiteral("END");
}

} // namespace

QString StreamlinedErrorReporter::CleanReport(const std::shared_ptr<FolderItem> &file)
{
    if (!file)
        return QStringLiteral("Report file is NIL");
    const QString path = file->NativePath();
    if (!file->Exists())
        return QStringLiteral("The Crash Report doesn't exists at ") + path;
    const auto failed = [&path](const QString &type) {
        return QStringLiteral("An Error of type ") + type +
               QStringLiteral(" occured while trying to read the crash report at ") + path;
    };
    try {
        const std::optional<QString> text = readReportText(path);
        if (!text)
            return QStringLiteral("Unable to open the crash report at ") + path;
        return digestOf(file->Name(), *text);
    } catch (const RuntimeException &error) {
        return failed(error.Message());
    } catch (const std::exception &error) {
        return failed(QString::fromUtf8(error.what()));
    }
}
