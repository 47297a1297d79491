// Object model of the class library: objects, persistent objects with published properties and
// assignment, components with owners and free notifications, events.
#pragma once

#include "vcl/Messages.h"
#include "vcl/SysUtils.h"
#include "vcl/Windows.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vcl {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The name of the object's class without its namespace ("TFont").
    std::string ClassName() const;

    // Runs before the object is freed by its owner (or by the application), while the whole object
    // still exists; forms run OnDestroy here.
    virtual void BeforeDestruction() {}
};

class TPersistent;

// --- Published properties ----------------------------------------------------------------------

// A property value as the class library's streaming carries it: Boolean, ordinal (integers, enums
// and colours), floating point or text.
using TPropertyValue = std::variant<bool, std::int64_t, double, WideString>;

// One published property: its name and how to read it and write it through its accessors.
struct TPropInfo {
    std::string Name;
    std::function<TPropertyValue(const TPersistent&)> Read;
    std::function<void(TPersistent&, const TPropertyValue&)> Write;
};

// The published properties of one class, in declaration order, on top of those of its base class.
class TPropertyList {
public:
    TPropertyList(const TPropertyList* Base, std::initializer_list<TPropInfo> Own);

    // The base class's properties first, then this class's own.
    std::vector<const TPropInfo*> All() const;
    // The property of that name (compared without regard to case), or null.
    const TPropInfo* Find(std::string_view Name) const;

private:
    const TPropertyList* FBase;
    std::vector<TPropInfo> FOwn;
};

// The streaming system's failure to read a property back.
class EFilerError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

// Files that cannot be opened or made (the ini files' reading and writing).
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

namespace detail {

template <class T>
TPropertyValue ToPropertyValue(const T& Value) {
    if constexpr (std::is_same_v<T, bool>)
        return Value;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::int64_t>(Value);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<std::int64_t>(Value);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(Value);
    else
        return WideString(Value);
}

template <class T>
T FromPropertyValue(const TPropertyValue& Value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (const bool* b = std::get_if<bool>(&Value))
            return *b;
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        using TRange = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>;
        using TInt = typename TRange::type;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&Value))
            if (std::in_range<TInt>(*i))
                return static_cast<T>(*i);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (const double* d = std::get_if<double>(&Value))
            return static_cast<T>(*d);
    } else {
        if (const WideString* s = std::get_if<WideString>(&Value))
            return *s;
    }
    throw EReadError("Invalid property value");
}

}  // namespace detail

// Describes a published property read by Read and written through the write accessor Write
// (which may be virtual); the two may be declared in different classes of one hierarchy.
template <class CRead, class R, class CWrite, class A>
TPropInfo Published(std::string Name, R (CRead::*Read)() const, void (CWrite::*Write)(A)) {
    using TValue = std::remove_cvref_t<R>;
    using TArgument = std::remove_cvref_t<A>;
    return TPropInfo{std::move(Name),
                     [Read](const TPersistent& Instance) {
                         return detail::ToPropertyValue<TValue>((static_cast<const CRead&>(Instance).*Read)());
                     },
                     [Write](TPersistent& Instance, const TPropertyValue& Value) {
                         (static_cast<CWrite&>(Instance).*Write)(detail::FromPropertyValue<TArgument>(Value));
                     }};
}

// A published property as the streaming system writes it.
struct TPropertyEntry {
    std::string Name;
    TPropertyValue Value;
};

// Reads every published property of Instance, base class first, in declaration order.
std::vector<TPropertyEntry> WritePublishedProperties(const TPersistent& Instance);

// Sets the properties on Instance by name through its write accessors, in order. A name that
// Instance's class does not publish raises EReadError; the properties set before it stay set.
void ReadPublishedProperties(TPersistent& Instance, const std::vector<TPropertyEntry>& Entries);

// --- Persistent objects ------------------------------------------------------------------------

class TPersistent : public TObject {
public:
    // Copies Source into this object: Source's AssignTo does the work. A null Source or one that
    // cannot be copied here raises EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(TPersistent* Source);

    // The published properties of the object's class. A class that publishes properties overrides
    // this to return its own ClassProperties(), which links to its base class's.
    virtual const TPropertyList& PublishedProperties() const { return ClassProperties(); }
    static const TPropertyList& ClassProperties();

protected:
    // Copies this object into Dest; here it can only fail with the assignment error.
    virtual void AssignTo(TPersistent* Dest);
    // Raises the assignment error for copying Source into this object.
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// The class library's method pointers: a callable bound to an object. An empty one is unassigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TOperation { opInsert, opRemove };

// A component belongs to its owner, which frees it; freeing a component takes it off its owner's list.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Frees the owned components, the last one first.
    void DestroyComponents();

    // Links this component and AComponent so that each one's Notification hears (opRemove) of the
    // other's freeing and can drop its reference; the link goes with either of them.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
};

// --- Hidden message windows --------------------------------------------------------------------

// The window procedure of a hidden message window.
using TWndMethod = std::function<void(TMessage& Message)>;

// Makes a window that is never shown and receives messages through Method, GUI thread. Each message
// runs inside the application's error report.
HWND AllocateHWnd(TWndMethod Method);
// Releases the window; messages posted to it and not yet delivered are dropped, later posts refused.
void DeallocateHWnd(HWND Wnd);

}  // namespace vcl
