// The application object, forms, the hidden message windows and the dialogs, through the layer's hooks.
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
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
    // The hooks are cleared first because the dialog hook set by RecordDialogs captures this
    // fixture, and a hook left installed would call into a destroyed object in the next test. The
    // screen layout and window frame are reset as well, since several tests change them.
    ~Application_() override {
        test::SetDialogHook({});
        test::SetModalFormHook({});
        test::ResetApplication();
        test::ResetScreenLayout();
        test::SetWindowFrame(std::nullopt);
    }

    // Answers every dialog with OK and keeps what it was asked.
    void RecordDialogs() {
        test::SetDialogHook([this](const TDialogRequest& Request) {
            Dialogs.push_back(Request);
            return mrOk;
        });
    }
    // Requests kept in the order the boxes were asked for; tests index this to check each box's
    // kind, caption and text.
    std::vector<TDialogRequest> Dialogs;
};

// Points at the running test's own vector. Every TLoggingForm event and destructor writes through
// it, so it must be set before such a form is created. It is cleared at the end of the test so no
// later event writes to a vector that is gone.
std::vector<std::string>* gLog = nullptr;

// A form whose events write to the log, and which checks what exists when they run.
class TLoggingForm : public TForm {
public:
    explicit TLoggingForm(TComponent* AOwner) : TForm(AOwner) {
        // Owned and parented by the form, giving OnDestroy a child whose survival it can check.
        Child = new TPanel(this);
        Child->SetParent(this);
        // Global == this tells whether CreateForm stored the new form in the caller's pointer
        // before OnCreate ran.
        SetOnCreate([this](TObject*) {
            gLog->push_back(Global == this ? "create, global set" : "create, global not set");
            if (TerminateInCreate)
                Application->Terminate();
        });
        SetOnShow([](TObject*) { gLog->push_back("show"); });
        SetOnDestroy([this](TObject*) {
            // A single control whose parent is still this form means the children are not yet
            // destroyed when OnDestroy runs.
            gLog->push_back(ControlCount() == 1 && Child->Parent() == this ? "destroy, child alive" : "destroy");
        });
    }
    // Logged last, so the log shows OnDestroy running before the object itself is freed.
    ~TLoggingForm() override { gLog->push_back("freed"); }

    // Static so the test can pass to CreateForm the same variable that OnCreate compares against.
    // Static state outlives a test, so each test that sets these sets them back.
    static inline TLoggingForm* Global = nullptr;
    static inline bool TerminateInCreate = false;
    TPanel* Child;
};

TEST_F(Application_, CreateFormSetsTheGlobalBeforeOnCreateAndRunEndsWithOnDestroyWhileChildrenExist) {
    std::vector<std::string> log;
    gLog = &log;
    TLoggingForm::Global = nullptr;
    // A Terminate from OnCreate does not show as Terminated right away, as the next expectations
    // check. Run still shows the main form once before it ends, as the expected log records.
    TLoggingForm::TerminateInCreate = true;  // the program's path without an instrument
    Application->CreateForm(TLoggingForm::Global);
    EXPECT_EQ(Application->MainForm(), TLoggingForm::Global);
    EXPECT_FALSE(Application->Terminated());
    // A marker between CreateForm and Run, so the log proves OnCreate fired inside CreateForm and
    // OnShow only inside Run.
    log.push_back("run");
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->MainForm(), nullptr);
    // Expected order: OnCreate in CreateForm, the marker, OnShow when Run shows the main form,
    // OnDestroy with the child still attached, then the destructor. MainForm is null afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"create, global set", "run", "show", "destroy, child alive", "freed"}));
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
    // Without this message nothing in the test closes the main form, so the test stops here if the
    // post is refused.
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    Application->Run();
    // The last log entry being "freed" shows Run destroyed the main form before returning.
    EXPECT_EQ(log.back(), "freed");
    DeallocateHWnd(window);
    gLog = nullptr;
}

TEST_F(Application_, TheUsersCloseButtonOnTheMainFormEndsTheLoopAndOnAnotherFormHidesIt) {
    TForm* mainForm = nullptr;
    Application->CreateForm(mainForm);
    // A second form on the stack that is not the main form, so closing it must only hide it.
    TForm other(nullptr);
    other.Show();
    int destroyed = 0;
    mainForm->SetOnDestroy([&](TObject*) { ++destroyed; });
    // Both closes run inside OnShow, that is inside Run's loop, where a user's close request would
    // arrive.
    mainForm->SetOnShow([&](TObject*) {
        test::CloseWindowAsUser(other);
        // Closing the other form hides it at once, checked before the main form is closed.
        EXPECT_FALSE(other.Visible());
        test::CloseWindowAsUser(*mainForm);
    });
    Application->Run();
    // OnDestroy ran exactly once, although the main form was closed only by the user's request.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(Application_, PostsRacingWithTheReleaseOfTheWindowAreRefusedNotLost) {
    // Repeated because the outcome depends on thread timing; twenty rounds give the race more
    // chances to land between a post and the release.
    for (int round = 0; round < 20; ++round) {
        int delivered = 0;
        HWND window = AllocateHWnd([&](TMessage&) { ++delivered; });
        std::atomic<int> accepted{0};
        std::atomic<bool> started{false};
        // Posts as fast as it can from its own thread while this thread delivers and then releases
        // the window; each post the layer accepts is counted.
        std::thread poster([&] {
            started = true;
            for (int i = 0; i < 2000; ++i)
                if (PostMessageW(window, WM_USER, 0, 0))
                    ++accepted;
        });
        // Busy-waits until the poster runs, so ProcessEvents and the release overlap its posts
        // instead of finishing before it starts.
        while (!started) {
        }
        test::ProcessEvents();
        // Everything delivered so far; after the release and the join this count must not grow.
        const int deliveredBefore = delivered;
        DeallocateHWnd(window);
        poster.join();
        test::ProcessEvents();
        // Nothing arrives after the release, and everything accepted before it arrived or was dropped.
        EXPECT_EQ(delivered, deliveredBefore);
        // Delivered may be below accepted, since accepted posts still queued at the release are
        // dropped, but never above it.
        EXPECT_LE(delivered, accepted.load());
        // Once released, the handle refuses posts even with the poster finished.
        EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    }
}

