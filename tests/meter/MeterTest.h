// What the program's tests share: a clean simulated instrument, libraries and application per test,
// the main form made as the program makes it, answered dialogs, and a log of the library calls.
#pragma once

#include "Libraries.h"
#include "MainForm.h"

#include "vcl/Forms.h"
#include "vcl/TestHooks.h"

#include "support/ScopedEnvironment.h"
#include "vorlix_hw_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace meter {

// The tests' view of the form's inner state.
struct TForm1Access {
    static std::int32_t TriggerPos(const TForm1& Form) { return Form.FTriggerPos; }
    static double Frequency(const TForm1& Form) { return Form.FFrequency; }
    static double Resistance(const TForm1& Form) { return Form.FResistance; }
    static std::size_t RecordLength(const TForm1& Form) { return Form.FDataRaw.size(); }
    static controls::TMeterDisplaySegment* Voltage(const TForm1& Form) { return Form.FDisplayVoltage; }
    static controls::TMeterDisplaySegment* Frequency_(const TForm1& Form) { return Form.FDisplayFrequency; }
    static controls::TMeterDisplaySegment* Impedance(const TForm1& Form) { return Form.FDisplayResistance; }
    static void HandleMessage(TForm1& Form, vcl::TMessage& Message) { Form.HandleInstrumentMessage(Message); }
};

}  // namespace meter

// Every call that the program makes through meter::Libraries, by name, in order.
inline std::vector<std::string>& LibraryCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The table as it was before LogLibraryCalls; the logging entries call on through it.
inline meter::TLibraries& LoggedLibraries() {
    static meter::TLibraries libraries;
    return libraries;
}

#define METER_LOG_ENTRY(entry)                        \
    meter::Libraries.entry = [](auto... Arguments) {  \
        LibraryCalls().push_back(#entry);             \
        return LoggedLibraries().entry(Arguments...); \
    }

// From now on every call through the table is logged; entries replaced before stay in place.
inline void LogLibraryCalls() {
    LoggedLibraries() = meter::Libraries;
    LibraryCalls().clear();
    METER_LOG_ENTRY(hw_init);
    METER_LOG_ENTRY(hw_fini);
    METER_LOG_ENTRY(hw_devicelist_update);
    METER_LOG_ENTRY(hw_devicelistitem_open_oscilloscope);
    METER_LOG_ENTRY(hw_devicelist_remove_unused_devices);
    METER_LOG_ENTRY(hw_device_get_name);
    METER_LOG_ENTRY(hw_device_get_serial_number);
    METER_LOG_ENTRY(hw_device_get_driver_version);
    METER_LOG_ENTRY(hw_device_get_firmware_version);
    METER_LOG_ENTRY(hw_oscilloscope_set_measure_mode);
    METER_LOG_ENTRY(hw_object_set_event_callback);
    METER_LOG_ENTRY(hw_oscilloscope_set_sample_frequency);
    METER_LOG_ENTRY(hw_oscilloscope_set_record_length);
    METER_LOG_ENTRY(hw_object_io);
    METER_LOG_ENTRY(hw_oscilloscope_start);
    METER_LOG_ENTRY(hw_oscilloscope_get_data_raw);
    METER_LOG_ENTRY(hw_oscilloscope_channel_get_range);
    METER_LOG_ENTRY(hw_oscilloscope_channel_get_data_raw_value_range);
    METER_LOG_ENTRY(hw_oscilloscope_channel_is_range_max_reachable);
    METER_LOG_ENTRY(m_init);
    METER_LOG_ENTRY(m_fini);
    METER_LOG_ENTRY(m_bit_mask_test_u16);
    METER_LOG_ENTRY(m_bit_mask_set_u16);
    METER_LOG_ENTRY(m_convert_i16f32);
    METER_LOG_ENTRY(m_trigger_edge_rising_i16);
    METER_LOG_ENTRY(m_square_sum_f32);
    METER_LOG_ENTRY(m_index_max_f32);
    METER_LOG_ENTRY(m_sum_f32);
}

#undef METER_LOG_ENTRY

class MeterTest : public ::testing::Test {
protected:
    // The settings file of every test goes to a folder of its own, never to the user's.
    static std::string ConfigHome() {
        const std::filesystem::path folder =
            std::filesystem::path(::testing::TempDir()) / "meter_tests_config" /
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return folder.string();
    }

    void SetUp() override {
        std::filesystem::remove_all(ConfigHome());
        std::filesystem::create_directories(ConfigHome());
        FConfigHome.emplace("XDG_CONFIG_HOME", ConfigHome());
        vorlix_hw_test_reset();
        unsetenv("VORLIX_HW_SIM");
        meter::Libraries = meter::TLibraries{};
        // Records come only when a test makes them.
        vorlix_hw_test_set_autostream(0);
        vcl::test::SetDialogHook([this](const vcl::test::TDialogRequest& Request) {
            Dialogs.push_back(Request);
            if (OnDialog)
                OnDialog(Request);
            return vcl::mrOk;
        });
    }

    void TearDown() override {
        vcl::test::ResetApplication();
        vcl::test::SetDialogHook({});
        meter::Form1 = nullptr;
        if (FLibrariesStarted) {
            meter::Libraries.m_fini();
            meter::Libraries.hw_fini();
        }
        meter::Libraries = meter::TLibraries{};
        vorlix_hw_test_reset();
        unsetenv("VORLIX_HW_SIM");
        FConfigHome.reset();
    }

    // Starts the libraries as the program does and creates the main form, which runs FormCreate;
    // Simulation is VORLIX_HW_SIM (nullptr: unset).
    meter::TForm1& CreateMainForm(const char* Simulation = nullptr) {
        if (Simulation != nullptr)
            setenv("VORLIX_HW_SIM", Simulation, 1);
        meter::Libraries.hw_init();
        meter::Libraries.m_init();
        FLibrariesStarted = true;
        vcl::Application->Initialize();
        vcl::Application->CreateForm(meter::Form1);
        return *meter::Form1;
    }

    // Fires an instrument event on this thread and delivers what it posted, as the loop would.
    static void Deliver(std::uint32_t Code, std::uint32_t Value = 0) {
        vorlix_hw_test_fire_event(Code, Value);
        vcl::test::ProcessEvents();
    }

    // Every dialog the program opened, answered with OK.
    std::vector<vcl::test::TDialogRequest> Dialogs;
    // Runs while a dialog is "open".
    std::function<void(const vcl::test::TDialogRequest&)> OnDialog;

private:
    bool FLibrariesStarted = false;
    std::optional<TScopedEnvironment> FConfigHome;
};

inline std::string Utf8(const vcl::WideString& Text) { return vcl::WideToUtf8(Text); }
