// The main window: start-up with and without an instrument, the texts from the instrument, the event
// road with its dialogs, and the layout of the displays.
#include "MeterTest.h"

#include "main.h"

#include "vcl/Dialogs.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using meter::TForm1;
using meter::TForm1Access;
using vcl::test::TDialogRequest;

// Walks the simulated library's call log from the first entry to the last and keeps the entries
// whose operation name matches exactly, in log order; the result is empty if there are none.
std::vector<vorlix_hw_test_call> HardwareCalls(const char* Operation) {
    std::vector<vorlix_hw_test_call> calls;
    for (std::uint32_t i = 0; i < vorlix_hw_test_call_log_size(); ++i) {
        vorlix_hw_test_call call{};
        vorlix_hw_test_call_log_entry(i, &call);
        if (std::strcmp(call.operation, Operation) == 0)
            calls.push_back(call);
    }
    return calls;
}

// ---- Start-up ------------------------------------------------------------------------------------

using StartUpTest = MeterTest;

TEST_F(StartUpTest, WithAnInstrumentItIsOpenedConfiguredAndStartedInOrder) {
    // Logging is switched on before the form is created, so every library call made while the form
    // starts up is recorded.
    LogLibraryCalls();
    TForm1& form = CreateMainForm();

    // The name is asked for twice, first for its length and then for the text, as the argument
    // checks below show.
    const std::vector<std::string> expected = {"hw_init",
                                               "m_init",
                                               "hw_devicelist_update",
                                               "hw_devicelistitem_open_oscilloscope",
                                               "hw_device_get_name",
                                               "hw_device_get_name",
                                               "hw_device_get_serial_number",
                                               "hw_device_get_driver_version",
                                               "hw_device_get_firmware_version",
                                               "hw_oscilloscope_set_measure_mode",
                                               "hw_object_set_event_callback",
                                               "hw_oscilloscope_set_sample_frequency",
                                               "hw_oscilloscope_set_record_length",
                                               "hw_object_io",
                                               "hw_oscilloscope_start",
                                               "hw_devicelist_remove_unused_devices"};
    EXPECT_EQ(LibraryCalls(), expected);

    const auto open = HardwareCalls("vorlix_hw_devicelistitem_open_oscilloscope");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args[0], 1u);
    EXPECT_EQ(open[0].args[1], 19u);
    const auto names = HardwareCalls("vorlix_hw_device_get_name");
    ASSERT_EQ(names.size(), 2u);
    // The second call's buffer length of 6 is the simulated name's five characters plus the
    // terminator.
    EXPECT_EQ(names[0].args[1], 0u) << "first the length, without a buffer";
    EXPECT_EQ(names[0].args[2], 0u);
    EXPECT_EQ(names[1].args[2], 6u) << "then a buffer of the length and a terminator";
    EXPECT_EQ(HardwareCalls("vorlix_hw_oscilloscope_set_measure_mode").at(0).args[1], 1u);
    EXPECT_EQ(HardwareCalls("vorlix_hw_object_set_event_callback").at(0).args[2], 0u) << "no user data";
    EXPECT_EQ(HardwareCalls("vorlix_hw_oscilloscope_set_sample_frequency").at(0).real, 250000.0);
    EXPECT_EQ(HardwareCalls("vorlix_hw_oscilloscope_set_record_length").at(0).args[1], 125000u);
    // The form keeps the record length that it set on the instrument.
    EXPECT_EQ(TForm1Access::RecordLength(form), 125000u);

    const auto io = HardwareCalls("vorlix_hw_object_io");
    ASSERT_EQ(io.size(), 1u);
    EXPECT_EQ(io[0].args[1], 0x01060002u);
    EXPECT_EQ(io[0].args[3], 36u);
    EXPECT_EQ(io[0].args[4], 0u);
    EXPECT_EQ(io[0].args[5], 0u);
    const std::array<std::uint8_t, 36> setupBytes = {
        0x00, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00,
        0x65, 0x00, 0xA6, 0x9B, 0x44, 0x3B, 0x17, 0xB7, 0xD1, 0x39, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x7A, 0x44};
    // The logged size is checked before the memcmp, so the comparison never reads past the logged
    // data.
    ASSERT_EQ(io[0].data_size, 36u);
    EXPECT_EQ(0, std::memcmp(io[0].data, setupBytes.data(), 36));

    // Exactly four status panels; the first is wider than the other three.
    ASSERT_EQ(form.StatusBar->Panels()->Count(), 4);
    const std::pair<const char*, int> panels[] = {{"HX730", 85}, {"17305", 45}, {"2.4.1", 45}, {"1.7.0", 45}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "panel " << i + 1);
        EXPECT_EQ(Utf8(form.StatusBar->Panels()->Items(i)->Text()), panels[i].first);
        EXPECT_EQ(form.StatusBar->Panels()->Items(i)->Width(), panels[i].second);
    }
    EXPECT_EQ(Utf8(form.Caption()), "Vorlix engineering - HX730");
    EXPECT_TRUE(Dialogs.empty());
    // Once queued events are processed, nothing has asked the application to end.
    vcl::test::ProcessEvents();
    EXPECT_FALSE(vcl::Application->Terminated());
}