TEST_F(Application_, PostedMessagesArriveInOrderWithTheirParametersAndAReleasedHandleRefusesPosts) {
    std::vector<TMessage> received;
    HWND window = AllocateHWnd([&](TMessage& Message) {
        received.push_back(Message);
        // Passes the message on with no window handle; the test only checks what the handler
        // received.
        Message.Result = DefWindowProcW(nullptr, Message.Msg, Message.WParam, Message.LParam);
    });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PostMessageW(window, 1066, 2, 7));
    // A negative LParam checks that the signed value survives the queue.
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
    // Still two: the third post was accepted but dropped with the window.
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(PostMessageW(window, 1066, 5, 0));
    // A null handle is refused like a released one.
    EXPECT_FALSE(PostMessageW(nullptr, 1066, 5, 0));
    // A new window does not take over the old handle.
    HWND next = AllocateHWnd([](TMessage&) {});
    // The old handle is not reused, so it cannot reach the new window, and the post after this
    // still fails.
    EXPECT_NE(next, window);
    EXPECT_FALSE(PostMessageW(window, 1066, 5, 0));
    DeallocateHWnd(next);
}

TEST_F(Application_, AnErrorInAPostedMessageShowsOneErrorBoxAndTheLoopGoesOn) {
    // The error box takes the application title as its caption, checked below.
    Application->SetTitle(u"HX730");
    int errorsWhileOpen = 0;
    HWND window = AllocateHWnd([](TMessage& Message) {
        // WParam 1 raises a library exception, 2 a standard one, and 0 nothing; the 0 message
        // shows the loop goes on after the error.
        if (Message.WParam == 1)
            throw EInvalidOp();
        if (Message.WParam == 2)
            throw std::runtime_error("second");
    });
    // Runs while the first error box is open. Posting and delivering a message that raises again
    // from inside the box shows that a nested error gets no box of its own.
    test::SetDialogHook([&](const TDialogRequest& Request) {
        Dialogs.push_back(Request);
        // A second error while the box is open is counted, not shown.
        PostMessageW(window, WM_USER, 2, 0);
        test::ProcessEvents();
        // Read inside the box, while the second error is the suppressed one; a value of one means
        // it was counted once.
        errorsWhileOpen = Application->SuppressedErrorCount();
        return mrOk;
    });
    PostMessageW(window, WM_USER, 1, 0);
    PostMessageW(window, WM_USER, 0, 0);
    test::ProcessEvents();
    // Only one box for the two errors; the WParam 0 message raises nothing.
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
    EXPECT_EQ(Dialogs[0].Caption, u"HX730");
    // The text is the exception's message; the caption is the title set above.
    EXPECT_EQ(Dialogs[0].Text, u"Invalid floating point operation.");
    EXPECT_EQ(Dialogs[0].DlgType, TMsgDlgType::mtError);
    EXPECT_EQ(errorsWhileOpen, 1);
    DeallocateHWnd(window);
}

TEST_F(Application_, APostFromAnotherThreadIsDeliveredWhileAModalDialogIsOpen) {
    std::vector<WPARAM> received;
    HWND window = AllocateHWnd([&](TMessage& Message) { received.push_back(Message.WParam); });
    // The hook runs while MessageDlg waits: it posts from a second thread, waits for all three
    // posts, then pumps the queue.
    test::SetDialogHook([&](const TDialogRequest&) {
        std::thread poster([&] {
            for (WPARAM i = 0; i < 3; ++i)
                PostMessageW(window, WM_USER, i, 0);
        });
        // Joining before ProcessEvents means all three posts are queued, so a single pass must
        // deliver them in posting order.
        poster.join();
        test::ProcessEvents();  // what the dialog's loop does while it is open
        return mrOk;
    });
    // The hook's answer is what MessageDlg returns here.
    EXPECT_EQ(MessageDlg(u"Instrument removed", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0), mrOk);
    EXPECT_EQ(received, (std::vector<WPARAM>{0, 1, 2}));
    DeallocateHWnd(window);
}

