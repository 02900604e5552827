// The paste key in text fields while another program owns the clipboard on a real X server. The
// rows run in a copy of this test program on an X server of the test's own (the other rows run
// offscreen, where the clipboard lives in the process and Qt pastes as always); xclip is the owner.
#include "shellfixture.h"

#include "app/clipboardwatch.h"
#include "app/myopendialog.h"
#include "app/textpaste.h"
#include "support/owndisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Set in the copy that runs on the test's own X server.
constexpr const char *kOnDisplay = "GLARVIN_TEXTPASTE_ON_DISPLAY";
constexpr const char *kRunBy = "run by TextPaste.FieldsOnAnXDisplayPasteAnotherProgramsText";

// xclip holding bytes on the clipboard under one target, for as long as the object lives.
class Owner
{
public:
    // selection: "clipboard" or "primary", the mouse selection.
    Owner(const QString &target, const QByteArray &bytes,
          const QString &selection = QStringLiteral("clipboard"))
        : m_target(target)
        , m_bytes(bytes)
        , m_selection(selection)
    {
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"),
                       QStringLiteral("-selection"),
                       selection,
                       QStringLiteral("-t"),
                       target});
        m_xclip.waitForStarted();
        m_xclip.write(bytes);
        m_xclip.closeWriteChannel();
    }
    ~Owner()
    {
        m_xclip.kill();
        m_xclip.waitForFinished(10000);
    }
    // It hands the bytes over (to another xclip). The ceilings are for a loaded machine: a
    // megabyte through two xclips can take more than five seconds there.
    bool holds() const
    {
        return QTest::qWaitFor(
            [&] {
                QProcess out;
                out.start(QStringLiteral("xclip"),
                          {QStringLiteral("-o"),
                           QStringLiteral("-selection"),
                           m_selection,
                           QStringLiteral("-t"),
                           m_target});
                return out.waitForFinished(30000) && out.exitCode() == 0 &&
                       out.readAllStandardOutput() == m_bytes;
            },
            60000);
    }

private:
    QString m_target;
    QByteArray m_bytes;
    QString m_selection;
    QProcess m_xclip;
};

// Completing: a line edit whose completion list shows, after "al" was typed into it.
enum class Kind { Line, Plain, Rich, Spin, Combo, Completing };

// A shown field of the kind, with the keyboard focus, holding an old text, all of it selected;
// the completing one holds "al" and shows its list.
std::unique_ptr<QWidget> makeField(Kind kind)
{
    std::unique_ptr<QWidget> field;
    switch (kind) {
    case Kind::Line:
        field = std::make_unique<QLineEdit>(QStringLiteral("old text"));
        break;
    case Kind::Completing: {
        auto line = std::make_unique<QLineEdit>();
        line->setCompleter(
            new QCompleter({QStringLiteral("alpha"), QStringLiteral("alpine")}, line.get()));
        field = std::move(line);
        break;
    }
    case Kind::Plain:
        field = std::make_unique<QPlainTextEdit>(QStringLiteral("old text"));
        break;
    case Kind::Rich: {
        auto edit = std::make_unique<QTextEdit>();
        edit->setPlainText(QStringLiteral("old text"));
        field = std::move(edit);
        break;
    }
    case Kind::Spin: {
        auto spin = std::make_unique<QSpinBox>();
        spin->setRange(0, 99999);
        spin->setValue(7);
        field = std::move(spin);
        break;
    }
    case Kind::Combo: {
        auto combo = std::make_unique<QComboBox>();
        combo->setEditable(true);
        combo->setEditText(QStringLiteral("old text"));
        field = std::move(combo);
        break;
    }
    }
    field->show();
    field->activateWindow();
    [[maybe_unused]] const bool focused =
        QTest::qWaitFor([&] { return field->isActiveWindow() && field->hasFocus(); }, 10000);
    if (kind == Kind::Completing) {
        QTest::keyClick(field->windowHandle(), Qt::Key_A);
        QTest::keyClick(field->windowHandle(), Qt::Key_L);
        auto *line = static_cast<QLineEdit *>(field.get());
        [[maybe_unused]] const bool shown =
            QTest::qWaitFor([&] { return line->completer()->popup()->isVisible(); }, 10000);
    } else if (auto *line = qobject_cast<QLineEdit *>(field.get()))
        line->selectAll();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field.get()))
        plain->selectAll();
    else if (auto *rich = qobject_cast<QTextEdit *>(field.get()))
        rich->selectAll();
    else if (auto *spin = qobject_cast<QSpinBox *>(field.get()))
        spin->selectAll();
    else if (auto *combo = qobject_cast<QComboBox *>(field.get()))
        combo->lineEdit()->selectAll();
    return field;
}

