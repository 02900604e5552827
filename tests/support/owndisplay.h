#pragma once

#include <QProcess>
#include <QString>

namespace testenv {

// An X server of the test's own (Xvfb) on a free display, for as long as the object lives.
class OwnDisplay
{
public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;

    // ":<number>", empty when the server did not start.
    QString name() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Runs the rows of this test program that `filter` names again, in a copy of the program on an X
// server of its own, with `marker` set in the copy's environment (those rows skip where it is
// not set). Fails the calling test unless the server started and the copy ended within
// `milliseconds` with status 0, having passed at least one row and failed or skipped none.
void runOnOwnDisplay(const char *marker, const QString &filter, int milliseconds);

} // namespace testenv
