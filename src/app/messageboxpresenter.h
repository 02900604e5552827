#pragma once

#include "framework/dialogs.h"

// Shows message dialogs as QMessageBox: the message in bold, the explanation below, the action
// button as default, then the alternate and cancel buttons; a sheet on the parent window when one
// is given, else modal for the whole application. Blocks (nested event loop) until answered.
class MessageBoxPresenter : public DialogPresenter
{
public:
    DialogButton show(const MessageDialog &dialog) override;
};
