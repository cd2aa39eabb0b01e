#include "scenes/TutorialObjects.h"

#include <string>

#include "core/GameController.h"
#include "engine/Log.h"
#include "scenes/SceneBuild.h"
#include "ui/Tutorial.h"
#include "ui/TutorialGuide.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Vector2 SCREEN_SIZE{1280, 720};

// An empty sprite name skips the sprite lookup, leaving an image with only its colour, as the dim
// dialogue panel uses.
Image& AddImage(GameObject& o, World& world, std::string_view sprite, Color color, bool raycast) {
    Image& image = o.AddComponent<Image>();
    if (!sprite.empty()) image.sprite = world.GetSprite(sprite);
    image.color = color;
    image.SetRaycastTarget(raycast);
    return image;
}

Text& AddText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size, int32_t fontSize) {
    GameObject& o = MakeRect(world, parent, std::move(name), position, size);
    Text& text = o.AddComponent<Text>();
    text.fontSize = fontSize;
    text.color = Color::White();
    text.alignment = Text::Alignment::Center;
    text.SetRaycastTarget(false);
    return text;
}

}  // namespace

Tutorial& BuildTutorial(World& world, GameSceneRefs& refs) {
    GameObject& owner = world.CreateObject("Tutorial");
    Tutorial& tutorial = owner.AddComponent<Tutorial>();
    AudioSource& typing = owner.AddComponent<AudioSource>();
    typing.clip = world.GetClip(ToName(EffectSoundType::TypeWriter));
    typing.loop = true;
    tutorial.audios = &typing;

    GameObject* overlay = refs.overlayCanvas;
    // Returning here leaves only the typing sound set: panels, guide and the controller's Tutorial
    // reference are not assigned.
    if (!overlay) {
        Log::Error("TutorialObjects.cpp: no overlay canvas for the tutorial; built without screens");
        return tutorial;
    }
    GameObject& canvasObject = MakeRect(world, *overlay, "TutorialCanvas", SCREEN_CENTRE, SCREEN_SIZE);
    tutorial.tutorialCanvas = &canvasObject.AddComponent<Canvas>();
    // Takes over the overlay canvas's sorting order; 10 applies only when that object has no
    // Canvas component.
    tutorial.tutorialCanvas->SetSortingOrder(refs.overlayCanvas->GetComponent<Canvas>()
                                                 ? refs.overlayCanvas->GetComponent<Canvas>()->SortingOrder()
                                                 : 10);
    // Canvas children are placed relative to the canvas centre.
    GameObject& dialogue = MakeRect(world, canvasObject, "TutorialDialoguePanel", {}, SCREEN_SIZE);
    AddImage(dialogue, world, "", {0, 0, 0, 0.6f}, true);  // the story holds every touch
    // Relative to the centre (640, 360), the window's centre lies at y = 160, so its 220 pixels of
    // height span 50 to 270.
    GameObject& window = MakeRect(world, dialogue, "TutorialDialogueWindow", {0, -200}, {1100, 220});
    AddImage(window, world, "UI_DialogueWindow", Color::White(), true);
    tutorial.textDisplay = &AddText(world, window, "TutorialDialogueText", {0, 20}, {1040, 140}, 34);
    tutorial.textDisplay->alignment = Text::Alignment::Left;
    GameObject& next = MakeRect(world, window, "TutorialContinueButton", {450, -70}, {160, 64});
    AddImage(next, world, "UI_ButtonNext", Color::White(), true);
    tutorial.continueBtn = &next.AddComponent<Button>();
    // The lambda captures the tutorial by reference, so the component must still exist whenever
    // the button is clicked.
    tutorial.continueBtn->onClick.Subscribe(&tutorial, [&tutorial] { tutorial.NextSentence(); });
    AddText(world, next, "TutorialContinueText", {}, {150, 56}, 28).text = "▶";
    // Hidden separately from the dialogue, so activating the panel alone does not bring up the
    // button.
    next.SetActive(false);
    dialogue.SetActive(false);

    // The guide on the main canvas (or, without one, beside the dialogue).
    GameObject& guideParent = refs.mainCanvas ? *refs.mainCanvas : canvasObject;
    // Both parents put the guide in the middle of the screen: the main canvas needs (640, 360),
    // the centre-relative tutorial canvas needs zero.
    GameObject& guideObject = MakeRect(world, guideParent, "TutorialGuide", refs.mainCanvas ? SCREEN_CENTRE : Vector2{},
                                       SCREEN_SIZE);
    TutorialGuide& guide = guideObject.AddComponent<TutorialGuide>();
    GameObject& focus = MakeRect(world, guideObject, "TutorialFocus", {}, {100, 100});
    guide.focus = &AddImage(focus, world, "UI_TutorialFocus", Color::White(), false);
    focus.SetActive(false);
    GameObject& arrow = MakeRect(world, guideObject, "TutorialArrow", {}, {56, 64});
    guide.arrow = &AddImage(arrow, world, "UI_TutorialArrow", Color::White(), false);
    arrow.SetActive(false);
    GameObject& hint = MakeRect(world, guideObject, "TutorialTextImage", {}, TutorialGuide::FIELD_SIZE);
    // Opaque: in the top strip the wave label lies beneath it.
    AddImage(hint, world, "UI_TutorialBox", Color::White(), false);
    // The centred text is 40 narrower and 10 lower than its box, leaving margins of 20 at each
    // side and 5 above and below.
    Text& hintText = AddText(world, hint, "TutorialText", {}, TutorialGuide::FIELD_SIZE - Vector2{40, 10}, 24);
    hint.SetActive(false);
    hint.transform.SetPosition({TutorialGuide::FIELD_PLACE.x, TutorialGuide::FIELD_PLACE.y, 0});
    tutorial.dialoguePanel = &dialogue;
    // The tutorial and the guide share this one box, so hiding it through either hides it for
    // both.
    tutorial.tutorialTextImage = &hint;
    guide.instructionBox = &hint;
    guide.instructionText = &hintText;
    guide.instructionGroup = &hint.AddComponent<CanvasGroup>();
    guide.camera = refs.camera ? refs.camera : world.MainCamera();
    SceneLookup lookup(world, "BuildTutorial");
    constexpr std::string_view NO_POINTER = "the guide points at nothing there";
    guide.upgradeButton = lookup.Find("UpgradeButton", NO_POINTER);
    guide.evolutionButton = lookup.Find("EvolutionButton", NO_POINTER);
    guide.autoAttackButton = lookup.Find("AutoAttackButton", NO_POINTER);
    // Must match the name BuildRow gives the buy button, which is the prefix followed by the row's
    // upgrade type index.
    guide.powerUpgradeButton = lookup.Find("UpgradeBuyButton" + std::to_string(ToIndex(UpgradeType::Power)), NO_POINTER);
    guide.evolutionGoButton = lookup.Find("EvolutionGoButton0", NO_POINTER);

    // Linked last, so the controller receives a tutorial whose panels and guide are already filled
    // in.
    if (auto* game = lookup.Get<GameController>("GameController", "GameController", "the tutorial never starts"))
        game->Tutorial = &tutorial;
    return tutorial;
}

}  // namespace bh
