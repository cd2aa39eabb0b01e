// Behaviour lifecycle: call order, batched wake-up, activation, destruction and scene changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineProbe.h"

namespace bh {
namespace {

using test::Journal;
using test::Probe;

// The journal without the per-frame calls, which most tests do not care about.
Journal WithoutTicks(const Journal& journal) {
    Journal out;
    for (const std::string& line : journal)
        if (line.find(":Update@") == std::string::npos && line.find(":LateUpdate@") == std::string::npos)
            out.push_back(line);
    return out;
}

class LifecycleTest : public ::testing::Test {
protected:
    Probe& MakeProbe(const std::string& name, GameObject* parent = nullptr) {
        GameObject& o = world.CreateObject(name, parent);
        Probe& p = o.AddComponent<Probe>();
        p.label = name;
        p.journal = &journal;
        return p;
    }
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) world.Step(World::FIXED_FRAME_TIME);
    }

    Journal journal;  // outlives the world, whose end is journalled too
    World world;
};

TEST_F(LifecycleTest, AwakeOnEnableStartUpdateLateUpdateInOrder) {
    world.BeginBatch();  // lets the journal be wired before Awake
    MakeProbe("P");
    world.EndBatch();
    StepFrames(2);
    EXPECT_EQ(journal, (Journal{"P:Awake@0", "P:OnEnable@0", "P:Start@1", "P:Update@1", "P:LateUpdate@1",
                                "P:Update@2", "P:LateUpdate@2"}));
}

TEST_F(LifecycleTest, ObjectCreatedDuringUpdateStartsAndUpdatesFromTheNextFrame) {
    Probe& maker = MakeProbe("Maker");
    maker.onUpdate = [&](Probe&) {
        if (world.FrameCount() == 1) MakeProbe("Made");
    };
    StepFrames(3);
    const Journal made = [&] {
        Journal out;
        for (const std::string& line : journal)
            if (line.rfind("Made:", 0) == 0) out.push_back(line);
        return out;
    }();
    // Awake and OnEnable run inside AddComponent, before the journal is attached.
    EXPECT_EQ(made, (Journal{"Made:Start@2", "Made:Update@2", "Made:LateUpdate@2", "Made:Update@3",
                             "Made:LateUpdate@3"}));
}

// How the objects of one test are put together: the wiring of `peer` happens after AddComponent.
enum class Build { Batch, Scene, Resource, Immediate };

struct BuildCase {
    const char* name;
    Build build;
    bool peerVisibleInAwake;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BatchWakeTest : public LifecycleTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BatchWakeTest, ReferencesWiredAfterAddComponentAreVisibleInAwakeOnlyWhenBatched) {
    Probe* a = nullptr;
    Probe* b = nullptr;
    auto make = [&](World& w, GameObject* parent) -> GameObject& {
        GameObject& root = w.CreateObject("A", parent);
        a = &root.AddComponent<Probe>();
        b = &w.CreateObject("B", &root).AddComponent<Probe>();
        a->peer = b;
        b->peer = a;
        return root;
    };
    switch (GetParam().build) {
        case Build::Batch:
            world.BeginBatch();
            make(world, nullptr);
            world.EndBatch();
            break;
        case Build::Scene:
            world.RegisterScene(3, "Game", [&](World& w) { make(w, nullptr); });
            world.LoadScene(3);
            EXPECT_EQ(world.ActiveScene(), 3);
            EXPECT_EQ(world.ActiveSceneName(), "Game");
            break;
        case Build::Resource: {
            GameObject& holder = world.CreateObject("Holder");
            world.RegisterResource("Prefabs/Pair", make);
            GameObject* made = world.Instantiate("Prefabs/Pair", &holder);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->transform.Parent(), &holder.transform);
            break;
        }
        case Build::Immediate: make(world, nullptr); break;
    }
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->peerSeenInAwake == b, GetParam().peerVisibleInAwake);
    EXPECT_EQ(b->peerSeenInAwake == a, GetParam().peerVisibleInAwake);
}

INSTANTIATE_TEST_SUITE_P(Builds, BatchWakeTest,
                         ::testing::Values(BuildCase{"Batch", Build::Batch, true},
                                           BuildCase{"SceneBuilder", Build::Scene, true},
                                           BuildCase{"Instantiate", Build::Resource, true},
                                           BuildCase{"Unbatched", Build::Immediate, false}),
                         [](const ::testing::TestParamInfo<BuildCase>& param) { return std::string(param.param.name); });

