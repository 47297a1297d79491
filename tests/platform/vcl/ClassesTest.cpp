#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
