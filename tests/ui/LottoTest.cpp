// The lotto as the player meets it: a draw paid in diamonds (refused one short), the grade and
// position picked from the world's seeded random with their thresholds, the reveal, and the three
// ways of taking the result: the first stone, a further stone that reaches the requirement (with the
// evolve offer, accepted or put off), and the refund for a monster already owned. The battle world
// with the evolution objects, the collection menu and the lotto panel as the game scene builds them,
// pressed by real touches; the next draws are seen by peeking at a copy of the random source.
#include <string>

#include "scenes/DocumentObjects.h"
#include "scenes/EvolutionObjects.h"
#include "tests/battle/BattleFixture.h"
#include "ui/Document.h"
#include "ui/EvolutionEffect.h"
#include "ui/Lotto.h"
#include "ui/PopupArming.h"

namespace bh::test {
namespace {

struct Draw {
    int32_t grade;
    int32_t position;
    int32_t Index() const { return grade * 10 + position; }
};

// The draw that the two numbers make, from the odds as the game announces them: grade 0 for 61-100,
// 1 for 25-60, 2 for 8-24, 3 for 1-7; within the grade a tenth of the second number's range per
// position from the last one down, with the first two positions of grade 0 and the first of grade
// 3 taking what is left.
Draw Expected(int32_t a, int32_t b) {
    const int32_t grade = a >= 61 ? 0 : a >= 25 ? 1 : a >= 8 ? 2 : 3;
    const int32_t last = grade == 3 ? 5 : 9;
    if (b == 0) return {grade, 0};
    if (grade == 0 && b >= 81) return {0, 1};
    if (grade == 3 && b >= 51) return {3, 0};
    if (grade != 0 && grade != 3 && b >= 91) return {grade, 0};
    return {grade, last - (b - 1) / 10};
}

class LottoTest : public BattleTest {
protected:
    void StartWithLotto(const std::function<void(DataInfo&)>& edit = {}) {
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        BuildEvolutionObjects(game->world, game->refs);
        document = dynamic_cast<Document*>(&BuildDocumentMenu(game->world, game->refs));
        ASSERT_NE(document, nullptr);
        game->Ui().menuPanels[ToIndex(UIMenuType::Document)] = document;
        game->Ui().lottoPanel = &BuildLottoPanel(game->world, game->refs);
        ASSERT_TRUE(game->Start());
        game->Ui().OpenLotto();
        Frame();
        lotto = Obj("LottoPanel").GetComponent<Lotto>();
        ASSERT_NE(lotto, nullptr);
    }

