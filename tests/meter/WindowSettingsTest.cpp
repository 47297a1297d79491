// The settings file: its place, the rectangle and state read from it and written to it, and the
// program that reads it when its window first shows and writes it at every way it ends.
#include "MeterTest.h"

#include "WindowSettings.h"
#include "main.h"

#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace {

using meter::TForm1;
using vcl::TRect;
using vcl::TWindowState;
using vcl::test::TDialogRequest;

// Reads the whole file as raw bytes, in binary mode so that "\r\n" and bytes that are not UTF-8
// come back unchanged. A file that cannot be opened gives an empty string, so a check against
// expected bytes fails rather than throwing.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the missing parent folders first, so a test can place a file deep in the per-test folder
// tree. The temporary stream is flushed and closed at the end of the statement, before the code
// under test opens the file.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Each test has a settings folder of its own and one full-HD monitor unless it says otherwise.
class WindowSettingsTest : public MeterTest {
protected:
    // The base SetUp must run first: it empties the per-test folder and points XDG_CONFIG_HOME at
    // it. Each monitor is given as its full bounds and then its work area, so a 1920x1080 monitor
    // with a 1920x1040 work area is what the centring numbers below are worked against.
    void SetUp() override {
        MeterTest::SetUp();
        vcl::test::SetScreenLayout({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        Config = std::filesystem::path(ConfigHome());
        File = Config / "Vorlix" / "HX730" / "Settings.ini";
    }
    // Undoes this fixture's own hooks before the base TearDown, the reverse of the order SetUp set
    // them up in.
    void TearDown() override {
        vcl::test::SetWindowFrame(std::nullopt);
        vcl::test::ResetScreenLayout();
        MeterTest::TearDown();
    }

    // The per-test folder, the same one MeterTest::SetUp puts into XDG_CONFIG_HOME.
    std::filesystem::path Config;
    // Where the settings file lands while XDG_CONFIG_HOME is Config, as the first case of the
    // file-place test shows.
    std::filesystem::path File;
};

// ---- Reading the rectangle ----------------------------------------------------------------------

TEST_F(WindowSettingsTest, TheRectangleReadFallsBackKeyByKeyAndIsKeptOnTheDesktop) {
    // The rectangle each key falls back to: left 100, top 100, 400 wide, 300 high.
    const TRect current{100, 100, 500, 400};
    // Case "edges beyond the integer range": 2147483000 + 1000 would pass this. The right edge
    // stops at kMax, giving a width of kMax - 2147483000 = 647, and the window is then shifted so
    // that its right edge is 1920, which puts its left edge at 1273.
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file
        TRect expected;
    } cases[] = {
        {"no file", std::nullopt, current},
        {"an empty file", "", current},
        {"another section only", "[Other]\nLeft=7\n", current},
        {"some keys only", "[MainWindowAppearance]\nLeft=200\nHeight=100\n", {200, 100, 600, 200}},
        {"all four", "[MainWindowAppearance]\nLeft=10\nTop=20\nWidth=300\nHeight=200\n", {10, 20, 310, 220}},
        {"hexadecimal", "[MainWindowAppearance]\nLeft=0x20\nTop=$30\nWidth=0x100\nHeight=$80\n", {32, 48, 288, 176}},
        {"garbage values", "[MainWindowAppearance]\nLeft=abc\nTop=\nWidth=12px\nHeight=1e3\n", current},
        {"names in other cases", "[mainwindowAPPEARANCE]\nleft=300\nTOP=50\n", {300, 50, 700, 350}},
        {"negative width and height are normalised",
         "[MainWindowAppearance]\nLeft=500\nTop=400\nWidth=-300\nHeight=-200\n",
         {200, 200, 500, 400}},
        {"off the desktop to the right",
         "[MainWindowAppearance]\nLeft=2000\nTop=100\nWidth=400\nHeight=300\n",
         {1520, 100, 1920, 400}},
        {"only in the outer 5 pixels",
         "[MainWindowAppearance]\nLeft=1916\nTop=100\nWidth=400\nHeight=300\n",
         {1520, 100, 1920, 400}},
        {"far off above and to the left",
         "[MainWindowAppearance]\nLeft=-500\nTop=-300\nWidth=400\nHeight=250\n",
         {0, 0, 400, 250}},
        {"a zero width and height keep the current size",
         "[MainWindowAppearance]\nLeft=10\nTop=10\nWidth=0\nHeight=0\n",
         {10, 10, 410, 310}},
        {"edges beyond the integer range stop at it",
         "[MainWindowAppearance]\nLeft=2147483000\nTop=0\nWidth=1000\nHeight=100\n",
         {1920 - (kMax - 2147483000), 0, 1920, 100}},
    };
    // Worked cases: "some keys only" takes Left 200 and Height 100 from the file and Top 100 and
    // width 400 from current, giving {200,100,600,200}. "hexadecimal" reads 0x20=32, $30=48,
    // 0x100=256 and $80=128, so right=32+256=288 and bottom=48+128=176. "negative width" spans
    // 500-300..500, that is 200..500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so "no file" really has none. Removing a missing file
        // is no error.
        std::filesystem::remove(File);
        if (c.file)
            writeBytes(File, *c.file);
        // A fresh ini is made for every case, so nothing read in one case leaks into the next.
        const vcl::TMemIniFile ini(File.u16string());
        EXPECT_EQ(meter::ReadRectFromIni(ini, meter::MainWindowSection, current), c.expected);
    }
}

