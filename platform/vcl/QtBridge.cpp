#include "vcl/QtBridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPalette>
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
    // The program's name is its file's, as the class library's application title starts.
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    // Only the application object ends the loop: closing the main form does, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own widgets (menu bars, message boxes) take the system colours of the layer.
    QPalette palette = QApplication::palette();
    const std::pair<QPalette::ColorRole, TColor> roles[] = {
        {QPalette::Window, clBtnFace},      {QPalette::WindowText, clWindowText},
        {QPalette::Button, clBtnFace},      {QPalette::ButtonText, clBtnText},
        {QPalette::Base, clWindow},         {QPalette::Text, clWindowText},
        {QPalette::Highlight, clHighlight}, {QPalette::HighlightedText, clHighlightText},
        {QPalette::Light, clBtnHighlight},  {QPalette::Mid, clBtnShadow},
        {QPalette::Dark, clBtnShadow},      {QPalette::Shadow, cl3DDkShadow},
        {QPalette::ToolTipBase, clInfoBk},  {QPalette::ToolTipText, clInfoText},
    };
    for (const auto& [role, colour] : roles)
        palette.setColor(QPalette::All, role, ToQColor(colour));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, ToQColor(clGrayText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ToQColor(clGrayText));
    palette.setColor(QPalette::Disabled, QPalette::Text, ToQColor(clGrayText));
    QApplication::setPalette(palette);
}

namespace {
void TerminateOnError(std::exception_ptr) { std::terminate(); }
}  // namespace

void (*ReportHandlerException)(std::exception_ptr) = &TerminateOnError;

void TWindow::Place(const QRect& Bounds) {
    if (!Frame) {
        Widget->setGeometry(Bounds);
        return;
    }
    // Only geometry that differs is set: a top-level window set to its own geometry may still move.
    if (Frame->geometry() != Bounds)
        Frame->setGeometry(Bounds);
    if (MenuBar)
        MenuBar->setGeometry(0, 0, Bounds.width(), ClientTop);
    Widget->setGeometry(0, ClientTop, Bounds.width(), std::max(Bounds.height() - ClientTop, 0));
}

TFormFrame::TFormFrame(TWinControl* Control) : QWidget(nullptr), FControl(Control) {}

void TFormFrame::resizeEvent(QResizeEvent* Event) {
    if (!FControl)
        return;
    TWinControl* control = FControl;
    const QSize size = Event->size();
    RunHandler([control, size] { control->WindowResized(size.width(), size.height()); });
}

void TFormFrame::moveEvent(QMoveEvent*) {
    if (!FControl || !isWindow())
        return;
    TWinControl* control = FControl;
    const QPoint pos = geometry().topLeft();
    RunHandler([control, pos] { control->WindowMoved(pos.x(), pos.y()); });
}

void TFormFrame::closeEvent(QCloseEvent* Event) {
    // The form closes itself (or not); Qt must not hide or quit on its own.
    Event->ignore();
    if (FControl && OnCloseRequest)
        RunHandler(OnCloseRequest);
}

void TFormFrame::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange && FControl && OnStateChange)
        RunHandler(OnStateChange);
}

void RunHandler(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        ReportHandlerException(std::current_exception());
    }
}

TVclWidget::TVclWidget(TWinControl* Control, QWidget* ParentWidget) : QWidget(ParentWidget), FControl(Control) {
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
    // A form's own widget follows its frame, which reports the size.
    if (!FControl || FControl->FWindow->Frame)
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
