// The game drawn offscreen and played only through SDL mouse events, as a player would: the title
// and its start button, the battle with taps on the army, a gold box picked up by a tap, and the
// upgrade menu opened, with the pictures checked on the way: not blank, the monster and the army
// drawn where the scene puts them, a Korean label drawn inside its own box.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/Session.h"
#include "app/WindowGame.h"
#include "battle/ArmyManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "tests/window/WindowTestSupport.h"
#include "ui/Menu.h"
#include "ui/UIManager.h"
#include "window/Window.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

class OffscreenGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        std::random_device rd;
        dir = fs::temp_directory_path() / ("brinehulk-offscreen-" + std::to_string(rd()));
        std::string error;
        ASSERT_TRUE(OpenSession(dir.string(), DefaultAssetDir(), session, error)) << error;
        ASSERT_TRUE(PrepareScenarioPlayer(ScenarioInfo{"returning", "", false, 0}, session.prefs, session.env, 1, error)) << error;
        ASSERT_TRUE(game.Start(link, 1, error)) << error;
    }
    void TearDown() override {
        game.Finish();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    World& W() { return game.GetWorld(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) game.Frame(false);
    }
    template <typename Done>
    bool FramesUntil(Done done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            game.Frame(false);
        }
        return done();
    }
    // A click: the button goes down in one frame and up in the next.
    void Click(Vector2 screen) {
        game.GetFinger().Down(screen);
        game.Frame(false);
        game.GetFinger().Up(screen);
        game.Frame(false);
    }
    void Click(std::string_view name) {
        GameObject* o = W().Find(name);
        ASSERT_NE(o, nullptr) << name;
        Click(o->transform.Position().XY());
    }
    // What drawing one thing adds to the picture: drawn with it, drawn without it.
    template <typename Toggle>
    Difference Contribution(Toggle show) {
        show(true);
        game.Draw();
        SDL_Surface* with = CopyOf(game.Picture());
        show(false);
        game.Draw();
        const Difference d = Compare(with, game.Picture());
        show(true);
        SDL_FreeSurface(with);
        return d;
    }
    // Share of pixels that are not the picture's most common colour.
    double Busy() {
        game.Draw();
        std::map<uint32_t, long> counts;
        const SDL_Surface* s = game.Picture();
        for (int y = 0; y < s->h; y += 2)
            for (int x = 0; x < s->w; x += 2) {
                const Rgba p = PixelAt(s, x, y);
                ++counts[static_cast<uint32_t>(p.r) << 16 | static_cast<uint32_t>(p.g) << 8 | p.b];
            }
        long most = 0, all = 0;
        for (const auto& [c, n] : counts) most = std::max(most, n), all += n;
        return 1.0 - static_cast<double>(most) / static_cast<double>(all);
    }
    void ExpectSpriteDrawnAt(const char* name) {
        GameObject* o = W().Find(name);
        ASSERT_NE(o, nullptr) << name;
        auto* sprite = o->GetComponent<SpriteRenderer>();
        ASSERT_TRUE(sprite && sprite->sprite) << name;
        const SDL_FPoint expected =
            window::SceneDrawer::WorldToPixel(*W().MainCamera(), o->transform.Position());
        const Difference d = Contribution([&](bool on) { sprite->enabled = on; });
        ASSERT_GT(d.count, 400) << name << " is drawn";
        EXPECT_NEAR(d.CentreX(), expected.x, 60) << name;
        EXPECT_NEAR(d.CentreY(), expected.y, 60) << name;
    }

    fs::path dir;
    Session session;
    SessionLink link{session};
    window::OffscreenGame game;
};