TEST_F(Application_, MessageBoxesCarryTheirCaptionsTextsAndButtons) {
    Application->SetTitle(u"HX730");
    // Both boxes are answered with OK without any window being shown.
    RecordDialogs();
    ShowMessage(u"No instrument found");
    MessageDlg(u"Instrument data overflow", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0);
    ASSERT_EQ(Dialogs.size(), 2u);
    // ShowMessage takes the application title as its caption and offers a single OK button.
    // MessageDlg with mtError is captioned "Error" instead, whatever the title.
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ShowMessage);
    EXPECT_EQ(Dialogs[0].Caption, u"HX730");
    EXPECT_EQ(Dialogs[0].Text, u"No instrument found");
    EXPECT_EQ(Dialogs[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK}));
    EXPECT_EQ(Dialogs[1].Kind, TDialogRequest::TKind::MessageDlg);
    EXPECT_EQ(Dialogs[1].Caption, u"Error");
    EXPECT_EQ(Dialogs[1].DlgType, TMsgDlgType::mtError);
}

// ---- Errors in the window system's handlers ------------------------------------------------------

// A control whose paint, resize or click raises, as a chosen handler does.
class TFailing : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Set by the test between paints, so one control can first fail and later paint normally.
    bool FailPaint = false;
    // Counted before the throw, so failed paints count too; the test uses the count to see
    // painting continue after errors.
    int Paints = 0;

protected:
    void Paint() override {
        ++Paints;
        if (FailPaint)
            throw EZeroDivide();
    }
};

TEST_F(Application_, AnErrorInAPaintResizeOrClickHandlerIsReportedOnceAndTheWindowGoesOn) {
    RecordDialogs();
    TForm form(nullptr);
    // At 200 by 100, the 50-by-50 control lies fully inside the client area, where it can be
    // painted and clicked.
    form.SetBounds(0, 0, 200, 100);
    auto* control = new TFailing(&form);
    control->SetParent(&form);
    control->SetBounds(0, 0, 50, 50);
    control->SetOnClick([](TObject*) { throw ERangeError(); });
    form.Show();
    test::ProcessEvents();

    // The failing paint is reported when GrabWindow makes the window paint.
    control->FailPaint = true;
    control->Invalidate();
    test::GrabWindow(form);
    ASSERT_EQ(Dialogs.size(), 1u);
    // Exactly one box per failing handler.
    EXPECT_EQ(Dialogs[0].Text, u"Floating point division by zero.");

    // The click handler's ERangeError makes the second box.
    test::ClickWindow(*control);
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[1].Text, u"Range check error.");

    // A resize by the window system: the form is maximised.
    form.SetOnResize([](TObject*) { throw Exception("resize failed"); });
    // Painting is made to succeed first; otherwise the repaint after maximising would add a paint
    // error to the resize one, and the count would be four.
    control->FailPaint = false;
    // Maximising makes the window system resize the form, which runs OnResize. The box shows the
    // message with a final period, "resize failed.".
    form.SetWindowState(TWindowState::wsMaximized);
    test::ProcessEvents();
    ASSERT_EQ(Dialogs.size(), 3u);
    EXPECT_EQ(Dialogs[2].Text, u"resize failed.");

    // The window still paints.
    const int paints = control->Paints;
    control->Invalidate();
    test::GrabWindow(form);
    EXPECT_GT(control->Paints, paints);
}

// ---- Form geometry -------------------------------------------------------------------------------

TEST_F(Application_, TheClientAreaLiesBelowTheMenuBarAndKeepsItsSizeWhenShown) {
    TForm form(nullptr);
    auto* menu = new TMainMenu(&form);
    auto* item = new TMenuItem(&form);
    item->SetCaption(u"About");
    menu->Items()->Add(item);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetAlign(TAlign::alClient);
    form.SetClientWidth(325);
    form.SetClientHeight(297);
    // With no menu and no frame set in this fixture, the height equals the client height.
    EXPECT_EQ(form.Height(), 297);
    // Adding the menu keeps the client height and grows the window by the 20-pixel menu bar: 297 +
    // 20 = 317. The width stays 325.
    form.SetMenu(menu);
    EXPECT_EQ(form.ClientHeight(), 297);
    EXPECT_EQ(form.Height(), 317);
    EXPECT_EQ(form.ClientWidth(), 325);
    EXPECT_EQ(form.Width(), 325);
    form.Show();
    test::ProcessEvents();
    EXPECT_EQ(form.ClientWidth(), 325);
    EXPECT_EQ(form.ClientHeight(), 297);
    EXPECT_EQ(panel->Width(), 325);
    EXPECT_EQ(panel->Height(), 297);
    // The grabbed image is the client area only, 325 by 297, while GetWindowRect below includes
    // the menu bar, 325 by 317.
    const test::TWindowImage image = test::GrabWindow(form);
    EXPECT_EQ(image.Width, 325);
    EXPECT_EQ(image.Height, 297);
    TRect rect;
    ASSERT_TRUE(GetWindowRect(form.Handle(), &rect));
    EXPECT_EQ(rect.Width(), 325);
    EXPECT_EQ(rect.Height(), 317);

    // The menu bar's item runs the handler; an error in it goes to the error box.
    int clicks = 0;
    item->SetOnClick([&](TObject*) { ++clicks; });
    // Picks the menu bar's first item, index 0, as a user would.
    test::ChooseMenuItem(form, 0);
    EXPECT_EQ(clicks, 1);
    // Installed only now, so the successful click above made no dialog and the one box counted is
    // the error.
    RecordDialogs();
    item->SetOnClick([](TObject*) { throw Exception("About failed"); });
    test::ChooseMenuItem(form, 0);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, u"About failed.");
    // Removing the menu again leaves the client height at 297.
    form.SetMenu(nullptr);
    EXPECT_EQ(form.ClientHeight(), 297);
}

