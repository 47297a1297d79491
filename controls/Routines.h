// Small stateless routines that the program's units share: keeping a window rectangle on the
// desktop, dimming a colour down to a floor, and the program file's name and version text.
#pragma once

#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

namespace controls {

using vcl::TColor;
using vcl::WideString;

// Edges count as inside, so rectangles that only touch overlap.
bool RectsOverlap(const vcl::TRect& A, const vcl::TRect& B);

// Swaps Left and Right when they are out of order, then Top and Bottom.
void NormalizeRect(vcl::TRect& R);

// Shifts R, keeping its size, so that its near edge on each axis lies inside D; a rectangle wider
// or higher than D ends up at D's left or top edge and is not clipped.
void MoveRectInto(vcl::TRect& R, const vcl::TRect& D);

// Moves R onto the desktop (the union of all monitors) when it lies off it or only overlaps its
// outer 5 pixels; otherwise leaves it alone.
void EnsureRectOnDesktop(vcl::TRect& R);

// Each of C's red, green and blue channels times Factor, rounded half to even, but not below the
// same channel of Floor (only the low 24 bits of both count). Throws vcl::ERangeError when a scaled channel falls
// outside 0..255.
TColor ScaleColorWithFloor(TColor C, TColor Floor, double Factor);

// The full path of the program file (at most 255 characters), or empty text when it cannot be had.
WideString GetModuleFileNameStr();

// The "FileVersion" of the program file's "040904E4" string table, trimmed; "Unknown" when the file
// has no version resource or no such value.
WideString GetFileVersionStr();

}  // namespace controls
