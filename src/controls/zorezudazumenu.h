#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QLineEdit;
class blackDynamicControlList;
class dynamicControl;

// The small modal choice window that opens at the mouse: a dark rounded panel titled with the
// parent window's title and the application's name, one dark button per choice, a divider and a
// Cancel button. A click on a button chooses it; typing the first character of a choice's caption
// (any case) chooses the first such choice; Escape or Cancel answers -1. Make a new instance for
// every question and call Display once.
class zoreZUdazuMenu : public QDialog
{
    Q_OBJECT
public:
    explicit zoreZUdazuMenu(QWidget *parent = nullptr);
    ~zoreZUdazuMenu() override;

    // The answer: -1 until a choice is made.
    int32_t action = -1;

    blackDynamicControlList *list() const { return m_list; }
    // The field beyond the window's right edge that holds the focus and receives typed keys.
    QLineEdit *AutoSelTextField1() const { return m_field; }

    // Fills the list with the captions (then the divider and Cancel), sizes the window to the
    // list, places it at the mouse inside the available area of its screen, shows it and runs it
    // modally. Returns the index of the chosen caption, or -1.
    virtual int32_t Display(const QStringList &captions, QWidget *parent);
    // Hides the window back into the point above its top centre and closes it. Input that arrives
    // while it goes away is ignored.
    virtual void Finished();
    // True once the menu has its answer and is going away.
    bool finished() const { return m_finished; }
    // The title as the panel draws it: whole when it fits; else the parent window's title is cut
    // at its end, so the application's name after it stays whole.
    QString shownTitle() const;

    // Where the menu's title finds the application's display name; returns the previous one. The
    // program's default asks the application object.
    static std::function<QString()> setDisplayNameProvider(std::function<QString()> provider);

protected:
    virtual void list_Changed(blackDynamicControlList *sender,
                              const std::shared_ptr<dynamicControl> &element);
    // Answers false in every case, so the key also reaches the field.
    virtual bool AutoSelTextField1_KeyDown(QLineEdit *sender, const QString &key);
    virtual void Event_Paint();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Layout();
    void CreateControls();

    blackDynamicControlList *m_list = nullptr;
    QLineEdit *m_field = nullptr;
    bool m_finished = false;
    // The part of the title after the parent window's title: " - " and the application's name.
    QString m_titleEnd;
};