    // The draw the next press makes, seen on a copy of the world's random source.
    Draw Peek() {
        Random probe = W().RandomSource();
        const int32_t a = probe.Range(1, 101);
        const int32_t b = probe.Range(0, 100);
        return Expected(a, b);
    }
    // Spends random numbers until the next draw is one that `wanted` accepts; returns it.
    Draw SeekDraw(const std::function<bool(Draw)>& wanted) {
        for (int i = 0; i < 10000 && !wanted(Peek()); ++i) W().RandomSource().Range(0, 100);
        return Peek();
    }
    // Presses the draw button and waits for the reveal; false when no result appears.
    bool DrawAndReveal() {
        PressButton("LottoDrawButton");
        return FramesUntil([&] { return Shown("LottoConfirmButton"); }, 100);
    }
    int Played(std::string_view clip) const {
        int n = 0;
        for (const AudioEvent& e : game->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }
    DataInfo& Info() { return game->Data().dataInfo; }

    Document* document = nullptr;
    Lotto* lotto = nullptr;
};

TEST_F(LottoTest, ADrawCostsExactlyItsPriceAndIsRefusedOneShort) {
    struct Case {
        int64_t held;
        bool draws;
    };
    for (const Case& c : {Case{150, true}, Case{400, true}, Case{149, false}, Case{0, false}}) {
        SCOPED_TRACE("holding " + std::to_string(c.held));
        save = SaveStore::OpenInMemory();
        StartWithLotto([&](DataInfo& info) { info.diamond = c.held; });
        EXPECT_EQ(TextOf("LottoOddsText"), Lotto::ODDS_TEXT);
        EXPECT_EQ(TextOf("LottoPriceText"), "150");
        PressButton("LottoDrawButton");
        EXPECT_EQ(game->Data().GetHaveDiamond(), c.draws ? c.held - 150 : c.held);
        EXPECT_EQ(lotto->resultAnim->TriggerCount("Lotto"), c.draws ? 1 : 0);
        EXPECT_EQ(Shown("LottoResultView"), c.draws);
        EXPECT_EQ(Shown("WarningRed") && TextOf("WarningRedText") == "보석이 부족합니다", !c.draws);
        if (c.draws) {
            EXPECT_EQ(lotto->currentCost, 150);
        }
    }
}

TEST_F(LottoTest, TheGradeAndPositionFollowTheThresholds) {
    StartWithLotto();
    bool seen[36] = {};
    for (int i = 0; i < 3000; ++i) {
        const Draw expected = Peek();
        lotto->CalcRandomMonster(lotto->normalData);
        ASSERT_EQ(lotto->rank, expected.grade) << "draw " << i;
        ASSERT_EQ(lotto->monsterNumber, expected.position) << "draw " << i;
        seen[expected.Index()] = true;
    }
    for (int32_t index = 0; index < 36; ++index) EXPECT_TRUE(seen[index]) << "monster " << index << " never drawn";
}

TEST_F(LottoTest, ALegendDrawRevealsItsFirstStoneAndKeepsItOnConfirmation) {
    StartWithLotto([](DataInfo& info) { info.diamond = 150; });
    const Draw legend = SeekDraw([](Draw d) { return d.grade == 3 && d.position == 0; });
    ASSERT_EQ(legend.Index(), 30);
    W().ClearAudioEvents();
    ASSERT_TRUE(DrawAndReveal());
    EXPECT_EQ(lotto->rank, 3);
    EXPECT_EQ(lotto->monsterNumber, 0);
    EXPECT_EQ(Played("GetBox"), 1) << "the draw sound";
    EXPECT_EQ(TextOf("LottoResultText"), "<color=red><전설></color> 괴수30 획득!  *진화석* : 1/10");
    EXPECT_EQ(Obj("LottoResultCard").GetComponent<Image>()->sprite, SpriteManager::Instance()->monsterIdleSprites[30]);
    const int32_t saves = game->Data().SavesWritten();
    PressButton("LottoConfirmButton");
    EXPECT_EQ(Info().monsterSpiritStoneDic.at(30), 1);
    EXPECT_FALSE(game->Ui().twoButtonPopup->IsShown()) << "no offer for a first stone";
    EXPECT_EQ(game->Data().SavesWritten(), saves) << "the next save of the game stores it";
    EXPECT_FALSE(Shown("LottoResultView"));
    EXPECT_FALSE(Info().haveMonsterDic.contains(30));
}

// Frame by frame from the press to the confirm button, over two draws (the second after a result
// was taken): until the reveal the card shows the closed box with its picture, never an empty
// portrait (drawn as a blank square) nor the last draw's monster; from the reveal on, the monster
// drawn with its text. The box shakes; the screen-wide panel under it stays put.
TEST_F(LottoTest, TheCardShowsTheClosedBoxUntilTheRevealThenTheMonsterDrawn) {
    StartWithLotto([](DataInfo& info) { info.diamond = 300; });
    const Image* portrait = Obj("LottoResultCard").GetComponent<Image>();
    const Image* box = Obj("LottoResultBox").GetComponent<Image>();
    ASSERT_NE(portrait, nullptr);
    ASSERT_NE(box, nullptr);
    for (int draw = 0; draw < 2; ++draw) {
        SCOPED_TRACE("draw " + std::to_string(draw + 1));
        const Draw next = SeekDraw([&](Draw d) { return d.Index() != (draw == 0 ? 0 : lotto->num); });
        const std::string drawnText = std::string(Lotto::GradeName(next.grade)) + " 괴수" + std::to_string(next.Index());
        PressButton("LottoDrawButton");
        int boxFrames = 0;
        bool revealed = false, shook = false;
        const Vector3 panelAt = Obj("LottoPanel").transform.LocalPosition();
        const Vector3 boxAt = Obj("LottoResultBox").transform.LocalPosition();
        for (int frame = 0; frame < 100 && !Shown("LottoConfirmButton"); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(Shown("LottoResultView"));
            ASSERT_NE(Shown("LottoResultBox"), Shown("LottoResultCard")) << "the box or the portrait, one of them";
            if (Shown("LottoResultBox")) {
                ASSERT_FALSE(revealed) << "the box again after the reveal";
                ASSERT_NE(box->sprite, nullptr);
                EXPECT_FALSE(Shown("LottoResultText"));
                shook = shook || Obj("LottoResultBox").transform.LocalPosition() != boxAt;
                ++boxFrames;
            } else {
                revealed = true;
                ASSERT_EQ(portrait->sprite, SpriteManager::Instance()->monsterIdleSprites[static_cast<std::size_t>(next.Index())]);
                ASSERT_TRUE(Shown("LottoResultText"));
                EXPECT_EQ(TextOf("LottoResultText").substr(0, drawnText.size()), drawnText);
            }
            ASSERT_EQ(Obj("LottoPanel").transform.LocalPosition(), panelAt);
            Frame();
        }
        ASSERT_TRUE(Shown("LottoConfirmButton"));
        EXPECT_GE(boxFrames, 1) << "the first frame of the draw shows the box";
        EXPECT_TRUE(shook);
        EXPECT_TRUE(Shown("LottoResultCard"));
        PressButton("LottoConfirmButton");
    }
}

TEST_F(LottoTest, AnOwnedMonsterRefundsAThirdOfThePriceThroughTheRewardPopup) {
    StartWithLotto([](DataInfo& info) {
        info.diamond = 150;
        for (int32_t i = 0; i < 36; ++i) info.haveMonsterDic[i] = 0;
    });
    ASSERT_TRUE(DrawAndReveal());
    const int32_t index = lotto->rank * 10 + lotto->monsterNumber;
    EXPECT_EQ(TextOf("LottoResultText"), std::string(Lotto::GradeName(lotto->rank)) + " 괴수" + std::to_string(index) +
                                             " 획득!  *진화석* : ");
    EXPECT_EQ(game->Data().GetHaveDiamond(), 0);
    PressButton("LottoConfirmButton");
    EXPECT_TRUE(Shown("RewardPanel"));
    EXPECT_EQ(TextOf("RewardAmountText"), "50");
    EXPECT_EQ(game->Data().GetHaveDiamond(), 0) << "paid when the popup is taken";
    RunFor(1);
    PressButton("RewardButton");
    EXPECT_EQ(game->Data().GetHaveDiamond(), 50);
    EXPECT_TRUE(Info().monsterSpiritStoneDic.empty()) << "no stone for an owned monster";
}

TEST_F(LottoTest, AStoneReachingTheRequirementOffersToEvolve) {
    enum class Answer { Yes, Later };
    struct Case {
        const char* what;
        int32_t held;  // stones of every monster not owned before the draw
        Answer answer;
    };
    for (const Case& c : {Case{"the tenth stone, evolve now", 9, Answer::Yes},
                          Case{"the tenth stone, later", 9, Answer::Later},
                          Case{"past the requirement, offered again", 12, Answer::Later}}) {
        SCOPED_TRACE(c.what);
        save = SaveStore::OpenInMemory();
        StartWithLotto([&](DataInfo& info) {
            info.diamond = 150;
            for (int32_t i = 1; i < 36; ++i) info.monsterSpiritStoneDic[i] = c.held;
        });
        const int32_t index = SeekDraw([](Draw d) { return d.Index() != 0; }).Index();
        ASSERT_TRUE(DrawAndReveal());
        EXPECT_EQ(TextOf("LottoResultText"), std::string(Lotto::GradeName(index / 10)) + " 괴수" +
                                                 std::to_string(index) + " 획득!  *진화석* : " +
                                                 std::to_string(c.held + 1) + "/10");
        const int32_t saves = game->Data().SavesWritten();
        PressButton("LottoConfirmButton");
        EXPECT_EQ(Info().monsterSpiritStoneDic.at(index), c.held + 1);
        EXPECT_GT(game->Data().SavesWritten(), saves) << "saved at once";
        EXPECT_EQ(save->GetIntDict("monsterSpiritStoneDic")->at(index), c.held + 1);
        ASSERT_TRUE(game->Ui().twoButtonPopup->IsShown());
        EXPECT_EQ(TextOf("MessageText"), "진화할래용?");
        EXPECT_EQ(TextOf("YesText"), "네");
        EXPECT_EQ(TextOf("NoText"), "나중에요");
        RunFor(PopupArming::ARMING_SECONDS);  // it opened under the finger that confirmed the draw

        if (c.answer == Answer::Later) {
            PressButton("NoButton");
            EXPECT_FALSE(Info().haveMonsterDic.contains(index));
            EXPECT_EQ(Info().monsterSpiritStoneDic.at(index), c.held + 1) << "the stones are kept";
            game->Ui().lottoPanel->SetActive(false);
            document->OpenUI();
            PressButton("DocumentTab" + std::to_string(index / 10));
            PressButton("DocumentSlot" + std::to_string(index / 10) + "_" + std::to_string(index % 10));
            EXPECT_EQ(TextOf("DocumentChangeText"), "진화 하기") << "the collection offers it later";
            continue;
        }
        PressButton("YesButton");
        EXPECT_EQ(EvolutionEffect::Instance()->anim->LastTrigger(), EvolutionEffect::SHOW_TRIGGER);
        EXPECT_EQ(EvolutionEffect::Instance()->afterMons->index, index);
        ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 40));
        RunFor(2.1);
        EXPECT_FALSE(Info().haveMonsterDic.contains(index)) << "registered on confirmation";
        PressButton("EvolutionConfirmButton");
        EXPECT_TRUE(Info().haveMonsterDic.contains(index));
        EXPECT_EQ(Info().monsterIndex, index);
        EXPECT_EQ(StatusManager::Instance()->CurrentMonster().index, index);
        EXPECT_EQ(Info().questCount[ToIndex(QuestType::GetNewMonster)], 1);
        EXPECT_EQ(Info().questCount[ToIndex(QuestType::CollectMonster)], 2);
        EXPECT_TRUE(save->GetIntDict("haveMonsterDic")->contains(index));
        EXPECT_EQ(save->GetInt("monsterIndex"), index);
        EXPECT_TRUE(game->Controller().IsGamePlaying);
    }
}

}  // namespace
}  // namespace bh::test