QString textOf(QWidget &field)
{
    if (auto *line = qobject_cast<QLineEdit *>(&field))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(&field))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(&field))
        return rich->toPlainText();
    if (auto *spin = qobject_cast<QSpinBox *>(&field))
        return spin->text();
    if (auto *combo = qobject_cast<QComboBox *>(&field))
        return combo->currentText();
    return QString();
}

// Types the characters (letters and digits) into the field's window as keys, each handled before
// the next is sent.
void type(QWidget &field, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(field.windowHandle(), *c);
}

// One key to the window, pressed and released (or a click with the left button at the start of
// the field's first line), handled before this returns and nothing else of the event loop run
// meanwhile: input sent one after the other this way all comes before any answer of the
// clipboard's owner is read.
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = QString();
    bool click = false;
};
void sendAtOnce(QWindow *window, const std::vector<Key> &keys)
{
    static int s_time = 0;
    for (const Key &k : keys) {
        if (k.click) {
            const QPointF start(2, 12);
            const QPointF global = window->mapToGlobal(start);
            s_time += 1000; // apart from any other click: never a double click
            qt_handleMouseEvent(window,
                                start,
                                global,
                                Qt::LeftButton,
                                Qt::LeftButton,
                                QEvent::MouseButtonPress,
                                Qt::NoModifier,
                                s_time);
            qt_handleMouseEvent(window,
                                start,
                                global,
                                Qt::NoButton,
                                Qt::LeftButton,
                                QEvent::MouseButtonRelease,
                                Qt::NoModifier,
                                s_time + 10);
            continue;
        }
        qt_handleKeyEvent(window, QEvent::KeyPress, k.key, k.modifiers, k.text);
        qt_handleKeyEvent(window, QEvent::KeyRelease, k.key, k.modifiers, k.text);
    }
}
const Key kPaste{Qt::Key_V, Qt::ControlModifier};
const Key kUndo{Qt::Key_Z, Qt::ControlModifier};
const Key kClickAtStart{Qt::Key_unknown, Qt::NoModifier, QString(), true};
Key character(char c)
{
    const QChar ch = QLatin1Char(c);
    return {Qt::Key(ch.toUpper().unicode()), Qt::NoModifier, QString(ch)};
}

} // namespace

TEST(TextPasteOnX11, Rows)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    textpaste::install();

    // Each kind of field, each text type an owner may hand text over as, both paste keys. The keys
    // go to the window, as the display's do: while the completion list shows, to the list.
    struct Case
    {
        Kind kind;
        const char *target;
        QByteArray bytes;
        QString expected;
        Qt::Key key;
        Qt::KeyboardModifier modifier;
    };
    const Case cases[] = {
        {Kind::Line,
         "UTF8_STRING",
         "Küche 1.jpg",
         QStringLiteral("Küche 1.jpg"),
         Qt::Key_V,
         Qt::ControlModifier},
        {Kind::Plain,
         "text/plain;charset=utf-8",
         "two\nlines ✓",
         QStringLiteral("two\nlines ✓"),
         Qt::Key_V,
         Qt::ControlModifier},
        // Latin-1, as STRING is: the é is one byte.
        {Kind::Rich,
         "STRING",
         "caf\xe9",
         QStringLiteral("café"),
         Qt::Key_Insert,
         Qt::ShiftModifier},
        {Kind::Spin, "text/plain", "42", QStringLiteral("42"), Qt::Key_V, Qt::ControlModifier},
        {Kind::Combo,
         "UTF8_STRING",
         "Foyer",
         QStringLiteral("Foyer"),
         Qt::Key_Insert,
         Qt::ShiftModifier},
        {Kind::Completing,
         "UTF8_STRING",
         "pine",
         QStringLiteral("alpine"),
         Qt::Key_V,
         Qt::ControlModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.target);
        const Owner owner(QLatin1String(c.target), c.bytes);
        ASSERT_TRUE(owner.holds());
        ASSERT_FALSE(ClipboardWatch::instance().inProcess());
        const std::unique_ptr<QWidget> field = makeField(c.kind);
        QTest::keyClick(field->windowHandle(), c.key, c.modifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(*field) == c.expected; }, 10000))
            << textOf(*field).toStdString();
    }

    // A text larger than the watch takes is not pasted (a beep says so), and the field keeps its
    // text: Qt's own paste put its first 32,767 characters in.
    const Owner large(QStringLiteral("UTF8_STRING"),
                      QByteArray(ClipboardWatch::kMaxDataBytes + 1, 'x'));
    ASSERT_TRUE(large.holds());
    for (const auto &[kind, kept] : {std::pair{Kind::Line, QStringLiteral("old text")},
                                     std::pair{Kind::Completing, QStringLiteral("al")}}) {
        SCOPED_TRACE(int(kind));
        const std::unique_ptr<QWidget> field = makeField(kind);
        QTest::keyClick(field->windowHandle(), Qt::Key_V, Qt::ControlModifier);
        // The watch asks the owner one question at a time, in the order asked: a fetch of the
        // same types asked after the paste's ends after the paste's has.
        QObject context;
        bool after = false;
        ClipboardWatch::instance().fetch({QStringLiteral("UTF8_STRING")},
                                         &context,
                                         [&](const ClipboardWatch::Fetched &) { after = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, 20000));
        const QString text = textOf(*field);
        EXPECT_TRUE(text == kept) << "the field holds " << text.size()
                                  << " characters: " << text.left(40).toStdString();
    }
}

