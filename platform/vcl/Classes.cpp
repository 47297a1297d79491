/*
 * Implements the object model: ClassName from the runtime type, property lists chained to their
 * base list and walked by the streaming functions, assignment that passes from Assign to the
 * source's AssignTo, and components that own one another and keep free-notification links. Each
 * link is stored in both components' FFreeNotifies, and every function that adds or drops one
 * changes both sides together, so the destructor of either side can undo it.
 */
#include "vcl/Classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vcl {

// ---- TObject -------------------------------------------------------------------------------------

std::string TObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // When demangling fails, status is nonzero and the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Classes local to a test carry "(anonymous namespace)::", which holds a colon too.
    if (const auto colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

// ---- Published properties ------------------------------------------------------------------------

namespace {

bool SameName(std::string_view A, std::string_view B) {
    // The four-iterator form also compares lengths. Only ASCII letters are folded, so "Caption"
    // matches "CAPTION" while other bytes must be equal.
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

}  // namespace

TPropertyList::TPropertyList(const TPropertyList* Base, std::initializer_list<TPropInfo> Own)
    : FBase(Base), FOwn(Own) {}

std::vector<const TPropInfo*> TPropertyList::All() const {
    // Recursing first puts the base chain's properties ahead of this list's own. The pointers
    // point into each list's FOwn.
    std::vector<const TPropInfo*> out = FBase ? FBase->All() : std::vector<const TPropInfo*>{};
    for (const TPropInfo& info : FOwn)
        out.push_back(&info);
    return out;
}

const TPropInfo* TPropertyList::Find(std::string_view Name) const {
    // A class's own declaration hides one of the same name in its base class.
    for (const TPropInfo& info : FOwn)
        if (SameName(info.Name, Name))
            return &info;
    return FBase ? FBase->Find(Name) : nullptr;
}

std::vector<TPropertyEntry> WritePublishedProperties(const TPersistent& Instance) {
    std::vector<TPropertyEntry> out;
    // PublishedProperties is virtual, so the list used is that of the instance's actual class.
    for (const TPropInfo* info : Instance.PublishedProperties().All())
        out.push_back({info->Name, info->Read(Instance)});
    return out;
}

void ReadPublishedProperties(TPersistent& Instance, const std::vector<TPropertyEntry>& Entries) {
    const TPropertyList& properties = Instance.PublishedProperties();
    for (const TPropertyEntry& entry : Entries) {
        const TPropInfo* info = properties.Find(entry.Name);
        if (!info)
            throw EReadError("Property " + entry.Name + " does not exist");
        // Entries are applied in order, so a name given twice ends with its last value. A value of
        // the wrong kind or out of range makes the Write built by Published throw EReadError.
        info->Write(Instance, entry.Value);
    }
}

// ---- TPersistent ---------------------------------------------------------------------------------

const TPropertyList& TPersistent::ClassProperties() {
    static const TPropertyList none(nullptr, {});
    return none;
}

void TPersistent::Assign(TPersistent* Source) {
    if (!Source)
        AssignError(nullptr);
    // The default AssignTo calls Dest->AssignError(this), so the message names the source's class
    // and this one's.
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string sourceName = Source ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

// ---- TComponent ----------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Those that hold a reference to this component drop it before anything else goes.
    while (!FFreeNotifies.empty()) {
        // Each partner is unlinked on both sides before its Notification runs, so it no longer
        // finds this component among its links.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        other->FFreeNotifies.erase(std::remove(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this),
                                   other->FFreeNotifies.end());
        other->Notification(this, TOperation::opRemove);
    }
    // Owned components go before this one leaves its owner. When the owner frees this one through
    // DestroyComponents, RemoveComponent has already cleared FOwner, so nothing is removed twice.
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // Inserting a component already on this list removes it and adds it again, which moves it to
    // the end without a duplicate.
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (it == FComponents.end())
        return;
    FComponents.erase(it);
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        last->BeforeDestruction();
        // BeforeDestruction may have freed it already.
        if (FComponents.empty() || FComponents.back() != last)
            continue;
        // Removing it first clears its FOwner, so its destructor does not search this list again.
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this)
        return;
    // Both sides are always linked together, so checking this side alone is enough to find a
    // duplicate.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end())
        return;
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
    AComponent->FFreeNotifies.erase(
        std::remove(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this),
        AComponent->FFreeNotifies.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace vcl
