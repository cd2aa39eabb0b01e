// Layout in canvas pixels of the 1280 x 720 screen, origin bottom-left, positions are rectangle
// centres (children relative to their parent's centre). One online button stands in the top strip
// between the wave label and the banner, above the field where nothing fights; it opens a small
// list below it with the login, ranking, chat and coupon buttons, which closes again when one of
// them is pressed, the online button is pressed again or the player taps anywhere else. The login,
// ranking, nickname and coupon windows open in the middle of the screen over a dimming layer that
// keeps taps off the battle field; the chat window sits on the left over the field and leaves the
// battle playable beside it.
#include "scenes/OnlineObjects.h"

#include <string>
#include <string_view>

#include "online/BackEndChat.h"
#include "online/BackEndManager.h"
#include "online/BackEndUI.h"
#include "online/Coupon.h"
#include "online/GamesOverlay.h"
#include "online/NickNamePop.h"
#include "online/OfflineMarker.h"
#include "online/RankPop.h"
#include "platform/GamesService.h"
#include "engine/TextInput.h"
#include "scenes/SceneBuild.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

constexpr Vector2 SCREEN_CENTRE{640, 360};
constexpr Vector2 SCREEN_SIZE{1280, 720};
// Just over half opaque, so the battle field stays visible behind an open modal window.
constexpr Color DIM{0, 0, 0, 0.55f};
constexpr Color DARK_TEXT{0.16f, 0.12f, 0.1f, 1};
constexpr Color HINT_TEXT{0.36f, 0.36f, 0.38f, 1};  // still reads on the grey-tinted field
constexpr Vector2 CLOSE_SIZE{64, 64};
constexpr Vector2 BUTTON_SIZE{220, 76};

constexpr Vector2 ONLINE_BUTTON_POSITION{905, 676};
constexpr Vector2 ONLINE_BUTTON_SIZE{100, 54};
constexpr Vector2 ONLINE_LIST_SIZE{116, 296};
// Measured from the button's centre: half of each height, plus a 4 pixel gap. (54 + 296) / 2 + 4 =
// 179, so the list's top edge is at -179 + 148 = -31 while the button's bottom edge is at -27. A
// change of either size moves the list along with it.
constexpr float ONLINE_LIST_Y = -(ONLINE_BUTTON_SIZE.y + ONLINE_LIST_SIZE.y) * 0.5f - 4;  // just below the button
constexpr Vector2 ONLINE_ENTRY_SIZE{100, 62};
// Indexed by the slot that each entry passes in, so a fifth entry needs a fifth value here and a
// taller list. The steps of 70 leave 8 pixels between entries 62 high, and the outermost entries
// end 12 pixels inside the list's frame (105 + 31 = 136 of 148).
constexpr float ONLINE_ENTRY_Y[] = {105, 35, -35, -105};

// The marker spans y 618 to 646 on the screen, 3 pixels below the button's bottom edge at 649.
constexpr Vector2 OFFLINE_MARKER_POSITION{ONLINE_BUTTON_POSITION.x, ONLINE_BUTTON_POSITION.y - 44};  // under the online button
constexpr Vector2 OFFLINE_MARKER_SIZE{120, 28};
constexpr Color OFFLINE_COLOR{0.95f, 0.3f, 0.25f, 1};

constexpr Vector2 RANK_WINDOW{860, 640};
constexpr float RANK_HEADER_Y = 215;
// Rows are 38 high, so a step of 42 leaves 4 pixels between them.
constexpr float RANK_ROW_STEP = 42;
constexpr Vector2 RANK_ROW_SIZE{780, 38};

// With the window size below, the chat covers x 30 to 630 and y 220 to 610, so the right half of
// the field stays free for taps.
constexpr Vector2 CHAT_POSITION{330, 415};  // above the auto-attack button, below the goods labels
constexpr Vector2 CHAT_WINDOW{600, 390};
// The height has to stay a multiple of CHAT_LINE_HEIGHT to hold whole lines: 8 x 34 = 272.
constexpr Vector2 CHAT_LIST_SIZE{570, 272};  // eight lines
constexpr float CHAT_LINE_HEIGHT = 34;