TEST_F(Application_, TheWindowKeepsTheRoomThatItsAlignedChildrensConstraintsAskFor) {
    TForm form(nullptr);
    // An empty menu still takes a 20-pixel bar, counted in the height below.
    form.SetMenu(new TMainMenu(&form));
    form.SetBounds(0, 0, 100, 100);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetAlign(TAlign::alClient);
    form.Show();
    // The minimums are set after showing, so the window must grow to them on the next pass of the
    // loop.
    panel->Constraints()->SetMinWidth(190);
    panel->Constraints()->SetMinHeight(180);
    test::ProcessEvents();
    // The width follows the panel's 190 minimum. The height is 20 for the menu bar, 180 for the
    // panel and 19 for the status bar, 219 in all.
    EXPECT_EQ(form.Width(), 190);
    EXPECT_EQ(form.Height(), 20 + 180 + 19);  // menu bar, panel, status bar
    EXPECT_EQ(panel->Height(), 180);
    // The bar's top is in client coordinates, straight below the 180-pixel panel.
    EXPECT_EQ(bar->Top(), 180);
}

TEST_F(Application_, TheUserCanShrinkTheWindowToWhatTheChildrensMinimumsNeedWhateverTheirHeights) {
    // Laid out as a meter: three displays of at least 54 pixels stacked in a panel of at least their sum.
    TForm form(nullptr);
    form.SetMenu(new TMainMenu(&form));
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetAlign(TAlign::alClient);
    // The panel needs 194 by 162, and each display keeps at least 54 of its 92 pixels.
    panel->Constraints()->SetMinWidth(194);
    panel->Constraints()->SetMinHeight(3 * 54);
    for (int i = 0; i < 3; ++i) {
        auto* display = new TPanel(&form);
        display->SetParent(panel);
        display->SetAlign(TAlign::alTop);
        display->Constraints()->SetMinHeight(54);
        // 3 * 92 = 276 is asked for, more than the 162 of the minimums; the test checks that these
        // heights do not raise the limit.
        display->SetHeight(92);
    }
    form.SetClientWidth(325);
    form.SetClientHeight(297);
    form.Show();
    test::ProcessEvents();

    // Asks for a height of 150, less than the minimum. The window stops at 20 + 162 + 19 = 201,
    // and its width at the panel's 194.
    test::ResizeWindowAsUser(form, 194, 150);
    EXPECT_EQ(form.Width(), 194);
    EXPECT_EQ(form.Height(), 20 + 3 * 54 + 19);  // menu bar, panel, status bar

    // A child without a minimum keeps its height, and the window keeps room for it as it changes.
    bar->SetHeight(30);
    test::ResizeWindowAsUser(form, 194, 150);
    EXPECT_EQ(form.Height(), 20 + 3 * 54 + 30);
    EXPECT_EQ(bar->Top(), 3 * 54);
}

TEST_F(Application_, ADialogBorderKeepsItsSizeAgainstTheWindowSystem) {
    TForm form(nullptr);
    // A dialog border refuses the window system's resizes, so maximising leaves the form at 193 by
    // 140.
    form.SetBorderStyle(TFormBorderStyle::bsDialog);
    form.SetBounds(10, 10, 193, 140);
    form.Show();
    form.SetWindowState(TWindowState::wsMaximized);
    test::ProcessEvents();
    EXPECT_EQ(form.Width(), 193);
    EXPECT_EQ(form.Height(), 140);
    form.SetBounds(10, 10, 200, 150);  // the program itself may still size it
    test::ProcessEvents();
    EXPECT_EQ(form.Width(), 200);
    EXPECT_EQ(form.Height(), 150);
}

