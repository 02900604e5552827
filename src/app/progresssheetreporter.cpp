/*
 * Relays render progress to one ProgressWindow: begin sets it up, shows it and stores it; advance
 * updates it; close takes it away. The mutex guards only the stored pointer, so calls on the sheet
 * itself run unlocked.
 */
#include "progresssheetreporter.h"

#include "kit/progress.h"

void ProgressSheetReporter::begin(const QString &message, int steps)
{
    const std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->Update(message, 0);
    sheet->setMax(steps);
    sheet->ShowWithin(nullptr);
    std::lock_guard lock(m_mutex);
    m_sheet = sheet;
}

void ProgressSheetReporter::advance(const QString &message)
{
    std::shared_ptr<ProgressWindow> sheet;
    {
        std::lock_guard lock(m_mutex);
        sheet = m_sheet;
    }
    if (sheet)
        sheet->Update(message, -2);
}

void ProgressSheetReporter::close()
{
    std::shared_ptr<ProgressWindow> sheet;
    {
        std::lock_guard lock(m_mutex);
        // The swap leaves m_sheet empty, so a second close, or an advance after it, does nothing.
        sheet.swap(m_sheet);
    }
    if (sheet)
        sheet->Close();
}
