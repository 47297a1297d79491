/*
 * Lets tests watch drawing and input. One global pointer names the only live TDrawRecorder, and
 * drawing code reaches it through Current to append its calls. GrabWindow delivers pending events
 * first, then has Qt paint the control's widget and copies the pixels into plain colours row by
 * row. ClickWindow sends a press and then a release directly to the widget, bypassing the event
 * queue.
 */
#include "vcl/TestHooks.h"

#include "vcl/Controls.h"
#include "vcl/QtBridge.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <stdexcept>

namespace vcl::test {

namespace {
TDrawRecorder* gRecorder = nullptr;
}

TDrawRecorder::TDrawRecorder() {
    // A second recorder is refused while one lives, so Current never switches to another recorder
    // silently.
    if (gRecorder)
        throw std::logic_error("a draw recorder is already installed");
    gRecorder = this;
}

TDrawRecorder::~TDrawRecorder() { gRecorder = nullptr; }

TDrawRecorder* TDrawRecorder::Current() { return gRecorder; }

std::vector<TDrawCall> TDrawRecorder::CallsOn(const TCanvas* Canvas) const {
    std::vector<TDrawCall> out;
    for (const TDrawCall& call : FCalls)
        if (call.Canvas == Canvas)
            out.push_back(call);
    return out;
}

TWindowImage GrabWindow(TWinControl& Control) {
    TWindowImage out;
    if (!Control.HandleAllocated())
        return out;
    // Pending paints and resizes are delivered first, so the image shows the control's current
    // state.
    ProcessEvents();
    // The widget paints itself and its children as it would on screen.
    QWidget* widget = detail::WidgetOf(Control);
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    out.Width = image.width();
    out.Height = image.height();
    out.Pixels.reserve(static_cast<std::size_t>(out.Width) * out.Height);
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x)
            out.Pixels.push_back(detail::FromQRgb(image.pixel(x, y)));
    return out;
}

void ProcessEvents() {
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void ClickWindow(TWinControl& Control) {
    QWidget* widget = detail::WidgetOf(Control);
    if (!widget)
        return;
    // The centre uses integer halves: a 101 by 40 widget is clicked at 50, 20.
    const QPointF local(widget->width() / 2, widget->height() / 2);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // The release reports that no button is still held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

}  // namespace vcl::test
