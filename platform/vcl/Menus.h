// Menus: the main menu of a form with its items, and the shortcut menu that a control refers to.
#pragma once

#include "vcl/Classes.h"

#include <vector>

namespace vcl {

class TMainMenu;

// One command of a menu, or a submenu when it holds items. It frees the items it holds.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }

    // Adds Item at the end; Item leaves the item that held it before.
    void Add(TMenuItem* Item);
    void Remove(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(Index); }
    TMenuItem* Parent() const { return FParent; }

    // What choosing the item does: fires OnClick.
    virtual void Click();

private:
    friend class TMainMenu;
    void Changed();

    WideString FCaption;
    TNotifyEvent FOnClick;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    TMainMenu* FMenu = nullptr;  // set on the root item
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;

    // The root item; its items are the menu's top-level items.
    TMenuItem* Items() const { return FItems; }

private:
    TMenuItem* FItems;
};

// The menu bar of a form (the form's Menu).
class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;

private:
    friend class TMenuItem;
    friend class TForm;
    void Changed();
    std::vector<class TForm*> FForms;  // the forms that show it
};

// A shortcut menu. Controls refer to it through PopupMenu; the layer does not open it.
class TPopupMenu : public TMenu {
public:
    using TMenu::TMenu;
};

}  // namespace vcl