namespace {

// Returns once a paste under way has put its text in, or given up: the watch asks one question at
// a time, in the order asked, so a fetch of the paste's types asked now ends after the paste's.
void settle()
{
    QObject context;
    bool done = false;
    ClipboardWatch::instance().fetch({QStringLiteral("UTF8_STRING"),
                                      QStringLiteral("text/plain;charset=utf-8"),
                                      QStringLiteral("text/plain"),
                                      QStringLiteral("STRING")},
                                     &context,
                                     [&](const ClipboardWatch::Fetched &) { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

// This program takes the clipboard with the text: Qt's own paste then reads it.
void ownClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    ASSERT_TRUE(QTest::qWaitFor([] { return ClipboardWatch::instance().inProcess(); }, 10000));
}

// This program gives the clipboard up, so that another takes it without asking it.
void releaseClipboard()
{
    QGuiApplication::clipboard()->clear();
}

// xclip's ownership is known to this program.
void ownedElsewhere(const Owner &owner)
{
    ASSERT_TRUE(owner.holds());
    ASSERT_TRUE(QTest::qWaitFor([] { return !ClipboardWatch::instance().inProcess(); }, 10000));
}

// What the field shows after each step: text typed over its old one, the pasted text in, more
// typed, then Undo three times.
QStringList undoSteps(Kind kind, const char *typed, const QString &pasted, const char *after)
{
    const std::unique_ptr<QWidget> field = makeField(kind);
    type(*field, typed);
    QTest::keyClick(field->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return textOf(*field).contains(pasted); }, 10000))
        return {QStringLiteral("not pasted: ") + textOf(*field)};
    QStringList steps{textOf(*field)};
    type(*field, after);
    steps << textOf(*field);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(field->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        steps << textOf(*field);
    }
    return steps;
}

} // namespace

TEST(TextPasteOnX11, APasteIsUndoneAloneAsQtsOwnPasteIs)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    textpaste::install();
    struct Case
    {
        Kind kind;
        const char *typed;
        QString pasted;
        const char *after;
    };
    const Case cases[] = {
        {Kind::Line, "abc", QStringLiteral("XYZ"), "de"},
        {Kind::Plain, "abc", QStringLiteral("XYZ"), "de"},
        {Kind::Rich, "abc", QStringLiteral("XYZ"), "de"},
        {Kind::Combo, "abc", QStringLiteral("XYZ"), "de"},
        {Kind::Spin, "12", QStringLiteral("34"), "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        ownClipboard(c.pasted);
        const QStringList qts = undoSteps(c.kind, c.typed, c.pasted, c.after);
        releaseClipboard();
        const Owner owner(QStringLiteral("UTF8_STRING"), c.pasted.toUtf8());
        ownedElsewhere(owner);
        EXPECT_EQ(undoSteps(c.kind, c.typed, c.pasted, c.after), qts);
        // The first Undo takes back the typing after the paste, the second the paste.
        if (c.kind == Kind::Line) {
            EXPECT_EQ(qts, (QStringList{"abcXYZ", "abcXYZde", "abcXYZ", "abc", "old text"}));
        }
    }
}

TEST(TextPasteOnX11, KeysRightAfterThePasteKeyFollowThePastedText)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    textpaste::install();
    // Each row's keys go to the window one right after the other, the paste key first, as Qt's
    // own paste handles them: the expected texts are what it gives.
    struct Case
    {
        Kind kind;
        std::vector<Key> keys;
        QString expected;
    };
    const Case cases[] = {
        {Kind::Line, {kPaste, character('1'), character('2'), character('3')}, "PASTE123"},
        {Kind::Line, {kPaste, character('1'), kPaste, character('2')}, "PASTE1PASTE2"},
        {Kind::Line, {kPaste, kUndo}, "old text"},
        {Kind::Line, {kPaste, kClickAtStart, character('x')}, "xPASTE"},
        {Kind::Plain, {kPaste, kClickAtStart, character('x')}, "xPASTE"},
        {Kind::Plain, {kPaste, character('x'), {Qt::Key_Return, {}, "\r"}}, "PASTEx\n"},
        {Kind::Combo, {kPaste, {Qt::Key_Backspace, {}, "\b"}}, "PAST"},
    };
    for (const bool own : {true, false}) {
        const std::unique_ptr<Owner> owner =
            own ? nullptr : std::make_unique<Owner>(QStringLiteral("UTF8_STRING"), "PASTE");
        if (own)
            ownClipboard(QStringLiteral("PASTE"));
        else
            ownedElsewhere(*owner);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (own ? "Qt's paste " : "") << int(c.kind) << " "
                                            << c.expected.toStdString());
            const std::unique_ptr<QWidget> field = makeField(c.kind);
            sendAtOnce(field->windowHandle(), c.keys);
            EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(*field) == c.expected; }, 10000));
            settle();
            EXPECT_EQ(textOf(*field), c.expected);
        }
        if (own)
            releaseClipboard();
    }
}

