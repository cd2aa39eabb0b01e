// The physics collision matrix the battle relies on: projectiles meet the army's layer and nothing
// else, so hundreds of them in flight cost no pair checks among themselves.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Engine.h"

namespace bh {
namespace {

// Builds small worlds of overlapping boxes, advances them with World::Step and reads back whom
// each object met. MakeTrigger gives every box a Counter, whose list gains one name per trigger
// enter and is never cleared, so a test can compare it from one step to the next. The first test
// switches layer pairs off and on again; the second covers pairs that stay silent even on layers
// that may meet.
class Counter : public Behaviour {
public:
    std::vector<std::string> met;

protected:
    void OnTriggerEnter2D(Collider2D& other) override { met.push_back(other.Object().name); }
};

// With body false the object has a collider but no Rigidbody2D, the case the second test needs.
GameObject& MakeTrigger(World& world, std::string name, std::string_view layer, Vector3 at, bool body) {
    GameObject& o = world.CreateObject(std::move(name));
    o.layer = world.NameToLayer(layer);
    o.transform.SetLocalPosition(at);
    auto& box = o.AddComponent<BoxCollider2D>();
    box.isTrigger = true;
    if (body) o.AddComponent<Rigidbody2D>().bodyType = Rigidbody2D::BodyType::Kinematic;
    o.AddComponent<Counter>();
    return o;
}

TEST(LayerCollisionTest, IgnoredLayerPairsNeverMeetAndOthersStillDo) {
    World world;
    ASSERT_EQ(world.NameToLayer("Projectile"), 10);
    const int32_t projectile = world.NameToLayer("Projectile");
    world.IgnoreLayerCollision(projectile, projectile);
    world.IgnoreLayerCollision(projectile, world.NameToLayer("Item"));
    EXPECT_TRUE(world.GetIgnoreLayerCollision(projectile, projectile));
    EXPECT_TRUE(world.GetIgnoreLayerCollision(world.NameToLayer("Item"), projectile)) << "the matrix is symmetric";
    EXPECT_FALSE(world.GetIgnoreLayerCollision(projectile, 0));

    // All four centres lie within 0.3 units, so distance separates no pair and only the matrix
    // can: shot with shot and shot with box are ignored, while the army may meet all three.
    GameObject& army = MakeTrigger(world, "army", "Default", {0, 0, 0}, true);
    GameObject& shotA = MakeTrigger(world, "shotA", "Projectile", {0.2f, 0, 0}, true);
    GameObject& shotB = MakeTrigger(world, "shotB", "Projectile", {0.3f, 0, 0}, true);
    GameObject& box = MakeTrigger(world, "box", "Item", {0.1f, 0, 0}, true);
    world.Step(World::FIXED_FRAME_TIME);

    // Sorted on a copy, because the order in which enters arrive within a step is not under test.
    auto armyMet = army.GetComponent<Counter>()->met;
    std::sort(armyMet.begin(), armyMet.end());
    EXPECT_EQ(armyMet, (std::vector<std::string>{"box", "shotA", "shotB"}));
    EXPECT_EQ(shotA.GetComponent<Counter>()->met, std::vector<std::string>{"army"});
    EXPECT_EQ(shotB.GetComponent<Counter>()->met, std::vector<std::string>{"army"});
    EXPECT_EQ(box.GetComponent<Counter>()->met, std::vector<std::string>{"army"});

    // Touching on: no second enter. Apart and back: a new one.
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(shotA.GetComponent<Counter>()->met.size(), 1u);
    // The step taken while shotA is away at x = 5 is what ends the contact; without it the return
    // would look like one unbroken touch.
    shotA.transform.SetLocalPosition({5, 0, 0});
    world.Step(World::FIXED_FRAME_TIME);
    shotA.transform.SetLocalPosition({0.2f, 0, 0});
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(shotA.GetComponent<Counter>()->met.size(), 2u);

    // The shots have overlapped all along, 0.1 apart, so lifting the ignore alone must produce an
    // enter. The army is already first in shotB's list, hence back().
    world.IgnoreLayerCollision(projectile, projectile, false);
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_EQ(shotB.GetComponent<Counter>()->met.back(), "shotA") << "re-enabled layer pairs meet again";
}

TEST(LayerCollisionTest, PairsWithoutABodyOrWithoutATriggerStillNeverMeet) {
    World world;
    GameObject& a = MakeTrigger(world, "a", "Default", {0, 0, 0}, false);
    GameObject& b = MakeTrigger(world, "b", "Default", {0.1f, 0, 0}, false);
    GameObject& solid = world.CreateObject("solid");
    solid.AddComponent<BoxCollider2D>();
    solid.AddComponent<Rigidbody2D>();
    solid.AddComponent<Counter>();
    // Changed before the first step, so b is solid from the start. Of the three pairs, a-b has a
    // trigger but no body, b-solid has a body but no trigger, and only a-solid has both.
    b.GetComponent<BoxCollider2D>()->isTrigger = false;
    world.Step(World::FIXED_FRAME_TIME);
    EXPECT_TRUE(b.GetComponent<Counter>()->met.empty()) << "two bodiless colliders";
    // One body in the pair is enough: a has none of its own.
    EXPECT_EQ(a.GetComponent<Counter>()->met, std::vector<std::string>{"solid"});
    EXPECT_TRUE(std::find(solid.GetComponent<Counter>()->met.begin(), solid.GetComponent<Counter>()->met.end(), "b") ==
                solid.GetComponent<Counter>()->met.end())
        << "two solids";
}

}  // namespace
}  // namespace bh