// The size is cut to the work area of the monitor the window lies on. For example, 20000x20000 at
// 100,50 becomes 1920x1040 and keeps its position. On the second monitor, whose work area is
// 1920..3200 by 0..1000, a 5000x5000 window at 2000,100 becomes 1280x1000, giving
// {2000,100,3280,1100}.
TEST_F(WindowSettingsTest, TheRectangleReadFitsTheWorkAreaOfItsMonitor) {
    using TLayout = std::vector<vcl::TMonitorRects>;
    // One monitor: full bounds first, then the work area.
    const TLayout fullHd{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    // A second monitor right of the first, with a task bar along its bottom.
    const TLayout two{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}};
    // A monitor as large as its work area, to show that the cut depends on the monitor and not on
    // a fixed bound.
    const TLayout huge{{{0, 0, 7680, 4320}, {0, 0, 7680, 4320}}};
    struct Case {
        const char* name;
        TLayout layout;
        std::string file;
        TRect expected;
    } cases[] = {
        {"far larger than the monitor", fullHd, "Left=100\nTop=50\nWidth=20000\nHeight=20000\n", {100, 50, 2020, 1090}},
        {"the largest integers", fullHd, "Left=0\nTop=0\nWidth=2147483647\nHeight=2147483647\n", {0, 0, 1920, 1040}},
        {"larger and turned round", fullHd, "Left=20000\nTop=30000\nWidth=-20000\nHeight=-30000\n", {0, 0, 1920, 1040}},
        {"larger and off the desktop",
         fullHd,
         "Left=-50000\nTop=-50000\nWidth=30000\nHeight=30000\n",
         {0, 0, 1920, 1040}},
        {"as large as the work area", fullHd, "Left=0\nTop=0\nWidth=1920\nHeight=1040\n", {0, 0, 1920, 1040}},
        {"on the second monitor, its work area",
         two,
         "Left=2000\nTop=100\nWidth=5000\nHeight=5000\n",
         {2000, 100, 3280, 1100}},
        {"a monitor that large takes a window that large",
         huge,
         "Left=0\nTop=0\nWidth=7680\nHeight=4320\n",
         {0, 0, 7680, 4320}},
    };
    // The same fallback rectangle as in the test above. With every key present, it only matters to
    // the reader through its size.
    const TRect current{100, 100, 500, 400};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vcl::test::SetScreenLayout(c.layout);
        writeBytes(File, "[MainWindowAppearance]\n" + c.file);
        const vcl::TMemIniFile ini(File.u16string());
        EXPECT_EQ(meter::ReadRectFromIni(ini, meter::MainWindowSection, current), c.expected);
    }
}

