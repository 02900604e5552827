/*
 * Keeps a text map of visible windows and their controls on screen when GLARVIN_DUMP_GEOMETRY
 * names a file. installIfAsked puts a Watcher on the application as an event filter. A show, hide,
 * move, resize or paint of any widget starts its 50 ms single-shot timer. When the timer fires,
 * dump walks each visible top-level window and controlLines adds lines for every control and for
 * its rows, menu titles, toolbar buttons or drawn parts. The text then replaces the file through
 * an atomic write.
 */
#include "geometrydump.h"

#include "framework/atomicfile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

namespace geometrydump {
namespace {

QString line(const QWidget &window, const QString &name, const QRect &screenRect)
{
    // Tab separates id, name and rectangle, and spaces separate the four numbers: a 640 by 480
    // window at (10, 20) ends in "window\t10 20 640 480".
    return QStringLiteral("%1\t%2\t%3 %4 %5 %6\n")
        .arg(window.winId())
        .arg(name)
        .arg(screenRect.x())
        .arg(screenRect.y())
        .arg(screenRect.width())
        .arg(screenRect.height());
}

QString withoutMnemonic(QString text)
{
    // "&File" becomes "File"; a literal "&&" loses both ampersands.
    return text.remove(QLatin1Char('&'));
}

// The lines of one control and of its rows, menus, buttons or drawn parts.
QString controlLines(const QWidget &window, const QWidget &control)
{
    // The control's own rectangles start at its top-left corner; only that corner is mapped to the
    // screen, and the size is kept.
    const auto onScreen = [&control](const QRect &r) {
        return QRect(control.mapToGlobal(r.topLeft()), r.size());
    };
    const QString name = control.objectName().isEmpty()
                             ? QString::fromLatin1(control.metaObject()->className())
                             : control.objectName();
    QString text = line(window, name, onScreen(control.rect()));
    if (const auto *view = qobject_cast<const QAbstractItemView *>(&control);
        view && view->model()) {
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            // Only column 0 gives a row's rectangle, and it is in viewport coordinates, hence the
            // mapping through the viewport rather than the control; rows with invalid rectangles
            // are skipped.
            const QRect r = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
            if (r.isValid())
                text += line(window,
                             name + QStringLiteral(" row %1").arg(row),
                             QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size()));
        }
    }
    if (const auto *bar = qobject_cast<const QMenuBar *>(&control)) {
        for (QAction *action : bar->actions()) {
            if (action->isVisible() && !action->text().isEmpty())
                text += line(window,
                             QStringLiteral("menu ") + withoutMnemonic(action->text()),
                             onScreen(bar->actionGeometry(action)));
        }
    }
    if (const auto *bar = qobject_cast<const QToolBar *>(&control)) {
        for (QAction *action : bar->actions()) {
            const QWidget *button = bar->widgetForAction(action);
            // Hidden buttons and actions with no text, such as separators, get no line.
            if (button && button->isVisible() && !action->text().isEmpty())
                text += line(window,
                             QStringLiteral("tool ") + withoutMnemonic(action->text()),
                             QRect(button->mapToGlobal(QPoint()), button->size()));
        }
    }
    // dynamic_cast, since DrawnParts is no QObject and qobject_cast cannot reach it.
    if (const auto *drawn = dynamic_cast<const DrawnParts *>(&control)) {
        for (const auto &[part, r] : drawn->drawnParts())
            text += line(window, name + QLatin1Char(' ') + part, onScreen(r));
    }
    return text;
}

QString dump()
{
    QString text;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // The window also gets a second line below under its object or class name, plus any parts
        // of its own.
        text += line(*window, QStringLiteral("window"), window->geometry());
        text += controlLines(*window, *window);
        for (QWidget *control : window->findChildren<QWidget *>()) {
            // Widgets that are windows of their own, such as child dialogs, are left to their own
            // top-level pass.
            if (control->isVisibleTo(window) && control->window() == window)
                text += controlLines(*window, *control);
        }
    }
    return text;
}

// Rewrites the file 50 ms after a change it hears of, with the changes of those 50 ms.
class Watcher : public QObject
{
public:
    Watcher(const QString &path, QObject *parent)
        : QObject(parent)
        , m_path(path)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { write(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
            // Starting only an idle timer means later events within the 50 ms neither postpone nor
            // repeat the write.
            if (watched->isWidgetType() && !m_timer.isActive())
                m_timer.start();
            break;
        default:
            break;
        }
        // The filter only observes: every event still reaches its widget.
        return false;
    }

private:
    void write()
    {
        const QString text = dump();
        // A launch that only hands its files to the running copy has no window: it leaves the
        // running copy's file alone.
        if (text.isEmpty())
            return;
        if (const framework::Status written = framework::writeFileAtomically(m_path, text.toUtf8());
            !written)
            qWarning("Glarvin: the geometry dump %s cannot be written: %s",
                     qPrintable(m_path),
                     qPrintable(written.cause()));
    }

    QString m_path;
    QTimer m_timer;
};

} // namespace

void installIfAsked()
{
    const QString path = qEnvironmentVariable("GLARVIN_DUMP_GEOMETRY");
    if (path.isEmpty() || !qApp)
        return;
    // The Watcher is parented to the application and goes with it.
    qApp->installEventFilter(new Watcher(path, qApp));
}

} // namespace geometrydump
