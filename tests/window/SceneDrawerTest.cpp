// The scene as drawn: world sprites placed through the camera with their scale, rotation,
// mirroring, tint and materials, in sorting order and depth; UI images and fills in canvas pixels,
// canvases in their order, children over parents, canvas-group alpha; what is inactive, disabled
// or unknown is not drawn at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "engine/Engine.h"
#include "engine/TextInput.h"
#include "tests/window/WindowTestSupport.h"
#include "window/SceneDrawer.h"

namespace bh::test {
namespace {

// What a pixel reads when nothing covers it, which is how the tests prove that something was not
// drawn.
constexpr Rgba BACK{0, 0, 0, 255};
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
// Half bright, so that adding light to it or blending a colour over it moves the channels
// measurably away from 128.
constexpr Rgba GREY{128, 128, 128, 255};

// Gives each test its own world with one camera, plain sprites and a drawer that paints into a
// surface whose pixels can be read back. The canvas is 1280 by 720 and, seen through this camera,
// one world unit spans 100 canvas pixels around the centre (640, 360): a sprite at (2, 1) lands at
// (840, 460).
class SceneDrawerTest : public ::testing::Test {
protected:
    SceneDrawerTest() {
        sprites.Add("Red", RED, 100, 100);
        sprites.Add("Blue", BLUE, 100, 100);
        sprites.Add("White", WHITE, 100, 100);
        sprites.Add("Grey", GREY, 100, 100);
        sprites.Add("Wide", RED, 200, 100);
        sprites.Add("HalfRed", RED, 100, 100, 100, true);  // its left half is clear
        sprites.Add("Frame", RED, 30, 30, 100, false, 10);
        GameObject& cam = world.CreateObject("Main Camera");
        cam.transform.SetLocalPosition({0, 0, -10});
        cam.AddComponent<Camera>();
        // The ASSERT macros of gtest return from the function and cannot be used in a constructor,
        // so a font that fails to open is recorded as a failure and the test body still runs.
        std::string error;
        EXPECT_TRUE(texts.Open(window::TextCache::DEFAULT_FONT, error)) << error;
    }

