#include "Routines.h"

#include "vcl/SysUtils.h"
#include "vcl/Windows.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace controls {

namespace {

// Moves v by (to - from). The arithmetic wraps at 32 bits, as the class library's integers do,
// where a far-off rectangle would otherwise overflow.
int shifted(int v, int from, int to) {
    return static_cast<int>(static_cast<std::uint32_t>(v) +
                            (static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from)));
}

// The class library's Trim: spaces and control characters (everything up to U+0020) go.
WideString trimmed(std::u16string_view text) {
    auto isBlank = [](char16_t c) { return c <= u' '; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return WideString(text);
}

}  // namespace

bool RectsOverlap(const vcl::TRect& A, const vcl::TRect& B) {
    return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

void NormalizeRect(vcl::TRect& R) {
    if (R.Left > R.Right) {
        std::swap(R.Left, R.Right);
    }
    if (R.Top > R.Bottom) {
        std::swap(R.Top, R.Bottom);
    }
}

void MoveRectInto(vcl::TRect& R, const vcl::TRect& D) {
    if (R.Left < D.Left) {
        R.Right = shifted(R.Right, R.Left, D.Left);
        R.Left = D.Left;
    } else if (R.Right > D.Right) {
        R.Left = shifted(R.Left, R.Right, D.Right);
        R.Right = D.Right;
    }
    if (R.Top < D.Top) {
        R.Bottom = shifted(R.Bottom, R.Top, D.Top);
        R.Top = D.Top;
    } else if (R.Bottom > D.Bottom) {
        R.Top = shifted(R.Top, R.Bottom, D.Bottom);
        R.Bottom = D.Bottom;
    }
}

void EnsureRectOnDesktop(vcl::TRect& R) {
    vcl::TRect desktop;
    desktop.Left = vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN);
    desktop.Top = vcl::GetSystemMetrics(vcl::SM_YVIRTUALSCREEN);
    desktop.Right = desktop.Left + vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN);
    desktop.Bottom = desktop.Top + vcl::GetSystemMetrics(vcl::SM_CYVIRTUALSCREEN);

    // A window that reaches only into the outer border cannot be grabbed, so it counts as off.
    const vcl::TRect inner{desktop.Left + 5, desktop.Top + 5, desktop.Right - 5, desktop.Bottom - 5};
    if (!RectsOverlap(R, inner)) {
        MoveRectInto(R, desktop);
    }
}

TColor ScaleColorWithFloor(TColor C, TColor Floor, double Factor) {
    const auto color = static_cast<std::uint32_t>(C);
    const auto floor = static_cast<std::uint32_t>(Floor);
    std::uint32_t result = 0;
    for (const int shift : {0, 8, 16}) {
        const double v = std::nearbyint(static_cast<double>((color >> shift) & 0xFF) * Factor);
        // Written so that a NaN (from a NaN or infinite factor) fails too.
        if (!(v >= 0.0 && v <= 255.0)) {
            throw vcl::ERangeError();
        }
        result |= std::max(static_cast<std::uint32_t>(v), (floor >> shift) & 0xFF) << shift;
    }
    return static_cast<TColor>(result);
}

WideString GetModuleFileNameStr() {
    constexpr vcl::DWORD bufferSize = 256;
    char16_t buffer[bufferSize] = {};
    if (vcl::GetModuleFileNameW(nullptr, buffer, bufferSize) == 0) {
        return WideString();
    }
    return WideString(buffer, std::find(buffer, buffer + bufferSize, u'\0'));
}

WideString GetFileVersionStr() {
    const WideString fileName = GetModuleFileNameStr();
    WideString text = u"Unknown";
    vcl::DWORD handle = 0;
    const vcl::DWORD size = vcl::GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    if (size != 0) {
        // Whole words, so that the texts inside the block are aligned.
        std::vector<std::uint32_t> buffer((size + 3) / 4, 0);
        void* value = nullptr;
        vcl::UINT length = 0;
        if (vcl::GetFileVersionInfoW(fileName.c_str(), handle, size, buffer.data()) &&
            vcl::VerQueryValueW(buffer.data(), u"StringFileInfo\\040904E4\\FileVersion", &value, &length)) {
            const std::u16string_view stored(static_cast<const char16_t*>(value), length);
            text = stored.substr(0, stored.find(u'\0'));
        }
    }
    return trimmed(text);
}

}  // namespace controls