// A window manager frames a shown window with a 20-pixel title bar and 4-pixel borders: bounds set
// are the whole window's, which the frame takes its room from; a client size set stays the client
// area's, and the window, grown by the frame, is centred again at that size.
TEST_F(Application_, UnderAWindowManagerTheBoundsAreTheWholeWindowAndAClientSizeStaysTheClientAreas) {
    test::SetScreenLayout({{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}});
    // The frame adds 8 pixels to the width and 24, the 20-pixel title bar plus the bottom border,
    // to the height. With the menu bar, the client area is 8 narrower and 44 lower than the whole
    // window.
    test::SetWindowFrame(test::TFrameExtents{4, 20, 4, 4});
    struct TCase {
        const char* What;
        bool ClientSize;  // else the bounds
        TPosition Position;
        TRect Framed;  // the window with its frame, as shown
        TSize Client;
    };
    // Bounds of 400 by 300 leave a 392 by 256 client area (400 - 8, 300 - 24 - 20); centred on
    // 1280 by 1024 they start at (1280 - 400) / 2 = 440 and (1024 - 300) / 2 = 362. A 400 by 280
    // client size makes a 408 by 324 window, centred at 436 and 350.
    const TCase cases[] = {
        {"bounds", false, TPosition::poDesigned, {100, 100, 500, 400}, {392, 256}},
        {"bounds, centred", false, TPosition::poScreenCenter, {440, 362, 840, 662}, {392, 256}},
        {"client size", true, TPosition::poDesigned, {100, 100, 508, 424}, {400, 280}},
        {"client size, centred", true, TPosition::poScreenCenter, {436, 350, 844, 674}, {400, 280}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TForm form(nullptr);
        form.SetMenu(new TMainMenu(&form));
        auto* panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetAlign(TAlign::alClient);
        form.SetPosition(c.Position);
        // Set in every case; in the client-size cases the client width and height then replace the
        // size, keeping the left and top.
        form.SetBounds(100, 100, 400, 300);
        if (c.ClientSize) {
            form.SetClientWidth(400);
            form.SetClientHeight(280);
        }
        form.Show();
        test::ProcessEvents();
        // The frame rectangle, GetWindowRect and the form's own bounds must all name the same
        // whole window.
        EXPECT_EQ(test::WindowFrameRect(form), c.Framed);
        TRect rect;
        ASSERT_TRUE(GetWindowRect(form.Handle(), &rect));
        EXPECT_EQ(rect, c.Framed);
        EXPECT_EQ((TRect{form.Left(), form.Top(), form.Left() + form.Width(), form.Top() + form.Height()}), c.Framed);
        EXPECT_EQ(form.ClientWidth(), c.Client.cx);
        EXPECT_EQ(form.ClientHeight(), c.Client.cy);
        EXPECT_EQ(panel->Width(), c.Client.cx);
        EXPECT_EQ(panel->Height(), c.Client.cy);
        // GrabWindow returns the client area only, so the image matches the client size and not
        // the frame.
        const test::TWindowImage image = test::GrabWindow(form);
        EXPECT_EQ(image.Width, c.Client.cx);
        EXPECT_EQ(image.Height, c.Client.cy);

        // The user's resize is of the whole window too.
        test::ResizeWindowAsUser(form, 300, 200);
        EXPECT_EQ(test::WindowFrameRect(form).Width(), 300);
        EXPECT_EQ(test::WindowFrameRect(form).Height(), 200);
        EXPECT_EQ(form.Width(), 300);
        EXPECT_EQ(form.Height(), 200);
        EXPECT_EQ(form.ClientWidth(), 292);
        EXPECT_EQ(form.ClientHeight(), 200 - 24 - 20);
    }
}

struct TCentring {
    TRect Before;     // the form's bounds when it is first shown
    TPoint Expected;  // its top left afterwards
};

// Runs the fixture once per TCentring value listed below.
class ScreenCentre : public Application_, public ::testing::WithParamInterface<TCentring> {};

// Two monitors: one left of the main monitor at negative coordinates, each with a task bar below.
TEST_P(ScreenCentre, CentresOnTheWorkAreaOfTheNearestMonitorAtTheFirstShowing) {
    // The left monitor spans -1280 to 0, with a work area 984 high; the main one is 1920 by 1080,
    // with a work area 1040 high. Centring uses the work area, so the task bars are left out.
    test::SetScreenLayout({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    const TCentring& c = GetParam();
    TForm form(nullptr);
    form.SetPosition(TPosition::poScreenCenter);
    form.SetBounds(c.Before.Left, c.Before.Top, c.Before.Width(), c.Before.Height());
    form.Show();
    EXPECT_EQ(form.Left(), c.Expected.X);
    EXPECT_EQ(form.Top(), c.Expected.Y);
    EXPECT_EQ(form.Width(), c.Before.Width());
    EXPECT_EQ(form.Height(), c.Before.Height());
    TRect rect;
    ASSERT_TRUE(GetWindowRect(form.Handle(), &rect));
    EXPECT_EQ(rect,
              (TRect{c.Expected.X, c.Expected.Y, c.Expected.X + c.Before.Width(), c.Expected.Y + c.Before.Height()}));
    // Only the first showing places it.
    form.Hide();
    form.SetBounds(5, 6, c.Before.Width(), c.Before.Height());
    form.Show();
    EXPECT_EQ(form.Left(), 5);
    EXPECT_EQ(form.Top(), 6);
}

// Worked through: 400 by 300 on the left monitor gives -1280 + (1280 - 400) / 2 = -840 and (984 -
// 300) / 2 = 342. The 800-wide rectangle has 300 pixels on the left monitor and 500 on main, so
// main centres it at (1920 - 800) / 2 = 560. The 1500 by 1100 rectangle is larger than the left
// work area it mostly covers, so it goes to that area's top left.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScreenCentre,
    ::testing::Values(TCentring{{100, 100, 501, 401}, {759, 369}},      // main: 1519/2 and 739/2 truncate
                      TCentring{{-1000, 100, -600, 400}, {-840, 342}},  // mostly on the left monitor
                      TCentring{{-300, 500, 500, 800}, {560, 370}},     // more on the main monitor
                      TCentring{{-5000, 0, -4600, 300}, {-840, 342}},   // off every monitor: nearest
                      TCentring{{-1200, 0, 300, 1100}, {-1280, 0}}));   // larger than the work area: raised

TEST_F(Application_, TheWindowIsCentredAtTheSizeItIsShownAtNotAtASmallerOneAskedFor) {
    test::SetScreenLayout({{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}});
    struct TCase {
        const char* What;
        bool BoundsBeforeTheMinimum;  // the bounds are set while the window's minimum is still smaller
    };
    const TCase cases[] = {{"the bounds set when the minimum is known, as OnShow does", false},
                           {"the minimum grows after the bounds were set", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TForm form(nullptr);
        form.SetPosition(TPosition::poScreenCenter);
        form.SetMenu(new TMainMenu(&form));
        auto* panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetAlign(TAlign::alClient);
        // The handle exists before any bounds or minimums are set, so both orders act on a window
        // that is already made.
        form.HandleNeeded();
        if (c.BoundsBeforeTheMinimum)
            form.SetBounds(100, 100, 1, 1);
        panel->Constraints()->SetMinWidth(194);
        panel->Constraints()->SetMinHeight(162);
        if (!c.BoundsBeforeTheMinimum)
            form.SetOnShow([&](TObject*) { form.SetBounds(100, 100, 1, 1); });
        form.Show();
        test::ProcessEvents();
        TRect rect;
        ASSERT_TRUE(GetWindowRect(form.Handle(), &rect));
        // Either way the window is raised to 194 by 182, that is 162 plus the 20-pixel menu bar,
        // and centred at that size: (1280 - 194) / 2 = 543, (1024 - 182) / 2 = 421.
        EXPECT_EQ(rect, (TRect{543, 421, 543 + 194, 421 + 182}));  // (1280 - 194) / 2, (1024 - 20 - 162) / 2
        EXPECT_EQ(form.Left(), 543);
        EXPECT_EQ(form.Width(), 194);
        EXPECT_EQ(form.Height(), 182);
    }
}

// A plain TEST without the fixture, so it sets the screen layout itself and resets it at the end;
// EXPECT failures do not stop the test, so that reset still runs.
TEST(Monitors, TheNearestMonitorOfARectangleAtTheIntegerLimitsIsTheClosestOne) {
    // Left to right: a monitor far left, one at the origin, one right of it.
    const TMonitorRects farLeft{{-2560, 0, -1280, 1024}, {-2560, 0, -1280, 984}};
    const TMonitorRects main{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    const TMonitorRects right{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}};
    test::SetScreenLayout({farLeft, main, right});
    // The cases put edges at the int limits, where a span such as kMax - kMin does not fit in an
    // int. "Across everything" overlaps main over 1920 pixels of width and each other monitor over
    // 1280.
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    struct TCase {
        const char* What;
        TRect Rect;
        TRect Expected;  // the chosen monitor's bounds
    };
    const TCase cases[] = {
        {"at the far left", {kMin, 0, kMin + 100, 100}, farLeft.BoundsRect},
        {"at the far right", {kMax - 100, 0, kMax, 100}, right.BoundsRect},
        {"across everything", {kMin, 0, kMax, 100}, main.BoundsRect},
        {"far below", {100, kMax - 100, 200, kMax}, main.BoundsRect},
        {"far below and to the right", {kMax - 1, kMax - 1, kMax, kMax}, right.BoundsRect},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(MonitorFromRect(c.Rect).BoundsRect, c.Expected);
    }
    // Restores the default layout for the tests that follow.
    test::ResetScreenLayout();
}

TEST_F(Application_, WindowStatesKeepTheNormalGeometry) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetBounds(40, 50, 300, 200);
    form->SetWindowState(TWindowState::wsMaximized);  // before the first showing, as FormShow does
    form->Show();
    test::ProcessEvents();
    // Shown maximised, not minimised.
    EXPECT_EQ(form->WindowState(), TWindowState::wsMaximized);
    EXPECT_FALSE(IsIconic(form->Handle()));
    form->SetWindowState(TWindowState::wsNormal);
    test::ProcessEvents();
    EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);
    // TRect is used here as four numbers: left, top, width, height. Going back to normal restores
    // the bounds set before maximising.
    EXPECT_EQ((TRect{form->Left(), form->Top(), form->Width(), form->Height()}), (TRect{40, 50, 300, 200}));

    form->SetWindowState(TWindowState::wsMinimized);
    test::ProcessEvents();
    EXPECT_TRUE(IsIconic(form->Handle()));
    // Minimising the main form minimises the application's window as well; restoring the form
    // restores it.
    EXPECT_TRUE(IsIconic(Application->Handle()));
    form->SetWindowState(TWindowState::wsNormal);
    test::ProcessEvents();
    EXPECT_FALSE(IsIconic(Application->Handle()));
    EXPECT_EQ((TRect{form->Left(), form->Top(), form->Width(), form->Height()}), (TRect{40, 50, 300, 200}));
}

// ---- Modal forms ---------------------------------------------------------------------------------

TEST_F(Application_, ShowModalRunsUntilTheHookEndsItAndDeliversPostedMessagesMeanwhile) {
    TForm* mainForm = nullptr;
    Application->CreateForm(mainForm);
    // The 200 by 100 dialog centred on this form sits at 100 + (400 - 200) / 2 = 200 and 100 +
    // (300 - 100) / 2 = 200, which the hook checks.
    mainForm->SetBounds(100, 100, 400, 300);
    mainForm->Show();
    TForm dialog(mainForm);
    dialog.SetBounds(0, 0, 200, 100);
    dialog.SetPosition(TPosition::poMainFormCenter);
    dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
    int delivered = 0;
    // Counts deliveries over all the cases: one post per case, three in all.
    HWND window = AllocateHWnd([&](TMessage&) { ++delivered; });

    struct TCase {
        const char* What;
        std::function<void(TForm&)> Act;
        TModalResult Expected;
    };
    const TCase cases[] = {
        {"a modal result", [](TForm& Form) { Form.SetModalResult(mrOk); }, mrOk},
        {"Close", [](TForm& Form) { Form.Close(); }, mrCancel},
        {"left open: closed as by the close button", [](TForm&) {}, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        bool visibleInside = false;
        // Runs while the dialog is shown and modal; ShowModal returns afterwards with a result
        // that depends on what Act did.
        test::SetModalFormHook([&](TForm& Form) {
            visibleInside = Form.Visible();
            EXPECT_EQ(&Form, &dialog);
            EXPECT_EQ(Form.Left(), 200);
            EXPECT_EQ(Form.Top(), 200);
            PostMessageW(window, WM_USER, 0, 0);
            test::ProcessEvents();
            // SetModalResult ends the dialog with that result; both Close and doing nothing end it
            // with mrCancel.
            c.Act(Form);
        });
        EXPECT_EQ(dialog.ShowModal(), c.Expected);
        EXPECT_TRUE(visibleInside);
        // The dialog is hidden again once ShowModal returns, whatever the case.
        EXPECT_FALSE(dialog.Visible());
    }
    EXPECT_EQ(delivered, 3);
    DeallocateHWnd(window);
}

TEST_F(Application_, ClosingTheMainFormWhileADialogIsModalEndsTheDialogAndThenTheLoop) {
    TForm* mainForm = nullptr;
    Application->CreateForm(mainForm);
    TModalResult dialogResult = mrNone;
    // The handler closes the main form on any message.
    HWND window = AllocateHWnd([&](TMessage&) { mainForm->Close(); });
    // As when the instrument goes while the About box is open: the event arrives in the dialog's loop.
    test::SetModalFormHook([&](TForm& Dialog) {
        PostMessageW(window, WM_USER, 0, 0);
        test::ProcessEvents();  // the close request posted by Close is taken here too
        // Closing the main form ended the modal dialog with mrCancel before its hook returned.
        EXPECT_EQ(Dialog.ModalResult(), mrCancel);
    });
    mainForm->SetOnShow([&](TObject*) {
        // Made and freed inside OnShow, so ShowModal runs inside Run's loop with the main form
        // shown.
        TForm dialog(mainForm);
        dialogResult = dialog.ShowModal();
    });
    Application->Run();
    // The dialog returned mrCancel, then Run ended and freed the main form.
    EXPECT_EQ(dialogResult, mrCancel);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->MainForm(), nullptr);
    DeallocateHWnd(window);
}

// ---- Panels, status bar, colours -----------------------------------------------------------------

TEST_F(Application_, APanelResizesWhenItsWindowIsMadeAndWhenItsSizeChanges) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new TPanel(&form);
    std::vector<TSize> sizes;
    // Registered before the panel has a parent, so the first resize it hears of is the one from
    // being aligned to the client.
    panel->SetOnResize([&](TObject*) { sizes.push_back({panel->Width(), panel->Height()}); });
    panel->SetParent(&form);
    panel->SetAlign(TAlign::alClient);
    // Aligning to the client of a 300 by 200 form gives one resize at that size at once.
    EXPECT_EQ(sizes, (std::vector<TSize>{{300, 200}}));
    form.Show();  // the window is made with that size: it hears of it once more
    EXPECT_EQ(sizes, (std::vector<TSize>{{300, 200}, {300, 200}}));
    form.SetWidth(310);
    // Widening the form resizes the client-aligned panel straight away.
    EXPECT_EQ(sizes.back(), (TSize{310, 200}));
}

