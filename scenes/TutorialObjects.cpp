#include "scenes/TutorialObjects.h"

#include <string>

#include "core/GameController.h"
#include "platform/Log.h"
#include "scenes/SceneBuild.h"
#include "ui/Tutorial.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Vector2 SCREEN_SIZE{1280, 720};

Image& AddImage(GameObject& o, World& world, std::string_view sprite, Color color, bool raycast) {
    Image& image = o.AddComponent<Image>();
    if (!sprite.empty()) image.sprite = world.GetSprite(sprite);
    image.color = color;
    image.raycastTarget = raycast;
    return image;
}

Text& AddText(World& world, GameObject& parent, std::string name, Vector2 position, Vector2 size, int32_t fontSize) {
    GameObject& o = MakeRect(world, parent, std::move(name), position, size);
    Text& text = o.AddComponent<Text>();
    text.fontSize = fontSize;
    text.color = Color::White();
    text.alignment = Text::Alignment::Center;
    text.raycastTarget = false;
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
    if (!overlay) {
        Log::Error("TutorialObjects.cpp: no overlay canvas for the tutorial; built without screens");
        return tutorial;
    }
    GameObject& canvasObject = MakeRect(world, *overlay, "TutorialCanvas", SCREEN_CENTRE, SCREEN_SIZE);
    tutorial.tutorialCanvas = &canvasObject.AddComponent<Canvas>();
    tutorial.tutorialCanvas->sortingOrder = refs.overlayCanvas->GetComponent<Canvas>()
                                                ? refs.overlayCanvas->GetComponent<Canvas>()->sortingOrder
                                                : 10;
    // Canvas children are placed relative to the canvas centre.
    GameObject& dialogue = MakeRect(world, canvasObject, "TutorialDialoguePanel", {}, SCREEN_SIZE);
    AddImage(dialogue, world, "", {0, 0, 0, 0.6f}, true);  // the story holds every touch
    GameObject& window = MakeRect(world, dialogue, "TutorialDialogueWindow", {0, -200}, {1100, 220});
    AddImage(window, world, "UI_DialogueWindow", Color::White(), true);
    tutorial.textDisplay = &AddText(world, window, "TutorialDialogueText", {0, 20}, {1040, 140}, 34);
    tutorial.textDisplay->alignment = Text::Alignment::Left;
    GameObject& next = MakeRect(world, window, "TutorialContinueButton", {450, -70}, {160, 64});
    AddImage(next, world, "UI_ButtonNext", Color::White(), true);
    tutorial.continueBtn = &next.AddComponent<Button>();
    tutorial.continueBtn->onClick.Subscribe(&tutorial, [&tutorial] { tutorial.NextSentence(); });
    AddText(world, next, "TutorialContinueText", {}, {150, 56}, 28).text = "▶";
    next.SetActive(false);
    dialogue.SetActive(false);

    GameObject& hint = MakeRect(world, canvasObject, "TutorialTextImage", {0, 190}, {980, 110});
    AddImage(hint, world, "UI_TutorialBox", {1, 1, 1, 0.9f}, false);
    AddText(world, hint, "TutorialText", {}, {940, 96}, 30);
    hint.SetActive(false);
    tutorial.dialoguePanel = &dialogue;
    tutorial.tutorialTextImage = &hint;

    if (GameObject* controller = world.Find("GameController"))
        if (auto* game = controller->GetComponent<GameController>()) game->Tutorial = &tutorial;
    return tutorial;
}

}  // namespace bh