constexpr int32_t NICKNAME_LIMIT = 30;  // the backend answers 400 for a name it finds too long
constexpr int32_t COUPON_LIMIT = 32;

// A hidden full-screen dimming layer that catches touches, with a window in its middle.
GameObject& MakeModal(World& world, GameObject& canvas, const std::string& name, Vector2 windowSize,
                      std::string_view title) {
    // The layer is the window's parent, so switching this one object hides or shows the dimming,
    // the window and its contents together.
    GameObject& root = SceneImage(world, canvas, name, SCREEN_CENTRE, SCREEN_SIZE, "", true, DIM).Object();
    GameObject& window = SceneImage(world, root, name + "Window", {}, windowSize, "UI_PopupWindow", true).Object();
    // The title is centred 45 pixels below the top edge, level with the button MakeClose adds.
    // Taking 160 off the width leaves 80 pixels on each side, and the close button reaches 77
    // pixels in from the right, so the two do not overlap.
    SceneText(world, window, name + "Title", {0, windowSize.y * 0.5f - 45}, {windowSize.x - 160, 56}, 40, DARK_TEXT,
              title);
    root.SetActive(false);
    // Callers fill the window, so it is the window that is returned; they reach the dimming layer,
    // the object to show and hide, through the window's parent.
    return window;
}

// Puts the close button in the top right corner, working from the window's own size. For the 620 x
// 340 login window the corner is (310, 170) and the button's centre (265, 125), which leaves 13
// pixels between the 64 pixel button and the window's edges.
template <typename Fn>
void MakeClose(World& world, GameObject& window, const void* owner, Fn onClick) {
    const Vector2 corner = window.transform.RectSize() * 0.5f;
    SceneButton(world, window, window.name + "CloseButton", {corner.x - 45, corner.y - 45}, CLOSE_SIZE,
                "UI_ButtonClose", owner, std::move(onClick));
}

// A standard button whose label fills its whole rectangle. The label is a child of the button, so
// it moves and hides with it.
template <typename Fn>
Button& MakeLabelledButton(World& world, GameObject& parent, const std::string& name, Vector2 position, Vector2 size,
                           std::string_view label, int32_t fontSize, const void* owner, Fn onClick) {
    Button& button = SceneButton(world, parent, name, position, size, "UI_ButtonOk", owner, std::move(onClick));
    SceneText(world, button.Object(), name + "Text", {}, size, fontSize, Color::White(), label);
    return button;
}

// An input frame (its image is the frame), the shown text and the placeholder.
InputField& MakeInput(World& world, GameObject& parent, const std::string& name, Vector2 position, Vector2 size,
                      std::string_view hint, int32_t limit, int32_t fontSize) {
    GameObject& frame =
        SceneImage(world, parent, name, position, size, "UI_InputField", true, NickNamePop::NORMAL_COLOR).Object();
    // Leaves 12 pixels at the sides and 4 above and below between the frame and the text. The
    // shown text and the placeholder share this rectangle and alignment, so the hint stands
    // exactly where the typed text will appear.
    const Vector2 inner{size.x - 24, size.y - 8};
    Text& shown = SceneText(world, frame, name + "Text", {}, inner, fontSize, DARK_TEXT, {}, Text::Alignment::Left);
    Text& placeholder =
        SceneText(world, frame, name + "Placeholder", {}, inner, fontSize, HINT_TEXT, hint, Text::Alignment::Left);
    // The field sits on the frame's own object, so whoever holds that object can reach both the
    // input and the image that tints it.
    InputField& field = frame.AddComponent<InputField>();
    field.textComponent = &shown;
    field.placeholder = &placeholder;
    field.characterLimit = limit;
    return field;
}

