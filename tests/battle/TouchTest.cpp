// Touches on the battlefield as a player makes them: taps that attack, taps and drags that pick up
// gold boxes, touches that land on a widget instead, and the back key.
#include "BattleFixture.h"
#include "ui/PopupArming.h"

namespace bh::test {
namespace {

class TouchTest : public BattleTest {
protected:
    // Kills the army and waits until the first four boxes rest (the fifth is still falling).
    std::vector<GameObject*> RestingBoxes() {
        EXPECT_TRUE(KillArmyWithOneTap());
        RunFor(0.85);
        std::vector<GameObject*> boxes = Boxes();
        EXPECT_EQ(boxes.size(), 5u);
        return boxes;
    }
    Vector2 ScreenOf(GameObject* o) { return game->ScreenOf(o->transform.Position()); }
};

TEST_F(TouchTest, ATapOnABoxOverTheAttackAreaCollectsItWithoutAttacking) {
    StartBattle();
    std::vector<GameObject*> boxes = RestingBoxes();
    const int attacks = Attacks();
    const int64_t gold = game->Data().GetHaveGold();
    boxes[2]->transform.SetPosition({-1, boxes[2]->transform.Position().y, 0});  // clear of the others
    const Vector2 at = ScreenOf(boxes[2]);
    // The box lies over the attack area: both are under the finger, the box first.
    std::vector<Collider2D*> under;
    W().OverlapPointAll(game->MainCamera().ScreenToWorldPoint({at.x, at.y, 0}).XY(), W().LayerMask({"Touch", "Item"}), under);
    ASSERT_GE(under.size(), 2u);
    EXPECT_EQ(under.front()->Object().tag, "Gold");
    EXPECT_EQ(under.back()->Object().tag, "Touch");

    Frame(4);  // the tap that killed is long past the gate
    TapAt(at);
    EXPECT_FALSE(boxes[2]->ActiveSelf());
    EXPECT_EQ(Attacks(), attacks);
    EXPECT_EQ(game->Data().GetHaveGold() - gold, 200);
    ASSERT_EQ(GoldLabels().size(), 1u);
    EXPECT_EQ(GoldLabels()[0]->GetComponent<Text>()->text, "+200");
    EXPECT_NEAR(GoldLabels()[0]->transform.Position().x, at.x, 1e-3);
    EXPECT_EQ(game->Battle().dropBoxQueue.size(), 4u);
    // The next spawn collects the other four with the four entries left.
    RunFor(0.2);
    EXPECT_EQ(game->Data().GetHaveGold() - gold, 5 * 200);
}

TEST_F(TouchTest, ADragAcrossThreeBoxesCollectsAllThree) {
    StartBattle();
    std::vector<GameObject*> boxes = RestingBoxes();
    const float y = boxes[0]->transform.Position().y;
    // Three boxes in a row on the drag's path, the other two out of its way.
    for (int i = 0; i < 3; ++i) boxes[static_cast<std::size_t>(i)]->transform.SetPosition({3.4f + 1.1f * static_cast<float>(i), y, 0});
    boxes[3]->transform.SetPosition({-3, y, 0});
    boxes[4]->transform.SetPosition({-2, y, 0});
    const int64_t gold = game->Data().GetHaveGold();

    Input& input = W().TouchInput();
    input.PointerDown(0, ScreenOf(boxes[0]) + Vector2{-120, 0});  // starts on the open field
    Frame();
    for (int i = 0; i < 3; ++i) {
        input.PointerMove(0, ScreenOf(boxes[static_cast<std::size_t>(i)]));
        Frame();
        EXPECT_FALSE(boxes[static_cast<std::size_t>(i)]->ActiveSelf()) << i;
    }
    input.PointerUp(0, ScreenOf(boxes[2]));
    Frame();
    EXPECT_EQ(game->Data().GetHaveGold() - gold, 3 * 200);
    EXPECT_EQ(game->Battle().dropBoxQueue.size(), 2u);
    EXPECT_EQ(GoldLabels().size(), 3u);
    EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::GetItemBoxCount)], 3);
}

TEST_F(TouchTest, ABoxCollectedWithNothingQueuedPaysNothingButStillCounts) {
    StartBattle();
    std::vector<GameObject*> boxes = RestingBoxes();
    game->Battle().dropBoxQueue = {};
    const int64_t gold = game->Data().GetHaveGold();
    boxes[0]->transform.SetPosition({-1, boxes[0]->transform.Position().y, 0});  // clear of the others
    W().ClearAudioEvents();
    TapAt(ScreenOf(boxes[0]));
    EXPECT_FALSE(boxes[0]->ActiveSelf());
    EXPECT_EQ(game->Data().GetHaveGold(), gold);
    EXPECT_TRUE(GoldLabels().empty());
    EXPECT_EQ(game->Data().dataInfo.questCount[ToIndex(QuestType::GetItemBoxCount)], 1);
    int sounds = 0;
    for (const AudioEvent& e : W().AudioEvents()) sounds += e.clip && e.clip->name == "Gold" ? 1 : 0;
    EXPECT_EQ(sounds, 1);
}

TEST_F(TouchTest, ATouchOnAWidgetNeverReachesTheField) {
    StartBattle();
    const Vector2 button = Obj("AutoAttackButton").transform.Position().XY();
    // The button sits over the attack area.
    std::vector<Collider2D*> under;
    W().OverlapPointAll(game->MainCamera().ScreenToWorldPoint({button.x, button.y, 0}).XY(), W().LayerMask({"Touch"}),
                        under);
    ASSERT_EQ(under.size(), 1u);
    PressButton("AutoAttackButton");
    EXPECT_TRUE(game->Battle().IsAutoAttack());
    EXPECT_EQ(Attacks(), 0);
}

TEST_F(TouchTest, TouchesWaitWhileTheBattleIsStoppedOrCoveredByAFade) {
    StartBattle();
    game->Controller().isGameStop = true;
    TapField();
    EXPECT_EQ(Attacks(), 0);
    game->Controller().isGameStop = false;
    game->Ui().FadeIn(1.5f);
    Frame(4);
    TapField();
    EXPECT_EQ(Attacks(), 0);
}

TEST_F(TouchTest, HoldingTheBackKeyKeepsAskingWhetherToQuit) {
    StartBattle();
    EXPECT_FALSE(Shown("TwoButtonWindow"));
    W().TouchInput().SetBackKey(true);
    Frame();
    EXPECT_TRUE(Shown("TwoButtonWindow"));
    EXPECT_EQ(TextOf("MessageText"), "그만 가실건가요?");
    PressButton("NoButton");
    EXPECT_TRUE(Shown("TwoButtonWindow")) << "asked again while the key is held";
    W().TouchInput().SetBackKey(false);
    RunFor(PopupArming::ARMING_SECONDS);  // asked again right after the last press
    PressButton("NoButton");
    Frame();
    EXPECT_FALSE(Shown("TwoButtonWindow"));
    EXPECT_FALSE(W().QuitRequested());
}

}  // namespace
}  // namespace bh::test