// Only 0, 1 and 2 carry a meaning: normal, minimised and maximised. Any other number, and text
// such as "max", reads as normal.
TEST_F(WindowSettingsTest, AWindowStateWithoutAMeaningReadsAsNormal) {
    struct Case {
        const char* value;
        TWindowState state;
    } cases[] = {{"0", TWindowState::wsNormal}, {"1", TWindowState::wsMinimized}, {"2", TWindowState::wsMaximized},
                 {"3", TWindowState::wsNormal}, {"-1", TWindowState::wsNormal},   {"max", TWindowState::wsNormal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        writeBytes(File, std::string("[MainWindowAppearance]\nWindowState=") + c.value + "\n");
        // A plain form, not the program's main form, so only LoadMainWindowSettings touches it. It
        // reads the file at File.
        vcl::TForm form(nullptr);
        meter::LoadMainWindowSettings(form);
        EXPECT_EQ(form.WindowState(), c.state);
    }
}

// ---- The file's place ---------------------------------------------------------------------------

TEST_F(WindowSettingsTest, TheFileLivesInTheApplicationDataFolderElseBesideTheProgram) {
    // The folder of the running test binary, resolved through /proc/self/exe. This is the place
    // the file falls back to when no usable config folder is set.
    const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    // Two names of 200 characters each, to check that a long path is joined whole and not cut off.
    const std::string longFolder = "/cfg/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    struct Case {
        const char* name;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/Vorlix/HX730/Settings.ini"},
        {"HOME", std::nullopt, "/home/u", "/home/u/.config/Vorlix/HX730/Settings.ini"},
        {"neither: beside the program", std::nullopt, std::nullopt, program + "/Settings.ini"},
        {"relative ones do not count", "cfg", "home", program + "/Settings.ini"},
        {"a long one", longFolder, "/home/u", longFolder + "/Vorlix/HX730/Settings.ini"},
    };
    // The order of preference the cases trace: an absolute XDG_CONFIG_HOME, then HOME/.config,
    // then the program's folder. A relative value of either variable counts as unset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional leaves the variable unset. Both variables are set for this loop
        // iteration only.
        TScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        TScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(Utf8(meter::GetSettingsFileName()), c.expected);
    }
}

// 0xE9 on its own is not valid UTF-8, so the folder name can only be matched byte for byte.
// FileNameToBytes turns the name back into the bytes the system sees.
TEST_F(WindowSettingsTest, AnApplicationDataFolderNamedInBytesThatAreNoUtf8IsUsedByThoseBytes) {
    const std::string folder = Config.string() + "/lat\xE9n";
    std::filesystem::create_directory(folder);
    TScopedEnvironment xdg("XDG_CONFIG_HOME", folder);
    EXPECT_EQ(vcl::FileNameToBytes(meter::GetSettingsFileName()), folder + "/Vorlix/HX730/Settings.ini");
    vcl::TForm form(nullptr);
    form.SetBounds(50, 60, 345, 234);
    form.Show();
    meter::SaveMainWindowSettings(form);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder) / "Vorlix" / "HX730" / "Settings.ini"));
    // Config must hold exactly one entry, the odd-named folder. A second entry would mean the save
    // went to a re-encoded copy of the name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Config), std::filesystem::directory_iterator()), 1)
        << "no folder of another name";
}

// The folder path is over 400 characters long and does not exist yet, so the save must create
// every level of it.
TEST_F(WindowSettingsTest, ALongApplicationDataFolderIsTheOneSavedIn) {
    const std::filesystem::path folder = Config / std::string(200, 'a') / std::string(200, 'b');
    TScopedEnvironment xdg("XDG_CONFIG_HOME", folder.string());
    vcl::TForm form(nullptr);
    form.SetBounds(50, 60, 345, 234);
    form.Show();
    meter::SaveMainWindowSettings(form);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Vorlix" / "HX730" / "Settings.ini"));
}

// ---- Writing ------------------------------------------------------------------------------------

TEST_F(WindowSettingsTest, SavingRewritesOnlyItsOwnKeysAndKeepsEverythingElseByteForByte) {
    // The existing file has CRLF line ends, bytes that are not UTF-8, a lower-case section and
    // keys, and a key the program does not own.
    writeBytes(File,
               "; HX730 \xE9\x80\r\n"
               "[Tools]\r\nPath=C:\\Programme\\M\xFC"
               "ller\r\n"
               "\r\n"
               "[mainwindowappearance]\r\n"
               "top=1\r\n"
               "Extra=\xFF\r\n"
               "Left=2\r\n");
    vcl::TForm form(nullptr);
    form.SetBounds(110, 120, 400, 300);
    form.Show();
    // The save updates top and Left in place under their existing spelling (top=1 becomes 120). It
    // appends the missing Width, Height and WindowState after the section's last line. Every other
    // byte stays as it was.
    meter::SaveMainWindowSettings(form);
    EXPECT_EQ(readBytes(File),
              "; HX730 \xE9\x80\r\n"
              "[Tools]\r\nPath=C:\\Programme\\M\xFC"
              "ller\r\n"
              "\r\n"
              "[mainwindowappearance]\r\n"
              "top=120\r\n"
              "Extra=\xFF\r\n"
              "Left=110\r\n"
              "Width=400\r\n"
              "Height=300\r\n"
              "WindowState=0\r\n");
}

