/*
 * Builds and runs the modal message boxes behind ShowMessage and MessageDlg. Both public functions
 * fill a test::TDialogRequest with a caption, text, icon type and button set, then pass it to
 * detail::RunMessageBox. That function hands the request to the installed dialog hook when one is
 * set, and otherwise shows a QMessageBox. Buttons are added in the fixed order of ButtonInfos, and
 * the clicked button is mapped back to its result number.
 */
#include "vcl/Dialogs.h"

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace vcl {

namespace {

// Created on first use and never deleted, so the reference stays valid during static destruction,
// and SetDialogHook can replace its contents at any time.
test::TDialogHook& DialogHook() {
    static auto* hook = new test::TDialogHook;
    return *hook;
}

// Prefers a non-empty Title on the global Application; otherwise it makes sure the Qt application
// exists before reading Qt's application name.
WideString ApplicationTitle() {
    if (Application && !Application->Title().empty())
        return Application->Title();
    detail::EnsureApplication();
    return detail::FromQString(QCoreApplication::applicationName());
}

// Ties one button of the set to its label, where & marks the mnemonic letter, and to the number
// RunMessageBox returns when that button is clicked.
struct TButtonInfo {
    TMsgDlgBtn Button;
    const char16_t* Text;
    int Result;
};

// In the order the class library lays the buttons out.
constexpr TButtonInfo ButtonInfos[] = {
    {TMsgDlgBtn::mbYes, u"&Yes", mrYes},
    {TMsgDlgBtn::mbNo, u"&No", mrNo},
    {TMsgDlgBtn::mbOK, u"OK", mrOk},
    {TMsgDlgBtn::mbCancel, u"Cancel", mrCancel},
    {TMsgDlgBtn::mbAbort, u"&Abort", mrAbort},
    {TMsgDlgBtn::mbRetry, u"&Retry", mrRetry},
    {TMsgDlgBtn::mbIgnore, u"&Ignore", mrIgnore},
    {TMsgDlgBtn::mbAll, u"&All", 8},
    {TMsgDlgBtn::mbNoToAll, u"N&o to All", 9},
    {TMsgDlgBtn::mbYesToAll, u"Yes to &All", 10},
    {TMsgDlgBtn::mbHelp, u"&Help", 0},
    {TMsgDlgBtn::mbClose, u"&Close", 11},
};

}  // namespace

namespace detail {

// With a hook set, the hook's answer is returned and Qt is never touched; otherwise the box runs
// modally and the clicked button's result is returned.
int RunMessageBox(const test::TDialogRequest& Request) {
    if (const test::TDialogHook hook = DialogHook())
        return hook(Request);
    EnsureApplication();
    QMessageBox box;
    // The class library's dialogs use the message font of the window system, the forms' face here.
    box.setFont(ToQFont(TFont()));
    box.setWindowTitle(ToQString(Request.Caption));
    box.setText(ToQString(Request.Text));
    // Plain text keeps markup-like characters in the message from being rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    switch (Request.DlgType) {
    case TMsgDlgType::mtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::mtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::mtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::mtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::mtCustom:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    std::vector<std::pair<QAbstractButton*, int>> results;
    int escapeResult = mrCancel;
    // Every button gets AcceptRole, so the result comes only from matching the clicked pointer in
    // results. The first button added in ButtonInfos order becomes the default: for {mbOK,
    // mbCancel} that is OK.
    for (const TButtonInfo& info : ButtonInfos) {
        if (!Request.Buttons.contains(info.Button))
            continue;
        QPushButton* button = box.addButton(ToQString(info.Text), QMessageBox::AcceptRole);
        results.emplace_back(button, info.Result);
        if (results.size() == 1)
            box.setDefaultButton(button);
    }
    // With a single button, Escape presses it and its own result is the fallback; with several, a
    // clicked button matching none of them gives mrCancel, even when Cancel is not in the set.
    if (results.size() == 1) {
        box.setEscapeButton(results.front().first);
        escapeResult = results.front().second;
    }
    box.exec();
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    return escapeResult;
}

}  // namespace detail

// Always an mtCustom box with OK only, captioned with the application title; the result is
// dropped.
void ShowMessage(const WideString& Msg) {
    test::TDialogRequest request;
    request.Kind = test::TDialogRequest::TKind::ShowMessage;
    request.Caption = ApplicationTitle();
    request.Text = Msg;
    request.DlgType = TMsgDlgType::mtCustom;
    request.Buttons = {TMsgDlgBtn::mbOK};
    detail::RunMessageBox(request);
}

// The caption is fixed per type except for mtCustom, and the last parameter is unused. An empty
// Buttons set adds no buttons, so nothing can match and the result is mrCancel.
int MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
    test::TDialogRequest request;
    request.Kind = test::TDialogRequest::TKind::MessageDlg;
    switch (DlgType) {
    case TMsgDlgType::mtWarning:
        request.Caption = u"Warning";
        break;
    case TMsgDlgType::mtError:
        request.Caption = u"Error";
        break;
    case TMsgDlgType::mtInformation:
        request.Caption = u"Information";
        break;
    case TMsgDlgType::mtConfirmation:
        request.Caption = u"Confirm";
        break;
    case TMsgDlgType::mtCustom:
        request.Caption = ApplicationTitle();
        break;
    }
    request.Text = Msg;
    request.DlgType = DlgType;
    request.Buttons = std::move(Buttons);
    return detail::RunMessageBox(request);
}

namespace test {
// Replaces the hook that every later RunMessageBox call tests; a hook that tests false brings back
// the real boxes.
void SetDialogHook(TDialogHook Hook) { DialogHook() = std::move(Hook); }
}  // namespace test

}  // namespace vcl
