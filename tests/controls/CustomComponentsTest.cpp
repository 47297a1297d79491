/*
 * Tests that TAssignablePersistent::Assign copies published properties by calling the
 * destination's own setters. TPair and TTriple log each setter call in Log, so a test can see
 * which properties were written and in what order. The cases are a copy within one class, a
 * smaller class into a larger one, self-assignment, an unrelated destination that raises
 * EConvertError, and a source property the destination lacks, which raises EReadError after the
 * earlier properties are already written.
 */
#include "CustomComponents.h"

#include "vcl/Graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controls::TAssignablePersistent;

// Two small classes that copy themselves; the second publishes one property more.
class TPair : public TAssignablePersistent {
public:
    int First() const { return FFirst; }
    void SetFirst(int Value) {
        Log.push_back("First");
        FFirst = Value;
    }
    int Second() const { return FSecond; }
    void SetSecond(int Value) {
        Log.push_back("Second");
        FSecond = Value;
    }
    const vcl::TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    // Built once, on the first call. Its parent pointer puts the base class's properties ahead of
    // First and Second.
    static const vcl::TPropertyList& ClassProperties() {
        static const vcl::TPropertyList list(&TAssignablePersistent::ClassProperties(),
                                             {vcl::Published("First", &TPair::First, &TPair::SetFirst),
                                              vcl::Published("Second", &TPair::Second, &TPair::SetSecond)});
        return list;
    }
    // Names of the setters called on this object, in call order, so a test can read back what
    // Assign wrote.
    std::vector<std::string> Log;

private:
    int FFirst = 0;
    int FSecond = 0;
};

class TTriple : public TPair {
public:
    bool Third() const { return FThird; }
    void SetThird(bool Value) {
        Log.push_back("Third");
        FThird = Value;
    }
    const vcl::TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const vcl::TPropertyList& ClassProperties() {
        // Chains to TPair's list, so a TTriple publishes First, Second and Third in that order,
        // which is the order the Log checks expect.
        static const vcl::TPropertyList list(&TPair::ClassProperties(),
                                             {vcl::Published("Third", &TTriple::Third, &TTriple::SetThird)});
        return list;
    }

private:
    bool FThird = false;
};

TEST(AssignablePersistent, AssignCopiesEveryPublishedPropertyThroughTheDestinationsAccessors) {
    TTriple source, dest;
    source.SetFirst(1);
    source.SetSecond(2);
    source.SetThird(true);
    dest.Assign(&source);
    EXPECT_EQ(dest.Log, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(dest.First(), 1);
    EXPECT_EQ(dest.Second(), 2);
    EXPECT_TRUE(dest.Third());

    // A smaller class into a larger one copies what the smaller one has.
    TPair pair;
    pair.SetFirst(7);
    dest.Log.clear();
    // pair has no Third, so only two setters run and Third keeps the true from the first copy.
    dest.Assign(&pair);
    EXPECT_EQ(dest.Log, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(dest.First(), 7);
    EXPECT_TRUE(dest.Third());

    source.Assign(&source);  // onto itself: harmless
    EXPECT_EQ(source.First(), 1);
}

TEST(AssignablePersistent, IntoAnotherKindOfObjectFailsWithTheAssignmentError) {
    TPair source;
    vcl::TFont font;
    try {
        font.Assign(&source);
        // Reached only if Assign returns without throwing.
        FAIL() << "no assignment error";
    } catch (const vcl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TPair to a TFont");
    }
    // The failed Assign called no setter on the source.
    EXPECT_TRUE(source.Log.empty());
}

TEST(AssignablePersistent, APropertyTheDestinationLacksFailsAfterTheOnesBeforeIt) {
    TTriple source;
    source.SetFirst(4);
    source.SetSecond(5);
    TPair dest;
    // dest has no Third, so Assign throws there, but First and Second come earlier in the list and
    // are already written.
    EXPECT_THROW(dest.Assign(&source), vcl::EReadError);
    EXPECT_EQ(dest.Log, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(dest.First(), 4);
    EXPECT_EQ(dest.Second(), 5);
}

}  // namespace
