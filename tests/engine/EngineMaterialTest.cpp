// Materials with named shader properties, and a sprite renderer's own copy of its shared material:
// ids from names, reads of unset properties, and that writes to an own copy reach no other renderer
// and no shared asset.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "engine/Engine.h"

namespace bh {
namespace {

TEST(EngineMaterialTest, PropertyIdsAreOnePerName) {
    const int32_t tint = Material::PropertyToID("_MatTestTint");
    EXPECT_EQ(Material::PropertyToID("_MatTestTint"), tint);
    EXPECT_NE(Material::PropertyToID("_MatTestGlow"), tint);
    EXPECT_NE(Material::PropertyToID("_mattesttint"), tint) << "names are case-sensitive";
}

TEST(EngineMaterialTest, PropertiesReadBackByIdOrNameAndUnsetOnesReadEmpty) {
    Material m("Glow");
    const int32_t tint = Material::PropertyToID("_MatTestTint");
    EXPECT_FALSE(m.HasColor(tint));
    EXPECT_EQ(m.GetColor(tint), Color::Clear());
    EXPECT_EQ(m.GetFloat("_MatTestTint"), 0.0f);

    m.SetColor(tint, {0.25f, 0.5f, 0.75f, 1});
    m.SetFloat("_MatTestTint", 3);  // a float of the same name is a separate property
    m.SetColor("_MatTestTint", {1, 0, 0, 0.5f});
    EXPECT_TRUE(m.HasColor(tint));
    EXPECT_TRUE(m.HasFloat(tint));
    EXPECT_EQ(m.GetColor("_MatTestTint"), (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(m.GetFloat(tint), 3.0f);

    // Writing a property that exists allocates nothing: animators write theirs every frame.
    test::AllocationCounter::Start();
    for (int i = 0; i < 10; ++i) {
        m.SetColor(tint, {0, 0, 0, static_cast<float>(i)});
        m.SetFloat(tint, static_cast<float>(i));
    }
    EXPECT_EQ(test::AllocationCounter::Stop(), 0);
}

TEST(EngineMaterialTest, OwnMaterialIsACopyThatOnlyItsRendererSees) {
    World world;
    const int32_t tint = Material::PropertyToID("_MatTestTint");
    const Material* shared = world.GetMaterial("Hologram");
    EXPECT_EQ(world.GetMaterial("Hologram"), shared) << "assets are still interned by name";
    const_cast<Material*>(shared)->SetFloat(tint, 0.5f);  // as an asset sets its defaults

    SpriteRenderer& a = world.CreateObject("a").AddComponent<SpriteRenderer>();
    SpriteRenderer& b = world.CreateObject("b").AddComponent<SpriteRenderer>();
    a.material = b.material = shared;
    EXPECT_FALSE(a.HasOwnMaterial());

    Material& own = a.OwnMaterial();
    EXPECT_EQ(a.material, &own);
    EXPECT_TRUE(a.HasOwnMaterial());
    EXPECT_EQ(&a.OwnMaterial(), &own) << "the second call returns the same copy";
    EXPECT_EQ(own.name, "Hologram (Instance)");
    EXPECT_EQ(own.GetFloat(tint), 0.5f) << "the copy starts from the shared values";

    own.SetFloat(tint, 2);
    EXPECT_EQ(own.GetFloat(tint), 2.0f);
    EXPECT_EQ(shared->GetFloat(tint), 0.5f);
    EXPECT_EQ(b.material, shared);
    EXPECT_FALSE(b.HasOwnMaterial());
}

TEST(EngineMaterialTest, ARendererWithoutMaterialCopiesTheDefault) {
    World world;
    SpriteRenderer& r = world.CreateObject("plain").AddComponent<SpriteRenderer>();
    Material& own = r.OwnMaterial();
    EXPECT_EQ(r.material, &own);
    EXPECT_EQ(own.name, "Default (Instance)");
    EXPECT_FALSE(own.HasColor(Material::PropertyToID("_MatTestTint")));
}

TEST(EngineMaterialTest, SwappingTheSharedMaterialMakesANewCopyAndKeepsTheOldOneAlive) {
    World world;
    const int32_t tint = Material::PropertyToID("_MatTestTint");
    SpriteRenderer& r = world.CreateObject("flash").AddComponent<SpriteRenderer>();
    r.material = world.GetMaterial("Normal");
    Material& first = r.OwnMaterial();
    first.SetFloat(tint, 1);

    r.material = world.GetMaterial("WhiteFlash");  // code swapping shared materials, as a hit flash does
    EXPECT_FALSE(r.HasOwnMaterial());
    Material& second = r.OwnMaterial();
    EXPECT_NE(&second, &first);
    EXPECT_EQ(second.name, "WhiteFlash (Instance)");
    EXPECT_FALSE(second.HasFloat(tint));
    // Whoever kept the first copy may still write to it (sanitizers watch this).
    first.SetFloat(tint, 3);
    EXPECT_EQ(first.GetFloat(tint), 3.0f);

    r.material = &first;  // back to an earlier copy: it is this renderer's own again
    EXPECT_EQ(&r.OwnMaterial(), &first);
}

}  // namespace
}  // namespace bh