TEST_F(LifecycleTest, InstantiatingAnUnknownResourceIsLoggedAndReturnsNull) {
    Log::SetQuiet(true);
    EXPECT_EQ(world.Instantiate("Prefabs/Nothing"), nullptr);
    EXPECT_TRUE(Log::Contains("no resource 'Prefabs/Nothing'"));
    Log::SetQuiet(false);
}

TEST_F(LifecycleTest, DeactivationDisablesAndReactivationEnablesWithoutASecondAwakeOrStart) {
    struct Case {
        const char* name;
        bool viaParent;
    };
    for (const Case& c : {Case{"the object itself", false}, Case{"its parent", true}}) {
        SCOPED_TRACE(c.name);
        Journal j;
        World w;
        w.BeginBatch();
        GameObject& parent = w.CreateObject("Parent");
        GameObject& child = w.CreateObject("Child", &parent);
        Probe& p = child.AddComponent<Probe>();
        p.label = "C";
        p.journal = &j;
        w.EndBatch();
        GameObject& toggled = c.viaParent ? parent : child;
        w.Step(World::FIXED_FRAME_TIME);
        toggled.SetActive(false);
        EXPECT_FALSE(child.ActiveInHierarchy());
        w.Step(World::FIXED_FRAME_TIME);  // no Update while inactive
        toggled.SetActive(true);
        w.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(j, (Journal{"C:Awake@0", "C:OnEnable@0", "C:Start@1", "C:Update@1", "C:LateUpdate@1",
                              "C:OnDisable@1", "C:OnEnable@2", "C:Update@3", "C:LateUpdate@3"}));
    }
}

TEST_F(LifecycleTest, AnObjectCreatedInactiveWakesWhenFirstActivated) {
    world.BeginBatch();
    GameObject& parent = world.CreateObject("Parent");
    parent.SetActive(false);
    Probe& p = MakeProbe("Late", &parent);
    world.EndBatch();
    StepFrames(1);
    EXPECT_TRUE(journal.empty());
    parent.SetActive(true);
    StepFrames(1);
    EXPECT_EQ(WithoutTicks(journal), (Journal{"Late:Awake@1", "Late:OnEnable@1", "Late:Start@2"}));
    EXPECT_EQ(p.peerSeenInAwake, nullptr);
}

TEST_F(LifecycleTest, DisablingABehaviourSkipsItsUpdatesAndEnablingRunsOnEnableAgain) {
    Probe& p = MakeProbe("P");
    StepFrames(1);
    journal.clear();
    p.SetEnabled(false);
    StepFrames(1);
    p.SetEnabled(true);
    StepFrames(1);
    EXPECT_EQ(journal, (Journal{"P:OnDisable@1", "P:OnEnable@2", "P:Update@3", "P:LateUpdate@3"}));
}

// Behaviours that keep Behaviour's empty Update or LateUpdate sit among probes that do not. The
// passes leave the empty ones out; when slots are compacted after destroys (here across the first
// 64 slots), every probe keeps its own calls and none inherits a neighbour's.
class LateOnly : public Behaviour {
public:
    int lateUpdates = 0;

protected:
    void LateUpdate() override { ++lateUpdates; }
};

TEST_F(LifecycleTest, PassesSkipEmptyUpdatesAndKeepEveryOtherCallAcrossCompaction) {
    std::vector<GameObject*> quiet;
    std::vector<LateOnly*> late;
    for (int i = 0; i < 40; ++i) {
        GameObject& q = world.CreateObject("Quiet" + std::to_string(i));
        q.AddComponent<Behaviour>();
        quiet.push_back(&q);
        late.push_back(&world.CreateObject("Late" + std::to_string(i)).AddComponent<LateOnly>());
    }
    MakeProbe("P");
    StepFrames(2);
    for (int i = 0; i < 40; i += 2) world.Destroy(*quiet[static_cast<std::size_t>(i)]);
    world.Destroy(late[0]->Object());
    StepFrames(1);  // the end of this frame compacts the slots
    journal.clear();
    StepFrames(2);
    EXPECT_EQ(journal, (Journal{"P:Update@4", "P:LateUpdate@4", "P:Update@5", "P:LateUpdate@5"}));
    for (std::size_t i = 1; i < late.size(); ++i) EXPECT_EQ(late[i]->lateUpdates, 5) << "Late" << i;
    // A new behaviour in a slot freed by the compaction is called from its first frame.
    MakeProbe("Q");
    journal.clear();
    StepFrames(1);
    EXPECT_EQ(journal, (Journal{"Q:Start@6", "P:Update@6", "Q:Update@6", "P:LateUpdate@6", "Q:LateUpdate@6"}));
}

