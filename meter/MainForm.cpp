/*
 * Runs the main window of a meter that streams samples from the first HX730 oscilloscope it finds
 * and shows voltage, frequency and impedance on three segment displays. FormCreate builds the
 * displays, allocates a hidden window and opens the instrument; OpenInstrument fills the status
 * bar, sets streaming, sample rate and record length, and sends a fixed setup block before
 * starting. Instrument events arrive on the library's thread in InstrumentEventCallback. It posts
 * them through the shared InstrumentWindow handle to HandleInstrumentMessage, which dispatches
 * them on the GUI thread. Panel1Resize keeps the three displays equally high and in proportion to
 * the voltage display's minimum size.
 */
#include "MainForm.h"

#include "AboutBox.h"
#include "Libraries.h"
#include "WindowSettings.h"

#include "vcl/Dialogs.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace meter {

using vcl::TObject;

TForm1* Form1 = nullptr;

namespace {

// The hidden window that the event callback posts to. The callback reads only this, never the form,
// so a form being destroyed on the GUI thread is never touched from the library's thread; it is
// cleared before the form's destruction begins.
std::atomic<vcl::HWND> InstrumentWindow{nullptr};

// The instrument's trigger and measurement settings, little-endian: six singles and two 16-bit words,
// sent once before streaming starts.
using TSetupBlock = std::array<std::uint8_t, VORLIX_HW_REQUEST_SETUP_SIZE>;

// Stores the float's bit pattern lowest byte first into the four bytes from Offset on.
constexpr void PutSingle(TSetupBlock& Block, std::size_t Offset, float Value) {
    const auto bits = std::bit_cast<std::uint32_t>(Value);
    for (std::size_t i = 0; i < 4; ++i)
        Block[Offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Low byte first: PutWord(block, 16, 128) sets byte 16 to 128 and byte 17 to 0.
constexpr void PutWord(TSetupBlock& Block, std::size_t Offset, std::uint16_t Value) {
    Block[Offset] = static_cast<std::uint8_t>(Value);
    Block[Offset + 1] = static_cast<std::uint8_t>(Value >> 8);
}

// Bytes not written here stay zero from the value initialisation.
constexpr TSetupBlock MakeSetupBlock() {
    TSetupBlock block{};
    PutSingle(block, 0, -10.0f);
    PutSingle(block, 4, 10.0f);
    PutSingle(block, 8, 0.0f);
    PutSingle(block, 12, 0.0f);
    PutWord(block, 16, 128);
    PutWord(block, 18, 101);
    PutSingle(block, 20, 0.003f);
    PutSingle(block, 24, 0.0004f);
    PutSingle(block, 28, 1.0f);
    PutSingle(block, 32, 1000.0f);
    return block;
}

// Built at compile time, so OpenInstrument sends the same bytes on every run.
constexpr TSetupBlock InstrumentSetupBlock = MakeSetupBlock();

WideString Decimal(std::uint64_t Value) { return vcl::AnsiToWide(std::to_string(Value)); }

}  // namespace

WideString VersionToStr(bool WithBuild, std::uint64_t Version) {
    WideString text = Decimal(Version >> 48);
    for (int shift : {32, 16, 0}) {
        if (shift == 0 && !WithBuild)
            break;
        text.push_back(u'.');
        text.append(Decimal((Version >> shift) & 0xFFFF));
    }
    return text;
}

WideString GetDeviceName(std::uint32_t Handle) {
    // The first call, with no buffer, is taken as the length of the name; the buffer gets one
    // extra zero byte.
    const std::uint32_t length = Libraries.hw_device_get_name(Handle, nullptr, 0);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    Libraries.hw_device_get_name(Handle, buffer.data(), length + 1);
    // strnlen stops at the first zero or the buffer's end, so a name without a terminator still
    // gives a bounded string.
    return vcl::AnsiToWide(std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
}

WideString GetDriverVersionStr(std::uint32_t Handle) {
    return VersionToStr(false, Libraries.hw_device_get_driver_version(Handle));
}

WideString GetFirmwareVersionStr(std::uint32_t Handle) {
    return VersionToStr(false, Libraries.hw_device_get_firmware_version(Handle));
}

std::int64_t RoundChecked(long double X) {
    // Every double below 2^63 in magnitude has a 64-bit integer.
    constexpr long double Limit = 9223372036854775808.0L;
    // The negated comparison also sends NaN to the throw, along with infinities and magnitudes of
    // 2^63 or more.
    if (!(std::fabs(X) < Limit))
        throw vcl::EInvalidOp();
    return vcl::Round(X);
}

extern "C" void InstrumentEventCallback(void* /*UserData*/, std::uint32_t Code, std::uint32_t Value) {
    try {
        // Acquire pairs with the release stores, so a handle read here was fully set up by
        // FormCreate; once it is cleared, nothing is posted. Code becomes the message's WParam and
        // Value its LParam.
        if (const vcl::HWND window = InstrumentWindow.load(std::memory_order_acquire))
            vcl::PostMessageW(window, WM_INSTRUMENTEVENT, Code, Value);
    } catch (...) {
        // The library's thread must not see an exception; the event is lost.
    }
}

// --- The form -------------------------------------------------------------------------------------

TForm1::TForm1(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetCaption(u"Vorlix engineering - HX730");
    SetColor(vcl::clBtnFace);
    Font()->SetName(u"Tahoma");
    Font()->SetHeight(-11);
    SetPosition(vcl::TPosition::poScreenCenter);

    // The menu has the one About item.
    MainMenu1 = new vcl::TMainMenu(this);
    About1 = new vcl::TMenuItem(this);
    About1->SetCaption(u"About");
    About1->SetOnClick([this](TObject* Sender) { About1Click(Sender); });
    MainMenu1->Items()->Add(About1);
    SetMenu(MainMenu1);

    StatusBar = new vcl::TStatusBar(this);
    StatusBar->SetParent(this);

    Panel1 = new vcl::TPanel(this);
    Panel1->SetBevelOuter(vcl::TBevelCut::bvNone);
    Panel1->SetColor(vcl::clBlack);
    // Filling the client area leaves the status bar its strip, and Panel1Resize then works from
    // the panel's remaining size.
    Panel1->SetAlign(vcl::TAlign::alClient);
    Panel1->SetOnResize([this](TObject* Sender) { Panel1Resize(Sender); });
    Panel1->SetParent(this);

    SetClientWidth(325);
    SetClientHeight(297);

    SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
    SetOnShow([this](TObject* Sender) { FormShow(Sender); });
    SetOnDestroy([this](TObject* Sender) { FormDestroy(Sender); });
}

// Clearing happens before the base class starts destroying the form, so no event is queued for it
// from then on.
void TForm1::BeforeDestruction() {
    // From here on the callback posts nothing.
    InstrumentWindow.store(nullptr, std::memory_order_release);
    vcl::TForm::BeforeDestruction();
}

TForm1::~TForm1() {
    // Cleared again before DeallocateHWnd, so the callback's next read finds null rather than the
    // handle being freed.
    InstrumentWindow.store(nullptr, std::memory_order_release);
    if (FWindowHandle != nullptr)
        vcl::DeallocateHWnd(FWindowHandle);
    // The global is cleared only when it still refers to this form.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    // The window exists and is published before OpenInstrument registers the callback, so the
    // first event already has somewhere to go.
    FWindowHandle = vcl::AllocateHWnd([this](vcl::TMessage& Message) { HandleInstrumentMessage(Message); });
    InstrumentWindow.store(FWindowHandle, std::memory_order_release);

    struct TDisplayDefinition {
        controls::TMeterDisplaySegment* TForm1::*Field;
        const char16_t* Caption;
        const char16_t* Unit;
        int DigitCount;
        int DecimalCount;
    };
    // Each entry gives a display's label, unit, total digits and digits after the decimal point.
    static constexpr TDisplayDefinition Definitions[] = {
        {&TForm1::FDisplayVoltage, u"Voltage", u"Vrms", 6, 1},
        {&TForm1::FDisplayFrequency, u"Frequency", u"Hz", 6, 3},
        {&TForm1::FDisplayResistance, u"Impedance", u"\u2126", 6, 1},
    };
    for (const TDisplayDefinition& definition : Definitions) {
        // Owned by the form, which frees the displays with itself.
        auto* display = new controls::TMeterDisplaySegment(this);
        this->*definition.Field = display;
        // The layout follows the displays' minimum sizes, which they know only once they have a window.
        display->SetOnMinSizeChanged([this](TObject* Sender) { Panel1Resize(Sender); });
        display->SetParent(Panel1);
        display->SetAlign(vcl::TAlign::alTop);
        display->SetCaption(definition.Caption);
        display->SetValueUnit(definition.Unit);
        display->SetDigitCount(definition.DigitCount);
        display->SetDecimalCount(definition.DecimalCount);
    }

    Libraries.hw_devicelist_update();
    OpenInstrument();
    // Runs after OpenInstrument whether or not an instrument was opened.
    Libraries.hw_devicelist_remove_unused_devices();
}

void TForm1::FormShow(TObject* /*Sender*/) { LoadMainWindowSettings(*this); }

void TForm1::FormDestroy(TObject* /*Sender*/) { SaveMainWindowSettings(*this); }

void TForm1::About1Click(TObject* /*Sender*/) {
    // The box is freed when ShowModal returns and the pointer goes out of scope.
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(this));
    box->ShowModal();
}

void TForm1::OpenInstrument() {
    FHandle = Libraries.hw_devicelistitem_open_oscilloscope(VORLIX_HW_ID_KIND_PRODUCT, VORLIX_HW_PRODUCT_HX730);
    // A zero handle means no HX730 was opened; Terminate takes effect once the message loop runs,
    // and the early return leaves streaming unstarted.
    if (FHandle == 0) {
        vcl::ShowMessage(u"No instrument found, please connect the HX730 and restart the software.");
        vcl::Application->Terminate();
        return;
    }

    vcl::TStatusPanel* panel = StatusBar->Panels()->Add();
    panel->SetText(GetDeviceName(FHandle));
    SetCaption(u"Vorlix engineering - " + panel->Text());
    panel->SetWidth(85);
    // After the 85-wide name panel come serial number, driver version and firmware version, each
    // 45 wide.
    const WideString texts[] = {Decimal(Libraries.hw_device_get_serial_number(FHandle)), GetDriverVersionStr(FHandle),
                                GetFirmwareVersionStr(FHandle)};
    for (const WideString& text : texts) {
        panel = StatusBar->Panels()->Add();
        panel->SetText(text);
        panel->SetWidth(45);
    }

    Libraries.hw_oscilloscope_set_measure_mode(FHandle, VORLIX_HW_MEASURE_MODE_STREAM);
    Libraries.hw_object_set_event_callback(FHandle, &InstrumentEventCallback, nullptr);
    // Keeps the rate the library returns, which may differ from the 250000 requested.
    FSampleRate = Libraries.hw_oscilloscope_set_sample_frequency(FHandle, 250000.0);

    // Records of half a second.
    const auto requested = static_cast<std::uint64_t>(RoundChecked(FSampleRate / 2.0L));
    // The buffers take the length the library actually set, not the one requested.
    const auto n = static_cast<std::uint32_t>(Libraries.hw_oscilloscope_set_record_length(FHandle, requested));
    FDataRaw.assign(n, 0);
    FData.assign(n, 0.0f);
    // Taken after assign, because a later assign of a different size may move FDataRaw's storage.
    FDataPtr[0] = FDataRaw.data();

    FTriggerPos = NoEdge;
    // The setup block goes to the instrument before streaming starts.
    Libraries.hw_object_io(FHandle, VORLIX_HW_REQUEST_SETUP, InstrumentSetupBlock.data(), VORLIX_HW_REQUEST_SETUP_SIZE,
                           nullptr, 0);
    Libraries.hw_oscilloscope_start(FHandle);
    // Frequency and resistance start as NaN.
    FFrequency = std::nan("");
    FResistance = std::nan("");
}

// --- The event road -------------------------------------------------------------------------------

void TForm1::HandleInstrumentMessage(vcl::TMessage& Message) {
    if (Message.Msg != WM_INSTRUMENTEVENT) {
        // Messages other than instrument events get the default window handling.
        Message.Result = vcl::DefWindowProcW(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
        return;
    }
    // WParam carries the event code that the callback received.
    switch (Message.WParam) {
    case VORLIX_HW_EVENT_REMOVED:
        InstrumentRemoved();
        break;
    case VORLIX_HW_EVENT_DATA_READY:
        ProcessData();
        break;
    case VORLIX_HW_EVENT_DATA_OVERFLOW:
        DataOverflow();
        break;
    // Other event codes are ignored.
    default:
        break;
    }
}

void TForm1::InstrumentRemoved() { CloseOnInstrumentError(u"Instrument removed"); }

void TForm1::DataOverflow() { CloseOnInstrumentError(u"Instrument data overflow"); }

void TForm1::CloseOnInstrumentError(const WideString& Text) {
    // The dialog's loop delivers the messages queued behind this one.
    if (FInstrumentLost)
        return;
    // A removal followed by a queued overflow therefore gives one dialog and one Close.
    FInstrumentLost = true;
    vcl::MessageDlg(Text, vcl::TMsgDlgType::mtError, {vcl::TMsgDlgBtn::mbOK}, 0);
    Close();
}

// --- Layout ---------------------------------------------------------------------------------------

void TForm1::Panel1Resize(TObject* /*Sender*/) {
    // The panel is sized before FormCreate makes the displays.
    if (FDisplayVoltage == nullptr || FDisplayFrequency == nullptr || FDisplayResistance == nullptr)
        return;
    const controls::TMeterDisplaySegment* displays[] = {FDisplayVoltage, FDisplayFrequency, FDisplayResistance};
    int minWidth = 0;
    int minHeight = 0;
    for (const controls::TMeterDisplaySegment* display : displays) {
        // The panel must hold the widest display and all three stacked.
        minWidth = std::max(minWidth, display->Constraints()->MinWidth());
        minHeight += display->Constraints()->MinHeight();
    }
    Panel1->Constraints()->SetMinWidth(minWidth);
    Panel1->Constraints()->SetMinHeight(minHeight);

    const vcl::TSizeConstraints* V = FDisplayVoltage->Constraints();
    // Checked before the division below.
    if (V->MinWidth() == 0)
        throw vcl::EZeroDivide();
    const std::int32_t product = Panel1->Width() * V->MinHeight();
    // Keeps the voltage display's aspect ratio at the panel's width: width 325 with a 200×64
    // minimum gives 20800 / 200 = 104.
    auto h = static_cast<int>(RoundChecked(static_cast<long double>(product) / V->MinWidth()));
    const int lo = Panel1->Constraints()->MinHeight() / 3;
    const int hi = Panel1->Height() / 3;
    // Clamped to a third of the panel's minimum and current heights: a minimum of 180 and a height
    // of 270 give a range of 60 to 90, so 104 becomes 90.
    if (h < lo)
        h = lo;
    else if (h > hi)
        h = hi;
    // All three displays get the same height.
    for (controls::TMeterDisplaySegment* display : {FDisplayVoltage, FDisplayFrequency, FDisplayResistance})
        display->SetHeight(h);
}

}  // namespace meter