TEST(TextPasteOnX11, PasteThenReturnInAddPhotosAddsThePastedPhoto)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    textpaste::install();
    QTemporaryDir folder;
    ASSERT_TRUE(QFile(folder.filePath(QStringLiteral("DSC08198.JPG"))).open(QIODevice::WriteOnly));
    // The name as a program hands it over: some end it with a NUL, as a C string.
    for (const QByteArray &bytes : {QByteArray("DSC08198.JPG"), QByteArray("DSC08198.JPG\0", 13)}) {
        SCOPED_TRACE(bytes.size());
        const Owner owner(QStringLiteral("UTF8_STRING"), bytes);
        ownedElsewhere(owner);
        CallLog log;
        FakeMainWindow main(log);
        main.widget.show();
        auto dialog = std::make_shared<MyOpenDialog>();
        main.attached = dialog;
        dialog->Display(&main);
        QFileDialog *shown = dialog->fileDialog();
        ASSERT_TRUE(shown);
        shown->setDirectory(folder.path());
        auto *name = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        shown->activateWindow();
        name->setFocus();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return name->hasFocus() && shown->isActiveWindow(); }, 10000));
        // A warning of the dialog's own (a file not found) is noted and closed, so the row ends.
        QStringList warnings;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                warnings << box->text();
                box->done(0);
            }
        });
        closer.start(20);
        sendAtOnce(shown->windowHandle(), {kPaste, {Qt::Key_Return, {}, "\r"}});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !main.batches.isEmpty() || !warnings.isEmpty(); }, 10000));
        EXPECT_EQ(main.batches, QList<QStringList>{{QStringLiteral("DSC08198.JPG")}});
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u' ').toStdString();
        if (dialog->fileDialog())
            dialog->fileDialog()->reject();
    }
}

TEST(TextPasteOnX11, CtrlShiftInsertPastesTheMouseSelection)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    textpaste::install();
    const Owner clipboard(QStringLiteral("UTF8_STRING"), "11");
    ownedElsewhere(clipboard);
    for (const Kind kind : {Kind::Line, Kind::Plain, Kind::Rich, Kind::Spin, Kind::Combo}) {
        SCOPED_TRACE(int(kind));
        const std::unique_ptr<QWidget> field = makeField(kind);
        // The selection's owner takes it after the field's text was selected.
        const Owner selection(QStringLiteral("UTF8_STRING"), "22", QStringLiteral("primary"));
        ASSERT_TRUE(selection.holds());
        QTest::keyClick(
            field->windowHandle(), Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(*field) == QLatin1String("22"); }, 10000));
        settle();
        EXPECT_EQ(textOf(*field), QStringLiteral("22"));
    }
}

TEST(TextPasteOnX11, ATrailingNulIsDroppedAsQtsOwnPasteDropsIt)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << kRunBy;
    textpaste::install();
    // Qt's paste drops one NUL at the end of the text under these types (and keeps it under
    // text/plain;charset=utf-8, as the field then does too); one inside the text stays.
    struct Case
    {
        const char *target;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"UTF8_STRING", QByteArray("DSC08198.JPG\0", 13), QStringLiteral("DSC08198.JPG")},
        {"text/plain", QByteArray("abc\0", 4), QStringLiteral("abc")},
        {"STRING", QByteArray("caf\xe9\0", 5), QStringLiteral("café")},
        {"UTF8_STRING", QByteArray("abc\0\0", 5), QString::fromLatin1("abc\0", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.bytes.size());
        const Owner owner(QLatin1String(c.target), c.bytes);
        ownedElsewhere(owner);
        const std::unique_ptr<QWidget> field = makeField(Kind::Line);
        QTest::keyClick(field->windowHandle(), Qt::Key_V, Qt::ControlModifier);
        settle();
        EXPECT_EQ(textOf(*field), c.expected);
    }
}

TEST(TextPaste, FieldsOnAnXDisplayPasteAnotherProgramsText)
{
    testenv::runOnOwnDisplay(kOnDisplay, QStringLiteral("TextPasteOnX11.*"), 600000);
}