// The file starts with a UTF-8 byte order mark. The section must still be found, and saving must
// neither drop the mark nor add a second [MainWindowAppearance].
TEST_F(WindowSettingsTest, AFileSavedWithAByteOrderMarkIsReadAndKeepsOneSection) {
    writeBytes(File, "\xEF\xBB\xBF[MainWindowAppearance]\r\nWidth=345\r\nHeight=234\r\n");
    vcl::TForm form(nullptr);
    meter::LoadMainWindowSettings(form);
    EXPECT_EQ(form.Width(), 345);
    EXPECT_EQ(form.Height(), 234);
    form.SetBounds(110, 120, 400, 300);
    form.Show();
    meter::SaveMainWindowSettings(form);
    EXPECT_EQ(readBytes(File),
              "\xEF\xBB\xBF[MainWindowAppearance]\r\nWidth=400\r\nHeight=300\r\n"
              "Left=110\r\nTop=120\r\nWindowState=0\r\n");
}

// The first save, from a default form, must create the Vorlix/HX730 folders itself.
TEST_F(WindowSettingsTest, MissingFoldersAreMadeAndAFolderThatCannotBeMadeSavesNothingSilently) {
    vcl::TForm form(nullptr);
    form.Show();
    meter::SaveMainWindowSettings(form);
    EXPECT_TRUE(std::filesystem::is_regular_file(File));

    std::filesystem::remove_all(Config / "Vorlix");
    // A regular file now sits where the Vorlix folder should be, so no folder can be created below
    // it.
    writeBytes(Config / "Vorlix", "a file where the folder should be");
    // No exception may escape the save, and the file that blocked it must stay untouched.
    EXPECT_NO_THROW(meter::SaveMainWindowSettings(form));
    EXPECT_EQ(readBytes(Config / "Vorlix"), "a file where the folder should be");
}

// An XDG_CONFIG_HOME below which no folder can be made counts as unset: the folder that HOME gives is
// the one read and saved in.
TEST_F(WindowSettingsTest, AnXdgConfigHomeThatCannotHoldAFolderGivesWayToHome) {
    // A regular file, so neither this path nor any path below it can hold a folder.
    writeBytes(Config / "file", "no folder");
    const std::filesystem::path home = Config / "home";
    const std::filesystem::path file = home / ".config" / "Vorlix" / "HX730" / "Settings.ini";
    // Both the blocking file itself and a path under it must give way to HOME/.config.
    for (const std::filesystem::path& xdgConfigHome : {Config / "file", Config / "file" / "config"}) {
        SCOPED_TRACE(xdgConfigHome.string());
        std::filesystem::remove_all(home);
        std::filesystem::create_directory(home);
        TScopedEnvironment xdg("XDG_CONFIG_HOME", xdgConfigHome.string());
        TScopedEnvironment homeVariable("HOME", home.string());
        EXPECT_EQ(Utf8(meter::GetSettingsFileName()), file.string());
        {
            vcl::TForm form(nullptr);
            form.SetBounds(50, 60, 345, 234);
            form.Show();
            meter::SaveMainWindowSettings(form);
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        vcl::TForm form(nullptr);
        meter::LoadMainWindowSettings(form);
        EXPECT_EQ(form.Width(), 345);
        EXPECT_EQ(form.Height(), 234);
        EXPECT_EQ(readBytes(Config / "file"), "no folder");
    }
}

TEST_F(WindowSettingsTest, WithoutAnApplicationDataFolderTheFileBesideTheProgramIsUsed) {
    // The fallback file sits beside the test binary, outside the per-test folder. It is removed
    // before the test, so no earlier run is read, and again after the load, so nothing is left
    // behind.
    const std::filesystem::path besideProgram =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "Settings.ini";
    std::filesystem::remove(besideProgram);
    TScopedEnvironment xdg("XDG_CONFIG_HOME", std::nullopt);
    TScopedEnvironment home("HOME", std::nullopt);
    {
        vcl::TForm form(nullptr);
        form.SetBounds(50, 60, 345, 234);
        form.Show();
        meter::SaveMainWindowSettings(form);
    }
    vcl::TForm form(nullptr);
    meter::LoadMainWindowSettings(form);
    std::filesystem::remove(besideProgram);
    EXPECT_EQ(form.Width(), 345);
    EXPECT_EQ(form.Height(), 234);
}

// ---- Round trips --------------------------------------------------------------------------------

TEST_F(WindowSettingsTest, SaveThenLoadGivesTheSameSizeAndStateCentredOnItsMonitor) {
    // A second monitor right of the first, with a task bar along its bottom.
    vcl::test::SetScreenLayout(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}});
    // Expected placement: 400x300 on the first work area is centred at (1920-400)/2=760 and
    // (1040-300)/2=370. On the second work area (1920..3200 by 0..1000) it is centred at
    // 1920+(1280-400)/2=2360 and (1000-300)/2=350.
    struct Case {
        const char* name;
        TRect closedAt;
        TWindowState state;
        TRect shownAt;  // after the placement centred it on the monitor
    } cases[] = {
        {"normal on the first monitor", {100, 50, 500, 350}, TWindowState::wsNormal, {760, 370, 1160, 670}},
        {"normal on the second monitor", {2000, 100, 2400, 400}, TWindowState::wsNormal, {2360, 350, 2760, 650}},
        {"minimised", {2000, 100, 2400, 400}, TWindowState::wsMinimized, {2360, 350, 2760, 650}},
        {"maximised", {100, 50, 500, 350}, TWindowState::wsMaximized, {760, 370, 1160, 670}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            vcl::TForm form(nullptr);
            form.SetBounds(c.closedAt.Left, c.closedAt.Top, c.closedAt.Width(), c.closedAt.Height());
            form.Show();
            form.SetWindowState(c.state);
            meter::SaveMainWindowSettings(form);
        }
        vcl::TForm form(nullptr);
        // Screen-centred placement is asked for here, and the settings are loaded from OnShow
        // during Show. The size comes from the file and the position from the centring on the
        // monitor the saved rectangle lay on.
        form.SetPosition(vcl::TPosition::poScreenCenter);
        form.SetOnShow([&](vcl::TObject*) { meter::LoadMainWindowSettings(form); });
        form.Show();
        EXPECT_EQ(form.WindowState(), c.state);
        // For minimised and maximised windows only the state is compared, since their on-screen
        // rectangle is not the restored one.
        if (c.state == TWindowState::wsNormal) {
            TRect shown;
            ASSERT_TRUE(vcl::GetWindowRect(form.Handle(), &shown));
            EXPECT_EQ(shown, c.shownAt);
        }
    }
}

