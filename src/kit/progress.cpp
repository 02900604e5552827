/*
 * Keeps the progress window's message, value, maximum and visibility in a shared State behind a
 * mutex, and mirrors that state onto a ProgressSheet dialog on the GUI thread. Each ProgressWindow
 * call updates the State under its lock and then calls changed(). On the GUI thread, changed()
 * runs sync at once; from any other thread it queues sync to the application object. sync copies
 * the newest state and creates, updates, shows, hides or closes the sheet. progress() hands out
 * the single instance held in s_current, and Close empties s_current so the next progress() builds
 * a new instance.
 */
#include "progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

const char *const kInitialMessage = "Message:";
const char *const kTitle = "Glarvin";
constexpr int kInitialMaximum = 100;

// s_current is guarded by s_currentMutex; s_open is atomic so isOpen can read it without taking
// any lock.
std::mutex s_currentMutex;
std::shared_ptr<ProgressWindow> s_current;
std::atomic<bool> s_open{false};
std::mutex s_providerMutex;
std::function<QWidget *()> s_mainWindow;

// Compares with the application object's thread, which is also where the queued syncs run.
bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QWidget *mainWindow()
{
    // The provider is copied under the lock and called after the lock is released, so a provider
    // that calls setMainWindowProvider cannot deadlock on the non-recursive mutex.
    std::function<QWidget *()> provider;
    {
        std::lock_guard lock(s_providerMutex);
        provider = s_mainWindow;
    }
    QWidget *w = provider ? provider() : nullptr;
    // Falls back to the active window when no provider is set or it returns null; that can be null
    // too, and sync then makes the sheet application-modal.
    return w ? w : QApplication::activeWindow();
}

} // namespace

// All fields except window are read and written only under mutex; window is touched only on the
// GUI thread, by sync and window().
struct ProgressWindow::State
{
    std::mutex mutex;
    QString message = QString::fromLatin1(kInitialMessage);
    int value = 0;
    int maximum = kInitialMaximum;
    bool visible = false;
    bool closed = false;
    bool repaintNow = false;
    QPointer<QWidget> parent;
    bool parentGiven = false;
    QPointer<ProgressSheet> window; // GUI thread only
};

namespace {

// Brings the window in line with the state. Runs on the GUI thread; every change posts one, and
// each applies the newest state, so changes made from several threads never arrive out of order.
void sync(const std::shared_ptr<ProgressWindow::State> &state)
{
    QString message;
    int value, maximum;
    bool visible, closed, repaintNow, parentGiven;
    QPointer<QWidget> parent;
    {
        std::lock_guard lock(state->mutex);
        message = state->message;
        value = state->value;
        maximum = state->maximum;
        visible = state->visible;
        closed = state->closed;
        repaintNow = state->repaintNow;
        // repaintNow is cleared as it is read, so one Update or UpdateNow asks for one repaint
        // even if several syncs follow.
        state->repaintNow = false;
        parent = state->parent;
        parentGiven = state->parentGiven;
    }
    // A closed state destroys the sheet and stops; any sync queued after that finds closed set and
    // no window, and does nothing.
    if (closed) {
        if (state->window)
            state->window->closeByOwner();
        state->window = nullptr;
        return;
    }
    // The sheet is created on the first sync, which the constructor already triggers, so it exists
    // hidden before anything is shown.
    if (!state->window)
        state->window = new ProgressSheet;
    ProgressSheet *window = state->window;
    window->Message()->setText(message);
    window->bar()->setProgress(value, maximum);
    // Owner and modality are chosen only on the hidden-to-shown step; a ShowWithin with another
    // parent while the sheet is visible does not move it.
    if (visible && !window->isVisible()) {
        QWidget *owner = parentGiven ? parent.data() : mainWindow();
        if (owner)
            owner = owner->window();
        // The current flags are passed on because setParent with no flags would reset them and
        // turn the sheet into a child widget.
        if (window->parentWidget() != owner)
            window->setParent(owner, window->windowFlags());
        window->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        window->show();
    } else if (!visible && window->isVisible()) {
        window->hide();
    }
    if (repaintNow && window->isVisible())
        window->repaint();
}

} // namespace

ProgressBar::ProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setProgress(0, kInitialMaximum);
}

