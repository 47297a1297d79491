#include "vcl/QtBridge.h"

#include <QApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QResizeEvent>

namespace vcl::detail {

void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    // Qt keeps references to argc and argv for the life of the application object, which lives as
    // long as the process: windows may be freed by static owners after main returns.
    static int argc = 1;
    static char name[] = "vcl";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

std::function<void(std::exception_ptr)> ReportHandlerException = [](std::exception_ptr) {
    std::terminate();
};

void RunHandler(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        ReportHandlerException(std::current_exception());
    }
}

TVclWidget::TVclWidget(TWinControl* Control, QWidget* ParentWidget)
    : QWidget(ParentWidget), FControl(Control) {
    // The control's surface covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TVclWidget::paintEvent(QPaintEvent*) {
    if (!FControl)
        return;
    TWinControl* control = FControl;
    RunHandler([control] { control->PaintHandler(); });
    if (!FControl)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, FControl->FWindow->Surface.Image);
}

void TVclWidget::resizeEvent(QResizeEvent* Event) {
    if (!FControl)
        return;
    TWinControl* control = FControl;
    const QSize size = Event->size();
    RunHandler([control, size] { control->WindowResized(size.width(), size.height()); });
}

void TVclWidget::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton)
        FLeftPressed = true;
}

void TVclWidget::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || !FLeftPressed)
        return;
    FLeftPressed = false;
    if (!FControl || !rect().contains(Event->position().toPoint()))
        return;
    TWinControl* control = FControl;
    RunHandler([control] { control->WindowClicked(); });
}

void TVclWidget::mouseDoubleClickEvent(QMouseEvent*) {
    // The second press of a double click is no click of its own.
    FLeftPressed = false;
    if (!FControl)
        return;
    TWinControl* control = FControl;
    RunHandler([control] { control->WindowDoubleClicked(); });
}

}  // namespace vcl::detail
