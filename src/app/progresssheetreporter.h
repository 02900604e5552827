#pragma once

#include "engine/renderprogress.h"

#include <memory>
#include <mutex>

class ProgressWindow;

// Shows the engine's render progress on the application's progress sheet, as a sheet on the main
// window. The steps of a render go to the sheet its begin opened, so a sheet closed meanwhile stays
// closed. Installed at start-up; window tests install it themselves.
class ProgressSheetReporter : public RenderProgress
{
public:
    void begin(const QString &message, int steps) override;
    void advance(const QString &message) override;
    void close() override;

private:
    std::mutex m_mutex;
    std::shared_ptr<ProgressWindow> m_sheet;
};
