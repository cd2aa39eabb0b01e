// The text input: what a typed text does to the focused field (the limit in UTF-16 code units,
// characters a single line refuses, the IME's composition), focus by tap and by code, the events in
// their order, and the placeholder. Fields are real UI objects on a canvas, tapped by touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/TextInput.h"

namespace bh {
namespace {

class TextInputTest : public ::testing::Test {
protected:
    TextInputTest() {
        canvas.layer = world.NameToLayer("UI");
        canvas.AddComponent<Canvas>();
    }

    struct Made {
        InputField* field;
        Text* shown;
        GameObject* placeholder;
    };
    Made MakeField(const std::string& name, Vector2 at, int32_t limit = 0) {
        world.BeginBatch();
        GameObject& o = world.CreateObject(name, &canvas);
        o.transform.SetLocalPosition({at.x, at.y, 0});
        o.transform.SetRectSize({300, 60});
        o.AddComponent<Image>();
        GameObject& label = world.CreateObject(name + "Text", &o);
        label.transform.SetRectSize({280, 50});
        Text& shown = label.AddComponent<Text>();
        shown.SetRaycastTarget(false);
        GameObject& hint = world.CreateObject(name + "Placeholder", &o);
        Text& hintText = hint.AddComponent<Text>();
        hintText.SetRaycastTarget(false);
        InputField& field = o.AddComponent<InputField>();
        field.textComponent = &shown;
        field.placeholder = &hintText;
        field.characterLimit = limit;
        field.onValueChanged.Subscribe(this, [this, name](const std::string& t) { events.push_back(name + " changed " + t); });
        field.onEndEdit.Subscribe(this, [this, name](const std::string& t) { events.push_back(name + " end " + t); });
        field.onSubmit.Subscribe(this, [this, name](const std::string& t) { events.push_back(name + " submit " + t); });
        world.EndBatch();
        world.Step(World::FIXED_FRAME_TIME);
        return {&field, &shown, &hint};
    }

    void Tap(Vector2 at) {
        world.TouchInput().PointerDown(0, at);
        world.Step(World::FIXED_FRAME_TIME);
        world.TouchInput().PointerUp(0, at);
        world.Step(World::FIXED_FRAME_TIME);
    }

    TextInput& Keys() { return world.Keyboard(); }