TEST_F(LifecycleTest, DestroyTakesEffectAtTheEndOfTheFrameAndTakesTheChildrenAlong) {
    Probe& parent = MakeProbe("Parent");
    Probe& child = MakeProbe("Child", &parent.Object());
    MakeProbe("Grandchild", &child.Object());
    MakeProbe("Bystander");
    GameObject* parentObject = &parent.Object();
    StepFrames(1);
    journal.clear();
    parent.onUpdate = [&](Probe& self) {
        if (world.FrameCount() != 2) return;
        world.Destroy(self.Object());
        world.Destroy(self.Object());  // twice: harmless
        EXPECT_FALSE(parentObject->IsDestroyed()) << "still alive until the end of the frame";
    };
    StepFrames(2);
    const Journal destroyCalls = [&] {
        Journal out;
        for (const std::string& line : WithoutTicks(journal)) out.push_back(line);
        return out;
    }();
    EXPECT_EQ(destroyCalls, (Journal{"Grandchild:OnDisable@2", "Grandchild:OnDestroy@2", "Child:OnDisable@2",
                                     "Child:OnDestroy@2", "Parent:OnDisable@2", "Parent:OnDestroy@2"}));
    // The destroyed ones ran their whole last frame, LateUpdate included, and nothing after.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Grandchild:LateUpdate@2"), journal.end());
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "Parent:Update@3"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Bystander:Update@3"), journal.end());
    EXPECT_EQ(world.ObjectCount(), 1u);
    EXPECT_EQ(world.Find("Child"), nullptr);
    EXPECT_NE(world.Find("Bystander"), nullptr);
}

TEST_F(LifecycleTest, DestroyOutsideAFrameIsImmediate) {
    Probe& p = MakeProbe("P");
    world.Destroy(p.Object());
    EXPECT_EQ(world.ObjectCount(), 0u);
    EXPECT_EQ(journal, (Journal{"P:OnDisable@0", "P:OnDestroy@0"}));
}

TEST_F(LifecycleTest, ADestroyRequestedDuringOnDestroyIsCarriedOutInTheSameFrame) {
    Probe& a = MakeProbe("A");
    MakeProbe("B");
    a.onDestroy = [&](Probe&) {
        if (GameObject* b = world.Find("B")) world.Destroy(*b);
    };
    a.onUpdate = [&](Probe& self) { world.Destroy(self.Object()); };
    StepFrames(1);
    EXPECT_EQ(world.ObjectCount(), 0u);
}

TEST_F(LifecycleTest, SceneChangeKeepsDontDestroyOnLoadObjectsAndDestroysTheRestAtTheEndOfTheFrame) {
    Probe* sceneProbe = nullptr;
    world.RegisterScene(0, "Title", [&](World&) { sceneProbe = &MakeProbe("TitleThing"); });
    world.RegisterScene(1, "Game", [&](World&) { MakeProbe("GameThing"); });
    world.LoadScene(0);
    Probe& keeper = MakeProbe("Keeper");
    Probe& keeperChild = MakeProbe("KeeperChild", &keeper.Object());
    world.DontDestroyOnLoad(keeperChild.Object());  // marks the whole tree from its root
    StepFrames(1);
    journal.clear();
    ASSERT_NE(sceneProbe, nullptr);
    sceneProbe->onUpdate = [&](Probe&) {
        if (world.FrameCount() == 2) world.LoadScene(1);
    };
    StepFrames(1);
    EXPECT_EQ(world.ActiveScene(), 1);
    EXPECT_EQ(world.ActiveSceneName(), "Game");
    EXPECT_EQ(WithoutTicks(journal), (Journal{"TitleThing:OnDisable@2", "TitleThing:OnDestroy@2",
                                              "GameThing:Awake@2", "GameThing:OnEnable@2"}));
    EXPECT_NE(std::find(journal.begin(), journal.end(), "TitleThing:LateUpdate@2"), journal.end())
        << "the old scene finishes its frame first";
    EXPECT_NE(world.Find("Keeper"), nullptr);
    EXPECT_NE(world.Find("KeeperChild"), nullptr);
    EXPECT_EQ(world.Find("TitleThing"), nullptr);
    journal.clear();
    StepFrames(1);
    EXPECT_EQ(WithoutTicks(journal), Journal{"GameThing:Start@3"});
}