TEST_F(Application_, APanelDrawsItsBevelsInTheButtonColours) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    // The panel is 50 by 40, so its right column is x = 49 and its bottom row y = 39.
    panel->SetBounds(10, 10, 50, 40);
    panel->SetBevelOuter(TBevelCut::bvLowered);
    panel->SetBevelInner(TBevelCut::bvRaised);
    form.Show();
    const test::TWindowImage image = test::GrabWindow(*panel);
    const TColor shadow = ColorToRGB(clBtnShadow);
    const TColor light = ColorToRGB(clBtnHighlight);
    // Outer lowered bevel: shadow on the top and left edges, light on the right column and bottom
    // row, corners included. Inner raised bevel, one pixel in: light on its top and left, shadow
    // at x 48 and y 38. The inside is clBtnFace.
    const struct {
        int X, Y;
        TColor Colour;
    } pixels[] = {
        {0, 0, shadow},
        {0, 38, shadow},
        {48, 0, shadow},
        {49, 0, light},
        {0, 39, light},
        {49, 20, light},  // outer
        {1, 1, light},
        {1, 37, light},
        {47, 1, light},
        {48, 1, shadow},
        {1, 38, shadow},
        {20, 38, shadow},  // inner
        {20, 20, ColorToRGB(clBtnFace)},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.Pixel(p.X, p.Y), p.Colour) << p.X << "," << p.Y;
}

