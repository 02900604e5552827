#pragma once

#include <QListView>

// The photo list of the main window: one 138-point row per photo, several selectable, painted by
// PhotoListPainter. Backspace asks for the selected photos to be removed (the key is then handled
// as usual); forward Delete removes nothing. Its own Edit > Copy raises Copy while it has the
// keyboard focus.
class CopyListBox : public QListView
{
    Q_OBJECT
public:
    explicit CopyListBox(QWidget *parent = nullptr);

    // The selected rows, ascending.
    QList<int> selectedRows() const;
    // The current row, or -1.
    int ListIndex() const;
    int SelCount() const;

    // The list's own handler of Edit > Copy: raises Copy, and answers True in any case.
    bool _EditCopy_Action();

    // Its help tag, looked up under "CopyListBox.kHelpTag".
    static QString kHelpTag(const QString &language = QString());

signals:
    void Copy();
    void backspacePressed();
    void contextMenuAt(const QPoint &globalPos);
    void selectionChangedByUser();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
};
