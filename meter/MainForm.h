// The main window of HX730: three meter displays over a status bar, the instrument that feeds them
// and the road by which the instrument's events reach the GUI thread.
#pragma once

#include "MeterDisplays.h"

#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/Messages.h"
#include "vcl/SysUtils.h"
#include "vcl/Windows.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace meter {

using vcl::WideString;

// Posted by the instrument's event callback to the hidden window: WParam is the event code
// (VORLIX_HW_EVENT_*), LParam the event value.
constexpr unsigned WM_INSTRUMENTEVENT = 1066;

// "major.minor.release", followed by ".build" when WithBuild is set, of a version that holds the
// four as 16-bit fields from the top bits down.
WideString VersionToStr(bool WithBuild, std::uint64_t Version);
// The instrument's name, converted from the system's ANSI code page.
WideString GetDeviceName(std::uint32_t Handle);
// The instrument's driver and firmware versions without their build numbers.
WideString GetDriverVersionStr(std::uint32_t Handle);
WideString GetFirmwareVersionStr(std::uint32_t Handle);

// Rounds halves to even, raising vcl::EInvalidOp for a value that has no 64-bit integer (NaN, an
// infinity, or one out of range), as the class library's Round does.
std::int64_t RoundChecked(long double X);

// The instrument's event callback; the hardware library may call it on any thread. It only posts
// WM_INSTRUMENTEVENT to the main form's hidden window, and nothing once the main form is being
// destroyed.
extern "C" void InstrumentEventCallback(void* UserData, std::uint32_t Code, std::uint32_t Value);

class TForm1 : public vcl::TForm {
public:
    // The form resource: components, their settings and the handlers.
    explicit TForm1(vcl::TComponent* AOwner);
    ~TForm1() override;
    // Stops the event callback from posting before the form's destruction (OnDestroy) begins.
    void BeforeDestruction() override;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormDestroy(vcl::TObject* Sender);
    void About1Click(vcl::TObject* Sender);
    // Sizes the three displays to the panel; also run when a display's minimum size changes.
    void Panel1Resize(vcl::TObject* Sender);

    vcl::TStatusBar* StatusBar = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TMainMenu* MainMenu1 = nullptr;
    vcl::TMenuItem* About1 = nullptr;

private:
    friend struct TForm1Access;  // the tests' view of the measurement state

    void OpenInstrument();
    // The hidden window's procedure.
    void HandleInstrumentMessage(vcl::TMessage& Message);
    void InstrumentRemoved();
    void DataOverflow();
    // Shows the error of a lost instrument once and closes the main window; a second one queued
    // behind the first finds the window closing and is not shown.
    void CloseOnInstrumentError(const WideString& Text);
    // Turns one record into the three readings (Measurement.cpp), in the steps below.
    void ProcessData();

    // How raw samples turn into volts.
    struct TRawScale {
        double Range = 0.0;     // full scale in volts
        std::int64_t Zero = 0;  // the raw value of 0 V
        double Scale = 0.0;     // volts per raw step
    };
    // The periods that ended in one record.
    struct TPeriodSums {
        double Rms = 0.0;        // the sum of their RMS voltages
        double Frequency = 0.0;  // the sum of their frequencies
        std::uint32_t Count = 0;
    };
    std::uint32_t RecordLength() const { return static_cast<std::uint32_t>(FDataRaw.size()); }
    // The marker sample's index, its flag bit cleared from every sample.
    std::uint32_t TakeMarker();
    TRawScale ConvertToVolts();
    TPeriodSums MeasurePeriods(const TRawScale& Scale);
    // Adds the squares from the last edge (or the record's start) up to End to FVoltageSquareSum.
    void AddSquaresSinceLastEdge(std::uint32_t End);
    // The mean voltage and frequency of the periods, or no value without one.
    void ShowVoltageAndFrequency(const TPeriodSums& Sums);
    void MeasureImpedance(std::uint32_t Marker, double Range);
    // The mean of the samples around the highest one in the window from Start; none when they do not
    // all lie in the record.
    std::optional<float> PeakMean(std::int64_t Start, double Range);

    // FTriggerPos of a stream in which no rising edge has been seen.
    static constexpr std::int32_t NoEdge = std::numeric_limits<std::int32_t>::min();

    vcl::HWND FWindowHandle = nullptr;
    std::uint32_t FHandle = 0;
    double FSampleRate = 0.0;
    std::vector<std::int16_t> FDataRaw;
    std::vector<float> FData;
    std::array<void*, 1> FDataPtr{};
    double FVoltageSquareSum = 0.0;
    void* FTriggerState = nullptr;
    std::int32_t FTriggerPos = NoEdge;
    double FFrequency = std::numeric_limits<double>::quiet_NaN();
    double FResistance = std::numeric_limits<double>::quiet_NaN();
    controls::TMeterDisplaySegment* FDisplayVoltage = nullptr;
    controls::TMeterDisplaySegment* FDisplayFrequency = nullptr;
    controls::TMeterDisplaySegment* FDisplayResistance = nullptr;
    bool FInstrumentLost = false;
};

// The main form, from the moment it exists (Application->CreateForm stores it before FormCreate).
extern TForm1* Form1;

}  // namespace meter