// A rank row: the rank badge with its text, then the nickname and the score, in that hierarchy order.
RankPop::RankRow MakeRankRow(World& world, GameObject& parent, const std::string& name, float y) {
    GameObject& row = MakeRect(world, parent, name, {0, y}, RANK_ROW_SIZE);
    GameObject& badge = SceneImage(world, row, name + "Badge", {-320, 0}, {100, 36}, "UI_RankBadge", false).Object();
    RankPop::RankRow texts;
    texts.rankTxt = &SceneText(world, badge, name + "RankText", {}, {96, 34}, 26, Color::White());
    texts.nickNameTxt = &SceneText(world, row, name + "NickText", {-20, 0}, {420, 36}, 28, DARK_TEXT, {},
                                   Text::Alignment::Left);
    texts.scoreTxt = &SceneText(world, row, name + "ScoreText", {290, 0}, {180, 36}, 28, DARK_TEXT, {},
                                Text::Alignment::Right);
    return texts;
}

GameObject& BuildLoginPanel(World& world, GameObject& canvas, BackEndManager& backend, BackEndUI& panels) {
    GameObject& window = MakeModal(world, canvas, "LoginPanel", {620, 340}, "로그인");
    GameObject& root = window.transform.Parent()->gameObject;
    SceneText(world, window, "LoginPanelInfo", {0, 40}, {560, 80}, 28, DARK_TEXT,
              backend.deviceLoginOnly ? "이 기기로 로그인하면\n랭킹과 채팅을 이용할 수 있습니다."
                                      : "Google 계정으로 로그인하면\n랭킹과 채팅을 이용할 수 있습니다.");
    MakeLabelledButton(world, window, "GPGSLoginButton", {0, -85}, {380, 80}, "Google 계정으로 로그인", 30, &backend,
                       [&backend] { backend.GPGSLogin(); });
    MakeClose(world, window, &panels, [&panels, &root] { panels.CloseUI(&root); });
    return root;
}

GameObject& BuildRankPop(World& world, GameObject& canvas, BackEndUI& panels) {
    GameObject& window = MakeModal(world, canvas, "RankPop", RANK_WINDOW, "랭킹");
    GameObject& root = window.transform.Parent()->gameObject;
    GameObject& list = MakeRect(world, window, "RankList", {0, 0}, {RANK_ROW_SIZE.x, 480});
    // Child 0: the column header, no row.
    GameObject& header = MakeRect(world, list, "RankHeader", {0, RANK_HEADER_Y}, RANK_ROW_SIZE);
    // The three header columns repeat the x positions and widths used in MakeRankRow, so a change
    // there has to be made here too.
    SceneText(world, header, "RankHeaderRank", {-320, 0}, {100, 36}, 26, DARK_TEXT, "순위");
    SceneText(world, header, "RankHeaderNick", {-20, 0}, {420, 36}, 26, DARK_TEXT, "닉네임", Text::Alignment::Left);
    SceneText(world, header, "RankHeaderScore", {290, 0}, {180, 36}, 26, DARK_TEXT, "점수", Text::Alignment::Right);
    // Row k becomes child k of the list because the header was added first. The returned texts are
    // dropped, so RankPop gets these rows only through rankList, and the order of creation
    // matters. Row 1 is at 215 - 42 = 173; a row 10 would be at -205 with its bottom edge at -224,
    // still inside the list, which ends at -240.
    for (int k = 1; k <= RankPop::ROW_COUNT; ++k)
        MakeRankRow(world, list, "RankRow" + std::to_string(k), RANK_HEADER_Y - RANK_ROW_STEP * static_cast<float>(k));
    // The player's own row stands outside the list, so it does not count among the list's
    // children. Its top edge at -241 is just below the list's bottom edge.
    GameObject& mine = SceneImage(world, window, "MyRankRow", {0, -265}, {RANK_ROW_SIZE.x + 20, 48}, "UI_RankRow",
                                  false, Color{1, 1, 1, 0.6f})
                           .Object();
    RankPop& pop = root.AddComponent<RankPop>();
    pop.rankList = &list;
    // Unlike the list rows, this row's texts are kept and handed over directly. Its y is 0 because
    // it is centred in its own frame.
    pop.myRankRow = MakeRankRow(world, mine, "MyRank", 0);
    pop.TopN = &SceneText(world, window, "RankTopN", {230, RANK_WINDOW.y * 0.5f - 45}, {160, 44}, 30, DARK_TEXT);
    pop.myRankObject = &mine;
    // Created after the list and in the same place, and hidden until it is switched on.
    pop.loadingText =
        &SceneText(world, window, "RankLoadingText", {0, 0}, {600, 60}, 34, HINT_TEXT, "랭킹을 불러오는 중...").Object();
    pop.loadingText->SetActive(false);
    MakeClose(world, window, &panels, [&panels, &root] { panels.CloseUI(&root); });
    return root;
}