TEST_F(StartUpTest, StacksItsThreeDisplaysOnABlackPanelAboveTheStatusBar) {
    TForm1& form = CreateMainForm();
    EXPECT_EQ(form.ClientWidth(), 325);
    EXPECT_EQ(form.ClientHeight(), 297);
    EXPECT_EQ(form.Color(), vcl::clBtnFace);
    EXPECT_EQ(Utf8(form.Font()->Name()), "Tahoma");
    EXPECT_EQ(form.Font()->Height(), -11);
    EXPECT_EQ(form.Position(), vcl::TPosition::poScreenCenter);
    EXPECT_EQ(form.StatusBar->Align(), vcl::TAlign::alBottom);
    EXPECT_EQ(form.StatusBar->Height(), 19);
    EXPECT_EQ(form.Panel1->Align(), vcl::TAlign::alClient);
    EXPECT_EQ(form.Panel1->BevelOuter(), vcl::TBevelCut::bvNone);
    EXPECT_EQ(form.Panel1->BevelInner(), vcl::TBevelCut::bvNone);
    EXPECT_EQ(form.Panel1->Color(), vcl::clBlack);
    ASSERT_EQ(form.Menu(), form.MainMenu1);
    ASSERT_EQ(form.MainMenu1->Items()->Count(), 1);
    EXPECT_EQ(form.MainMenu1->Items()->Items(0), form.About1);
    EXPECT_EQ(Utf8(form.About1->Caption()), "About");
    // These checks only require that the handlers are assigned.
    EXPECT_TRUE(form.About1->OnClick());
    EXPECT_TRUE(form.OnShow());
    EXPECT_TRUE(form.OnDestroy());

    struct TExpected {
        controls::TMeterDisplaySegment* Display;
        const char* Caption;
        const char* Unit;
        int Decimals;
    };
    // The expected displays, in the order the form creates them; the impedance unit is the ohm
    // sign.
    const TExpected displays[] = {{TForm1Access::Voltage(form), "Voltage", "Vrms", 1},
                                  {TForm1Access::Frequency_(form), "Frequency", "Hz", 3},
                                  {TForm1Access::Impedance(form), "Impedance", "\u2126", 1}};
    int index = 0;
    for (const TExpected& expected : displays) {
        SCOPED_TRACE(expected.Caption);
        ASSERT_NE(expected.Display, nullptr);
        EXPECT_EQ(expected.Display->Owner(), &form);
        EXPECT_EQ(expected.Display->Parent(), form.Panel1);
        // A display's index among the panel's controls shows the order in which it was created.
        EXPECT_EQ(form.Panel1->Controls(index++), expected.Display) << "created in this order";
        EXPECT_EQ(expected.Display->Align(), vcl::TAlign::alTop);
        EXPECT_EQ(Utf8(expected.Display->Caption()), expected.Caption);
        EXPECT_EQ(Utf8(expected.Display->ValueUnit()), expected.Unit);
        EXPECT_EQ(expected.Display->DigitCount(), 6);
        EXPECT_EQ(expected.Display->DecimalCount(), expected.Decimals);
    }
}