// ---- The program --------------------------------------------------------------------------------

// The program as a user runs it: it shows the window, works until it ends in one of its ways, and
// ends; End ends it once streaming has started (nothing: it has no instrument).
class ProgramSettingsTest : public WindowSettingsTest {
protected:
    // Runs HX730; Running is called once with the main form when the first record is processed.
    void RunProgram(std::function<void(TForm1&)> Running) {
        // The stored callback is run by the get_data_raw entry below.
        FRunning = std::move(Running);
        // The table entries below capture nothing, so they reach this fixture through this static.
        static ProgramSettingsTest* current = nullptr;
        current = this;
        // Autostreaming is off, so the program would never get a record on its own. Firing
        // data-ready right after the start makes the first record arrive.
        meter::Libraries.hw_oscilloscope_start = [](std::uint32_t Handle) {
            const std::uint8_t started = vorlix_hw_oscilloscope_start(Handle);
            vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_READY, 0);
            return started;
        };
        // Runs the callback at the first record read. It is moved out and cleared before being
        // called, so a read made while it runs, such as one set off by its events, does not run it
        // a second time.
        meter::Libraries.hw_oscilloscope_get_data_raw = [](std::uint32_t Handle, void** Buffers, std::uint16_t Channels,
                                                           std::uint64_t Start, std::uint64_t Count) {
            const std::uint64_t read = vorlix_hw_oscilloscope_get_data_raw(Handle, Buffers, Channels, Start, Count);
            if (current->FRunning) {
                auto running = std::move(current->FRunning);
                current->FRunning = nullptr;
                running(*meter::Form1);
            }
            return read;
        };
        // Each run is a fresh process as far as the layer and the instrument can tell.
        vcl::test::ResetApplication();
        vorlix_hw_test_reset();
        vorlix_hw_test_set_autostream(0);
        // The program must end with exit code 0 in every way it can end.
        EXPECT_EQ(meter::RunHX730(), 0);
    }

private:
    // The per-run callback, empty once it has run.
    std::function<void(TForm1&)> FRunning;
};