TEST_F(Application_, StatusPanelsLieSideBySideAndTheLastTakesTheRest) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 325, 200);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    // A status bar aligns to the bottom by default; at 19 high, its top is 200 - 19 = 181.
    EXPECT_EQ(bar->Align(), TAlign::alBottom);
    EXPECT_EQ(bar->Height(), 19);
    EXPECT_EQ(bar->Top(), 181);
    const std::pair<const char16_t*, int> panels[] = {{u"HX730", 85}, {u"123", 45}, {u"1.2.3", 45}, {u"4.5.6", 45}};
    for (const auto& [text, width] : panels) {
        TStatusPanel* panel = bar->Panels()->Add();
        panel->SetText(text);
        panel->SetWidth(width);
    }
    ASSERT_EQ(bar->Panels()->Count(), 4);
    EXPECT_EQ(bar->Panels()->Items(1)->Text(), u"123");
    // Each panel starts 2 pixels down and leaves a 2-pixel gap on its right. The first covers 0 to
    // 83, and the second 85 to 85 + 45 - 2 = 128. The last starts at 85 + 45 + 45 = 175 and runs
    // to 325 - 2 = 323, whatever its own width.
    EXPECT_EQ(bar->PanelRect(0), (TRect{0, 2, 83, 19}));
    EXPECT_EQ(bar->PanelRect(1), (TRect{85, 2, 128, 19}));
    EXPECT_EQ(bar->PanelRect(3), (TRect{175, 2, 323, 19}));

    form.Show();
    // Records draw calls while in scope; CallsOn picks out those made on the bar's canvas.
    test::TDrawRecorder recorder;
    bar->Invalidate();
    test::GrabWindow(form);
    std::vector<WideString> texts;
    for (const test::TDrawCall& call : recorder.CallsOn(bar->Canvas()))
        if (call.Kind == test::TDrawCall::TKind::TextOut) {
            texts.push_back(call.Text);
            EXPECT_EQ(call.FontName, DefaultFontName);
        }
    // The texts are drawn in panel order, each in the default font.
    EXPECT_EQ(texts, (std::vector<WideString>{u"HX730", u"123", u"1.2.3", u"4.5.6"}));
    const test::TWindowImage image = test::GrabWindow(*bar);
    // x 84 lies in the 2-pixel gap after the first panel, and x 85 on the second panel's left
    // edge.
    EXPECT_EQ(image.Pixel(84, 10), ColorToRGB(clBtnFace));    // the gap between two panels
    EXPECT_EQ(image.Pixel(85, 10), ColorToRGB(clBtnShadow));  // the next panel's sunken edge
}