TEST_F(LifecycleTest, LoadingAnUnknownSceneIsLoggedAndChangesNothing) {
    Log::SetQuiet(true);
    world.RegisterScene(0, "Title", [](World&) {});
    world.LoadScene(0);
    world.LoadScene(42);
    EXPECT_TRUE(Log::Contains("no scene with build index 42"));
    EXPECT_EQ(world.ActiveScene(), 0);
    Log::SetQuiet(false);
}

// A singleton in the usual style: the second instance to wake removes itself.
class Singleton : public Behaviour {
public:
    static inline Singleton* instance = nullptr;
    static inline int awakeCount = 0;

protected:
    void Awake() override {
        ++awakeCount;
        if (instance && instance != this) {
            GetWorld().Destroy(Object());
            return;
        }
        instance = this;
    }
    void OnDestroy() override {
        if (instance == this) instance = nullptr;
    }
};

TEST_F(LifecycleTest, AnObjectMayDestroyItselfFromAwakeWhileItsSceneIsBuilt) {
    Singleton::instance = nullptr;
    Singleton::awakeCount = 0;
    world.RegisterScene(0, "Game", [](World& w) {
        w.CreateObject("Manager").AddComponent<Singleton>();
        w.CreateObject("Other").AddComponent<Probe>();
    });
    world.LoadScene(0);                                        // outside a frame
    GameObject& keeper = *world.Find("Manager");
    world.DontDestroyOnLoad(keeper);
    Singleton* first = Singleton::instance;
    ASSERT_NE(first, nullptr);
    world.RegisterScene(1, "Again", [](World& w) {
        w.CreateObject("Manager").AddComponent<Singleton>();  // the duplicate
        w.CreateObject("Other").AddComponent<Probe>();
        w.CreateObject("Manager").AddComponent<Singleton>();  // and another
    });
    world.LoadScene(1);
    StepFrames(1);
    EXPECT_EQ(Singleton::awakeCount, 3);
    EXPECT_EQ(Singleton::instance, first);
    int managers = 0;
    world.ForEachObject([&](const GameObject& o) { managers += o.name == "Manager" ? 1 : 0; });
    EXPECT_EQ(managers, 1);
    // And the same from a scene change at the end of a frame.
    first->Object().AddComponent<Probe>().onUpdate = [&](Probe&) {
        if (world.FrameCount() == 3) world.LoadScene(1);
    };
    StepFrames(3);
    EXPECT_EQ(Singleton::awakeCount, 5);
    managers = 0;
    world.ForEachObject([&](const GameObject& o) { managers += o.name == "Manager" ? 1 : 0; });
    EXPECT_EQ(managers, 1);
    Singleton::instance = nullptr;
}

Routine DestroysItsOwnerFirst(Probe& self) {
    self.GetWorld().Destroy(self.Object());
    self.Note("still running");  // the owner must still be there until the call returns
    co_await NextFrame{};
}