TEST_F(StartUpTest, WithoutAnInstrumentItSaysSoRemovesTheListAndTheTerminateWaitsInTheQueue) {
    LogLibraryCalls();
    TForm1& form = CreateMainForm("none");

    // Without an instrument the open attempt fails, so no device queries follow, but the unused
    // devices are still removed from the list.
    const std::vector<std::string> expected = {"hw_init", "m_init", "hw_devicelist_update",
                                               "hw_devicelistitem_open_oscilloscope",
                                               "hw_devicelist_remove_unused_devices"};
    EXPECT_EQ(LibraryCalls(), expected);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ShowMessage);
    EXPECT_EQ(Utf8(Dialogs[0].Text), "No instrument found, please connect the HX730 and restart the software.");
    EXPECT_EQ(form.StatusBar->Panels()->Count(), 0);
    EXPECT_EQ(Utf8(form.Caption()), "Vorlix engineering - HX730");

    // The terminate request is only posted; the application counts as terminated once
    // ProcessEvents has handled the queue.
    EXPECT_FALSE(vcl::Application->Terminated()) << "the request is queued";
    vcl::test::ProcessEvents();
    EXPECT_TRUE(vcl::Application->Terminated());
}

// The name comes from the instrument as 8-bit text in the ANSI code page.
TEST_F(StartUpTest, TheDeviceNameGivesTheFirstPanelAndTheCaption) {
    struct TCase {
        const char* Name;
        const char* Expected;
    };
    // The replacement is a captureless lambda so it can be stored as a plain function; it reads
    // the case's name through this static instead of a capture.
    static const char* name = nullptr;
    const TCase cases[] = {{"", ""}, {"HX730", "HX730"}, {"Mess\xE9r \x80", "Mess\u00E9r \u20AC"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        name = c.Name;
        // The library table is reset to its defaults before each case, so only the name function
        // differs from a normal start.
        meter::Libraries = meter::TLibraries{};
        // Behaves like the real length query: it always returns the full length, and with a buffer
        // it copies at most Length - 1 bytes and then a terminator; for example, a five-character
        // name with Length 6 copies all five.
        meter::Libraries.hw_device_get_name = [](std::uint32_t, char* Buffer, std::uint32_t Length) {
            const auto length = static_cast<std::uint32_t>(std::strlen(name));
            if (Buffer != nullptr && Length > 0) {
                const std::uint32_t copied = std::min(length, Length - 1);
                std::memcpy(Buffer, name, copied);
                Buffer[copied] = '\0';
            }
            return length;
        };
        TForm1& form = CreateMainForm();
        EXPECT_EQ(Utf8(form.StatusBar->Panels()->Items(0)->Text()), c.Expected);
        EXPECT_EQ(Utf8(form.Caption()), std::string("Vorlix engineering - ") + c.Expected);
        // Destroying the form and finishing both libraries, in the reverse of their start order,
        // lets the next case start them afresh.
        vcl::test::ResetApplication();
        meter::Libraries.m_fini();
        meter::Libraries.hw_fini();
    }
}

TEST(VersionToStrTest, FieldsFromTheTopWithTheBuildOnlyWhenAsked) {
    struct TCase {
        bool WithBuild;
        std::uint64_t Version;
        const char* Text;
    };
    const TCase cases[] = {
        {false, 0x0001000200030004u, "1.2.3"},
        {true, 0x0001000200030004u, "1.2.3.4"},
        {false, 0, "0.0.0"},
        {true, 0, "0.0.0.0"},
        {true, 0xFFFFFFFFFFFFFFFFu, "65535.65535.65535.65535"},
        {false, 0x000A00000000FFFFu, "10.0.0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Version << (c.WithBuild ? " with" : " without") << " build");
        EXPECT_EQ(Utf8(meter::VersionToStr(c.WithBuild, c.Version)), c.Text);
    }
}

TEST(ProgramFileTest, CarriesItsFileAndProductVersionInTheUsEnglishTable) {
    const vcl::WideString file = vcl::Utf8ToWide(METER_PROGRAM_FILE);
    const vcl::DWORD size = vcl::GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(vcl::GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    // 040904E4 is the string table for language 0x0409, US English, and code page 0x04E4, that is
    // 1252.
    for (const char16_t* name :
         {u"\\StringFileInfo\\040904E4\\FileVersion", u"\\StringFileInfo\\040904E4\\ProductVersion"}) {
        SCOPED_TRACE(Utf8(name));
        void* text = nullptr;
        vcl::UINT length = 0;
        // The returned text points into the block, so the block must stay alive while the text is
        // read.
        ASSERT_TRUE(vcl::VerQueryValueW(block.data(), name, &text, &length));
        EXPECT_EQ(Utf8(static_cast<const char16_t*>(text)), HX730_VERSION);
    }
}

// The whole program: libraries started, the form run and destroyed, libraries finished last.
TEST_F(StartUpTest, TheProgramWithoutAnInstrumentMakesOneFurtherCallThenOnlyTheFinalisations) {
    // Makes the simulated library find no instrument for the whole program run, overwriting any
    // earlier value of the variable.
    setenv("VORLIX_HW_SIM", "none", 1);
    LogLibraryCalls();
    EXPECT_EQ(meter::RunHX730(), 0);
    const std::vector<std::string> expected = {"hw_init",
                                               "m_init",
                                               "hw_devicelist_update",
                                               "hw_devicelistitem_open_oscilloscope",
                                               "hw_devicelist_remove_unused_devices",
                                               "m_fini",
                                               "hw_fini"};
    EXPECT_EQ(LibraryCalls(), expected);
    ASSERT_EQ(Dialogs.size(), 1u);
    // RunHX730 destroys the main form before it finishes the libraries, so the global form pointer
    // is null once it returns.
    EXPECT_EQ(meter::Form1, nullptr) << "the main form is destroyed before the finalisations";
}

TEST_F(StartUpTest, TheProgramRunsUntilTheInstrumentIsRemoved) {
    LogLibraryCalls();
    // The instrument is lost as soon as streaming starts.
    meter::Libraries.hw_oscilloscope_start = [](std::uint32_t Handle) {
        const std::uint8_t started = LoggedLibraries().hw_oscilloscope_start(Handle);
        LibraryCalls().push_back("hw_oscilloscope_start");
        vorlix_hw_test_fire_event(VORLIX_HW_EVENT_REMOVED, 0);
        return started;
    };
    EXPECT_EQ(meter::RunHX730(), 0);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::MessageDlg);
    EXPECT_EQ(Dialogs[0].DlgType, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(Utf8(Dialogs[0].Text), "Instrument removed");
    // The calls in between are not compared; the run must begin with both initialisations and end
    // with the list cleanup and the two finalisations.
    ASSERT_GE(LibraryCalls().size(), 4u);
    EXPECT_EQ(LibraryCalls()[0], "hw_init");
    EXPECT_EQ(LibraryCalls()[1], "m_init");
    const std::vector<std::string> last(LibraryCalls().end() - 3, LibraryCalls().end());
    EXPECT_EQ(last, (std::vector<std::string>{"hw_devicelist_remove_unused_devices", "m_fini", "hw_fini"}));
    EXPECT_EQ(meter::Form1, nullptr);
}

// ---- The event road ------------------------------------------------------------------------------

using EventRoadTest = MeterTest;

// Only event code 2 leads to a read; its value is ignored, and codes 0, 4 and 0xFFFFFFFF read
// nothing. Each case counts the reads made since the one before.
TEST_F(EventRoadTest, OnlyCodeTwoReadsARecordWhateverItsValue) {
    TForm1& form = CreateMainForm();
    struct TCase {
        std::uint32_t Code;
        std::uint32_t Value;
        std::uint64_t Reads;
    };
    const TCase cases[] = {{2, 0, 1}, {2, 7, 1}, {2, 0xFFFFFFFFu, 1}, {0, 0, 0}, {4, 2, 0}, {0xFFFFFFFFu, 2, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.Code << " value " << c.Value);
        const std::uint64_t before = vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw");
        Deliver(c.Code, c.Value);
        EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw") - before, c.Reads);
    }
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_FALSE(vcl::Application->Terminated());

    // A message number just past the form's own message must get exactly the default window
    // procedure's result.
    vcl::TMessage other{meter::WM_INSTRUMENTEVENT + 1, 2, 0, 12345};
    TForm1Access::HandleMessage(form, other);
    EXPECT_EQ(other.Result, vcl::DefWindowProcW(nullptr, other.Msg, other.WParam, other.LParam))
        << "another message gets the default window procedure's result";
}

TEST_F(EventRoadTest, AFatalEventShowsOneErrorAndClosesEvenWithASecondBehindIt) {
    struct TCase {
        std::uint32_t First;
        std::uint32_t Second;
        const char* Text;
    };
    // Each pair of fatal events is fired before any of them is processed; only the first produces
    // a dialog, and the application still ends.
    const TCase cases[] = {{1, 3, "Instrument removed"},
                           {3, 1, "Instrument data overflow"},
                           {1, 1, "Instrument removed"},
                           {3, 3, "Instrument data overflow"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Dialogs.clear();
        CreateMainForm();
        vorlix_hw_test_fire_event(c.First, 0);
        vorlix_hw_test_fire_event(c.Second, 0);
        vcl::test::ProcessEvents();
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::MessageDlg);
        EXPECT_EQ(Dialogs[0].DlgType, vcl::TMsgDlgType::mtError);
        EXPECT_EQ(Dialogs[0].Buttons, vcl::TMsgDlgButtons{vcl::TMsgDlgBtn::mbOK});
        EXPECT_EQ(Utf8(Dialogs[0].Text), c.Text);
        EXPECT_TRUE(vcl::Application->Terminated()) << "the main window closed";
        // Each case destroys its form and finishes the libraries, so the next case starts from a
        // fresh application.
        vcl::test::ResetApplication();
        meter::Libraries.m_fini();
        meter::Libraries.hw_fini();
    }
}

TEST_F(EventRoadTest, RecordsPostedFromAnotherThreadAreProcessedWhileADialogIsOpen) {
    TForm1& form = CreateMainForm();
    double shownInDialog = 0;
    // The dialog hook plays the part of the dialog's modal loop: while the overflow error is open,
    // another thread posts records and a removal, and ProcessEvents then handles them.
    OnDialog = [&](const TDialogRequest&) {
        // The library's streaming thread reports two records and the removal of the instrument.
        std::thread stream([] {
            vorlix_hw_test_produce_records(2);
            vorlix_hw_test_fire_event(VORLIX_HW_EVENT_REMOVED, 0);
        });
        stream.join();
        vcl::test::ProcessEvents();  // what the dialog's own loop does
        shownInDialog = TForm1Access::Voltage(form)->Value();
    };
    Deliver(VORLIX_HW_EVENT_DATA_OVERFLOW);
    // Both records are read while the dialog is open, but the removal opens no second dialog.
    EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw"), 2u);
    EXPECT_NEAR(shownInDialog, 230.0, 0.5);
    ASSERT_EQ(Dialogs.size(), 1u) << "the removal behind the overflow opens no second dialog";
    EXPECT_EQ(Utf8(Dialogs[0].Text), "Instrument data overflow");
}

TEST_F(EventRoadTest, NothingArrivesOnceTheFormIsDestroyed) {
    CreateMainForm();
    // This event is queued before the form is destroyed, and the events that follow come from
    // another thread and from this one; none of them may lead to a read or a dialog.
    vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_READY, 0);  // queued, not yet delivered
    vcl::test::ResetApplication();
    EXPECT_EQ(meter::Form1, nullptr);
    std::thread late([] {
        vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_READY, 1);
        vorlix_hw_test_fire_event(VORLIX_HW_EVENT_REMOVED, 0);
    });
    late.join();
    vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_OVERFLOW, 0);
    vcl::test::ProcessEvents();
    EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw"), 0u);
    EXPECT_TRUE(Dialogs.empty());
}