    World world;
    GameObject& canvas = world.CreateObject("Canvas");
    std::vector<std::string> events;
};

struct LimitCase {
    const char* name;
    int32_t limit;
    std::vector<std::string> typed;  // one Type call each
    std::string expected;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TextInputLimitTest : public TextInputTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TextInputLimitTest, KeepsWhatFitsTheLimitInUtf16CodeUnits) {
    const LimitCase& c = GetParam();
    Made f = MakeField("Field", {640, 360}, c.limit);
    f.field->ActivateInputField();
    for (const std::string& t : c.typed) Keys().Type(t);
    EXPECT_EQ(f.field->GetText(), c.expected);
    EXPECT_EQ(f.shown->text, c.expected);
    EXPECT_LE(InputField::Utf16Length(f.field->GetText()), c.limit == 0 ? 1 << 30 : c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextInputLimitTest,
    ::testing::Values(
        LimitCase{"NoLimit", 0, {"안녕하세요 ", "brine"}, "안녕하세요 brine"},
        LimitCase{"KoreanCountsOneUnitEach", 3, {"가나다라"}, "가나다"},
        LimitCase{"LimitReachedAcrossCalls", 4, {"ab", "cde"}, "abcd"},
        // An emoji outside the basic plane is two code units: it does not fit the last unit left.
        LimitCase{"SurrogatePairDoesNotSplit", 3, {"ab\xF0\x9F\x90\x99"}, "ab"},
        LimitCase{"SurrogatePairFitsTwoUnits", 4, {"ab\xF0\x9F\x90\x99", "c"}, "ab\xF0\x9F\x90\x99"},
        LimitCase{"ControlCharactersRefused", 0, {"a\nb\tc\x1B"}, "abc"},
        LimitCase{"InvalidBytesSkipped", 0, {"a\xFF\xC3(b"}, "a(b"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TextInputTest, Utf16LengthCountsCodeUnits) {
    EXPECT_EQ(InputField::Utf16Length(""), 0);
    EXPECT_EQ(InputField::Utf16Length("abc"), 3);
    EXPECT_EQ(InputField::Utf16Length("닉네임"), 3);
    EXPECT_EQ(InputField::Utf16Length("\xF0\x9F\x90\x99x"), 3);
}

TEST_F(TextInputTest, CompositionIsShownButNotCommitted) {
    Made f = MakeField("Field", {640, 360});
    f.field->ActivateInputField();
    Keys().Type("한");
    Keys().SetComposition("ㄱ");
    EXPECT_EQ(f.field->GetText(), "한");
    EXPECT_EQ(f.shown->text, "한ㄱ");
    EXPECT_FALSE(f.placeholder->ActiveSelf());
    Keys().Backspace();  // the IME edits its own composition
    EXPECT_EQ(f.field->GetText(), "한");
    Keys().SetComposition("글");
    Keys().Type("글");
    EXPECT_EQ(f.field->GetText(), "한글");
    EXPECT_EQ(f.shown->text, "한글");
    EXPECT_EQ(events, (std::vector<std::string>{"Field changed 한", "Field changed 한글"}));

    Keys().Backspace();  // a whole Korean syllable, not one of its bytes
    EXPECT_EQ(f.field->GetText(), "한");
    Keys().Backspace();
    Keys().Backspace();  // nothing left: no event
    EXPECT_EQ(f.field->GetText(), "");
    EXPECT_TRUE(f.placeholder->ActiveSelf());
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(TextInputTest, TapFocusesTapElsewhereEndsTheEdit) {
    Made a = MakeField("A", {300, 360});
    Made b = MakeField("B", {900, 360});
    Keys().Type("lost");  // no field has the focus
    EXPECT_EQ(a.field->GetText(), "");
    EXPECT_FALSE(Keys().WantsText());

    Tap({300, 360});
    EXPECT_TRUE(a.field->IsFocused());
    Keys().Type("x");
    Keys().SetComposition("ㅎ");
    Tap({900, 360});  // the other field takes the focus; the first ends its edit and drops the composition
    EXPECT_TRUE(b.field->IsFocused());
    EXPECT_EQ(a.shown->text, "x");
    Keys().Type("y");
    Tap({640, 650});  // empty canvas
    EXPECT_FALSE(Keys().WantsText());
    EXPECT_EQ(events, (std::vector<std::string>{"A changed x", "A end x", "B changed y", "B end y"}));
}

// A field beside a playable battle: taps on no UI (the field) keep its edit, taps on UI end it.
TEST_F(TextInputTest, AFieldThatKeepsFocusOnBareTapsStillYieldsToOtherUi) {
    Made a = MakeField("A", {300, 360});
    Made b = MakeField("B", {900, 360});
    a.field->keepFocusOnBareTaps = true;
    world.BeginBatch();
    GameObject& panel = world.CreateObject("Panel", &canvas);
    panel.transform.SetLocalPosition({640, 100, 0});
    panel.transform.SetRectSize({200, 100});
    panel.AddComponent<Image>();
    world.EndBatch();

    Tap({300, 360});
    Tap({640, 650});  // empty canvas
    EXPECT_TRUE(a.field->IsFocused());
    Keys().Type("x");
    Tap({640, 100});  // an image that catches touches
    EXPECT_FALSE(Keys().WantsText());
    Tap({300, 360});
    Tap({900, 360});  // the other field
    EXPECT_TRUE(b.field->IsFocused());
    Keys().Type("y");
    Tap({640, 650});  // that one ends its edit on a bare tap
    EXPECT_FALSE(Keys().WantsText());
    EXPECT_EQ(events, (std::vector<std::string>{"A changed x", "A end x", "A end x", "B changed y", "B end y"}));
}

TEST_F(TextInputTest, SubmitRaisesSubmitThenEndEditAndDropsTheFocus) {
    Made f = MakeField("Field", {640, 360});
    f.field->ActivateInputField();
    Keys().Type("hi");
    Keys().SetComposition("ㅁ");
    Keys().Submit();
    EXPECT_FALSE(f.field->IsFocused());
    EXPECT_EQ(f.shown->text, "hi");
    EXPECT_EQ(events, (std::vector<std::string>{"Field changed hi", "Field submit hi", "Field end hi"}));
}

TEST_F(TextInputTest, SetTextCutsToTheLimitAndReportsOnlyAChange) {
    Made f = MakeField("Field", {640, 360}, 5);
    f.field->SetText("abcdefg");
    f.field->SetText("abcde");  // the same text after the cut
    f.field->SetText("");
    EXPECT_EQ(events, (std::vector<std::string>{"Field changed abcde", "Field changed "}));
    EXPECT_TRUE(f.placeholder->ActiveSelf());
}

TEST_F(TextInputTest, AHiddenOrDestroyedFieldLosesTheFocus) {
    Made f = MakeField("Field", {640, 360});
    f.field->ActivateInputField();
    f.field->Object().SetActive(false);
    EXPECT_FALSE(Keys().WantsText());
    Keys().Type("x");
    EXPECT_EQ(f.field->GetText(), "");
    f.field->ActivateInputField();  // an inactive field takes no focus
    EXPECT_FALSE(Keys().WantsText());

    f.field->Object().SetActive(true);
    f.field->ActivateInputField();
    world.Destroy(f.field->Object());
    EXPECT_EQ(Keys().Focused(), nullptr);
}

}  // namespace
}  // namespace bh
