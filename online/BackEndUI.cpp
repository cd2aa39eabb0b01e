#include "online/BackEndUI.h"

#include <string>

#include "online/BackEndChat.h"
#include "engine/TextInput.h"

namespace bh {
namespace {

std::string Fill(std::string_view format, std::string_view value) {
    std::string out(format);
    // Only the first "{0}" is replaced and the inserted value is not searched again: "[{0}]" with
    // "Rabbit" gives "[Rabbit]", and a nickname that contains "{0}" itself stays as typed.
    if (const auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, value);
    return out;
}

// A player's line is named after its id, so that a removal finds it among the list's children.
std::string LineName(int64_t lineId) { return "chat line " + std::to_string(lineId); }

// A copy of a UI object and its subtree with what a chat line holds: rectangles, images, texts.
GameObject& CopyTree(World& world, const GameObject& source, GameObject* parent) {
    GameObject& copy = world.CreateObject(source.name, parent);
    copy.tag = source.tag;
    copy.layer = source.layer;
    copy.transform.SetLocalPosition(source.transform.LocalPosition());
    copy.transform.SetLocalScale(source.transform.LocalScale());
    copy.transform.SetLocalAngle(source.transform.LocalAngle());
    copy.transform.SetRectSize(source.transform.RectSize());
    if (const auto* image = source.GetComponent<Image>()) {
        Image& to = copy.AddComponent<Image>();
        to.sprite = image->sprite;
        to.type = image->type;
        to.fillAmount = image->fillAmount;
        to.color = image->color;
        to.SetRaycastTarget(image->RaycastTarget());
        to.SetEnabled(image->Enabled());
    }
    if (const auto* text = source.GetComponent<Text>()) {
        Text& to = copy.AddComponent<Text>();
        to.text = text->text;
        to.fontSize = text->fontSize;
        to.alignment = text->alignment;
        to.color = text->color;
        to.SetRaycastTarget(text->RaycastTarget());
        to.SetEnabled(text->Enabled());
    }
    for (const Transform* child : source.transform.Children()) {
        GameObject& c = CopyTree(world, child->gameObject, &copy);
        // Each child's active state is set by its parent's pass, so the state of the topmost copy
        // is left to the caller. CopyLine switches it on because the template is kept hidden.
        c.SetActive(child->gameObject.ActiveSelf());
    }
    return copy;
}

}  // namespace

void BackEndUI::Awake() { instance = this; }

void BackEndUI::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void BackEndUI::OnApplicationQuit() { ClearChat(); }

// --- panels ---

void BackEndUI::ShowUI(const GameObject* uiObejct) {
    // Sets each listed panel, so showing one hides the others in the same pass. A null or unlisted
    // argument hides them all.
    for (GameObject* panel : gameObjects)
        if (panel) panel->SetActive(panel == uiObejct);
}

void BackEndUI::CloseUI(const GameObject* uiObejct) {
    for (GameObject* panel : gameObjects)
        if (panel && panel == uiObejct) panel->SetActive(false);
}

void BackEndUI::CloseAll() {
    for (GameObject* panel : gameObjects)
        if (panel) panel->SetActive(false);
}

// --- chat lines ---

void BackEndUI::CheckNumOfChat() {
    if (!chatList) return;
    const auto& lines = chatList->transform.Children();
    // Runs before the new line is added: at 100 lines the oldest goes, and the new one brings the
    // count back to 100.
    if (static_cast<int32_t>(lines.size()) < LIMIT_NUM_CHAT) return;
    GameObject& oldest = lines.front()->gameObject;
    // Detached at once so that LayOutLines no longer counts it among the children, even if the
    // destruction takes effect later.
    oldest.transform.SetParent(nullptr, false);
    GetWorld().Destroy(oldest);
}

GameObject& BackEndUI::CopyLine() {
    GameObject& line = CopyTree(GetWorld(), *baseChatFormat, chatList);
    line.SetActive(true);
    return line;
}

void BackEndUI::AddChat(const ChatItem& chatItem) {
    if (!chatList || !baseChatFormat) {
        Log::Warning("BackEndUI: no chat list or line template in the scene; the line is not shown");
        return;
    }
    CheckNumOfChat();
    GameObject& line = CopyLine();
    if (chatItem.lineId != 0) line.name = LineName(chatItem.lineId);
    std::vector<Text*> texts;
    line.GetComponentsInChildren(texts, true);
    if (!texts.empty()) texts[0]->text = Fill(CHAT_NICK, chatItem.Nickname);
    if (texts.size() > 1) texts[1]->text = chatItem.Contents;
    if (!chatItem.isWhisper)
        for (Text* t : texts) t->color = infoTextColor;
    LayOutLines();
}

void BackEndUI::LayOutLines() {
    const auto& lines = chatList->transform.Children();
    const int32_t count = static_cast<int32_t>(lines.size());
    // Heights are measured from the middle of the rectangle. With a height of 272 and lines of 34,
    // the newest line sits at -136 + 17 = -119 and the one before it at -85.
    const float bottom = -chatList->transform.RectSize().y * 0.5f + chatLineHeight * 0.5f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t fromNewest = count - 1 - i;
        GameObject& line = lines[static_cast<std::size_t>(i)]->gameObject;
        line.transform.SetLocalPosition({0, bottom + chatLineHeight * static_cast<float>(fromNewest), 0});
        // Counts from 0 at the newest, so 0 to 7 are shown; of ten lines the two oldest are
        // hidden.
        line.SetActive(fromNewest < VISIBLE_LINES);
    }
}

bool BackEndUI::RemoveChat(int64_t lineId) {
    if (!chatList || lineId == 0) return false;
    Transform* line = chatList->transform.Find(LineName(lineId));
    if (!line) return false;
    // Detached first, as the oldest line is: outside a frame a destroyed line is gone at once.
    line->SetParent(nullptr, false);
    GetWorld().Destroy(line->gameObject);
    LayOutLines();
    return true;
}

void BackEndUI::ClearChat() {
    if (!chatList) return;
    World& world = GetWorld();
    // Detached before they are destroyed: outside a frame a destroyed line is gone at once.
    const std::vector<Transform*> lines = chatList->transform.Children();
    // Walks the copy made above, because SetParent changes the list's own children during the
    // loop.
    for (Transform* line : lines) line->SetParent(nullptr, false);
    for (Transform* line : lines) world.Destroy(line->gameObject);
}

void BackEndUI::SendChatMsgToChannel() {
    if (!inputField || inputField->GetText().empty()) return;
    if (BackEndChat* chat = BackEndChat::Instance()) chat->ChatToChannel(inputField->GetText());
    inputField->SetText({});
}

}  // namespace bh
