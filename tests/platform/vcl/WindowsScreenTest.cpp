// The virtual screen of a real GUI application: two offscreen monitors side by side, the left one
// at negative coordinates.
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemScreens, TheVirtualScreenIsTheUnionOfTheWindowSystemsScreens) {
    // The layout comes from the window system's two offscreen screens, which main configures
    // before the tests run.
    ASSERT_EQ(vcl::GetScreenLayout().size(), 2u);
    EXPECT_EQ(vcl::GetScreenLayout()[0].BoundsRect, (vcl::TRect{-1280, 0, 0, 1024}));
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_YVIRTUALSCREEN), 0);
    // 3200 = 1920 - (-1280), so the union reaches x = 1920. Its height of 1080 comes from the
    // other screen, because the left one ends at 1024.
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CYVIRTUALSCREEN), 1080);
}

TEST(SystemScreens, ATestLayoutTakesTheirPlaceUntilItIsReset) {
    vcl::test::SetScreenLayout({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), 1920);
    // After the reset, the window system's screens count again.
    vcl::test::ResetScreenLayout();
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), 3200);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    // Adjacent string literals join, so the offscreen platform reads its screens from the config
    // file whose path the build supplies.
    std::string platform = "offscreen:configfile=" VCL_TWO_SCREENS_FILE;
    std::string program = argv[0];
    std::string option = "-platform";
    int qtArgc = 3;
    // QGuiApplication holds on to argc and argv, so the count and the strings must outlive app,
    // which they do as locals of main.
    char* qtArgv[] = {program.data(), option.data(), platform.data(), nullptr};
    // The application must exist before RUN_ALL_TESTS so that the screen queries find a window
    // system.
    QGuiApplication app(qtArgc, qtArgv);

    return RUN_ALL_TESTS();
}
