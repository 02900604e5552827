#include "exiv2fixture.h"

#include <QProcess>
#include <QStandardPaths>

namespace exiv2fixture {

namespace {

// Runs exiv2 with the arguments and returns its standard output, which it writes in UTF-8.
QString run(const QStringList &arguments)
{
    QProcess exiv2;
    exiv2.setProgram(QStringLiteral("exiv2"));
    exiv2.setArguments(arguments);
    exiv2.setStandardInputFile(QProcess::nullDevice());
    exiv2.start();
    if (!exiv2.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(exiv2.readAllStandardOutput());
}

// Every value of one tag, printed in the given form ('v' plain, 't' interpreted). Each tag is read
// on its own because values such as captions may hold line breaks.
QStringList values(const QString &path, const QString &exiv2Key, char form)
{
    QString out = run({QStringLiteral("-q"),
                       QStringLiteral("-K"),
                       exiv2Key,
                       QStringLiteral("-P") + QLatin1Char(form),
                       path});
    if (out.endsWith(u'\n'))
        out.chop(1);
    if (out.isEmpty())
        return {};
    return out.split(u'\n');
}

} // namespace

bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiv2")).isEmpty();
}

QStringList interpreted(const QString &path, const QString &exiv2Key)
{
    return values(path, exiv2Key, 't');
}

} // namespace exiv2fixture
