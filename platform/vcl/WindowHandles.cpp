// The window table behind HWND, posted messages and the hidden message windows.
#include "vcl/Classes.h"
#include "vcl/Forms.h"
#include "vcl/QtBridge.h"
#include "vcl/Windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <mutex>
#include <vector>

namespace vcl {

namespace detail {

HWND ApplicationHandle = nullptr;
bool (*ApplicationIconic)() = nullptr;

namespace {

// Receives the messages posted to one handle; lives on the GUI thread.
class TMessageReceiver : public QObject {
public:
    TMessageReceiver(HWND Handle, std::function<void(TMessage&)> Method)
        : FHandle(Handle), FMethod(std::move(Method)) {}
    bool event(QEvent* Event) override;

private:
    HWND FHandle;
    std::function<void(TMessage&)> FMethod;
};

QEvent::Type PostedMessageType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class TPostedMessageEvent : public QEvent {
public:
    explicit TPostedMessageEvent(const TMessage& Message) : QEvent(PostedMessageType()), Message(Message) {}
    TMessage Message;
};

// A handle is the entry's index in the high half and its generation in the low half, so a released
// handle never names the entry's next user. Index 0 is never used, so no handle is null.
struct TEntry {
    std::uint32_t Generation = 1;
    bool Used = false;
    TMessageReceiver* Receiver = nullptr;
    TWinControl* Control = nullptr;
};

struct TTable {
    std::mutex Lock;
    std::vector<TEntry> Entries = std::vector<TEntry>(1);
    std::vector<std::uint32_t> Free;
};

TTable& Table() {
    static TTable* table = new TTable;  // outlives every static owner of windows
    return *table;
}

HWND MakeHandle(std::uint32_t Index, std::uint32_t Generation) {
    return reinterpret_cast<HWND>((static_cast<std::uintptr_t>(Index) << 32) | Generation);
}

// The entry that Handle names while it is in use; the table's lock is held by the caller.
TEntry* Find(TTable& Table, HWND Handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(Handle);
    const auto index = static_cast<std::uint32_t>(value >> 32);
    const auto generation = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
    if (index == 0 || index >= Table.Entries.size())
        return nullptr;
    TEntry& entry = Table.Entries[index];
    if (!entry.Used || entry.Generation != generation)
        return nullptr;
    return &entry;
}

bool TMessageReceiver::event(QEvent* Event) {
    if (Event->type() != PostedMessageType())
        return QObject::event(Event);
    TMessage message = static_cast<TPostedMessageEvent*>(Event)->Message;
    RunHandler([this, &message] { FMethod(message); });
    return true;
}

}  // namespace

HWND NewHandle(std::function<void(TMessage&)> Method, TWinControl* Control) {
    EnsureApplication();
    TTable& table = Table();
    std::lock_guard lock(table.Lock);
    std::uint32_t index;
    if (!table.Free.empty()) {
        index = table.Free.back();
        table.Free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(table.Entries.size());
        table.Entries.emplace_back();
    }
    TEntry& entry = table.Entries[index];
    const HWND handle = MakeHandle(index, entry.Generation);
    entry.Used = true;
    entry.Control = Control;
    entry.Receiver = new TMessageReceiver(handle, std::move(Method));
    return handle;
}

void ReleaseHandle(HWND Handle) {
    TMessageReceiver* receiver = nullptr;
    {
        TTable& table = Table();
        std::lock_guard lock(table.Lock);
        TEntry* entry = Find(table, Handle);
        if (!entry)
            return;
        receiver = entry->Receiver;
        *entry = TEntry{entry->Generation + 1};
        // A generation that wrapped around would make an old handle valid again; retire the entry.
        if (entry->Generation != 0)
            table.Free.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Handle) >> 32));
    }
    // Freeing the receiver drops the messages still queued for it; no post reaches it any more.
    delete receiver;
}

TWinControl* ControlOfHandle(HWND Handle) {
    TTable& table = Table();
    std::lock_guard lock(table.Lock);
    TEntry* entry = Find(table, Handle);
    return entry ? entry->Control : nullptr;
}

}  // namespace detail

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    detail::TTable& table = detail::Table();
    std::lock_guard lock(table.Lock);
    detail::TEntry* entry = detail::Find(table, hWnd);
    if (!entry)
        return false;
    // Posting under the lock: the receiver cannot be freed meanwhile.
    QCoreApplication::postEvent(entry->Receiver, new detail::TPostedMessageEvent(TMessage{Msg, wParam, lParam, 0}));
    return true;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND AllocateHWnd(TWndMethod Method) { return detail::NewHandle(std::move(Method), nullptr); }

void DeallocateHWnd(HWND Wnd) { detail::ReleaseHandle(Wnd); }

BOOL GetWindowRect(HWND hWnd, TRect* lpRect) {
    TWinControl* control = detail::ControlOfHandle(hWnd);
    if (!control || !lpRect)
        return false;
    if (control->Parent() == nullptr) {
        *lpRect = TRect{control->Left(), control->Top(), control->Left() + control->Width(),
                        control->Top() + control->Height()};
        return true;
    }
    QWidget* widget = detail::WidgetOf(*control);
    if (!widget)
        return false;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    *lpRect = TRect{origin.x(), origin.y(), origin.x() + control->Width(), origin.y() + control->Height()};
    return true;
}

BOOL IsIconic(HWND hWnd) {
    if (hWnd != nullptr && hWnd == detail::ApplicationHandle)
        return detail::ApplicationIconic && detail::ApplicationIconic();
    auto* form = dynamic_cast<TForm*>(detail::ControlOfHandle(hWnd));
    return form && form->WindowState() == TWindowState::wsMinimized;
}

}  // namespace vcl
