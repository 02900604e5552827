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

} // namespace

QString StreamlinedErrorReporter::CleanReport(const std::shared_ptr<FolderItem> &file)
{
    // 1, 2.
    if (!file)
        return QStringLiteral("Report file is NIL");
    const QString path = file->NativePath();
    if (!file->Exists())
        return QStringLiteral("The Crash Report doesn't exists at ") + path;

    try {
        // 3. Crash reports are small; a bigger file is read only up to the cap, which still
        // holds the header and the crashed thread.
        // Only a regular file: a pipe or link put in the reports folder is not opened.
        const framework::Result<int> fd = regularfile::open(path, O_RDONLY);
        QFile stream;
        if (!fd || !stream.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            SystemLog(QStringLiteral("The crash report is not read: %1").arg(fd.cause()));
            return QStringLiteral("Unable to open the crash report at ") + path;
        }
        const QByteArray bytes = stream.read(kCrashReportReadCap);
        if (bytes.isEmpty() && stream.error() != QFileDevice::NoError)
            throw IOException(stream.errorString());
        stream.close();
        const QString text = QString::fromUtf8(bytes);

        // 4.
        QString digest = QStringLiteral("Report: ") + file->Name() + kEol + kEol;
        QString programPath, version, codeType, exceptionType, exceptionCodes;

        // 5.
        qsizetype pos = 0;
        QString crashedLine;
        qsizetype afterCrashedLine = -1;
        bool crashed = false;
        while (pos >= 0) {
            const QString line = nextLine(text, pos);
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            const QString key = colon < 0 ? line : line.left(colon);
            const QString value = line.mid(key.size() + 1).trimmed();
            if (sameKey(key, "Path")) {
                programPath = value;
            } else if (sameKey(key, "Version")) {
                version = value;
            } else if (sameKey(key, "Code Type")) {
                codeType = value;
            } else if (sameKey(key, "Exception Type")) {
                exceptionType = value;
            } else if (sameKey(key, "Exception Codes")) {
                exceptionCodes = value;
            } else if (sameKey(key, "Date/Time") || sameKey(key, "Report Version") ||
                       sameKey(key, "OS Version")) {
                digest += line + QLatin1Char('\n');
            } else if (sameKey(key, "Crashed Thread")) {
                crashed = true;
                crashedLine = line;
                afterCrashedLine = pos < 0 ? text.size() : pos;
                break;
            }
        }

        if (crashed) {
            // 6.1
            digest += programPath + QStringLiteral("  ") + version + QStringLiteral("  ") +
                      codeType + kEol;
            digest += exceptionType + QStringLiteral("  ") + exceptionCodes + kEol;

            // 6.2
            const QString rest =
                crashedLine.mid(crashedLine.indexOf(QLatin1Char(':')) + 1).trimmed();
            const QString number =
                rest.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);

            // 6.3 A report without the thread's block gives an empty block; one without the empty
            // line after it gives the block to the end of the text.
            const QString marker = QStringLiteral("Thread ") + number + QStringLiteral(" Crashed:");
            const qsizetype blockStart = text.indexOf(marker, afterCrashedLine, kAnyCase);
            QString block;
            qsizetype blockEnd = afterCrashedLine;
            if (blockStart >= 0) {
                blockEnd = text.indexOf(QStringLiteral("\n\n"), blockStart);
                if (blockEnd < 0)
                    blockEnd = text.size();
                block = text.mid(blockStart, blockEnd - blockStart);
            }

            // 6.4, 6.5
            const QStringList lines = block.split(QLatin1Char('\n'));
            digest += kEol + lines.front() + kEol;
            for (qsizetype i = 1; i < lines.size(); ++i)
                digest +=
                    cut(lines[i].mid(2).trimmed(), QStringLiteral("0x"), QStringLiteral(" "), 0) +
                    kEol;

            // 6.6
            digest += kEol + QStringLiteral("Third Party Plugins: ") + kEol;

            // 7, 8.
            qsizetype images = text.indexOf(QStringLiteral("Binary Images:"), blockEnd, kAnyCase);
            while (images >= 0) {
                const QString line = nextLine(text, images).trimmed();
                if (!line.contains(QLatin1String(" +"), kAnyCase) ||
                    !line.contains(QLatin1String("/Library/"), kAnyCase))
                    continue;
                QString image = line.mid(line.indexOf(QLatin1Char('+')) + 1);
                image = cut(image, QStringLiteral("<"), QStringLiteral(">"), 0);
                image = cut(image, QStringLiteral("("), QStringLiteral(")"), 1);
                digest += image + kEol;
            }
        }

        // 9.
        return digest + QStringLiteral("END");
    } catch (const RuntimeException &error) {
        return QStringLiteral("An Error of type ") + error.Message() +
               QStringLiteral(" occured while trying to read the crash report at ") + path;
    } catch (const std::exception &error) {
        return QStringLiteral("An Error of type ") + QString::fromUtf8(error.what()) +
               QStringLiteral(" occured while trying to read the crash report at ") + path;
    }
}
