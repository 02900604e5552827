#include "aboutdialog.h"

#include "app/appkit2011.h"

#include "platform/cfbundle.h"
#include "platform/cfstring.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void AboutDialog::showFor(AppKit2011 &application)
{
    // QPointer becomes null once the dialog is deleted on close (WA_DeleteOnClose), so the next
    // call builds a fresh dialog instead of touching a freed one.
    static QPointer<AboutDialog> s_dialog;
    if (!s_dialog)
        s_dialog = new AboutDialog(application);
    s_dialog->show();
    s_dialog->raise();
    s_dialog->activateWindow();
}

AboutDialog::AboutDialog(AppKit2011 &application)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const QString name = application.DisplayName();
    setWindowTitle(application.kAboutAppName().replace(QLatin1String("<appName>"), name));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(8);

    auto *icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(application.Icon(128)));
    icon->setAlignment(Qt::AlignCenter);
    auto *title =
        new QLabel(QStringLiteral("<b style='font-size:16pt'>%1</b>").arg(name.toHtmlEscaped()));
    title->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Version %1").arg(application.Version()));
    version->setAlignment(Qt::AlignCenter);
    const auto copyright = CFBundle::MainBundle()->Copyright();
    auto *notice = new QLabel(copyright ? copyright->StringValue() : QString());
    notice->setAlignment(Qt::AlignCenter);
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(notice);
    layout->addSpacing(8);
    layout->addWidget(close, 0, Qt::AlignCenter);
}