    // The name serves both for the object and for the sprite to look up. Tests keep the returned
    // reference and change the component through it while further objects are created, so
    // components must not move in memory.
    SpriteRenderer& Sprite(const char* sprite, Vector3 at, int32_t order = 0) {
        GameObject& o = world.CreateObject(sprite);
        o.transform.SetLocalPosition(at);
        SpriteRenderer& s = o.AddComponent<SpriteRenderer>();
        s.sprite = world.GetSprite(sprite);
        s.sortingOrder = order;
        return s;
    }
    GameObject& Canvas(int32_t order) {
        GameObject& o = world.CreateObject("Canvas");
        // Inside this class the plain name Canvas means the method, so the component type needs
        // its namespace.
        o.AddComponent<bh::Canvas>().SetSortingOrder(order);
        return o;
    }
    Image& Ui(GameObject& parent, const char* sprite, Vector2 centre, Vector2 size,
              Color color = Color::White()) {
        // The centre is relative to the parent. Directly under a canvas, or under groups left at
        // their default place, it equals canvas pixels; under another image it counts from that
        // image's centre.
        GameObject& o = world.CreateObject("Ui", &parent);
        o.transform.SetLocalPosition({centre.x, centre.y, 0});
        o.transform.SetRectSize(size);
        Image& image = o.AddComponent<Image>();
        // A null sprite is a case of its own: the image is drawn as a plain rectangle in its
        // colour, while a name that is not known draws nothing.
        image.sprite = sprite ? world.GetSprite(sprite) : nullptr;
        image.color = color;
        return image;
    }
    // Draws and reads a pixel in canvas pixels with the origin at the bottom-left.
    Rgba At(int x, int y) { return PixelAt(target.surface, x, 719 - y); }
    // Reading a pixel does not draw, so a change to the world shows in At only after this has run
    // again.
    void Draw() { drawer.Draw(world); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The text cache and the drawer take the target's renderer, and the drawer also takes
    // the sprites and texts, so each must come after what it uses.
    SdlSession sdl;
    SurfaceRenderer target;
    PlainSprites sprites;
    window::TextCache texts{target.renderer};
    window::SceneDrawer drawer{target.renderer, sprites, texts};
    World world;
};

TEST_F(SceneDrawerTest, SpritesLandWhereTheCameraSeesThemWithTheirScaleAndRotation) {
    struct Case {
        const char* name;
        Vector3 position;
        Vector3 scale;
        float angle;
        std::vector<std::pair<Vector2, bool>> probes;  // canvas point, covered
    };
    // The probes sit just inside and just outside the expected edges. Red is 100 pixels wide, so
    // centred it ends 50 from the middle: 595 is covered, 585 is not. Wide at scale (2, 0.5)
    // becomes 400 by 50 and ends at 840, between 835 and 845. Turned by 90 degrees it is 100 by
    // 200, so it reaches 90 pixels up but not 60 to the side.
    const Case cases[] = {
        {"centred",
         {0, 0, 0},
         {1, 1, 1},
         0,
         {{{640, 360}, true}, {{595, 360}, true}, {{585, 360}, false}, {{640, 415}, false}}},
        {"moved", {2, 1, 0}, {1, 1, 1}, 0, {{{840, 460}, true}, {{640, 360}, false}}},
        {"scaled",
         {0, 0, 0},
         {2, 0.5f, 1},
         0,
         {{{835, 360}, true}, {{845, 360}, false}, {{640, 390}, false}}},
        {"turned", {0, 0, 0}, {1, 1, 1}, 90, {{{640, 450}, true}, {{700, 360}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a world without the sprites of the case before, and with it a camera of
        // its own, since the fixture's camera belongs to the other world.
        World fresh;
        GameObject& cam = fresh.CreateObject("Main Camera");
        cam.transform.SetLocalPosition({0, 0, -10});
        cam.AddComponent<Camera>();
        GameObject& o = fresh.CreateObject("Wide");
        o.transform.SetLocalPosition(c.position);
        o.transform.SetLocalScale(c.scale);
        o.transform.SetLocalAngle(c.angle);
        // One side has to be a std::string: comparing two char pointers would compare addresses,
        // not text.
        o.AddComponent<SpriteRenderer>().sprite =
            fresh.GetSprite(c.name == std::string("centred") ? "Red" : "Wide");
        drawer.Draw(fresh);
        for (const auto& [point, covered] : c.probes)
            EXPECT_EQ(At(static_cast<int>(point.x), static_cast<int>(point.y)) == RED, covered)
                << point.x << "," << point.y;
    }
}

TEST_F(SceneDrawerTest, MirroringTintAndMaterialsChangeThePicture) {
    SpriteRenderer& half = Sprite("HalfRed", {-3, 0, 0});
    SpriteRenderer& mirrored = Sprite("HalfRed", {3, 0, 0});
    mirrored.flipX = true;
    SpriteRenderer& tinted = Sprite("White", {0, 2, 0});
    tinted.color = {0, 1, 0, 1};
    SpriteRenderer& flash = Sprite("Blue", {0, -2, 0});
    flash.material = world.GetMaterial("WhiteFlash");
    // The grey lies under the red at the same place, and the sorting orders 0 and 1 fix which is
    // drawn first. Additive drawing then gives 128 + 255 in red, held at 255, and leaves green and
    // blue at 128.
    SpriteRenderer& under = Sprite("Grey", {-3, -2.5f, 0}, 0);
    SpriteRenderer& additive = Sprite("Red", {-3, -2.5f, 0}, 1);
    additive.material = world.GetMaterial("Additive");
    (void)half, (void)under;
    Draw();
    EXPECT_EQ(At(340 - 25, 360), BACK) << "the clear half on the left";
    EXPECT_EQ(At(340 + 25, 360), RED);
    EXPECT_EQ(At(940 - 25, 360), RED) << "mirrored: the clear half on the right";
    EXPECT_EQ(At(940 + 25, 360), BACK);
    EXPECT_EQ(At(640, 560), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(640, 160), WHITE) << "the white flash";
    EXPECT_EQ(At(340, 110), (Rgba{255, 128, 128, 255})) << "added onto the grey beneath";
}

TEST_F(SceneDrawerTest, HigherSortingOrderThenNearerDepthDrawsOnTop) {
    Sprite("Red", {-2, 0, 0}, 1);
    Sprite("Blue", {-2, 0, 0}, 0);  // beneath by order, though created later
    Sprite("Blue", {2, 0, -1});     // nearer the camera: on top within one order
    // Both sprites of this pair have order 0, at depths 9 and 10 from the camera at z -10. The red
    // is created last, so drawing in creation order would wrongly put it over the blue.
    Sprite("Red", {2, 0, 0});
    Draw();
    EXPECT_EQ(At(440, 360), RED);
    EXPECT_EQ(At(840, 360), BLUE);
}

TEST_F(SceneDrawerTest, InactiveDisabledClearAndUnknownThingsAreNotDrawn) {
    // Each way of not being drawn has its own column, so a failing x names the cause: 240
    // inactive, 440 disabled, 640 fully clear, 840 an unknown sprite, 1040 an inactive parent.
    Sprite("Red", {-4, 0, 0}).Object().SetActive(false);
    Sprite("Red", {-2, 0, 0}).enabled = false;
    Sprite("Red", {0, 0, 0}).color.a = 0;
    Sprite("NoSuchSprite", {2, 0, 0});
    GameObject& parent = world.CreateObject("Parent");
    parent.SetActive(false);
    // The child itself is left active; only its parent's state may keep it from being drawn.
    GameObject& child = world.CreateObject("Red", &parent);
    child.transform.SetLocalPosition({4, 0, 0});
    child.AddComponent<SpriteRenderer>().sprite = world.GetSprite("Red");
    GameObject& canvas = Canvas(0);
    Ui(canvas, "NoSuchSprite", {640, 600}, {100, 100});
    Ui(canvas, nullptr, {640, 100}, {100, 100}, Color::Red()).SetEnabled(false);
    Draw();
    for (int x : {240, 440, 640, 840, 1040}) EXPECT_EQ(At(x, 360), BACK) << x;
    EXPECT_EQ(At(640, 600), BACK);
    EXPECT_EQ(At(640, 100), BACK);
    // Pixels alone cannot tell a skipped sprite from one drawn with alpha 0. The counts show that
    // nothing was submitted at all.
    EXPECT_EQ(drawer.LastFrame().sprites, 0);
    EXPECT_EQ(drawer.LastFrame().images, 0);
}

TEST_F(SceneDrawerTest, CanvasesInOrderChildrenOverParentsAndGroupAlphaMultiplies) {
    GameObject& top = Canvas(5);
    GameObject& bottom = Canvas(0);  // created later, drawn first
    Ui(top, nullptr, {200, 200}, {100, 100}, Color::Red());
    // Covers 100 to 300 both ways, while the red of the upper canvas covers 150 to 250. That
    // leaves (200, 120) to show the blue, and the child, which spans 275 to 325 in height, clear
    // of the red.
    Image& parent = Ui(bottom, nullptr, {200, 200}, {200, 200}, Color{0, 0, 1, 1});
    Ui(parent.Object(), nullptr, {0, 100}, {50, 50},
       Color::White());  // a child (at 200, 300), over its parent
    GameObject& faded = world.CreateObject("Faded", &bottom);
    faded.AddComponent<CanvasGroup>().alpha = 0.5f;
    GameObject& inner = world.CreateObject("Inner", &faded);
    inner.AddComponent<CanvasGroup>().alpha = 0.5f;
    Ui(inner, nullptr, {800, 400}, {100, 100}, Color::White());
    GameObject& hidden = world.CreateObject("Hidden", &bottom);
    hidden.AddComponent<CanvasGroup>().alpha = 0;
    Ui(hidden, nullptr, {1000, 400}, {100, 100}, Color::White());
    Draw();
    EXPECT_EQ(At(200, 200), RED);
    EXPECT_EQ(At(200, 120), BLUE);
    EXPECT_EQ(At(200, 300), WHITE);
    const Rgba quarter = At(800, 400);
    // The alphas of nested groups multiply: 0.5 * 0.5 * 255 is about 64 over black. Taking only
    // the nearest group would give about 128.
    EXPECT_NEAR(quarter.r, 64, 2) << "half of a half over black";
    EXPECT_EQ(At(1000, 400), BACK);
}

// Large layers (dimming, fades, tinted frames and bands) take a faster way on the software renderer:
// they must look like small ones, and follow their colour and alpha from frame to frame.
TEST_F(SceneDrawerTest, LargeTranslucentLayersBlendLikeSmallOnesAndFollowTheirColour) {
    GameObject& canvas = Canvas(0);
    // A backdrop over the whole canvas, created first so that it lies under every layer. Over
    // black, a wrong share of the background would not show.
    Ui(canvas, "Grey", {640, 360}, {1280, 720});
    struct Case {
        const char* name;
        const char* sprite;  // null: a plain rectangle
        int x;               // large at (x, 450), small at (x, 100)
        Color first, then;
    };
    // The columns are far enough apart that the large layers, 300 wide, never overlap: they span
    // 100 to 400, 550 to 850 and 950 to 1250. The small ones end at height 120 and the large begin
    // at 250.
    const Case cases[] = {
        {"plain rectangle", nullptr, 250, {1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}},
        {"tinted picture", "White", 700, {0, 0, 1, 0.6f}, {1, 1, 0, 0.3f}},
        {"tinted, half clear", "HalfRed", 1100, {1, 1, 1, 0.5f}, {0, 1, 1, 1}},
    };
    // Kept in the order of the cases, because the recolouring below pairs the two by index.
    std::vector<std::pair<Image*, Image*>> layers;
    for (const Case& c : cases)
        layers.emplace_back(&Ui(canvas, c.sprite, {static_cast<float>(c.x), 450}, {300, 400}, c.first),
                            &Ui(canvas, c.sprite, {static_cast<float>(c.x), 100}, {40, 40}, c.first));
    auto expect = [&](const Case& c, Color color, const char* when) {
        SCOPED_TRACE(std::string(c.name) + ", " + when);
        // The picture's own colour (HalfRed is red where it is not clear), tinted, over the grey.
        const Color own = c.sprite && std::string(c.sprite) == "HalfRed" ? Color::Red() : Color::White();
        // The expected channel is the tinted colour weighted by alpha plus the grey weighted by
        // the rest. For the red rectangle at 0.5, red is 255 * 0.5 + 128 * 0.5 = 191.5 and green
        // is 64. HalfRed under an opaque cyan tint comes out black, since red times cyan is zero
        // in every channel.
        const float mix[3] = {own.r * color.r, own.g * color.g, own.b * color.b};
        for (int y : {450, 100}) {
            const int x = c.x + (y == 450 ? 60 : 10);  // the right half: opaque in every picture
            const Rgba p = At(x, y);
            const uint8_t got[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], mix[k] * 255 * color.a + 128 * (1 - color.a), 3) << "at " << x << "," << y;
        }
        if (c.sprite && std::string(c.sprite) == "HalfRed") {
            // A clear texel must stay clear whatever the tint and alpha, so the backdrop has to
            // show through unchanged.
            EXPECT_EQ(At(c.x - 100, 450), GREY) << "the clear half";
        }
    };
    Draw();
    for (const Case& c : cases) expect(c, c.first, "first");
    // The same images are recoloured and drawn by the same drawer, so anything it kept from the
    // first frame must not hold on to the old colour or alpha.
    for (std::size_t i = 0; i < layers.size(); ++i) layers[i].first->color = layers[i].second->color = cases[i].then;
    Draw();
    for (const Case& c : cases) expect(c, c.then, "changed");
}

TEST_F(SceneDrawerTest, FilledImagesShowTheirFillFromTheLeftAndFramesKeepTheirCorners) {
    GameObject& canvas = Canvas(0);
    struct Case {
        float fill;
        int lastCovered, firstBare;
    };
    // Each bar spans 150 to 350. A fill of 0.5 ends at 250, so 245 is covered and 255 is bare; 0.1
    // ends at 170, which is the first bare pixel. A fill of 0 has no covered pixel to probe,
    // marked by -1, and must be bare from its very first pixel at 150.
    const Case cases[] = {{0.5f, 245, 255}, {0.1f, 160, 170}, {1.0f, 345, 355}, {0.0f, -1, 150}};
    int row = 0;
    for (const Case& c : cases) {
        Image& bar = Ui(canvas, "White", {250, 100.0f + 100.0f * static_cast<float>(row++)}, {200, 40});
        bar.type = Image::ImageType::Filled;
        bar.fillAmount = c.fill;
    }
    Image& frame = Ui(canvas, "Frame", {900, 300}, {300, 200});
    Draw();
    row = 0;
    for (const Case& c : cases) {
        const int y = 100 + 100 * row++;
        if (c.lastCovered > 0) {
            EXPECT_EQ(At(c.lastCovered, y), WHITE) << c.fill;
        }
        EXPECT_EQ(At(c.firstBare, y), BACK) << c.fill;
    }
    EXPECT_EQ(At(900, 300), RED);
    // The frame spans 750 to 1050 and 200 to 400, so this point lies two pixels inside its lower
    // left corner.
    EXPECT_EQ(At(752, 202), RED) << "the frame reaches its corners";
    (void)frame;
}

TEST_F(SceneDrawerTest, LabelsAreDrawnInsideTheirBoxAndFadeWithTheirAlpha) {
    GameObject& canvas = Canvas(0);
    GameObject& label = world.CreateObject("Label", &canvas);
    label.transform.SetLocalPosition({640, 360, 0});
    label.transform.SetRectSize({300, 80});
    Text& text = label.AddComponent<Text>();
    text.text = "보스 <color=yellow>등장</color>";
    text.fontSize = 40;
    Draw();
    // The next Draw paints over the target, so the picture has to be copied to be compared later.
    // The copy belongs to the test, which frees it at the end.
    SDL_Surface* shown = CopyOf(target.surface);
    text.SetEnabled(false);
    Draw();
    // The two pictures differ only by the label, so the difference is exactly the pixels the text
    // touched.
    const Difference d = Compare(shown, target.surface);
    // The box is 300 by 80 around (640, 360). It is centred on the canvas height, so its top is
    // 320 whether rows are counted from above or from below.
    EXPECT_TRUE(d.Inside({490, 320, 300, 80})) << d.minX << "," << d.minY << " " << d.maxX << "," << d.maxY;
    EXPECT_GT(d.count, 500);
    text.SetEnabled(true);
    text.color.a = 0;
    Draw();
    // A label with alpha 0 must differ from the shown picture in as many pixels as the disabled
    // one did. Comparing the copy with itself adds the count for equal pictures.
    EXPECT_EQ(Compare(shown, target.surface).count, Compare(shown, shown).count + d.count);
    SDL_FreeSurface(shown);
    // Three draws, with the label shown, disabled and clear, leave a single text in the cache.
    EXPECT_EQ(texts.Count(), 1u);
}

// The focused field's label gets a caret just after its text, on for half of each blink period;
// an empty field shows it where typing begins; a field without the focus shows none.
TEST_F(SceneDrawerTest, TheFocusedFieldShowsABlinkingCaretAtTheEndOfItsText) {
    GameObject& canvas = Canvas(0);
    GameObject& frame = world.CreateObject("Field", &canvas);
    frame.transform.SetLocalPosition({640, 360, 0});
    frame.transform.SetRectSize({400, 60});
    GameObject& label = world.CreateObject("FieldText", &frame);
    label.transform.SetRectSize({380, 50});
    Text& text = label.AddComponent<Text>();
    text.fontSize = 30;
    text.color = Color::White();
    text.alignment = Text::Alignment::Left;
    InputField& field = frame.AddComponent<InputField>();
    field.textComponent = &text;
    world.Step(World::FIXED_FRAME_TIME);
    field.SetText("abc");

    // Draws with and then without the focus and returns what changed, which is the caret alone. It
    // takes the focus away as it goes, so the field must be focused again before each further
    // measurement. No world time passes between the two draws, so the blink phase is the same in
    // both.
    const auto caretDifference = [&](bool focused) {
        Draw();  // the blink phase is the world's time; the first quarter period: on
        SDL_Surface* withCaret = CopyOf(target.surface);
        if (focused) world.Keyboard().Blur();
        Draw();
        const Difference d = Compare(withCaret, target.surface);
        SDL_FreeSurface(withCaret);
        return d;
    };
    EXPECT_EQ(caretDifference(false).count, 0) << "no focus, no caret";
    world.Keyboard().Focus(field);
    const Difference on = caretDifference(true);
    EXPECT_GT(on.count, 40);
    // The label is 380 wide around 640, so its text starts at 450. The box begins 30 further
    // right, which rules out a caret standing at the start of the text.
    EXPECT_TRUE(on.Inside({450 + 30, 325, 60, 70})) << "just after \"abc\": " << on.minX << " .. " << on.maxX;
    // Half a period later the caret is off: the focused field draws as an unfocused one.
    world.Keyboard().Focus(field);
    // The phase follows the world's time and only one frame has passed so far, so half a period
    // more lands in the dark half. The extra 0.05 keeps the check away from the moment of
    // switching.
    world.RunFor(window::SceneDrawer::CARET_PERIOD / 2 + 0.05);
    EXPECT_EQ(caretDifference(true).count, 0) << "blinked off";
    // Empty, the caret stands at the field's left edge.
    world.RunFor(window::SceneDrawer::CARET_PERIOD / 2);
    // With the second half period just run, a little over one whole period has passed and the
    // caret is in its lit half again. Otherwise an empty difference could mean either a dark caret
    // or a missing one.
    field.SetText("");
    world.Keyboard().Focus(field);
    const Difference empty = caretDifference(true);
    EXPECT_GT(empty.count, 40);
    // Only 10 pixels wide around the text's start at 450, so a caret left where "abc" ended would
    // fall outside.
    EXPECT_TRUE(empty.Inside({448, 325, 10, 70})) << empty.minX << " .. " << empty.maxX;
}

TEST_F(SceneDrawerTest, PicturesMadeReadyAheadAndAfterASceneChangeDrawTheSame) {
    // A scene with every kind of picture the drawer keeps: world sprites scaled, turned, mirrored and
    // trimmed, UI images stretched, nine-sliced, translucent and large.
    auto build = [&](World& w) {
        GameObject& cam = w.CreateObject("Main Camera");
        cam.transform.SetLocalPosition({0, 0, -10});
        cam.AddComponent<Camera>();
        for (auto [name, x, scale, turn] : {std::tuple{"Red", -4.0f, 1.0f, 0.0f}, {"HalfRed", -1.0f, 1.7f, 0.0f},
                                            {"Wide", 2.0f, -0.6f, 0.0f}, {"Blue", 4.0f, 1.3f, 37.0f}}) {
            GameObject& o = w.CreateObject(name);
            o.transform.SetLocalPosition({x, 1, 0});
            // A negative scale mirrors, and the absolute value keeps that to the horizontal axis:
            // Wide at -0.6 is flipped left to right but not upside down.
            o.transform.SetLocalScale({scale, std::abs(scale), 1});
            o.transform.SetLocalAngle(turn);
            o.AddComponent<SpriteRenderer>().sprite = w.GetSprite(name);
        }
        GameObject& canvas = w.CreateObject("Canvas");
        canvas.AddComponent<bh::Canvas>();
        for (auto [name, x, width, alpha] : {std::tuple{"Frame", 200.0f, 300.0f, 1.0f}, {"HalfRed", 640.0f, 400.0f, 0.6f},
                                             {"Grey", 1050.0f, 160.0f, 1.0f}}) {
            GameObject& o = w.CreateObject("Ui", &canvas);
            o.transform.SetLocalPosition({x, 150, 0});
            o.transform.SetRectSize({width, 180});
            Image& image = o.AddComponent<Image>();
            image.sprite = w.GetSprite(name);
            image.color = {1, 1, 1, alpha};
        }
    };
    auto picture = [&](window::SceneDrawer& d, const World& w) {
        d.Draw(w);
        // The buffer takes whole rows by pitch, so the comparisons are byte for byte, including
        // any padding at the row ends.
        std::vector<uint8_t> pixels(static_cast<std::size_t>(target.surface->pitch) * 720);
        std::memcpy(pixels.data(), target.surface->pixels, pixels.size());
        return pixels;
    };
    World first;
    build(first);
    // The reference picture, taken from a drawer that has drawn nothing before.
    const std::vector<uint8_t> drawnCold = picture(drawer, first);

    // A drawer of its own, so that it cannot profit from the pictures the fixture's drawer has
    // just made.
    window::SceneDrawer ahead(target.renderer, sprites, texts);
    // Preparing goes on until Prepare returns true. The limit of 100 calls turns a drawer that
    // never finishes into a failed check instead of a test that hangs.
    int calls = 0;
    while (!ahead.Prepare(0) && calls < 100) ++calls;
    EXPECT_TRUE(ahead.Prepare(0)) << "every picture is ready";
    EXPECT_EQ(picture(ahead, first), drawnCold) << "drawn with its pictures made ready ahead";

    // The same scene built anew (new sprites of the same names) finds the pictures already made.
    World second;
    // The first world is still alive here, so its sprites and the new ones exist side by side and
    // a picture cannot be found again by a reused address.
    build(second);
    EXPECT_EQ(picture(drawer, second), drawnCold) << "drawn again in a scene loaded anew";
}


// A scene starts under an opaque black curtain: what lies under it is not drawn but made ready, so
// the frame that uncovers it makes nothing new; what is drawn after the curtain still shows, and the
// picture is the one a plain drawing gives. Anything short of an opaque plain fill over the whole
// screen hides nothing.
TEST_F(SceneDrawerTest, AnOpaqueCurtainHidesWhatLiesUnderItWhichIsMadeReadyMeanwhile) {
    auto picture = [&](window::SceneDrawer& d, const World& w) {
        d.Draw(w);
        return std::vector<uint8_t>(static_cast<const uint8_t*>(target.surface->pixels),
                                    static_cast<const uint8_t*>(target.surface->pixels) +
                                        static_cast<std::size_t>(target.surface->pitch) * 720);
    };
    Sprite("Wide", {-3, 1, 0}).GetTransform().SetLocalScale({1.7f, 1.7f, 1});
    Sprite("Blue", {3, 1, 0}).GetTransform().SetLocalAngle(31);
    GameObject& canvas = Canvas(0);
    Ui(canvas, "Frame", {300, 200}, {420, 260});
    GameObject& label = world.CreateObject("Label", &canvas);
    label.transform.SetLocalPosition({900, 200, 0});
    label.transform.SetRectSize({300, 80});
    Text& text = label.AddComponent<Text>();
    text.text = "보스 도전";
    text.fontSize = 40;
    GameObject& overlay = Canvas(10);
    Image& curtain = Ui(overlay, nullptr, {640, 360}, {1280, 720}, Color::Black());
    Ui(overlay, "Red", {640, 600}, {100, 100});  // drawn after the curtain: seen over it

    // Only the curtain and what follows it, drawn by a drawer of its own: the covered picture.
    World bare;
    {
        GameObject& cam = bare.CreateObject("Main Camera");
        cam.transform.SetLocalPosition({0, 0, -10});
        cam.AddComponent<Camera>();
        GameObject& o = bare.CreateObject("Canvas");
        o.AddComponent<bh::Canvas>().SetSortingOrder(10);
        for (auto [sprite, at, size, color] :
             {std::tuple{static_cast<const char*>(nullptr), Vector2{640, 360}, Vector2{1280, 720}, Color::Black()},
              {"Red", Vector2{640, 600}, Vector2{100, 100}, Color::White()}}) {
            GameObject& u = bare.CreateObject("Ui", &o);
            u.transform.SetLocalPosition({at.x, at.y, 0});
            u.transform.SetRectSize(size);
            Image& image = u.AddComponent<Image>();
            image.sprite = sprite ? bare.GetSprite(sprite) : nullptr;
            image.color = color;
        }
    }
    window::SceneDrawer plain(target.renderer, sprites, texts);
    const std::vector<uint8_t> covered = picture(plain, bare);
    const uint64_t labelsBefore = texts.GetStats().misses;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(picture(drawer, world), covered) << "frame " << frame;
        EXPECT_TRUE(drawer.LastFrame().covered);
        EXPECT_EQ(drawer.LastFrame().sprites, 0);
    }
    EXPECT_EQ(texts.GetStats().misses, labelsBefore + 1) << "the label under the curtain was made";

    curtain.color.a = 0.5f;  // the fade begins: everything is ready
    Draw();
    EXPECT_FALSE(drawer.LastFrame().covered);
    EXPECT_EQ(drawer.LastFrame().resized, 0) << "every picture was made under the curtain";
    EXPECT_EQ(drawer.LastFrame().sprites, 2);
    EXPECT_EQ(texts.GetStats().misses, labelsBefore + 1);
    curtain.color.a = 0;
    const std::vector<uint8_t> uncovered = picture(drawer, world);
    window::SceneDrawer fresh(target.renderer, sprites, texts);
    EXPECT_EQ(picture(fresh, world), uncovered) << "made ready under the curtain, drawn as made at once";

    // Not covers: each hides nothing.
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
    };
    const std::vector<Case> cases = {
        {"nearly opaque", [](Image& i) { i.color.a = 0.99f; }},
        {"short of the screen", [](Image& i) { i.GetTransform().SetRectSize({1280, 700}); }},
        {"a picture, not a fill", [](Image& i) { i.sprite = i.GetWorld().GetSprite("Grey"); }},
        {"filled half", [](Image& i) { i.type = Image::ImageType::Filled, i.fillAmount = 0.5f; }},
        {"in a faded group", [](Image& i) { i.GetTransform().Parent()->gameObject.AddComponent<CanvasGroup>().alpha = 0.5f; }},
        {"on a disabled canvas", [](Image& i) { i.GetTransform().Parent()->Parent()->gameObject.GetComponent<bh::Canvas>()->SetEnabled(false); }},
        {"inside a clipping view", [](Image& i) { i.GetTransform().Parent()->SetClipsChildren(true); }},
        {"gone", [](Image& i) { i.GetWorld().Destroy(i.Object()); }},
    };
    for (const Case& c : cases) {
        World w;
        GameObject& cam = w.CreateObject("Main Camera");
        cam.transform.SetLocalPosition({0, 0, -10});
        cam.AddComponent<Camera>();
        GameObject& o = w.CreateObject("Canvas");
        o.AddComponent<bh::Canvas>();
        GameObject& under = w.CreateObject("Under", &o);
        under.transform.SetLocalPosition({200, 200, 0});
        under.transform.SetRectSize({100, 100});
        under.AddComponent<Image>().color = Color::Red();
        GameObject& view = w.CreateObject("View", &o);
        view.transform.SetLocalPosition({640, 360, 0});
        view.transform.SetRectSize({1280, 720});
        GameObject& u = w.CreateObject("Curtain", &view);
        u.transform.SetRectSize({1280, 720});
        Image& image = u.AddComponent<Image>();
        image.color = Color::Black();
        window::SceneDrawer d(target.renderer, sprites, texts);
        d.Draw(w);
        EXPECT_TRUE(d.LastFrame().covered) << c.what << ": covered before the change";
        c.change(image);
        for (int frame = 0; frame < 2; ++frame) {
            d.Draw(w);
            EXPECT_FALSE(d.LastFrame().covered) << c.what << ", frame " << frame;
        }
    }
}


// A renderer that scales as it draws (OpenGL) draws a new large size, or new sizes past the frame's
// budget, scaled from the picture's own texture, and makes the size in spare time once two frames
// running drew it; a size that changes every frame (an animation) is never made.
TEST_F(SceneDrawerTest, SizesDrawnBeforeTheyAreMadeLookTheSameAndAreMadeOnceSteady) {
    GameObject& canvas = Canvas(0);
    Ui(canvas, "Frame", {300, 300}, {500, 400});
    Ui(canvas, "HalfRed", {900, 300}, {500, 300}, {1, 1, 1, 0.6f});
    Ui(canvas, "Grey", {900, 600}, {420, 200});
    auto picture = [&](window::SceneDrawer& d) {
        d.Draw(world);
        return std::vector<uint8_t>(static_cast<const uint8_t*>(target.surface->pixels),
                                    static_cast<const uint8_t*>(target.surface->pixels) +
                                        static_cast<std::size_t>(target.surface->pitch) * 720);
    };
    // The reference: the fixture's drawer, with deferring left as it was, makes every size during
    // the draw itself.
    const std::vector<uint8_t> made = picture(drawer);
    SDL_Surface* madeSurface = CopyOf(target.surface);
    EXPECT_EQ(drawer.LastFrame().deferred, 0) << "the software renderer makes every size as it meets it";

    window::SceneDrawer late(target.renderer, sprites, texts);
    // Deferring is switched on by hand, so the path meant for a scaling renderer can be tested on
    // the software one.
    late.SetDeferSizes(true);
    picture(late);
    EXPECT_EQ(late.LastFrame().deferred, 3);
    EXPECT_EQ(late.LastFrame().resized, 0);
    // Some pixels may differ here because scaling at draw time rounds differently. Once the sizes
    // are made, the picture has to match the reference exactly.
    const Difference first = Compare(madeSurface, target.surface);
    EXPECT_LT(first.count, 2000) << "scaled while drawn, only the edges of the slices may round apart";
    late.Prepare(100);
    EXPECT_EQ(late.LastFrame().resized, 0) << "drawn once: not made yet";

    picture(late);
    EXPECT_EQ(late.LastFrame().deferred, 3);
    late.Prepare(100);
    // Prepare adds to the figures of the frame drawn before it, so the count is read without
    // another draw.
    EXPECT_EQ(late.LastFrame().resized, 3) << "drawn twice running: made in the spare time";
    EXPECT_EQ(picture(late), made) << "drawn from the sizes made";
    EXPECT_EQ(late.LastFrame().deferred, 0);
    SDL_FreeSurface(madeSurface);

    // A picture growing frame by frame is drawn scaled by the renderer and never made.
    Image& growing = Ui(canvas, "Blue", {640, 360}, {400, 300});
    // The widths run 400, 410 and so on to 440, so no size is drawn in two frames running and
    // Prepare must leave each alone. The count of 1 also shows that the three steady images keep
    // using their made sizes.
    for (int i = 0; i < 5; ++i) {
        growing.GetTransform().SetRectSize({400.0f + 10.0f * static_cast<float>(i), 300});
        late.Draw(world);
        EXPECT_EQ(late.LastFrame().deferred, 1);
        late.Prepare(100);
        EXPECT_EQ(late.LastFrame().resized, 0) << "frame " << i;
    }
    // The surface holds the last frame of the loop. The growing image was created last, so it lies
    // on top at the centre.
    EXPECT_EQ(At(640, 360), BLUE);
}

}  // namespace
}  // namespace bh::test