// This window gets no close button and is not handed to BackEndUI; BuildOnlineObjects gives it to
// the backend manager instead. The controls built here lead only to the duplicate check and the
// confirmation.
GameObject& BuildNickNamePop(World& world, GameObject& canvas) {
    GameObject& window = MakeModal(world, canvas, "NickNamePop", {680, 380}, "닉네임 설정");
    GameObject& root = window.transform.Parent()->gameObject;
    NickNamePop& pop = root.AddComponent<NickNamePop>();
    InputField& input =
        MakeInput(world, window, "NickNameInput", {-95, 40}, {420, 70}, "닉네임을 입력하세요", NICKNAME_LIMIT, 32);
    // Each edit is reported without its text, so NickNamePop has to read the current name from
    // inputField.
    input.onValueChanged.Subscribe(&pop, [&pop](const std::string&) { pop.TextFieldChange(); });
    pop.inputField = &input.Object();
    MakeLabelledButton(world, window, "NickNameCheckButton", {220, 40}, {180, 70}, "중복확인", 30, &pop,
                       [&pop] { pop.DuplicateNickNameCheck(); });
    pop.errMsg = &SceneText(world, window, "NickNameErrMsg", {0, -35}, {600, 44}, 28, NickNamePop::ERROR_COLOR).Object();
    MakeLabelledButton(world, window, "NickNameConfirmButton", {0, -125}, BUTTON_SIZE, "확인", 34, &pop,
                       [&pop] { pop.UpdateNickName(); });
    return root;
}

// The chat window is not built with MakeModal: it has no dimming layer, and only touches on the
// window itself are caught. The UI manager may be null, in which case the close button is left out
// because its handler would have nothing to call.
GameObject& BuildChatPanel(World& world, GameObject& canvas, BackEndUI& ui, UIManager* uiManager) {
    GameObject& root =
        SceneImage(world, canvas, "ChatPanel", CHAT_POSITION, CHAT_WINDOW, "UI_PopupWindow", true).Object();
    SceneText(world, root, "ChatTitle", {-200, CHAT_WINDOW.y * 0.5f - 30}, {160, 44}, 32, DARK_TEXT, "채팅");
    if (uiManager)
        SceneButton(world, root, "ChatCloseButton", {CHAT_WINDOW.x * 0.5f - 40, CHAT_WINDOW.y * 0.5f - 35}, {56, 56},
                    "UI_ButtonClose", &ui, [uiManager] { uiManager->ShowChatUI(); });
    GameObject& list = MakeRect(world, root, "ChatList", {0, 0}, CHAT_LIST_SIZE);
    // The line template: the bracketed name, then the content.
    GameObject& line = MakeRect(world, root, "ChatLine", {}, {CHAT_LIST_SIZE.x - 10, CHAT_LINE_HEIGHT});
    SceneText(world, line, "ChatLineName", {-195, 0}, {160, CHAT_LINE_HEIGHT}, 24, DARK_TEXT, {},
              Text::Alignment::Left);
    SceneText(world, line, "ChatLineContent", {90, 0}, {400, CHAT_LINE_HEIGHT}, 24, DARK_TEXT, {},
              Text::Alignment::Left);
    // Hidden because it only serves as the pattern given to BackEndUI as baseChatFormat.
    line.SetActive(false);
    InputField& input = MakeInput(world, root, "ChatInput", {-65, -163}, {440, 56}, "메시지를 입력하세요", 0, 26);
    // The battle goes on beside the chat: attacking on the field does not take the line being typed
    // away from the input.
    input.keepFocusOnBareTaps = true;
    // Submitting the input and pressing the send button take the same path. The submitted text is
    // ignored here, as BackEndUI holds the input itself through inputField, set below.
    input.onSubmit.Subscribe(&ui, [&ui](const std::string&) { ui.SendChatMsgToChannel(); });
    MakeLabelledButton(world, root, "ChatSendButton", {232, -163}, {110, 56}, "전송", 28, &ui,
                       [&ui] { ui.SendChatMsgToChannel(); });
    ui.baseChatFormat = &line;
    ui.chatList = &list;
    ui.inputField = &input;
    ui.chatLineHeight = CHAT_LINE_HEIGHT;
    root.SetActive(false);
    return root;
}

