// Private to the layer: the Qt objects behind windows and canvases, and the conversions between our
// types and Qt's. No public header includes this file.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/Windows.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <functional>

namespace vcl::detail {

// The picture of one window. Drawing outside a paint asks the widget to show the surface again.
struct TSurface {
    QImage Image;
    QWidget* Widget = nullptr;
    bool Dirty = true;  // erase and paint before showing
    bool Painting = false;
};

// One QWidget per windowed control; it shows the control's surface and passes window events on.
class TVclWidget : public QWidget {
public:
    TVclWidget(TWinControl* Control, QWidget* ParentWidget);
    void Detach() { FControl = nullptr; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    TWinControl* FControl;
    bool FLeftPressed = false;  // a click needs the press and the release over this widget
};

struct TWindow {
    TVclWidget* Widget = nullptr;  // owned; deleted by the control's DestroyWnd
    TSurface Surface;
    // A form's top-level window: it holds the menu bar above the client widget. Null for others.
    QWidget* Frame = nullptr;
    QWidget* MenuBar = nullptr;
    int ClientTop = 0;  // the menu bar's height
    // A form's frame as the window manager last showed it; none until it framed the shown window.
    QMargins FrameExtents;
    // What Place last asked of the window system: the whole window, the frame it counted with and
    // the geometry inside that frame.
    QRect PlacedBounds;
    QMargins PlacedExtents;
    QRect PlacedGeometry;

    // The widget that the parent (or the desktop) places and shows.
    QWidget* Outer() const { return Frame ? Frame : static_cast<QWidget*>(Widget); }
    // Places the window at Bounds, the control's bounds: for a form, the whole window with its frame
    // (as far as it is known) and its menu bar.
    void Place(const QRect& Bounds);
    // Lays out a form's menu bar and client widget inside its frame's geometry.
    void LayOutFrame();
};

// The top-level window of a form: the menu bar, then the form's own widget below it. It tells the
// form when the window system moves, sizes, shows or frames it, and turns the close button into
// Close; Detach drops the form's handlers.
class TFormFrame : public QWidget {
public:
    TFormFrame() : QWidget(nullptr) {}
    void Detach();
    // Whether the window has been on the screen: a window manager has framed it by then.
    bool Exposed() const { return FExposed; }
    // Called when the user asks the window to close; the form decides.
    std::function<void()> OnCloseRequest;
    std::function<void()> OnStateChange;
    std::function<void()> OnPlaceChange;

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void Notify(const std::function<void()>& Handler);
    // The window behind the widget, whose exposure follows the window manager's framing.
    QPointer<QWindow> FWatched;
    bool FExposed = false;
};

// The frame that the window manager put around a shown top-level window (the test's frame while one
// is set): the widths of its sides. None around a frameless window, or without a window manager.
QMargins FrameExtentsOf(const QWidget* Window);

// Makes the one QApplication of the process when nobody has made it yet.
void EnsureApplication();

// Runs a handler that the window system called; an exception it throws must not unwind through Qt.
// Until the application object installs its error report, such an exception ends the program.
void RunHandler(const std::function<void()>& Handler);
// Constant-initialised, so the application object may install its report during static start-up.
extern void (*ReportHandlerException)(std::exception_ptr);

// The window table behind HWND. Entries are made and released on the GUI thread; PostMessageW reads it
// from any thread under the table's lock.
// Makes a handle whose posted messages go to Method (on the GUI thread, inside the error report).
HWND NewHandle(std::function<void(TMessage&)> Method, TWinControl* Control);
// Releases the handle: undelivered messages are dropped and later posts refused.
void ReleaseHandle(HWND Handle);
// The control behind a form's handle, or null (GUI thread).
TWinControl* ControlOfHandle(HWND Handle);
// The application's window answers IsIconic through this, set by the application object.
extern HWND ApplicationHandle;
extern bool (*ApplicationIconic)();

inline QColor ToQColor(TColor C) {
    const TColor rgb = ColorToRGB(C);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

inline TColor FromQRgb(QRgb Pixel) {
    return static_cast<TColor>(qRed(Pixel) | (qGreen(Pixel) << 8) | (qBlue(Pixel) << 16));
}

// The Qt font of a TFont: its face at the pixel size that its height stands for, drawn without
// antialiasing like everything else the layer draws.
QFont ToQFont(const TFont& Font);

inline QPoint ToQPoint(const TPoint& P) { return QPoint(P.X, P.Y); }

inline TRect FromQRect(const QRect& R) { return TRect{R.x(), R.y(), R.x() + R.width(), R.y() + R.height()}; }

inline QString ToQString(const WideString& S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

inline WideString FromQString(const QString& S) { return S.toStdU16String(); }

}  // namespace vcl::detail
