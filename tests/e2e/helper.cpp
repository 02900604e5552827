// Two small tools of the end-to-end run, each another program beside Glarvin on the same display:
//   glarvin_e2e_helper drag FILE...        shows a window "Photo Source" from which a mouse drag
//   carries
//                                          the files as a text/uri-list of file:// URLs (a real
//                                          XDND drag); prints "drop accepted" or "drop refused" and
//                                          stays to serve the data until it is ended.
//   glarvin_e2e_helper grab WINDOW OUT.png saves what the display shows of an X window (decimal
//   id).
//   glarvin_e2e_helper clipboard TYPE      prints the clipboard's data of that MIME type, as the
//                                          program that owns the clipboard hands it over.
//   glarvin_e2e_helper selection           prints the text of the X selection (what is selected
//                                          in a text field), as the program that owns it hands it
//                                          over.
//   glarvin_e2e_helper diffbox A.png B.png X Y W H
//                                          prints "x y w h", the box around the pixels of that
//                                          region that differ between the two pictures, or "none".
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QLabel
{
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("Photo Source"));
        setText(QStringLiteral("%1 photos").arg(m_urls.size()));
        setAlignment(Qt::AlignCenter);
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_dragged)
            return;
        if ((event->position().toPoint() - m_pressedAt).manhattanLength() <
            QApplication::startDragDistance())
            return;
        m_dragged = true;
        auto *drag = new QDrag(this);
        auto *urls = new QMimeData;
        urls->setUrls(m_urls);
        drag->setMimeData(urls);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        // The target reads the dropped data from this program after the drop: it stays until it is
        // ended, as a file manager does.
        std::printf("%s\n", action == Qt::IgnoreAction ? "drop refused" : "drop accepted");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    QPoint m_pressedAt;
    bool m_dragged = false;
};

int grab(const QString &window, const QString &out)
{
    bool ok = false;
    const WId id = window.toULongLong(&ok);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!ok || !screen) {
        std::fprintf(stderr, "grab: no window id or no screen\n");
        return 2;
    }
    const QPixmap picture = screen->grabWindow(id);
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr,
                     "grab: could not grab window %s into %s\n",
                     qPrintable(window),
                     qPrintable(out));
        return 1;
    }
    return 0;
}

int printClipboard(const QString &type)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data) {
        std::fprintf(stderr, "clipboard: empty\n");
        return 1;
    }
    const QByteArray bytes = data->data(type);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}

int printSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        std::fprintf(stderr, "selection: the display has none\n");
        return 1;
    }
    const QByteArray text = clipboard->text(QClipboard::Selection).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}

int diffBox(const QStringList &args)
{
    const QImage a = QImage(args[0]).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    const QRect region = QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt()) &
                         a.rect() & b.rect();
    if (a.isNull() || b.isNull()) {
        std::fprintf(stderr, "diffbox: cannot read the pictures\n");
        return 2;
    }
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isNull())
        std::printf("none\n");
    else
        std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("grab"))
        return grab(args[1], args[2]);
    if (args.size() == 2 && args[0] == QLatin1String("clipboard"))
        return printClipboard(args[1]);
    if (args.size() == 1 && args[0] == QLatin1String("selection"))
        return printSelection();
    if (args.size() == 7 && args[0] == QLatin1String("diffbox"))
        return diffBox(args.mid(1));
    if (args.size() >= 2 && args[0] == QLatin1String("drag")) {
        QList<QUrl> urls;
        for (const QString &file : args.mid(1))
            urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        DragSource source(urls);
        source.move(20, 20);
        source.show();
        return QApplication::exec();
    }
    std::fprintf(stderr,
                 "usage: glarvin_e2e_helper drag FILE... | grab WINDOW OUT.png | clipboard TYPE | "
                 "selection | diffbox A.png B.png X Y W H\n");
    return 2;
}