// Coupon works on the backend client directly, while closing the window goes through BackEndUI
// like the other panels.
GameObject& BuildCouponPanel(World& world, GameObject& canvas, Backend& client, BackEndUI& panels) {
    GameObject& window = MakeModal(world, canvas, "CouponPanel", {640, 360}, "쿠폰");
    GameObject& root = window.transform.Parent()->gameObject;
    Coupon& coupon = root.AddComponent<Coupon>(client);
    coupon.couponNum = &MakeInput(world, window, "CouponInput", {0, 35}, {480, 70}, "쿠폰 번호를 입력하세요",
                                  COUPON_LIMIT, 30);
    MakeLabelledButton(world, window, "CouponUseButton", {-125, -100}, BUTTON_SIZE, "쿠폰 사용", 32, &coupon,
                       [&coupon] { coupon.OnClickUseCoupon(); });
    MakeLabelledButton(world, window, "CouponListButton", {125, -100}, BUTTON_SIZE, "쿠폰 목록", 32, &coupon,
                       [&coupon] { coupon.OnClickCouponList(); });
    MakeClose(world, window, &panels, [&panels, &root] { panels.CloseUI(&root); });
    return root;
}

// Needs only the games service. The component lives on an object of its own, outside the two
// panels, so hiding a panel does not hide the component that controls it.
void BuildGamesOverlays(World& world, GameObject& canvas, GamesService& games) {
    GamesOverlay& overlay = world.CreateObject("GamesOverlay").AddComponent<GamesOverlay>(games);
    // Builds one hidden board, stores its text through the reference to the overlay's pointer, and
    // returns the dimming layer. Both close buttons call CloseAll.
    const auto board = [&](const std::string& name, std::string_view title, Text*& text) -> GameObject& {
        GameObject& window = MakeModal(world, canvas, name, {720, 520}, title);
        text = &SceneText(world, window, name + "Text", {0, -30}, {640, 400}, 28, DARK_TEXT, {}, Text::Alignment::Left);
        MakeClose(world, window, &overlay, [&overlay] { overlay.CloseAll(); });
        return window.transform.Parent()->gameObject;
    };
    overlay.leaderboardPanel = &board("LeaderboardOverlay", "리더보드", overlay.leaderboardText);
    overlay.achievementPanel = &board("AchievementOverlay", "업적", overlay.achievementText);
}

}  // namespace

