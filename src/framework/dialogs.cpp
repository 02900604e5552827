/*
 * Routes message dialogs to the installed presenter, or to a built-in headless one that logs each
 * dialog and answers it on its own. ShowMessageDialog and MsgBox both go through
 * dialogPresenter(). ScriptedDialogAnswerer serves tests: it answers from a queue, then from a
 * responder, then with a fallback.
 */
#include "dialogs.h"

#include "framework/systemlog.h"
#include "framework/nestedloop.h"

namespace {

class HeadlessPresenter : public DialogPresenter
{
public:
    DialogButton show(const MessageDialog &dialog) override
    {
        // The answer a closed dialog would give. With cancelVisible set it is Cancel whatever
        // defaultButton says; otherwise it is defaultButton.
        const DialogButton answer =
            dialog.cancelVisible ? DialogButton::Cancel : dialog.defaultButton;
        // The logged caption is the caption of the chosen button, so a dialog showing Cancel logs
        // cancelCaption.
        SystemLog(QStringLiteral("Dialog without a presenter: %1 %2 (answered %3)")
                      .arg(dialog.message,
                           dialog.explanation,
                           answer == DialogButton::Cancel      ? dialog.cancelCaption
                           : answer == DialogButton::Alternate ? dialog.alternateCaption
                                                               : dialog.actionCaption));
        return answer;
    }
};

framework::ServiceSlot<DialogPresenter> s_presenter;

} // namespace

namespace framework {

std::shared_ptr<DialogPresenter> dialogPresenter()
{
    // Made on the first call and shared by every caller. It is returned whenever no presenter is
    // installed, so callers never get null.
    static const auto headless = std::make_shared<HeadlessPresenter>();
    std::shared_ptr<DialogPresenter> installed = s_presenter.get();
    return installed ? installed : headless;
}

std::shared_ptr<DialogPresenter> setDialogPresenter(std::shared_ptr<DialogPresenter> presenter)
{
    return s_presenter.exchange(std::move(presenter));
}

} // namespace framework

DialogButton ShowMessageDialog(const MessageDialog &dialog)
{
    // Keep the presenter alive while it shows, even if a handler swaps it meanwhile.
    const std::shared_ptr<DialogPresenter> keep = framework::dialogPresenter();
    // The real presenter waits for the answer in a nested loop.
    const framework::NestedLoop loop;
    return keep->show(dialog);
}

void MsgBox(const QString &message)
{
    MessageDialog dialog;
    dialog.message = message;
    ShowMessageDialog(dialog);
}

DialogButton ScriptedDialogAnswerer::show(const MessageDialog &dialog)
{
    // Every dialog is recorded before it is answered, the unexpected ones included.
    m_shown.append(dialog);
    // Precedence is the scripted answers first, then the responder. Only when both are absent is
    // the dialog counted as unexpected.
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    if (m_responder)
        return m_responder(dialog);
    ++m_unexpected;
    return m_fallback;
}

void ScriptedDialogAnswerer::clear()
{
    // The responder and the fallback answer are kept. Only the script, the record and the
    // unexpected count are reset.
    m_script.clear();
    m_shown.clear();
    m_unexpected = 0;
}
