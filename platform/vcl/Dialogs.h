// Dialogs: the message boxes of the class library, shown modally.
#pragma once

#include "vcl/SysUtils.h"

#include <set>

namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

// A plain box with the message and an OK button; its caption is the application's title.
void ShowMessage(const WideString& Msg);

// A box with the icon and caption of DlgType ("Warning", "Error", "Information", "Confirm", or the
// application's title for mtCustom) and the buttons; returns the result of the button chosen
// (mrOk, mrCancel, mrYes, ... of Controls.h). HelpCtx is ignored.
int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);

}  // namespace vcl