void ProgressBar::setProgress(int value, int maximum)
{
    m_value = value;
    m_maximum = maximum;
    // A maximum below 1 becomes range 0..0, the busy form of QProgressBar; m_value and m_maximum
    // still keep the numbers as given.
    if (maximum < 1) {
        setRange(0, 0);
        return;
    }
    setRange(0, maximum);
    // Only the shown value is clamped: value 150 with maximum 100 fills the bar while Value()
    // still returns 150, and -5 shows an empty bar.
    setValue(std::clamp(value, 0, maximum));
}

ProgressSheet::ProgressSheet(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_message(new QLabel(QString::fromLatin1(kInitialMessage), this))
    , m_bar(new ProgressBar(this))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // The fixed 600 by 94 size leaves 20-pixel margins around the 560-wide label and bar.
    setFixedSize(600, 94);
    m_message->setGeometry(20, 22, 560, 20);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_bar->setGeometry(20, 54, 560, 20);
    m_bar->setTextVisible(false);
}

void ProgressSheet::closeByOwner()
{
    // m_closing lets closeEvent accept this one close; deleteLater frees the sheet once control
    // returns to the event loop.
    m_closing = true;
    close();
    deleteLater();
}

void ProgressSheet::closeEvent(QCloseEvent *event)
{
    if (m_closing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ProgressSheet::keyPressEvent(QKeyEvent *event)
{
    // Esc is swallowed here before QDialog's own handling could reject and hide the sheet.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

ProgressWindow::ProgressWindow()
    : m_state(std::make_shared<State>())
{
    changed();
}

ProgressWindow::~ProgressWindow()
{
    // With no application there is no GUI thread to sync with; otherwise the state is marked
    // closed so a sheet still up is destroyed.
    if (!QCoreApplication::instance())
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    changed();
}

void ProgressWindow::changed()
{
    if (!QCoreApplication::instance())
        return;
    if (onGuiThread()) {
        sync(m_state);
        return;
    }
    // The lambda holds its own shared pointer, so the State outlives this object until the queued
    // sync has run.
    std::shared_ptr<State> state = m_state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state] { sync(state); }, Qt::QueuedConnection);
}

void ProgressWindow::Update(const QString &message, int value)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->message = message;
        // A step counts from the stored value, not the shown one: with value 7 and maximum 5,
        // value -2 stores 8.
        m_state->value = value == -2 ? m_state->value + 1 : value;
        m_state->repaintNow = true;
    }
    changed();
}

void ProgressWindow::setMax(int max)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->maximum = max;
    }
    changed();
}

void ProgressWindow::ShowWithin(QWidget *parent)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->visible = true;
        m_state->parent = parent;
        m_state->parentGiven = parent != nullptr;
        // s_open is cleared only by Close on the instance that s_current holds.
        s_open = true;
    }
    changed();
}

void ProgressWindow::Hide()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->visible = false;
    }
    changed();
}

void ProgressWindow::Close()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->closed = true;
        m_state->visible = false;
    }
    std::shared_ptr<ProgressWindow> released; // dropped outside the lock
    {
        std::lock_guard lock(s_currentMutex);
        // Only the instance held in s_current clears s_open and is released from it; an instance
        // not held there just closes its own sheet.
        if (s_current.get() == this) {
            s_open = false;
            released = std::move(s_current);
        }
    }
    changed();
}

void ProgressWindow::UpdateNow()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Not guarded by closed: sync on a closed state ignores the request.
        m_state->repaintNow = true;
    }
    changed();
}

bool ProgressWindow::isOpen()
{
    return s_open.load();
}

QString ProgressWindow::MessageText() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->message;
}

int ProgressWindow::Value() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->value;
}

int ProgressWindow::Maximum() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maximum;
}

bool ProgressWindow::closed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

ProgressSheet *ProgressWindow::window() const
{
    // state->window is read without the mutex, which holds only because every access to it runs on
    // the GUI thread.
    Q_ASSERT(onGuiThread());
    return m_state->window;
}

void ProgressWindow::setMainWindowProvider(std::function<QWidget *()> provider)
{
    std::lock_guard lock(s_providerMutex);
    s_mainWindow = std::move(provider);
}

std::shared_ptr<ProgressWindow> progress()
{
    std::lock_guard lock(s_currentMutex);
    // An instance stays in s_current through Hide; only Close empties it, and the next call then
    // makes a fresh hidden instance.
    if (!s_current)
        s_current = std::make_shared<ProgressWindow>();
    return s_current;
}
