/*
 * Drives MyOpenDialog's QFileDialog the way a user would and checks what reaches the main window's
 * AddPhotos. The helpers find whichever view the dialog shows, select entries through that view's
 * selection model (mapping through a proxy when there is one), type over the name field, and
 * accept. The tests check that one choice becomes one batch, that the dialog is window-modal on a
 * normal main window but application-modal when there is none or it is full screen, and that typed
 * names override the view's selection and keep the order they were typed in.
 */
#include "shellfixture.h"

#include "app/myopendialog.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The dialog's list or detail view, whichever it shows.
QAbstractItemView *shownView(QFileDialog &dialog)
{
    // Looked up by object name, the list view first; the first of the two that is visible is
    // returned.
    for (const char *name : {"listView", "treeView"}) {
        auto *candidate = dialog.findChild<QAbstractItemView *>(QLatin1String(name));
        if (candidate && candidate->isVisible())
            return candidate;
    }
    // Neither view is visible; callers treat this as a test failure.
    return nullptr;
}

// Selects the named entries of the dialog's list as a user would.
void select(QFileDialog &dialog, const QString &folder, const QStringList &entries)
{
    // Setting the directory makes the dialog's file system model start loading that folder.
    dialog.setDirectory(folder);
    QAbstractItemView *view = shownView(dialog);
    ASSERT_TRUE(view);
    auto *model = dialog.findChild<QFileSystemModel *>();
    ASSERT_TRUE(model);
    // The model fills in the background, so this waits up to 30 s for enough rows: three entries
    // wait for three rows, and an empty list still waits for one, so the folder is loaded before
    // the selection is cleared.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->rowCount(model->index(folder)) >= qMax(entries.size(), 1); }, 30000));
    QItemSelection selection;
    for (const QString &entry : entries) {
        const QModelIndex source = model->index(folder + QLatin1Char('/') + entry);
        ASSERT_TRUE(source.isValid()) << entry.toStdString();
        // When the view shows the model through a proxy, its indexes belong to the proxy, so the
        // source index is mapped before it is selected.
        const QModelIndex index =
            view->model() == model
                ? source
                : qobject_cast<QAbstractProxyModel *>(view->model())->mapFromSource(source);
        selection.select(index, index);
    }
    // ClearAndSelect replaces whatever the view had selected, and Rows selects each entry's whole
    // row; an empty list just clears the selection.
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Types the text over the dialog's name field as a user does: the field focused, its text
// selected, then the keys. The field, or nullptr when the dialog has none.
QLineEdit *typeNames(QFileDialog &dialog, const QString &text)
{
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return nullptr;
    // The field must be focused and its text selected so the keys replace the names the dialog
    // wrote there from the view.
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    return name;
}

// Selects the named entries, then presses Open.
void choose(QFileDialog &dialog, const QString &folder, const QStringList &entries)
{
    select(dialog, folder, entries);
    // A failed ASSERT inside select only returns from select, so the dialog is not accepted after
    // one.
    if (!QTest::currentTestFailed())
        QMetaObject::invokeMethod(&dialog, "accept");
}

} // namespace

TEST_F(ShellTest, ChosenFilesAndFoldersGoToAddPhotosInOneList)
{
    makeApp();
    const QString folder = home().path() + QStringLiteral("/shots");
    // A folder with three empty photos and a subfolder; b.jpg is left unchosen.
    QDir().mkpath(folder + QStringLiteral("/bracket"));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QFile(folder + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    main.widget.show();

    auto dialog = std::make_shared<MyOpenDialog>();
    // The main window holds the dialog, as it does when the dialog is attached to it.
    main.attached = dialog;
    dialog->Display(&main);
    QFileDialog *shown = dialog->fileDialog();
    ASSERT_TRUE(shown);
    // A normal, shown main window gets a window-modal sheet parented to its widget.
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown->parentWidget(), &main.widget);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Add images to HDR"));

    choose(*shown, folder, {"a.jpg", "bracket", "c.jpg"});
    // All chosen entries, files and folder together, arrive in one call; they are sorted because
    // the view may report them in any order.
    ASSERT_EQ(main.batches.size(), 1);
    QStringList batch = main.batches.first();
    batch.sort();
    EXPECT_EQ(batch, (QStringList{"a.jpg", "bracket", "c.jpg"}));
    // The logged call shows the names in the order they were received, and a 1 for updatePreview.
    EXPECT_EQ(log.calls.first(),
              QStringLiteral("AddPhotos %1 1").arg(main.batches.first().join(QLatin1Char(','))));
    // After accepting, the dialog no longer refers to a window.
    EXPECT_FALSE(dialog->myWindow);
}

TEST_F(ShellTest, CancelAddsNothingAndReleasesTheSheet)
{
    makeApp();
    main.widget.show();
    auto dialog = std::make_shared<MyOpenDialog>();
    main.attached = dialog;
    dialog->Display(&main);
    // Rejecting must add nothing and drop the main window's reference to the dialog.
    dialog->fileDialog()->reject();
    EXPECT_TRUE(main.batches.isEmpty());
    EXPECT_FALSE(main.attached);
}

