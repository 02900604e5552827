#include "dialogs.h"

#include "framework/systemlog.h"

#include <mutex>

namespace {

class HeadlessPresenter : public DialogPresenter
{
public:
    DialogButton show(const MessageDialog &dialog) override
    {
        const DialogButton answer = dialog.cancelVisible ? DialogButton::Cancel : dialog.defaultButton;
        SystemLog(QStringLiteral("Dialog without a presenter: %1 %2 (answered %3)")
                      .arg(dialog.message, dialog.explanation,
                           answer == DialogButton::Cancel ? dialog.cancelCaption
                           : answer == DialogButton::Alternate ? dialog.alternateCaption
                                                                : dialog.actionCaption));
        return answer;
    }
};

std::mutex s_mutex;
std::shared_ptr<DialogPresenter> s_presenter;

} // namespace

namespace framework {

DialogPresenter &dialogPresenter()
{
    static HeadlessPresenter headless;
    std::lock_guard lock(s_mutex);
    return s_presenter ? *s_presenter : headless;
}

std::shared_ptr<DialogPresenter> setDialogPresenter(std::shared_ptr<DialogPresenter> presenter)
{
    std::lock_guard lock(s_mutex);
    std::swap(s_presenter, presenter);
    return presenter;
}

} // namespace framework

DialogButton ShowMessageDialog(const MessageDialog &dialog)
{
    // Keep the presenter alive while it shows, even if a handler swaps it meanwhile.
    std::shared_ptr<DialogPresenter> keep;
    {
        std::lock_guard lock(s_mutex);
        keep = s_presenter;
    }
    return keep ? keep->show(dialog) : framework::dialogPresenter().show(dialog);
}

void MsgBox(const QString &message)
{
    MessageDialog dialog;
    dialog.message = message;
    ShowMessageDialog(dialog);
}

DialogButton ScriptedDialogAnswerer::show(const MessageDialog &dialog)
{
    m_shown.append(dialog);
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    if (m_responder)
        return m_responder(dialog);
    ++m_unexpected;
    return m_fallback;
}

void ScriptedDialogAnswerer::clear()
{
    m_script.clear();
    m_shown.clear();
    m_unexpected = 0;
}
