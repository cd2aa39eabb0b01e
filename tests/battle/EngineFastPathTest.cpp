// The engine's fast paths the battle's frame budget relies on give the answers of the plain
// definitions: world transforms composed parent by parent, activity kept through every change,
// events whose owners come and go by the hundred, and collider shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Engine.h"

namespace bh {
namespace {

// The definitions, parent by parent.
Vector3 DefinedLossyScale(const Transform& t) {
    // The recursion ends at the root, whose world scale is its local one. Each level multiplies
    // axis by axis and ignores rotation.
    if (!t.Parent()) return t.LocalScale();
    const Vector3 p = DefinedLossyScale(*t.Parent());
    return {p.x * t.LocalScale().x, p.y * t.LocalScale().y, p.z * t.LocalScale().z};
}
float DefinedAngle(const Transform& t) { return t.Parent() ? DefinedAngle(*t.Parent()) + t.LocalAngle() : t.LocalAngle(); }
// Declared ahead because the two functions call each other: a point needs its transform's
// position, and a position is a point in the parent's space. Each round climbs one parent, so it
// ends at the root.
Vector3 DefinedPosition(const Transform& t);
Vector3 DefinedTransformPoint(const Transform& t, Vector3 local) {
    // The order is scale, then turn, then move by the position; turning before an uneven scale
    // would give another point.
    const Vector3 s = DefinedLossyScale(t);
    // Angles are kept in degrees, and the factor is pi / 180.
    const float r = DefinedAngle(t) * 0.017453292f;
    Vector2 v{local.x * s.x, local.y * s.y};
    // The test only saves work: at angle 0 the cosine is 1 and the sine 0, so the turn would
    // return the same numbers.
    if (DefinedAngle(t) != 0 && (v.x != 0 || v.y != 0))
        v = {v.x * std::cos(r) - v.y * std::sin(r), v.x * std::sin(r) + v.y * std::cos(r)};
    const Vector3 p = DefinedPosition(t);
    // The local z is added as it is, without the z scale.
    return {p.x + v.x, p.y + v.y, p.z + local.z};
}
Vector3 DefinedPosition(const Transform& t) {
    return t.Parent() ? DefinedTransformPoint(*t.Parent(), t.LocalPosition()) : t.LocalPosition();
}

TEST(EngineFastPathTest, WorldTransformsMatchTheirParentByParentDefinitionAtEveryDepth) {
    World world;
    std::vector<GameObject*> chain;
    GameObject* parent = nullptr;
    for (int depth = 0; depth < 40; ++depth) {  // deeper than any fast path
        GameObject& o = world.CreateObject("node", parent);
        o.transform.SetLocalPosition({0.5f + 0.1f * static_cast<float>(depth), -0.25f * static_cast<float>(depth % 3), 0.1f});
        // Levels with and without scale and rotation are mixed, so shortcuts for plain levels are
        // met between full ones. Down the 40 levels x grows by 1.5 ten times, y is halved eight
        // times (to 1/256), and fourteen turns of 15 degrees add up to 210.
        o.transform.SetLocalScale({depth % 4 == 0 ? 1.5f : 1.0f, depth % 5 == 0 ? 0.5f : 1.0f, 1});
        o.transform.SetLocalAngle(depth % 3 == 0 ? 15.0f : 0.0f);
        chain.push_back(&o);
        parent = &o;
    }
    for (GameObject* o : chain) {
        const Transform& t = o->transform;
        // These comparisons are exact, and float results depend on the order of operations, so the
        // definitions above and the engine have to multiply and add in the same order.
        EXPECT_EQ(t.Position(), DefinedPosition(t));
        EXPECT_EQ(t.TransformPoint({1, 2, 3}), DefinedTransformPoint(t, {1, 2, 3}));
        Vector3 position, scale;
        float angle = 0;
        t.WorldFrame(position, scale, angle);
        EXPECT_EQ(scale, DefinedLossyScale(t));
        EXPECT_EQ(angle, DefinedAngle(t));
        const Vector3 back = t.InverseTransformPoint(t.TransformPoint({1, 2, 0}));
        // The way back is only near: it undoes a y scale as small as 1/256, which magnifies the
        // rounding of the way out.
        EXPECT_NEAR(back.x, 1, 1e-2);
        EXPECT_NEAR(back.y, 2, 1e-2);
    }
}

TEST(EngineFastPathTest, ActivityIsKeptThroughActivationReparentingAndDestruction) {
    World world;
    GameObject& root = world.CreateObject("root");
    GameObject& child = world.CreateObject("child", &root);
    GameObject& grandchild = world.CreateObject("grandchild", &child);
    GameObject& other = world.CreateObject("other");
    EXPECT_TRUE(grandchild.ActiveInHierarchy());
    root.SetActive(false);
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_FALSE(grandchild.ActiveInHierarchy());
    grandchild.transform.SetParent(&other.transform);
    EXPECT_TRUE(grandchild.ActiveInHierarchy()) << "moved out from under the inactive root";
    // The child's own flag is now off while the root is off as well. Turning the root on must
    // therefore bring back the root but not the child.
    child.SetActive(false);
    root.SetActive(true);
    EXPECT_TRUE(root.ActiveInHierarchy());
    EXPECT_FALSE(child.ActiveInHierarchy());
    grandchild.transform.SetParent(&child.transform);
    EXPECT_FALSE(grandchild.ActiveInHierarchy());
    child.SetActive(true);
    EXPECT_TRUE(grandchild.ActiveInHierarchy());
    world.Destroy(child);
    EXPECT_TRUE(root.ActiveInHierarchy());
    // Looked up by name, since the grandchild goes together with its destroyed parent. No frame is
    // stepped in between, so the lookup has to miss at once.
    EXPECT_EQ(world.Find("grandchild"), nullptr);
}

TEST(EngineFastPathTest, EventsKeepOrderWhileOwnersComeAndGoByTheHundred) {
    Event<> event;
    std::vector<int> order;
    // Only the addresses serve as owner keys; the values are not read, so they need no initial
    // value.
    int owners[300];
    for (int i = 0; i < 300; ++i) event.Subscribe(&owners[i], [&order, i] { order.push_back(i); });
    // Removes the even owners, which leaves 1, 3, ... 299, or 150 handlers. The k-th call must
    // then record 2k + 1, up to 299 for k = 149.
    for (int i = 0; i < 300; i += 2) event.Unsubscribe(&owners[i]);
    EXPECT_EQ(event.Count(), 150u);
    EXPECT_FALSE(event.IsSubscribed(&owners[0]));
    EXPECT_TRUE(event.IsSubscribed(&owners[1]));
    // An owner that returns joins at the end and does not get its old first place back, so its
    // 1000 comes last of 151.
    event.Subscribe(&owners[0], [&order] { order.push_back(1000); });
    event.Raise();
    ASSERT_EQ(order.size(), 151u);
    for (std::size_t k = 0; k < 150; ++k) EXPECT_EQ(order[k], static_cast<int>(2 * k + 1));
    EXPECT_EQ(order.back(), 1000);
    event.Clear();
    EXPECT_EQ(event.Count(), 0u);
}

TEST(EngineFastPathTest, ShapesOverlapAsTheirColliders) {
    World world;
    GameObject& a = world.CreateObject("a");
    a.transform.SetLocalScale({2, 1, 1});
    auto& circle = a.AddComponent<CircleCollider2D>();
    circle.offset = {0.5f, 0};
    GameObject& b = world.CreateObject("b");
    auto& box = b.AddComponent<BoxCollider2D>();
    // The circle: centre (1, 0), radius 1. The unit box at (x, 0.9) is 0.4 above it, so they meet
    // while the box's near edge is within 0.9165 of x = 1.
    const Collider2D::Shape s = circle.WorldShape();
    // The offset is scaled with the object: 0.5 x 2 puts the centre at x = 1.
    EXPECT_EQ(s.center, (Vector2{1, 0}));
    EXPECT_EQ(s.radius, 1);
    // 0.9165 is the square root of 1 - 0.4 x 0.4. With half a box width added, the box meets the
    // circle from x = -0.4165 to 2.4165, so 2.4 still touches while 2.6 and -0.5 miss.
    for (auto [x, meet] : {std::pair{0.0f, true}, {1.5f, true}, {2.4f, true}, {2.6f, false}, {-0.5f, false}}) {
        b.transform.SetLocalPosition({x, 0.9f, 0});
        // The box's shape is taken anew for each x because its transform has just moved. The
        // static test and the member on the next line must agree.
        EXPECT_EQ(Collider2D::Overlaps(circle.WorldShape(), box.WorldShape()), meet) << x;
        EXPECT_EQ(circle.Overlaps(box), meet) << x;
    }
}

}  // namespace
}  // namespace bh