TEST(SystemColours, ResolveToTheStandardScheme) {
    // TColor keeps red in its lowest byte, so clRed resolves to 0x0000FF.
    const std::pair<TColor, TColor> colours[] = {
        {clBtnFace, 0xF0F0F0},
        {clWindow, 0xFFFFFF},
        {clWindowText, 0x000000},
        {clBtnText, 0x000000},
        {clBtnShadow, 0xA0A0A0},
        {clBtnHighlight, 0xFFFFFF},
        {clHighlight, 0xD77800},
        {clGrayText, 0x6D6D6D},
        {clInfoBk, 0xE1FFFF},
        {clRed, 0x0000FF},
        {static_cast<TColor>(0xFF0000FFu), 0x000000},
    };
    for (const auto& [colour, rgb] : colours) {
        // Traces the colour in hex, so a failure names the entry.
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        EXPECT_EQ(ColorToRGB(colour), rgb);
    }
}

TEST(FormFont, TheDesignedFaceMeasuresAsTheLayersFace) {
    // Both canvases use the same -11 height, so only the face names differ; equal extents for one
    // string show Tahoma is measured with the layer's face.
    TCanvas designed;
    designed.Font()->SetName(u"Tahoma");
    designed.Font()->SetHeight(-11);
    TCanvas own;
    own.Font()->SetName(DefaultFontName);
    own.Font()->SetHeight(-11);
    EXPECT_EQ(designed.TextExtent(u"Vorlix engineering - HX730"), own.TextExtent(u"Vorlix engineering - HX730"));
}

TEST_F(Application_, AFormPaintsInTheButtonFaceColourByDefault) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    form.Show();
    // 0xF0F0F0 is clBtnFace's value in the colour table above.
    EXPECT_EQ(test::GrabWindow(form).Pixel(5, 5), 0xF0F0F0);
}

}  // namespace
