#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

using vcl::TComponent;

// Notes its name in a shared log when it is freed.
class TLogged : public TComponent {
public:
    TLogged(TComponent* AOwner, std::string Name, std::vector<std::string>& Log)
        : TComponent(AOwner), FName(std::move(Name)), FLog(Log) {}
    ~TLogged() override { FLog.push_back(FName); }

private:
    std::string FName;
    std::vector<std::string>& FLog;
};

TEST(Component, OwnerFreesItsComponentsLastFirst) {
    std::vector<std::string> log;
    auto* owner = new TLogged(nullptr, "owner", log);
    new TLogged(owner, "a", log);
    auto* b = new TLogged(owner, "b", log);
    new TLogged(b, "b1", log);
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete owner;
    // b, the last one, goes first; its own component follows its destructor body.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "b", "b1", "a"}));
}

TEST(Component, FreeingAComponentTakesItOffItsOwner) {
    std::vector<std::string> log;
    TLogged owner(nullptr, "owner", log);
    auto* a = new TLogged(&owner, "a", log);
    auto* b = new TLogged(&owner, "b", log);
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), b);
    EXPECT_EQ(b->Owner(), &owner);
}

namespace published {

using vcl::EConvertError;
using vcl::EReadError;
using vcl::TPersistent;
using vcl::TPropertyList;
using vcl::WideString;

// Every write accessor notes its property's name, so the order of the copy shows.
class TBase : public TPersistent {
public:
    explicit TBase(std::vector<std::string>& Log) : FLog(Log) {}
    int Count() const { return FCount; }
    void SetCount(int Value) {
        FLog.push_back("Count");
        FCount = Value;
    }
    const WideString& Label() const { return FLabel; }
    virtual void SetLabel(const WideString& Value) {
        FLog.push_back("Label");
        FLabel = Value;
    }
    const TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const TPropertyList& ClassProperties() {
        static const TPropertyList list(&TPersistent::ClassProperties(),
                                        {vcl::Published("Count", &TBase::Count, &TBase::SetCount),
                                         vcl::Published("Label", &TBase::Label, &TBase::SetLabel)});
        return list;
    }

protected:
    std::vector<std::string>& FLog;

private:
    int FCount = 0;
    WideString FLabel;
};

enum class TShade { Light, Dark };

class TDerived : public TBase {
public:
    using TBase::TBase;
    bool Flag() const { return FFlag; }
    void SetFlag(bool Value) {
        FLog.push_back("Flag");
        FFlag = Value;
    }
    TShade Shade() const { return FShade; }
    void SetShade(TShade Value) {
        FLog.push_back("Shade");
        FShade = Value;
    }
    double Ratio() const { return FRatio; }
    void SetRatio(double Value) {
        FLog.push_back("Ratio");
        FRatio = Value;
    }
    // The override runs when the property is written by name.
    void SetLabel(const WideString& Value) override { TBase::SetLabel(Value + u"!"); }
    const TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const TPropertyList& ClassProperties() {
        static const TPropertyList list(&TBase::ClassProperties(),
                                        {vcl::Published("Flag", &TDerived::Flag, &TDerived::SetFlag),
                                         vcl::Published("Shade", &TDerived::Shade, &TDerived::SetShade),
                                         vcl::Published("Ratio", &TDerived::Ratio, &TDerived::SetRatio)});
        return list;
    }

private:
    bool FFlag = false;
    TShade FShade = TShade::Light;
    double FRatio = 0.0;
};

// A class that publishes "Count" with another type.
class TOther : public TPersistent {
public:
    bool Count() const { return FCount; }
    void SetCount(bool Value) { FCount = Value; }
    const TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const TPropertyList& ClassProperties() {
        static const TPropertyList list(&TPersistent::ClassProperties(),
                                        {vcl::Published("Count", &TOther::Count, &TOther::SetCount)});
        return list;
    }

private:
    bool FCount = false;
};

TEST(PublishedProperties, AreReadBaseClassFirstInDeclarationOrder) {
    std::vector<std::string> log;
    TDerived source(log);
    source.SetCount(-7);
    source.SetLabel(u"Hz");
    source.SetFlag(true);
    source.SetShade(TShade::Dark);
    source.SetRatio(0.25);
    const auto entries = vcl::WritePublishedProperties(source);
    ASSERT_EQ(entries.size(), 5u);
    const char* names[] = {"Count", "Label", "Flag", "Shade", "Ratio"};
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].Name, names[i]);
    EXPECT_EQ(std::get<std::int64_t>(entries[0].Value), -7);
    EXPECT_EQ(std::get<WideString>(entries[1].Value), u"Hz!");
    EXPECT_EQ(std::get<bool>(entries[2].Value), true);
    EXPECT_EQ(std::get<std::int64_t>(entries[3].Value), 1);
    EXPECT_EQ(std::get<double>(entries[4].Value), 0.25);
}

