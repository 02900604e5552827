#pragma once

#include <QDialog>

class AppKit2011;

// The About window: icon, name, version and copyright of the running application. One instance,
// not modal.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    static void showFor(AppKit2011 &application);

private:
    explicit AboutDialog(AppKit2011 &application);
};
