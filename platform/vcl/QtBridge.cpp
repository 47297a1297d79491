#include "vcl/QtBridge.h"

#include "vcl/TestHooks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>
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

namespace {
std::optional<test::TFrameExtents>& TestFrame() {
    static std::optional<test::TFrameExtents> extents;
    return extents;
}
}  // namespace

QMargins FrameExtentsOf(const QWidget* Window) {
    if (Window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (const std::optional<test::TFrameExtents>& e = TestFrame())
        return QMargins(e->Left, e->Top, e->Right, e->Bottom);
    // The offscreen platform has no window manager: the margins it reports frame nothing.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    const QRect outer = Window->frameGeometry();
    const QRect inner = Window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void TWindow::Place(const QRect& Bounds) {
    if (!Frame) {
        Widget->setGeometry(Bounds);
        return;
    }
    const QRect inner = Bounds.marginsRemoved(FrameExtents);
    PlacedBounds = Bounds;
    PlacedExtents = FrameExtents;
    PlacedGeometry = QRect(inner.topLeft(), QSize(std::max(inner.width(), 0), std::max(inner.height(), 0)));
    // Only geometry that differs is set: a top-level window set to its own geometry may still move.
    if (Frame->geometry() != PlacedGeometry)
        Frame->setGeometry(PlacedGeometry);
    LayOutFrame();
}

void TWindow::LayOutFrame() {
    const QSize size = Frame->size();
    if (MenuBar)
        MenuBar->setGeometry(0, 0, size.width(), ClientTop);
    Widget->setGeometry(0, ClientTop, size.width(), std::max(size.height() - ClientTop, 0));
}

void TFormFrame::Detach() {
    OnCloseRequest = nullptr;
    OnStateChange = nullptr;
    OnPlaceChange = nullptr;
}

void TFormFrame::Notify(const std::function<void()>& Handler) {
    // A copy: the handler may detach the frame.
    if (const std::function<void()> handler = Handler)
        RunHandler(handler);
}

bool TFormFrame::event(QEvent* Event) {
    const bool result = QWidget::event(Event);
    // The window is made on the first showing, and may be made again when its flags change.
    if (windowHandle() != FWatched) {
        FWatched = windowHandle();
        if (FWatched)
            FWatched->installEventFilter(this);
    }
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)
        Notify(OnPlaceChange);
    return result;
}

bool TFormFrame::eventFilter(QObject* Watched, QEvent* Event) {
    // A window manager frames a window before it is exposed, and tells of no move for it.
    if (Watched == FWatched && Event->type() == QEvent::Expose) {
        FExposed = FExposed || FWatched->isExposed();
        Notify(OnPlaceChange);
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFormFrame::closeEvent(QCloseEvent* Event) {
    // The form closes itself (or not); Qt must not hide or quit on its own.
    Event->ignore();
    Notify(OnCloseRequest);
}

void TFormFrame::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange)
        Notify(OnStateChange);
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

void vcl::test::SetWindowFrame(std::optional<TFrameExtents> Extents) { detail::TestFrame() = Extents; }
