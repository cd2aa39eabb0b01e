// The transform hierarchy: world placement through parents, re-parenting, and finding objects
// and components in a tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Probe;

void ExpectNear(Vector3 actual, Vector3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST(TransformTest, ChildrenArePlacedThroughTheirParentsPositionRotationAndScale) {
    struct Case {
        const char* name;
        Vector3 parentAt;
        float parentAngle;
        Vector3 parentScale;
        Vector3 childLocal;
        Vector3 expectedWorld;
    };
    const Case cases[] = {
        {"moved", {1, 2, 0}, 0, {1, 1, 1}, {3, 0, 1}, {4, 2, 1}},
        {"scaled", {0, 0, 0}, 0, {2, 3, 1}, {1, 1, 0}, {2, 3, 0}},
        {"turned a quarter", {0, 0, 0}, 90, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},
        {"all three", {5, 5, 0}, 180, {2, 2, 1}, {1, 0, 0}, {3, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        GameObject& parent = world.CreateObject("Parent");
        parent.transform.SetLocalPosition(c.parentAt);
        parent.transform.SetLocalAngle(c.parentAngle);
        parent.transform.SetLocalScale(c.parentScale);
        GameObject& child = world.CreateObject("Child", &parent);
        child.transform.SetLocalPosition(c.childLocal);
        ExpectNear(child.transform.Position(), c.expectedWorld);
        ExpectNear(parent.transform.InverseTransformPoint(child.transform.Position()), c.childLocal);
        // Setting the world position back gives the same local one.
        child.transform.SetPosition(c.expectedWorld);
        ExpectNear(child.transform.LocalPosition(), c.childLocal);
    }
}

TEST(TransformTest, ReparentingKeepsTheWorldPlacementOrTheLocalValues) {
    World world;
    GameObject& a = world.CreateObject("A");
    a.transform.SetLocalPosition({10, 0, 0});
    a.transform.SetLocalScale({2, 2, 1});
    a.transform.SetLocalAngle(30);
    GameObject& b = world.CreateObject("B");
    b.transform.SetLocalPosition({1, 1, 0});
    b.transform.SetParent(&a.transform);  // world position stays
    ExpectNear(b.transform.Position(), {1, 1, 0});
    EXPECT_NEAR(b.transform.Angle(), 0, 1e-4f);
    ExpectNear(b.transform.LossyScale(), {1, 1, 1});
    EXPECT_EQ(b.transform.Parent(), &a.transform);
    EXPECT_EQ(a.transform.Children(), std::vector<Transform*>{&b.transform});

    GameObject& c = world.CreateObject("C");
    c.transform.SetLocalPosition({1, 0, 0});
    c.transform.SetParent(&a.transform, false);  // local values stay
    ExpectNear(c.transform.LocalPosition(), {1, 0, 0});
    EXPECT_EQ(c.transform.SiblingIndex(), 1);

    b.transform.SetParent(nullptr);
    ExpectNear(b.transform.Position(), {1, 1, 0});
    EXPECT_EQ(a.transform.Children(), std::vector<Transform*>{&c.transform});
    EXPECT_EQ(c.transform.SiblingIndex(), 0);
}

TEST(TransformTest, ReparentingUnderAnInactiveParentDisablesAndBackEnables) {
    test::Journal journal;
    World world;
    GameObject& hidden = world.CreateObject("Hidden");
    hidden.SetActive(false);
    GameObject& mover = world.CreateObject("Mover");
    Probe& p = mover.AddComponent<Probe>();
    p.label = "M";
    p.journal = &journal;
    mover.transform.SetParent(&hidden.transform);
    EXPECT_FALSE(mover.ActiveInHierarchy());
    mover.transform.SetParent(nullptr);
    EXPECT_TRUE(mover.ActiveInHierarchy());
    EXPECT_EQ(journal, (test::Journal{"M:OnDisable@0", "M:OnEnable@0"}));
}

TEST(TransformTest, FindingChildrenAndComponentsInATree) {
    World world;
    GameObject& root = world.CreateObject("Canvas");
    GameObject& menu = world.CreateObject("Menu", &root);
    GameObject& slot = world.CreateObject("Slot", &menu);
    GameObject& hiddenSlot = world.CreateObject("HiddenSlot", &menu);
    slot.AddComponent<Text>().text = "one";
    hiddenSlot.AddComponent<Text>().text = "two";
    hiddenSlot.SetActive(false);

    EXPECT_EQ(root.FindChild("Menu/Slot"), &slot);
    EXPECT_EQ(root.FindChild("Menu/HiddenSlot"), &hiddenSlot) << "by name, active or not";
    EXPECT_EQ(root.FindChild("Menu/Nothing"), nullptr);
    EXPECT_EQ(root.FindChild("Slot"), nullptr) << "paths start at direct children";
    EXPECT_EQ(world.Find("Slot"), &slot);
    EXPECT_EQ(world.Find("HiddenSlot"), nullptr) << "Find sees active objects only";

    std::vector<Text*> active, all;
    root.GetComponentsInChildren(active);
    root.GetComponentsInChildren(all, true);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]->text, "one");
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(root.GetComponentInChildren<Text>(), active[0]);
    menu.SetActive(false);
    EXPECT_EQ(root.GetComponentInChildren<Text>(), nullptr);
    EXPECT_NE(root.GetComponentInChildren<Text>(true), nullptr);
}

}  // namespace
}  // namespace bh