// "no instrument" has no callback: with no instrument, streaming never starts and no record is
// read. The program ends after its dialog. In the last two cases the event fires while the program
// is inside the read of its first record.
TEST_F(ProgramSettingsTest, TheFileIsWrittenAtEveryWayTheProgramEnds) {
    struct Case {
        const char* name;
        const char* simulation;
        std::function<void(TForm1&)> running;
        std::vector<std::string> dialogs;
    } cases[] = {
        {"closed by the user", nullptr, [](TForm1& Form) { Form.Close(); }, {}},
        {"no instrument", "none", nullptr, {"No instrument found, please connect the HX730 and restart the software."}},
        {"instrument removed",
         nullptr,
         [](TForm1&) { vorlix_hw_test_fire_event(VORLIX_HW_EVENT_REMOVED, 0); },
         {"Instrument removed"}},
        {"data overflow",
         nullptr,
         [](TForm1&) { vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_OVERFLOW, 0); },
         {"Instrument data overflow"}},
    };
    // The file is rewritten and VORLIX_HW_SIM is set or cleared for every case, since the previous
    // case leaves both behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs.clear();
        writeBytes(File, "[Other]\nKept=1\n");
        if (c.simulation)
            setenv("VORLIX_HW_SIM", c.simulation, 1);
        else
            unsetenv("VORLIX_HW_SIM");
        RunProgram(c.running);
        const vcl::TMemIniFile ini(File.u16string());
        // The key in the foreign section must survive the save.
        EXPECT_EQ(ini.ReadInteger(u"Other", u"Kept", 0), 1);
        EXPECT_GT(ini.ReadInteger(meter::MainWindowSection, u"Width", 0), 0);
        EXPECT_GT(ini.ReadInteger(meter::MainWindowSection, u"Height", 0), 0);
        EXPECT_EQ(ini.ReadInteger(meter::MainWindowSection, u"WindowState", -1), 0);
        // The main form pointer is cleared once the program ends.
        EXPECT_EQ(meter::Form1, nullptr);
        std::vector<std::string> dialogs;
        for (const TDialogRequest& dialog : Dialogs)
            dialogs.push_back(Utf8(dialog.Text));
        EXPECT_EQ(dialogs, c.dialogs) << "the way it ended";
    }
}

// The first run sets the size and state, and its close saves them. The next two starts must each
// restore them, and each close saves again.
TEST_F(ProgramSettingsTest, StartedAgainItComesBackAtTheSizeAndStateItWasClosedIn) {
    struct Case {
        const char* name;
        int width;
        int height;
        TWindowState state;
    } cases[] = {
        {"normal", 611, 457, TWindowState::wsNormal},
        {"maximised", 611, 457, TWindowState::wsMaximized},
        {"minimised", 500, 420, TWindowState::wsMinimized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File);
        RunProgram([&](TForm1& Form) {
            Form.SetBounds(Form.Left(), Form.Top(), c.width, c.height);
            Form.SetWindowState(c.state);
            Form.Close();
        });
        // Two starts in a row show that saving what was restored keeps the size steady. For
        // 611x457 the window is centred at (1920-611)/2=654 and (1040-457)/2=291.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            vcl::TRect shown;
            TWindowState state = TWindowState::wsNormal;
            RunProgram([&](TForm1& Form) {
                vcl::GetWindowRect(Form.Handle(), &shown);
                state = Form.WindowState();
                Form.Close();
            });
            EXPECT_EQ(state, c.state);
            if (c.state == TWindowState::wsNormal) {
                EXPECT_EQ(shown.Width(), c.width) << "the window must not grow at every start";
                EXPECT_EQ(shown.Height(), c.height);
                EXPECT_EQ(shown.Left, (1920 - c.width) / 2);
                EXPECT_EQ(shown.Top, (1040 - c.height) / 2);
            }
        }
    }
}