// ---- Layout --------------------------------------------------------------------------------------

using LayoutTest = MeterTest;

TEST_F(LayoutTest, TheDisplaysShareThePanelByTheVoltageDisplaysProportions) {
    TForm1& form = CreateMainForm();
    controls::TMeterDisplaySegment* displays[] = {TForm1Access::Voltage(form), TForm1Access::Frequency_(form),
                                                  TForm1Access::Impedance(form)};
    struct TCase {
        const char* What;
        int ClientHeight;               // the form's; the panel is 19 lower
        std::array<int, 3> MinHeights;  // of the three displays, each 190 wide at least
        int Height;                     // of each display
    };
    // lo is the panel's minimum height div 3, hi is the panel height div 3, and h = round(panel
    // width x voltage MinHeight / MinWidth); each display gets h clamped to [lo, hi] and never
    // less than its own minimum. In the second row the panel is 400 high, so hi is 133 and 103
    // stands; in the third row h = 51 is below lo = 70, and the displays whose minimum is 90 keep
    // 90.
    const TCase cases[] = {
        {"the example: 325 x 60 / 190 = 102.63 gives 103, above 278 div 3", 297, {60, 60, 60}, 92},
        {"within the bounds: 103", 419, {60, 60, 60}, 103},
        {"below the least: the sum of the minimum heights div 3", 297, {30, 90, 90}, 70},
        // Lower than three displays' minimum heights: the panel grows to their sum (300), so lo and hi
        // are both 100; an h above becomes hi and one below becomes lo.
        {"lower than the displays need, h = 171", 297, {100, 100, 100}, 100},
        {"lower than the displays need, h = 51", 297, {30, 135, 135}, 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        form.SetClientHeight(c.ClientHeight);
        for (int i = 0; i < 3; ++i) {
            displays[i]->Constraints()->SetMinWidth(190);
            displays[i]->Constraints()->SetMinHeight(c.MinHeights[i]);
        }
        // The resize handler is called directly so the new constraints are applied without a real
        // resize.
        form.Panel1Resize(form.Panel1);
        EXPECT_EQ(form.Panel1->Width(), 325);
        EXPECT_EQ(form.Panel1->Constraints()->MinWidth(), 190);
        // The panel's minimum height is the sum of the displays' minimum heights.
        EXPECT_EQ(form.Panel1->Constraints()->MinHeight(), c.MinHeights[0] + c.MinHeights[1] + c.MinHeights[2]);
        for (controls::TMeterDisplaySegment* display : displays) {
            SCOPED_TRACE(Utf8(display->Caption()));
            EXPECT_EQ(display->Height(), std::max(c.Height, display->Constraints()->MinHeight()));
        }
    }
}

TEST_F(LayoutTest, TheDisplaysAreLaidOutByTheirMeasuredSizesWhenTheWindowFirstShows) {
    TForm1& form = CreateMainForm();
    form.Show();
    vcl::test::ProcessEvents();
    controls::TMeterDisplaySegment* voltage = TForm1Access::Voltage(form);
    const vcl::TSizeConstraints* v = voltage->Constraints();
    ASSERT_GT(v->MinWidth(), 10) << "measured with the window's fonts";
    // The expected height is recomputed from the measured constraints with the same formula;
    // nearbyint rounds under the default mode, where halves go to the even neighbour.
    const int lo = form.Panel1->Constraints()->MinHeight() / 3;
    const int hi = form.Panel1->Height() / 3;
    const int h =
        static_cast<int>(std::nearbyint(static_cast<double>(form.Panel1->Width()) * v->MinHeight() / v->MinWidth()));
    const int expected = h < lo ? lo : (h > hi ? hi : h);
    for (controls::TMeterDisplaySegment* display :
         {voltage, TForm1Access::Frequency_(form), TForm1Access::Impedance(form)}) {
        SCOPED_TRACE(Utf8(display->Caption()));
        EXPECT_EQ(display->Height(), std::max(expected, display->Constraints()->MinHeight()));
    }
}

TEST_F(LayoutTest, TheUserCanShrinkTheWindowUntilTheDisplaysAreAtTheirLeastAndNoFurther) {
    TForm1& form = CreateMainForm();
    form.Show();
    vcl::test::ProcessEvents();
    // Asks for 150 x 150, which is smaller than the constraints allow, so the window must stop at
    // its least size.
    vcl::test::ResizeWindowAsUser(form, 150, 150);
    int least = 0;
    for (controls::TMeterDisplaySegment* display :
         {TForm1Access::Voltage(form), TForm1Access::Frequency_(form), TForm1Access::Impedance(form)}) {
        SCOPED_TRACE(Utf8(display->Caption()));
        EXPECT_EQ(display->Height(), display->Constraints()->MinHeight());
        least += display->Constraints()->MinHeight();
    }
    EXPECT_EQ(form.Width(), form.Panel1->Constraints()->MinWidth());
    EXPECT_EQ(form.Height(), 20 + least + form.StatusBar->Height());  // the menu bar above
    EXPECT_EQ(form.Panel1->Height(), least) << "nothing of the panel is left below the displays";
}

}  // namespace