TEST(PublishedProperties, AreWrittenByNameThroughTheDestinationsAccessorsInOrder) {
    std::vector<std::string> sourceLog, log;
    TDerived source(sourceLog);
    source.SetCount(3);
    source.SetShade(TShade::Dark);
    TDerived dest(log);
    vcl::ReadPublishedProperties(dest, vcl::WritePublishedProperties(source));
    EXPECT_EQ(log, (std::vector<std::string>{"Count", "Label", "Flag", "Shade", "Ratio"}));
    EXPECT_EQ(dest.Count(), 3);
    EXPECT_EQ(dest.Shade(), TShade::Dark);
    EXPECT_EQ(dest.Label(), u"!");  // through the destination's own override

    // Names are the class library's: case does not matter.
    vcl::ReadPublishedProperties(dest, {{"count", std::int64_t{9}}});
    EXPECT_EQ(dest.Count(), 9);
}

TEST(PublishedProperties, AMissingPropertyFailsAfterTheOnesBeforeItWereSet) {
    std::vector<std::string> sourceLog, log;
    TDerived source(sourceLog);
    source.SetCount(5);
    source.SetLabel(u"V");
    TBase dest(log);
    try {
        vcl::ReadPublishedProperties(dest, vcl::WritePublishedProperties(source));
        FAIL() << "no read error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Property Flag does not exist");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Count", "Label"}));
    EXPECT_EQ(dest.Count(), 5);
    EXPECT_EQ(dest.Label(), u"V!");
}

TEST(PublishedProperties, AValueOfAnotherTypeIsARefusedRead) {
    std::vector<std::string> log;
    TBase source(log);
    TOther dest;
    EXPECT_THROW(vcl::ReadPublishedProperties(dest, vcl::WritePublishedProperties(source)), EReadError);
    // An ordinal that does not fit the accessor's type is refused as well.
    EXPECT_THROW(vcl::ReadPublishedProperties(source, {{"Count", std::int64_t{1} << 40}}), EReadError);
    EXPECT_EQ(source.Count(), 0);
}

TEST(Assign, WithoutAnAssignToOfItsOwnFailsWithBothClassNames) {
    std::vector<std::string> log;
    TBase a(log);
    TOther b;
    try {
        a.Assign(&b);
        FAIL() << "no assignment error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TOther to a TBase");
    }
    try {
        a.Assign(nullptr);
        FAIL() << "no assignment error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TBase");
    }
    EXPECT_EQ(vcl::TComponent(nullptr).ClassName(), "TComponent");
}

}  // namespace published

// Holds a reference to another component and drops it when that one is freed.
class THolder : public TComponent {
public:
    using TComponent::TComponent;
    TComponent* Held = nullptr;
    void Hold(TComponent* C) {
        Held = C;
        FreeNotification(C);
    }

protected:
    void Notification(TComponent* AComponent, vcl::TOperation Operation) override {
        if (Operation == vcl::TOperation::opRemove && AComponent == Held)
            Held = nullptr;
    }
};

TEST(Component, FreeNotificationDropsTheReferenceWhicheverGoesFirst) {
    THolder holder(nullptr);
    auto* held = new TComponent(nullptr);
    holder.Hold(held);
    delete held;
    EXPECT_EQ(holder.Held, nullptr);

    auto* early = new THolder(nullptr);
    TComponent other(nullptr);
    early->Hold(&other);
    delete early;  // other must not notify a freed holder later
    auto* unlinked = new THolder(nullptr);
    unlinked->Hold(&other);
    unlinked->RemoveFreeNotification(&other);
    delete unlinked;
}

}  // namespace
