#include "vcl/Menus.h"

#include "vcl/Forms.h"
#include "vcl/QtBridge.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include <algorithm>
#include <set>

namespace vcl {

namespace {

// The items that exist, so that a choice that arrives after its item was freed does nothing.
std::set<const TMenuItem*>& LiveItems() {
    static auto* items = new std::set<const TMenuItem*>;  // outlives items freed by static owners
    return *items;
}

QString MenuText(const WideString& Caption) { return detail::ToQString(Caption); }

void AddItems(QWidget* Menu, const TMenuItem* Parent);

void AddItem(QWidget* Menu, TMenuItem* Item) {
    if (Item->Count() > 0) {
        auto* submenu = new QMenu(MenuText(Item->Caption()), Menu);
        AddItems(submenu, Item);
        Menu->addAction(submenu->menuAction());
        return;
    }
    auto* action = new QAction(MenuText(Item->Caption()), Menu);
    // The choice runs after the menu has closed, from the loop, so a handler may change the menu.
    QObject::connect(action, &QAction::triggered, action, [Item] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [Item] {
                if (LiveItems().contains(Item))
                    detail::RunHandler([Item] { Item->Click(); });
            },
            Qt::QueuedConnection);
    });
    Menu->addAction(action);
}

void AddItems(QWidget* Menu, const TMenuItem* Parent) {
    for (int i = 0; i < Parent->Count(); ++i)
        AddItem(Menu, Parent->Items(i));
}

}  // namespace

namespace detail {
void BuildMenuBar(QMenuBar* Bar, TMainMenu* Menu) {
    Bar->clear();
    if (Menu)
        AddItems(Bar, Menu->Items());
}
}  // namespace detail

// ---- TMenuItem -----------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) { LiveItems().insert(this); }

TMenuItem::~TMenuItem() {
    LiveItems().erase(this);
    while (!FItems.empty())
        delete FItems.back();
    if (FParent)
        FParent->Remove(this);
}

void TMenuItem::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    Changed();
}

void TMenuItem::Add(TMenuItem* Item) {
    if (!Item || Item == this)
        return;
    if (Item->FParent)
        Item->FParent->Remove(Item);
    FItems.push_back(Item);
    Item->FParent = this;
    Changed();
}

void TMenuItem::Remove(TMenuItem* Item) {
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    Item->FParent = nullptr;
    Changed();
}

void TMenuItem::Click() {
    if (FOnClick)
        FOnClick(this);
}

void TMenuItem::Changed() {
    const TMenuItem* root = this;
    while (root->FParent)
        root = root->FParent;
    if (root->FMenu)
        root->FMenu->Changed();
}

// ---- TMenu, TMainMenu ----------------------------------------------------------------------------

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) {}

TMenu::~TMenu() { delete FItems; }

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) { Items()->FMenu = this; }

TMainMenu::~TMainMenu() {
    // The forms drop the menu through their free notification; its items go with it.
    Items()->FMenu = nullptr;
}

void TMainMenu::Changed() {
    for (TForm* form : std::vector<TForm*>(FForms))
        form->MenuChanged();
}

}  // namespace vcl