void BuildOnlineObjects(World& world, GameSceneRefs& refs, GameEnvironment& env) {
    if (!refs.mainCanvas || !refs.overlayCanvas) {
        Log::Error("OnlineObjects: the game scene has no canvases; the online objects are not built");
        return;
    }
    world.BeginBatch();
    GameObject& canvas = *refs.overlayCanvas;
    if (env.games) BuildGamesOverlays(world, canvas, *env.games);
    if (!env.backend || !env.games) {
        Log::Warning("OnlineObjects: no backend client; the game runs offline");
        world.EndBatch();
        return;
    }
    SceneLookup lookup(world, "BuildOnlineObjects");
    UIManager* uiManager = lookup.Get<UIManager>("UIManager", "UIManager", "the chat button opens nothing");

    GameObject& managers = world.CreateObject("BackEndManager");
    BackEndManager& backend = managers.AddComponent<BackEndManager>(*env.backend, *env.games);
    backend.deviceLoginOnly = !env.settings.gamesService;
    world.CreateObject("BackEndChat").AddComponent<BackEndChat>(*env.backend);
    BackEndUI& panels = world.CreateObject("BackEndUI").AddComponent<BackEndUI>();

    GameObject& login = BuildLoginPanel(world, canvas, backend, panels);
    GameObject& rank = BuildRankPop(world, canvas, panels);
    GameObject& coupon = BuildCouponPanel(world, canvas, *env.backend, panels);
    panels.rankUI = &rank;
    panels.gameObjects = {&login, &rank, &coupon};
    backend.nickNamePopup = &BuildNickNamePop(world, canvas);
    GameObject& chatPanel = BuildChatPanel(world, canvas, panels, uiManager);
    if (uiManager) uiManager->chatPanel = &chatPanel;

    // The online button and the list it opens.
    GameObject& main = *refs.mainCanvas;
    GameObject& onlineList = SceneImage(world, main, "OnlineMenu", {}, ONLINE_LIST_SIZE, "UI_BuffPanel", true).Object();
    Button& online = MakeLabelledButton(world, main, "OnlineButton", ONLINE_BUTTON_POSITION, ONLINE_BUTTON_SIZE, "온라인",
                                        24, &panels, [&onlineList] { onlineList.SetActive(!onlineList.ActiveSelf()); });
    onlineList.transform.SetParent(&online.GetTransform(), false);
    onlineList.transform.SetLocalPosition({0, ONLINE_LIST_Y, 0});
    // While the list is open a tap anywhere else closes it and does nothing more, as a dropped-down
    // list does; the buttons above it stay in reach.
    Button& away = SceneButton(world, onlineList, "OnlineMenuAway", {}, SCREEN_SIZE, "", &panels,
                               [&onlineList] { onlineList.SetActive(false); });
    away.Object().GetComponent<Image>()->color = Color{0, 0, 0, 0};
    away.GetTransform().SetPosition({SCREEN_CENTRE.x, SCREEN_CENTRE.y, 0});
    const auto entry = [&](int slot, const char* name, std::string_view label, auto onClick) {
        MakeLabelledButton(world, onlineList, name, {0, ONLINE_ENTRY_Y[slot]}, ONLINE_ENTRY_SIZE, label, 24, &panels,
                           [&onlineList, onClick] {
                               onlineList.SetActive(false);
                               onClick();
                           });
    };
    entry(0, "LoginButton", "로그인", [&panels, &login] { panels.ShowUI(&login); });
    entry(1, "RankButton", "랭킹", [&panels] { panels.ShowRankUI(); });
    entry(2, "ChatButton", "채팅", [uiManager] {
        if (uiManager) uiManager->ShowChatUI();
    });
    entry(3, "CouponButton", "쿠폰", [&panels, &coupon] { panels.ShowUI(&coupon); });
    onlineList.SetActive(false);

    // The offline marker just above the online buttons, shown while the server cannot be reached.
    GameObject& marker = world.CreateObject("OfflineMarker");
    marker.transform.SetParent(&main.transform, false);
    OfflineMarker& offline = marker.AddComponent<OfflineMarker>(*env.backend);
    offline.label = &SceneText(world, main, "OfflineMarkerText", OFFLINE_MARKER_POSITION, OFFLINE_MARKER_SIZE, 22,
                               OFFLINE_COLOR, OfflineMarker::OFFLINE_TEXT)
                         .Object();
    offline.label->SetActive(false);
    world.EndBatch();
}

}  // namespace bh
