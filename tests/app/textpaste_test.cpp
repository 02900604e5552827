// The paste key in text fields while another program owns the clipboard on a real X server. The
// rows run in a copy of this test program on an X server of the test's own (the other rows run
// offscreen, where the clipboard lives in the process and Qt pastes as always); xclip is the owner.
#include "app/clipboardwatch.h"
#include "app/textpaste.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Set in the copy that runs on the test's own X server.
constexpr const char *kOnDisplay = "GLARVIN_TEXTPASTE_ON_DISPLAY";

// An X server of the test's own on a free display, for as long as the object lives.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"),
                        QStringLiteral("1"),
                        QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"),
                        QStringLiteral("-screen"),
                        QStringLiteral("0"),
                        QStringLiteral("800x600x24")});
        QString number;
        [[maybe_unused]] const bool said = QTest::qWaitFor(
            [&] {
                m_server.waitForReadyRead(100);
                number += QString::fromLatin1(m_server.readAllStandardOutput());
                return number.endsWith(QLatin1Char('\n')) ||
                       m_server.state() == QProcess::NotRunning;
            },
            30000);
        number = number.trimmed();
        if (!number.isEmpty())
            m_display = u':' + number;
    }
    ~OwnDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    // ":<number>", empty when the server did not start.
    QString name() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// xclip holding bytes on the clipboard under one target, for as long as the object lives.
class Owner
{
public:
    Owner(const QString &target, const QByteArray &bytes)
        : m_target(target)
        , m_bytes(bytes)
    {
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"),
                       QStringLiteral("-selection"),
                       QStringLiteral("clipboard"),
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
    // It hands the bytes over (to another xclip), within seconds.
    bool holds() const
    {
        return QTest::qWaitFor(
            [&] {
                QProcess out;
                out.start(QStringLiteral("xclip"),
                          {QStringLiteral("-o"),
                           QStringLiteral("-selection"),
                           QStringLiteral("clipboard"),
                           QStringLiteral("-t"),
                           m_target});
                return out.waitForFinished(5000) && out.exitCode() == 0 &&
                       out.readAllStandardOutput() == m_bytes;
            },
            10000);
    }

private:
    QString m_target;
    QByteArray m_bytes;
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
        spin->setRange(0, 100);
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

} // namespace

TEST(TextPasteOnX11, Rows)
{
    if (!qEnvironmentVariableIsSet(kOnDisplay))
        GTEST_SKIP() << "run by TextPaste.FieldsOnAnXDisplayPasteAnotherProgramsText";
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

TEST(TextPaste, FieldsOnAnXDisplayPasteAnotherProgramsText)
{
    const OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QLatin1String(kOnDisplay), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=TextPasteOnX11.Rows")});
    ASSERT_TRUE(copy.waitForFinished(180000)) << "the copy on the display did not end";
    const QString output = QString::fromUtf8(copy.readAll());
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