// 4000x3000 comes back as the work area's 1920x1040 at 0,0. 1x1 comes back at the window's minimum
// size. In both cases the size the window ends up with is what the close writes back.
TEST_F(ProgramSettingsTest, ASavedSizeThatDoesNotFitComesBackAsOneThatDoesCentredAndIsSavedSo) {
    struct Case {
        const char* name;
        int width;
        int height;
        bool fits;  // true: the work area's size; false: the window's minimum size
    } cases[] = {
        {"larger than the monitor", 4000, 3000, true},
        {"smaller than the window's minimum", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(File, "[MainWindowAppearance]\nWidth=" + std::to_string(c.width) +
                             "\nHeight=" + std::to_string(c.height) + "\n");
        vcl::TRect shown;
        vcl::TSize expected;
        // The minimum height is the 20-pixel menu bar, plus the panel's least height, plus the
        // status bar.
        RunProgram([&](TForm1& Form) {
            vcl::GetWindowRect(Form.Handle(), &shown);
            // The menu bar, the displays at their least and the status bar.
            expected = c.fits ? vcl::TSize{1920, 1040}
                              : vcl::TSize{Form.Panel1->Constraints()->MinWidth(),
                                           20 + Form.Panel1->Constraints()->MinHeight() + Form.StatusBar->Height()};
            Form.Close();
        });
        // The expected rectangle is centred in the 1920x1040 work area.
        EXPECT_EQ(shown, (TRect{(1920 - expected.cx) / 2, (1040 - expected.cy) / 2,
                                (1920 - expected.cx) / 2 + expected.cx, (1040 - expected.cy) / 2 + expected.cy}));
        const vcl::TMemIniFile ini(File.u16string());
        EXPECT_EQ(ini.ReadInteger(meter::MainWindowSection, u"Width", 0), expected.cx);
        EXPECT_EQ(ini.ReadInteger(meter::MainWindowSection, u"Height", 0), expected.cy);
    }
}

// A window manager frames the window with a 20-pixel title bar and 4-pixel borders once it shows: the
// rectangle restored, cut to the work area and centred, and the one saved, is the window with that
// frame, so its title bar stays on the screen.
TEST_F(ProgramSettingsTest, UnderAWindowManagerTheWholeWindowWithItsFrameIsRestoredInTheWorkAreaAndSaved) {
    // The frame is 4 pixels left, 20 pixels on top (the title bar), 4 pixels right and 4 pixels at
    // the bottom.
    vcl::test::SetWindowFrame(vcl::test::TFrameExtents{4, 20, 4, 4});
    struct Case {
        const char* name;
        std::string saved;
        TRect framed;  // the window with its frame, as shown and as saved
    } cases[] = {
        {"larger than the work area", "Left=0\nTop=0\nWidth=5000\nHeight=5000\n", {0, 0, 1920, 1040}},
        {"normal", "Left=100\nTop=50\nWidth=800\nHeight=600\n", {560, 220, 1360, 820}},
        {"maximised, then restored", "Left=0\nTop=0\nWidth=5000\nHeight=5000\nWindowState=2\n", {0, 0, 1920, 1040}},
    };
    // The "normal" case: 800x600 including the frame is centred at (1920-800)/2=560 and
    // (1040-600)/2=220. Its client area is 800-8=792 wide and 600-20-4-20=556 high, the last 20
    // being the menu bar.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(File, "[MainWindowAppearance]\n" + c.saved);
        TRect framed;
        vcl::TSize client;
        RunProgram([&](TForm1& Form) {
            // The window is restored and events are processed first, so the frame has been applied
            // before the frame rectangle and client size are read.
            Form.SetWindowState(TWindowState::wsNormal);
            vcl::test::ProcessEvents();
            framed = vcl::test::WindowFrameRect(Form);
            client = {Form.ClientWidth(), Form.ClientHeight()};
            Form.Close();
        });
        EXPECT_EQ(framed, c.framed);
        EXPECT_EQ(client.cx, c.framed.Width() - 4 - 4);
        EXPECT_EQ(client.cy, c.framed.Height() - 20 - 4 - 20) << "the frame and the menu bar";
        const vcl::TMemIniFile ini(File.u16string());
        const auto saved = [&](const char16_t* Key) { return ini.ReadInteger(meter::MainWindowSection, Key, -1); };
        EXPECT_EQ(
            (TRect{saved(u"Left"), saved(u"Top"), saved(u"Left") + saved(u"Width"), saved(u"Top") + saved(u"Height")}),
            c.framed)
            << "the frame rectangle is saved";
    }
}

TEST_F(ProgramSettingsTest, AFileThatCannotBeWrittenIsReportedAndTheProgramStillEnds) {
    // A folder where the file should be, so creating the file fails.
    std::filesystem::create_directories(File);  // a folder named like the file
    RunProgram([](TForm1& Form) { Form.Close(); });
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
    // rfind at position 0 checks only the prefix of the message. The reason text that follows
    // depends on the system.
    EXPECT_EQ(Utf8(Dialogs[0].Text).rfind("Cannot create file \"" + File.string() + "\". ", 0), 0u)
        << Utf8(Dialogs[0].Text);
    EXPECT_EQ(meter::Form1, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(File));
    // The folder must stay empty: nothing was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(File));
}

TEST_F(ProgramSettingsTest, AReadOnlyFileIsReportedLeftAsItWasAndTheProgramStillEnds) {
    using std::filesystem::perms;
    // Read-only for everyone. The save must fail, and both the content and the permissions must
    // stay as they were.
    const perms readOnly = perms::owner_read | perms::group_read | perms::others_read;
    writeBytes(File, "[MainWindowAppearance]\nWidth=611\n");
    std::filesystem::permissions(File, readOnly);
    RunProgram([](TForm1& Form) { Form.Close(); });
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
    EXPECT_EQ(Utf8(Dialogs[0].Text), "Cannot create file \"" + File.string() + "\". Permission denied.");
    EXPECT_EQ(meter::Form1, nullptr);
    EXPECT_EQ(readBytes(File), "[MainWindowAppearance]\nWidth=611\n");
    EXPECT_EQ(std::filesystem::status(File).permissions(), readOnly);
}