TEST_F(OffscreenGameTest, TitleBattleGoldBoxAndUpgradeMenuByMouseEvents) {
    // The title, until its start button shows.
    ASSERT_TRUE(FramesUntil([&] { return W().Find("StartButton") != nullptr; }, 200));
    Frames(20);
    EXPECT_GT(Busy(), 0.1) << "the title is not a blank screen";
    Click("StartButton");
    ASSERT_TRUE(FramesUntil([&] { return W().ActiveScene() == GAME_SCENE_INDEX; }, 10));

    // A returning player: the offline gold is taken plainly, then the fade clears.
    ASSERT_TRUE(FramesUntil(
        [&] { return W().Find("NoButton") && GameController::Instance()->StartupFinished(); }, 200));
    // The fade keeps the first clicks off; a player waits a moment between them (a popup stays deaf
    // while the clicks keep coming).
    for (int i = 0; i < 200 && W().Find("NoButton"); ++i) {
        Click("NoButton");
        Frames(14);
    }
    EXPECT_EQ(W().Find("NoButton"), nullptr);
    for (int i = 0; i < 200 && W().Find("RewardButton"); ++i) {
        Click("RewardButton");
        Frames(14);
    }
    ASSERT_TRUE(FramesUntil(
        [&] {
            return GameController::Instance()->IsBattleRunning() && !W().RaycastUI({700, 460});
        },
        200));
    Frames(10);

    EXPECT_GT(Busy(), 0.2) << "the battle is not a blank screen";
    ExpectSpriteDrawnAt("MonsterSprite");
    ExpectSpriteDrawnAt("Soldier2");

    // Taps on the field send the monster's attacks at the army until it falls and throws its gold.
    ArmyManager& army = *ArmyManager::Instance();
    const int64_t fullHp = army.CurrentHp();
    GameObject* box = nullptr;
    for (int i = 0; i < 400 && !box; ++i) {
        Click(Vector2{700, 460});
        W().ForEachObject([&](GameObject& o) {
            if (!box && o.tag == "Gold" && o.ActiveInHierarchy()) box = &o;
        });
    }
    ASSERT_NE(box, nullptr) << "the army fell to the taps (hp " << army.CurrentHp() << " of " << fullHp
                            << ")";
    Frames(10);  // the box lands
    const int64_t goldBefore = GameDataManager::Instance()->GetHaveGold();
    auto* collider = box->GetComponent<BoxCollider2D>();
    ASSERT_TRUE(collider && collider->enabled && box->ActiveInHierarchy());
    const Vector3 at = W().MainCamera()->WorldToScreenPoint(box->transform.Position());
    Click(at.XY());
    Frames(2);
    EXPECT_TRUE(!collider->enabled || !box->ActiveInHierarchy()) << "the tapped box is collected";
    EXPECT_GT(GameDataManager::Instance()->GetHaveGold(), goldBefore);

    // The upgrade menu opens from its button and shows its rows' Korean labels in their boxes.
    Menu* upgrade = UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Upgrade)];
    ASSERT_NE(upgrade, nullptr);
    game.Draw();
    SDL_Surface* closed = CopyOf(game.Picture());
    Click("UpgradeButton");
    ASSERT_TRUE(upgrade->canvasGroup && upgrade->canvasGroup->alpha == 1 &&
                upgrade->canvasGroup->BlocksRaycasts());
    game.Draw();
    const Difference opened = Compare(closed, game.Picture());
    SDL_FreeSurface(closed);
    EXPECT_GT(opened.count, 20000) << "the menu is drawn over the battle";
    GameObject* label = W().Find("UpgradeLevelText0");
    ASSERT_NE(label, nullptr);
    Text* text = label->GetComponent<Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->text.find("공격력"), std::string::npos) << text->text;
    Vector3 centre, scale;
    float angle = 0;
    label->transform.WorldFrame(centre, scale, angle);
    const Vector2 size = label->transform.RectSize();
    const SDL_Rect box2{static_cast<int>(centre.x - size.x / 2) - 4,
                        static_cast<int>(720 - centre.y - size.y / 2) - 4, static_cast<int>(size.x) + 8,
                        static_cast<int>(size.y) + 8};
    const Difference d = Contribution([&](bool on) { text->SetEnabled(on); });
    EXPECT_GT(d.count, 100) << "the label is drawn";
    EXPECT_TRUE(d.Inside(box2)) << "inside its box: " << d.minX << "," << d.minY << " - " << d.maxX << ","
                                << d.maxY;
}

}  // namespace
}  // namespace bh::test