// Outside a frame a Destroy is carried out at once, but not under an engine call that is still
// using the object: a callback's Destroy lands when the outermost engine call returns.
TEST_F(LifecycleTest, AnObjectMayDestroyItselfFromItsOwnCallbacksOutsideAFrame) {
    enum class Way {
        AwakeInBatch,
        OnEnableInBatch,
        OnEnableViaSetEnabled,
        OnEnableViaSetActive,
        OnDisableViaSetActive,
        OnDisableViaSetEnabled,
        ChildOnDestroyDestroysParent,
        RoutineFirstRun,
        ButtonClick,
    };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {{"Awake at the end of a batch", Way::AwakeInBatch},
                          {"OnEnable at the end of a batch", Way::OnEnableInBatch},
                          {"OnEnable from SetEnabled", Way::OnEnableViaSetEnabled},
                          {"OnEnable from SetActive", Way::OnEnableViaSetActive},
                          {"OnDisable from SetActive", Way::OnDisableViaSetActive},
                          {"OnDisable from SetEnabled", Way::OnDisableViaSetEnabled},
                          {"a child's OnDestroy destroys the parent", Way::ChildOnDestroyDestroysParent},
                          {"a routine's first run", Way::RoutineFirstRun},
                          {"a button's click", Way::ButtonClick}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int destroyCalls = 0;
        World w;
        auto destroySelf = [&w](Probe& self) { w.Destroy(self.Object()); };
        auto countDestroy = [&destroyCalls](Probe&) { ++destroyCalls; };
        w.BeginBatch();
        GameObject& o = w.CreateObject("Gone");
        Probe& child = w.CreateObject("GoneChild", &o).AddComponent<Probe>();
        Probe& p = o.AddComponent<Probe>();
        Probe& later = o.AddComponent<Probe>();  // a later behaviour on the same object
        for (Probe* each : {&child, &p, &later}) each->onDestroy = countDestroy;
        if (c.way == Way::AwakeInBatch) p.onAwake = destroySelf;
        if (c.way == Way::OnEnableInBatch) p.onEnable = destroySelf;
        w.EndBatch();
        switch (c.way) {
            case Way::AwakeInBatch:
            case Way::OnEnableInBatch: break;
            case Way::OnEnableViaSetEnabled:
                p.SetEnabled(false);
                p.onEnable = destroySelf;
                p.SetEnabled(true);
                break;
            case Way::OnEnableViaSetActive:
                o.SetActive(false);
                p.onEnable = destroySelf;
                o.SetActive(true);
                break;
            case Way::OnDisableViaSetActive:
                p.onDisable = destroySelf;
                o.SetActive(false);
                break;
            case Way::OnDisableViaSetEnabled:
                p.onDisable = destroySelf;
                p.SetEnabled(false);
                break;
            case Way::ChildOnDestroyDestroysParent:
                child.onDestroy = [&](Probe& self) {
                    ++destroyCalls;
                    w.Destroy(self.Object().transform.Parent()->gameObject);
                };
                w.Destroy(child.Object());
                break;
            case Way::RoutineFirstRun: p.StartCoroutine(DestroysItsOwnerFirst(p)); break;
            case Way::ButtonClick: {
                Button& button = o.AddComponent<Button>();
                button.onClick.Subscribe(&p, [&] { w.Destroy(o); });
                button.onClick.Subscribe(&later, [] {});
                button.Click();
                break;
            }
        }
        w.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(w.Find("Gone"), nullptr);
        EXPECT_EQ(w.ObjectCount(), 0u);
        EXPECT_EQ(destroyCalls, 3) << "every behaviour hears OnDestroy exactly once";
    }
}

TEST_F(LifecycleTest, ASceneLoadedFromAwakeOutsideAFrameReplacesTheSceneBeingBuilt) {
    world.RegisterScene(0, "Boot", [&](World& w) {
        Probe& loader = w.CreateObject("Loader").AddComponent<Probe>();
        loader.onAwake = [&w](Probe&) { w.LoadScene(1); };
        w.CreateObject("BootThing").AddComponent<Probe>();
    });
    world.RegisterScene(1, "Title", [&](World&) { MakeProbe("TitleThing"); });
    world.LoadScene(0);
    EXPECT_EQ(world.ActiveScene(), 1);
    EXPECT_EQ(world.Find("Loader"), nullptr);
    EXPECT_EQ(world.Find("BootThing"), nullptr);
    EXPECT_NE(world.Find("TitleThing"), nullptr);
    StepFrames(1);
    EXPECT_EQ(WithoutTicks(journal), (Journal{"TitleThing:Awake@0", "TitleThing:OnEnable@0", "TitleThing:Start@1"}));
}

TEST_F(LifecycleTest, TheWorldsEndDisablesAndDestroysEveryBehaviour) {
    Journal j;
    {
        World w;
        w.BeginBatch();
        Probe& p = w.CreateObject("P").AddComponent<Probe>();
        p.label = "P";
        p.journal = &j;
        w.EndBatch();
        w.Step(World::FIXED_FRAME_TIME);
        w.NotifyApplicationQuit();
    }
    EXPECT_EQ(WithoutTicks(j), (Journal{"P:Awake@0", "P:OnEnable@0", "P:Start@1", "P:OnDisable@1",
                                        "P:OnDestroy@1"}));
}

TEST_F(LifecycleTest, TheWorldsEndLoadsNoSceneAndCreatesNothing) {
    int built = 0;
    {
        World w;
        w.RegisterScene(0, "Title", [&built](World& ww) {
            ++built;
            ww.CreateObject("TitleThing").AddComponent<Probe>();
        });
        Probe& p = w.CreateObject("Leaving").AddComponent<Probe>();
        p.onDestroy = [&w](Probe&) { w.LoadScene(0); };  // "back to the title" on the way out
        w.Step(World::FIXED_FRAME_TIME);
    }
    EXPECT_EQ(built, 0);
}

}  // namespace
}  // namespace bh