TEST_F(ShellTest, FullScreenWindowAndNoWindowGetAnApplicationModalDialog)
{
    makeApp();
    // Full screen counts like no window: the dialog cannot be a sheet and gets no parent.
    main.widget.showFullScreen();
    auto dialog = std::make_shared<MyOpenDialog>();
    dialog->Display(&main);
    EXPECT_EQ(dialog->fileDialog()->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog->fileDialog()->parentWidget());
    dialog->fileDialog()->reject();

    auto plain = std::make_shared<MyOpenDialog>();
    // With no window at all, the dialog falls back to the title "Open" and its own prompt.
    plain->Display(nullptr);
    EXPECT_EQ(plain->fileDialog()->windowTitle(), QStringLiteral("Open"));
    auto *message = plain->fileDialog()->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Choose images to open."));
    plain->fileDialog()->reject();
}

TEST_F(ShellTest, WhatIsTypedInTheNameFieldIsAddedOnceWhateverTheViewSelects)
{
    makeApp();
    const QString shots = QDir::homePath() + QStringLiteral("/shots");
    QDir().mkpath(shots + QStringLiteral("/bracket"));
    for (const char *name : {"/a.jpg", "/b.jpg", "/bracket/c.jpg"})
        QFile(shots + QLatin1String(name)).open(QIODevice::WriteOnly);
    main.widget.show();
    struct Case
    {
        QString typed;
        QStringList added;
    };
    // Typed forms tried: an absolute folder path, a "~" path with a trailing slash, one name, and
    // two quoted names; each must be added exactly as typed.
    const Case cases[] = {
        {shots + QStringLiteral("/bracket"), {"bracket"}},
        {QStringLiteral("~/shots/bracket/"), {"bracket"}},
        {QStringLiteral("b.jpg"), {"b.jpg"}},
        {QStringLiteral("\"b.jpg\" \"a.jpg\""), {"b.jpg", "a.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        main.batches.clear();
        auto dialog = std::make_shared<MyOpenDialog>();
        main.attached = dialog;
        dialog->Display(&main);
        // QPointer becomes null if the dialog is deleted once accepted, so the wait below never
        // touches a freed widget.
        QPointer<QFileDialog> shown = dialog->fileDialog();
        ASSERT_TRUE(shown);
        // A photo clicked first, then the name typed over it and Return.
        select(*shown, shots, {"a.jpg"});
        QLineEdit *name = typeNames(*shown, c.typed);
        ASSERT_TRUE(name);
        QTest::keyClick(name, Qt::Key_Return);
        // Done when the dialog is deleted or hidden, whichever happens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000));
        // Lets the events still pending after the dialog closes run before the batches are
        // checked.
        QCoreApplication::processEvents();
        // Exactly one batch, so a.jpg from the earlier click is not added as well, and nothing is
        // added twice.
        EXPECT_EQ(main.batches, QList<QStringList>{c.added});
    }
}

TEST_F(ShellTest, NamesTypedOutOfNameOrderAreAddedInTheOrderTyped)
{
    makeApp();
    const QString shots = QDir::homePath() + QStringLiteral("/reverse");
    QDir().mkpath(shots + QStringLiteral("/bracket"));
    for (const char *name : {"/a.jpg", "/b.jpg", "/c.jpg"})
        QFile(shots + QLatin1String(name)).open(QIODevice::WriteOnly);
    main.widget.show();
    // Typed in the reverse of name order, so an order taken from the view would show up as a.jpg
    // first.
    const QString typed = QStringLiteral("\"c.jpg\" \"b.jpg\" \"a.jpg\"");
    struct Case
    {
        const char *what;
        QStringList clickedFirst; // what the view selects before the names are typed
        // The view reports its selection once more after the field has lost the focus to the
        // Open button, and the dialog writes it into the field in the view's order.
        bool reportedAfterTyping;
    };
    const Case cases[] = {
        {"the view selects the typed names as they are typed", {}, false},
        {"the view held the same photos before the names were typed",
         {"a.jpg", "b.jpg", "c.jpg"},
         false},
        {"the view held a folder and a photo before", {"bracket", "b.jpg"}, false},
        {"the view's selection reaches the field after the typed names", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        main.batches.clear();
        auto dialog = std::make_shared<MyOpenDialog>();
        main.attached = dialog;
        dialog->Display(&main);
        QPointer<QFileDialog> shown = dialog->fileDialog();
        ASSERT_TRUE(shown);
        select(*shown, shots, c.clickedFirst);
        QAbstractItemView *view = shownView(*shown);
        ASSERT_TRUE(view);
        QLineEdit *name = typeNames(*shown, typed);
        ASSERT_TRUE(name);
        // The dialog's own list: the typed photos, in name order.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QStringList selected;
                for (const QModelIndex &row : view->selectionModel()->selectedRows())
                    selected << row.data().toString();
                selected.sort();
                return selected == QStringList({"a.jpg", "b.jpg", "c.jpg"});
            },
            5000));
        // The view's selection is reported again after the Open button has taken the focus, which
        // makes the dialog rewrite the field in name order, as checked below, before Open is
        // clicked.
        if (c.reportedAfterTyping) {
            auto *buttons = shown->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(buttons);
            QPushButton *open = buttons->button(QDialogButtonBox::Open);
            ASSERT_TRUE(open);
            open->setFocus();
            view->selectionModel()->clearSelection();
            select(*shown, shots, {"a.jpg", "b.jpg", "c.jpg"});
            ASSERT_EQ(name->text(), QStringLiteral("\"a.jpg\" \"b.jpg\" \"c.jpg\""));
            QTest::mouseClick(open, Qt::LeftButton);
        } else {
            QTest::keyClick(name, Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000));
        QCoreApplication::processEvents();
        // In every case the batch keeps the typed order c, b, a.
        EXPECT_EQ(main.batches, QList<QStringList>{QStringList({"c.jpg", "b.jpg", "a.jpg"})});
    }
}
