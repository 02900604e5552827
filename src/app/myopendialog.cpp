#include "myopendialog.h"

#include "app/services.h"

#include "framework/guard.h"
#include "framework/localized.h"

#include "imaging/imagefilters.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace {

// A file dialog whose Open takes the selected folders as they are instead of entering them.
class FilesAndFoldersDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    QStringList chosen;

    // Keeps what the user types into the name field: the order of the names typed is the order
    // the photos are added in. Call once the dialog's widgets exist.
    void followTyping()
    {
        if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) {
                m_typed = text;
            });
    }

    void accept() override
    {
        // What the user typed wins over the view's selection, which the dialog also moves while
        // the name is typed; a name field that only mirrors the selected files keeps the
        // selection (it may hold folders too, which the field never shows).
        QStringList files = selectedEntries();
        const QStringList shown = entriesIn(fileNameText());
        if (!shown.isEmpty() && !mirrors(shown, files))
            files = shown;
        if (files.isEmpty())
            files = selectedFiles();
        files.removeDuplicates();
        // The selection lists its files in the view's order, and the dialog may have written
        // that order over the typed names: the files the user typed go in the order typed.
        files = inOrderOf(files, entriesIn(m_typed));
        for (const QString &file : files) {
            if (!QFileInfo::exists(file))
                return QFileDialog::accept(); // let the dialog explain
        }
        if (files.isEmpty())
            return;
        chosen = files;
        QDialog::accept();
    }

private:
    QString fileNameText() const
    {
        const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        return edit ? edit->text() : QString();
    }

    // The names in a name field's text (one, or several in double quotes), as paths in the shown
    // folder; "~" is the home folder.
    QStringList entriesIn(QString text) const
    {
        text = text.trimmed();
        if (text.isEmpty())
            return {};
        QStringList names;
        if (text.contains(QLatin1Char('"'))) {
            static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
            for (auto it = quoted.globalMatch(text); it.hasNext();)
                names << it.next().captured(1);
        } else {
            names << text;
        }
        QStringList paths;
        const QDir folder = directory();
        for (QString name : std::as_const(names)) {
            if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
                name = QDir::homePath() + name.mid(1);
            paths << QDir::cleanPath(folder.absoluteFilePath(name));
        }
        return paths;
    }

    // True when the typed paths are exactly the files (not folders) among the selected entries.
    static bool mirrors(const QStringList &typed, const QStringList &selected)
    {
        QStringList files;
        for (const QString &entry : selected) {
            if (!QFileInfo(entry).isDir())
                files << QDir::cleanPath(entry);
        }
        QStringList a = typed;
        a.sort();
        files.sort();
        return a == files;
    }

    // The entries with those that `order` names moved into its order, over the places they hold
    // among the entries; the others keep theirs.
    static QStringList inOrderOf(QStringList entries, const QStringList &order)
    {
        for (QString &entry : entries)
            entry = QDir::cleanPath(entry);
        QList<qsizetype> places;
        QStringList named;
        for (const QString &path : order) {
            const qsizetype place = entries.indexOf(path);
            if (place >= 0 && !named.contains(path)) {
                places << place;
                named << path;
            }
        }
        std::sort(places.begin(), places.end());
        for (qsizetype i = 0; i < places.size(); ++i)
            entries[places[i]] = named[i];
        return entries;
    }

    // The files and folders selected in the visible view, in view order. The dialog itself keeps
    // only files in its name field.
    QStringList selectedEntries() const
    {
        auto *model = findChild<QFileSystemModel *>();
        for (const char *name : {"listView", "treeView"}) {
            auto *view = findChild<QAbstractItemView *>(QLatin1String(name));
            if (!view || !view->isVisible() || !view->selectionModel() || !model)
                continue;
            QModelIndexList rows = view->selectionModel()->selectedRows();
            std::sort(rows.begin(), rows.end());
            QStringList paths;
            for (const QModelIndex &row : std::as_const(rows)) {
                QModelIndex source = row;
                if (auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model()))
                    source = proxy->mapToSource(row);
                paths << model->filePath(source);
            }
            return paths;
        }
        return {};
    }

    QString m_typed; // the name field's text as the user last typed it
};

} // namespace

MyOpenDialog::MyOpenDialog() = default;

MyOpenDialog::~MyOpenDialog()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

#define GLARVIN_MYOPENDIALOG_TEXT(name, english)                                                   \
    GLARVIN_LOCALIZED_TEXT(MyOpenDialog, "MyOpenDialog", name, english)

GLARVIN_MYOPENDIALOG_TEXT(
    kMyMessage, QStringLiteral("Select multiple exposures or a single photo to add to this HDR."))
GLARVIN_MYOPENDIALOG_TEXT(kmyWindowTitle, QStringLiteral("Add images to HDR"))

#undef GLARVIN_MYOPENDIALOG_TEXT

void MyOpenDialog::Display(MainWindowServices *window)
{
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::ApplicationModal;
    QString message = QStringLiteral("Choose images to open.");
    QString title = QStringLiteral("Open");
    if (window) {
        QWidget *w = window->window();
        if (!w->isFullScreen()) {
            parent = w;
            modality = Qt::WindowModal;
        }
        message = kMyMessage();
        title = kmyWindowTitle();
    }

    auto *dialog = new FilesAndFoldersDialog(parent, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->followTyping();
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *label = new QLabel(message, dialog);
        label->setObjectName(QStringLiteral("message"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    }
    // Every type the program reads, then everything (folders are chosen in any case).
    dialog->setNameFilters(imaging::openFilters());
    dialog->setWindowModality(modality);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    m_dialog = dialog;
    myWindow = window;
    m_windowWidget = window ? window->window() : nullptr;
    // The dialog keeps this object alive until it has closed.
    std::shared_ptr<MyOpenDialog> self = shared_from_this();
    connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
        guarded([&] {
            if (result == QDialog::Accepted)
                self->Accepted(dialog->chosen);
            self->Closed();
        });
    });
    if (modality == Qt::WindowModal)
        dialog->open();
    else
        dialog->show();
}

void MyOpenDialog::Accepted(const QStringList &paths)
{
    shell::FileItemList list;
    for (const QString &path : paths)
        list.push_back(shell::fileItem(path));
    if (myWindow && m_windowWidget) {
        MainWindowServices *window = myWindow;
        myWindow = nullptr;
        window->AddPhotos(list, true);
    }
}

void MyOpenDialog::Closed()
{
    if (myWindow && m_windowWidget)
        myWindow->setAttachedOpenDialog(nullptr);
}
