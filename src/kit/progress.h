#pragma once

#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QLabel;

// The bar of the progress window. It keeps the value and maximum exactly as set, including a
// value above the maximum (shown as a full bar) and a maximum below 1 (shown as a busy bar whose
// length cannot be foreseen).
class ProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    int Value() const { return m_value; }
    int Maximum() const { return m_maximum; }
    void setProgress(int value, int maximum);

private:
    int m_value = 0;
    int m_maximum = 100;
};

// The window of the progress sheet: a message line over a bar, no close box and no buttons. The
// user cannot close it (close requests and Esc are refused); only its owner does.
class ProgressSheet : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressSheet(QWidget *parent = nullptr);

    QLabel *Message() const { return m_message; }
    ProgressBar *bar() const { return m_bar; }

    // Closes and destroys the window; the only way it goes away.
    void closeByOwner();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_message;
    ProgressBar *m_bar;
    bool m_closing = false;
};

// The application's one progress window. Reach it only through progress(), which returns the open
// instance or makes a new hidden one (maximum 100, value 0, text "Message:").
//
// Every operation may be called from any thread: the state (message, value, maximum) changes at
// once, in the caller's order, and the window follows on the GUI thread, changes delivered in the
// order they were made. Once closed, an instance ignores further calls; the next progress() makes a
// fresh one.
class ProgressWindow
{
public:
    // Use progress() instead: there is one instance at a time.
    ProgressWindow();
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    // Shows the message and sets the bar: value -2 is one step forward from the current value,
    // any other value is taken as it is. No bound is applied against the maximum.
    void Update(const QString &message, int value);
    void setMax(int max);

    // Shows the window as a window-modal sheet on parent; without one, on the main window.
    void ShowWithin(QWidget *parent = nullptr);
    void Hide();
    void Close();
    // Repaints the window at once (on the GUI thread).
    void UpdateNow();

    // True from the moment an instance is shown until it is closed.
    static bool isOpen();

    // The state as last set, whether or not the window has caught up yet.
    QString MessageText() const;
    int Value() const;
    int Maximum() const;
    bool closed() const;

    // The window itself; GUI thread only. Null once closed.
    ProgressSheet *window() const;

    // Where sheets go when ShowWithin gets no parent: the main window once it exists (the document
    // window installs itself here), else the active window.
    static void setMainWindowProvider(std::function<QWidget *()> provider);

    struct State;

private:
    void changed();

    std::shared_ptr<State> m_state;
};

// The open progress window, or a new hidden one.
std::shared_ptr<ProgressWindow> progress();