// Run by root on a user's settings folder, the program follows none of that user's links, to the
// file or to its folder: the window keeps its own size, the file behind the link stays as it was,
// and the save is reported.
TEST_F(ProgramSettingsTest, RunByRootItFollowsNoLinkOfAUserAndReportsTheSave) {
    // Only root can give a link to another user, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of other users";
    constexpr uid_t kNobody = 65534;
    // Width 611 sits in root's file. If the window starts at that width, the program read through
    // the link.
    const std::string rootsBytes = "[MainWindowAppearance]\nWidth=611\nHeight=457\n";
    struct Case {
        const char* name;
        std::filesystem::path link;
        std::filesystem::path target;
        // The link to the file is the only entry in HX730. The link to the folder sits in Config
        // beside "roots".
        std::ptrdiff_t beside;  // how many names the link's folder holds
        bool settingsFolder;    // root's folder holds an HX730 folder
    } cases[] = {
        {"a link to the file", File, Config / "roots" / "Settings.ini", 1, true},
        {"a link to its folder", Config / "Vorlix", Config / "roots", 2, true},
        {"a link to its folder, where no settings folder is made", Config / "Vorlix", Config / "roots", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs.clear();
        std::filesystem::remove_all(Config / "Vorlix");
        std::filesystem::remove_all(Config / "roots");
        // This folder is made for the file-link case. For the folder-link case, removing c.link
        // takes Vorlix away again so the link can take its place.
        std::filesystem::create_directories(File.parent_path());
        // Root's file in a folder that only root may enter.
        writeBytes(Config / "roots" / "Settings.ini", rootsBytes);
        if (c.settingsFolder)
            writeBytes(Config / "roots" / "HX730" / "Settings.ini", rootsBytes);
        // owner_all alone leaves "roots" open to root only.
        std::filesystem::permissions(Config / "roots", std::filesystem::perms::owner_all);
        std::filesystem::remove_all(c.link);
        std::filesystem::create_symlink(c.target, c.link);
        // lchown changes the owner of the link itself, not of what it points to, so the link
        // belongs to kNobody while its target stays root's.
        ASSERT_EQ(::lchown(c.link.c_str(), kNobody, kNobody), 0);
        vcl::TSize size;
        RunProgram([&](TForm1& Form) {
            size = {Form.Width(), Form.Height()};
            Form.Close();
        });
        EXPECT_NE(size.cx, 611) << "read through the link";
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
        EXPECT_EQ(Utf8(Dialogs[0].Text),
                  "Cannot create file \"" + File.string() + "\". Symbolic link owned by another user.");
        EXPECT_EQ(meter::Form1, nullptr);
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(readBytes(Config / "roots" / "Settings.ini"), rootsBytes);
        // In the case without a settings folder, following the link would have meant making HX730
        // inside root's folder. This check shows no folder was made.
        EXPECT_EQ(std::filesystem::exists(Config / "roots" / "HX730"), c.settingsFolder)
            << "a settings folder made in root's";
        if (c.settingsFolder) {
            EXPECT_EQ(readBytes(Config / "roots" / "HX730" / "Settings.ini"), rootsBytes);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.link.parent_path()),
                                std::filesystem::directory_iterator()),
                  c.beside)
            << "nothing beside the link";
    }
}

// The FIFO has no writer, so opening it to read could wait forever. The window showing proves the
// start did not wait, and the save must be refused and reported rather than replacing the FIFO.
TEST_F(ProgramSettingsTest, AFifoInTheFilesPlaceNeitherHoldsUpTheStartNorIsReplaced) {
    std::filesystem::create_directories(File.parent_path());
    ASSERT_EQ(::mkfifo(File.c_str(), 0644), 0);
    bool shown = false;
    RunProgram([&](TForm1& Form) {
        shown = Form.Visible();
        Form.Close();
    });
    EXPECT_TRUE(shown);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Kind, TDialogRequest::TKind::ErrorReport);
    EXPECT_EQ(Utf8(Dialogs[0].Text), "Cannot create file \"" + File.string() + "\". Not a regular file.");
    EXPECT_EQ(meter::Form1, nullptr);
    EXPECT_TRUE(std::filesystem::is_fifo(File));
}

}  // namespace
