// Private to the layer: the Qt objects behind windows and canvases, and the conversions between our
// types and Qt's. No public header includes this file.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace vcl::detail {

// The picture of one window. Drawing outside a paint asks the widget to show the surface again.
struct TSurface {
    QImage Image;
    QWidget* Widget = nullptr;
    bool Dirty = true;     // erase and paint before showing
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
};

// Makes the one QApplication of the process when nobody has made it yet.
void EnsureApplication();

// Runs a handler that the window system called; an exception it throws must not unwind through Qt.
// Until the application object installs its error report, such an exception ends the program.
void RunHandler(const std::function<void()>& Handler);
extern std::function<void(std::exception_ptr)> ReportHandlerException;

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

inline TRect FromQRect(const QRect& R) {
    return TRect{R.x(), R.y(), R.x() + R.width(), R.y() + R.height()};
}

inline QString ToQString(const WideString& S) {
    return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}

inline WideString FromQString(const QString& S) { return S.toStdU16String(); }

}  // namespace vcl::detail
