// The application object, forms, the hidden message windows and the dialogs, through the layer's hooks.
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vcl;
using vcl::test::TDialogRequest;

// Every test starts with a fresh application object and no hooks.
class Application_ : public ::testing::Test {
protected:
    Application_() { Application->Initialize(); }
    ~Application_() override {
        test::SetDialogHook({});
        test::SetModalFormHook({});
        test::ResetApplication();
        ResetScreenLayout();
    }

    // Answers every dialog with OK and keeps what it was asked.
    void RecordDialogs() {
        test::SetDialogHook([this](const TDialogRequest& Request) {
            Dialogs.push_back(Request);
            return mrOk;
        });
    }
    std::vector<TDialogRequest> Dialogs;
};

std::vector<std::string>* gLog = nullptr;

// A form whose events write to the log, and which checks what exists when they run.
class TLoggingForm : public TForm {
public:
    explicit TLoggingForm(TComponent* AOwner) : TForm(AOwner) {
        Child = new TPanel(this);
        Child->SetParent(this);
        SetOnCreate([this](TObject*) {
            gLog->push_back(Global == this ? "create, global set" : "create, global not set");
            if (TerminateInCreate)
                Application->Terminate();
        });
        SetOnShow([](TObject*) { gLog->push_back("show"); });
        SetOnDestroy([this](TObject*) {
            gLog->push_back(ControlCount() == 1 && Child->Parent() == this ? "destroy, child alive" : "destroy");
        });
    }
    ~TLoggingForm() override { gLog->push_back("freed"); }

    static inline TLoggingForm* Global = nullptr;
    static inline bool TerminateInCreate = false;
    TPanel* Child;
};

TEST_F(Application_, CreateFormSetsTheGlobalBeforeOnCreateAndRunEndsWithOnDestroyWhileChildrenExist) {
    std::vector<std::string> log;
    gLog = &log;
    TLoggingForm::Global = nullptr;
    TLoggingForm::TerminateInCreate = true;  // the program's path without an instrument
    Application->CreateForm(TLoggingForm::Global);
    EXPECT_EQ(Application->MainForm(), TLoggingForm::Global);
    EXPECT_FALSE(Application->Terminated());
    log.push_back("run");
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"create, global set", "run", "show", "destroy, child alive",
                                             "freed"}));
    TLoggingForm::TerminateInCreate = false;
    gLog = nullptr;
}

TEST_F(Application_, ClosingTheMainFormEndsTheLoop) {
    std::vector<std::string> log;
    gLog = &log;
    TLoggingForm* form = nullptr;
    Application->CreateForm(form);
    // Posted before the loop runs: the loop delivers it, and the handler closes the main form.
    HWND window = AllocateHWnd([&](TMessage& Message) {
        if (Message.Msg == WM_USER + 1)
            form->Close();
    });
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    Application->Run();
    EXPECT_EQ(log.back(), "freed");
    DeallocateHWnd(window);
    gLog = nullptr;
}

TEST_F(Application_, PostedMessagesArriveInOrderWithTheirParametersAndAReleasedHandleRefusesPosts) {
    std::vector<TMessage> received;
    HWND window = AllocateHWnd([&](TMessage& Message) {
        received.push_back(Message);
        Message.Result = DefWindowProcW(nullptr, Message.Msg, Message.WParam, Message.LParam);
    });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PostMessageW(window, 1066, 2, 7));
    EXPECT_TRUE(PostMessageW(window, 1066, 3, -1));
    test::ProcessEvents();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].Msg, 1066u);
    EXPECT_EQ(received[0].WParam, 2u);
    EXPECT_EQ(received[0].LParam, 7);
    EXPECT_EQ(received[1].WParam, 3u);
    EXPECT_EQ(received[1].LParam, -1);

    // Queued but not delivered when the window goes: dropped.
    EXPECT_TRUE(PostMessageW(window, 1066, 4, 0));
    DeallocateHWnd(window);
    test::ProcessEvents();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(PostMessageW(window, 1066, 5, 0));
    EXPECT_FALSE(PostMessageW(nullptr, 1066, 5, 0));
    // A new window does not take over the old handle.
    HWND next = AllocateHWnd([](TMessage&) {});
    EXPECT_NE(next, window);
    EXPECT_FALSE(PostMessageW(window, 1066, 5, 0));
    DeallocateHWnd(next);
}

TEST_F(Application_, AnErrorInAPostedMessageShowsOneErrorBoxAndTheLoopGoesOn) {
    Application->SetTitle(u"HX730");
    int errorsWhileOpen = 0;
    HWND window = AllocateHWnd([](TMessage& Message) {
        if (Message.WParam == 1)
            throw EInvalidOp();
        if (Message.WParam == 2)
            throw std::runtime_error("second");
    });
    test::SetDialogHook([&](const TDialogRequest& Request) {
        Dialogs.push_back(Request);
        // A second error while the box is open is counted, not shown.
        PostMessageW(window, WM_USER, 2, 0);
        test::ProcessEvents();
        errorsWhileOpen = Application->SuppressedErrorCount();
        return mrOk;
    });
    PostMessageW(window, WM_USER, 1, 0);
    PostMessageW(window, WM_USER, 0, 0);
    test::ProcessEvents();
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
    EXPECT_EQ(Dialogs[0].Caption, u"HX730");
    EXPECT_EQ(Dialogs[0].Text, u"Invalid floating point operation.");
    EXPECT_EQ(Dialogs[0].DlgType, TMsgDlgType::mtError);
    EXPECT_EQ(errorsWhileOpen, 1);
    DeallocateHWnd(window);
}

TEST_F(Application_, APostFromAnotherThreadIsDeliveredWhileAModalDialogIsOpen) {
    std::vector<WPARAM> received;
    HWND window = AllocateHWnd([&](TMessage& Message) { received.push_back(Message.WParam); });
    test::SetDialogHook([&](const TDialogRequest&) {
        std::thread poster([&] {
            for (WPARAM i = 0; i < 3; ++i)
                PostMessageW(window, WM_USER, i, 0);
        });
        poster.join();
        test::ProcessEvents();  // what the dialog's loop does while it is open
        return mrOk;
    });
    EXPECT_EQ(MessageDlg(u"Instrument removed", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0), mrOk);
    EXPECT_EQ(received, (std::vector<WPARAM>{0, 1, 2}));
    DeallocateHWnd(window);
}

TEST_F(Application_, MessageBoxesCarryTheirCaptionsTextsAndButtons) {
    Application->SetTitle(u"HX730");
    RecordDialogs();
    ShowMessage(u"No instrument found");
    MessageDlg(u"Instrument data overflow", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ShowMessage);
    EXPECT_EQ(Dialogs[0].Caption, u"HX730");
    EXPECT_EQ(Dialogs[0].Text, u"No instrument found");
    EXPECT_EQ(Dialogs[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK}));
    EXPECT_EQ(Dialogs[1].Kind, TDialogRequest::TKind::MessageDlg);
    EXPECT_EQ(Dialogs[1].Caption, u"Error");
    EXPECT_EQ(Dialogs[1].DlgType, TMsgDlgType::mtError);
}

}  // namespace
