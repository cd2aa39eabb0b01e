#include "online/BackEndManager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <utility>

#include "core/GameController.h"
#include "online/BackEndUI.h"
#include "online/GoogleManager.h"
#include "core/GameSettings.h"
#include "ui/UIManager.h"
#include "platform/GamesService.h"
#include "kit/PrintableText.h"

namespace bh {
namespace {

// Keys whose values are secrets wherever they turn up in a return value.
bool IsSecretKey(std::string_view key) {
    std::string lower(key);
    // std::tolower is undefined for negative values, which a plain char can hold for bytes of
    // non-ASCII text, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The word may stand anywhere in the name: "accessToken" is lowered to "accesstoken" and
    // matches "token", and "keyboard" counts too because it contains "key".
    for (std::string_view word : {"token", "secret", "password", "key", "authorization"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Walks the JSON tree and adds each non-empty string held directly under a secret key. Empty
// strings must stay out: RedactedResult searches for each collected text, and an empty one would
// be found at the same position without end.
void CollectSecrets(const nlohmann::json& value, std::vector<std::string>& out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (IsSecretKey(it.key()) && it.value().is_string() && !it.value().get_ref<const std::string&>().empty())
                out.push_back(it.value().get<std::string>());
            else
                CollectSecrets(it.value(), out);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) CollectSecrets(element, out);
    }
}

// The hour of the day of a "utcTime" text in the device's local time; a designator ("Z" or
// "+09:00") gives the zone the text is in, none means the text is local already.
std::optional<int32_t> LocalHourOf(const std::string& text) {
    std::tm parts{};
    std::istringstream in(text);
    in >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
    if (in.fail()) return std::nullopt;
    std::string rest;
    // Takes everything after the seconds in one piece: for a time ending in "12:00:00.250+09:00"
    // that is ".250+09:00", and skipping the fraction below leaves "+09:00".
    std::getline(in, rest);
    std::size_t at = 0;
    if (at < rest.size() && rest[at] == '.')
        for (++at; at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])); ++at) {
        }
    rest = rest.substr(at);
    if (rest.empty()) return parts.tm_hour;  // no zone: local time as written
    long offsetSeconds = 0;
    if (rest != "Z") {
        int hours = 0, minutes = 0;
        char sign = 0, colon = 0;
        std::istringstream zone(rest);
        zone >> sign >> std::setw(2) >> hours >> colon >> std::setw(2) >> minutes;
        // An offset needs a sign, hours, a colon and minutes. "+0900" fails for want of the colon
        // and gives no hour at all, rather than a wrong one.
        if (zone.fail() || (sign != '+' && sign != '-') || colon != ':') return std::nullopt;
        offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    }
    // timegm reads the parts as if they were UTC, so the offset is taken off to reach the real
    // instant: 12:00 at "+09:00" is 12:00 minus 32400 seconds, which is 03:00 UTC. For "-05:00"
    // the offset is -18000 and the subtraction adds five hours.
    const std::time_t utc = timegm(&parts) - offsetSeconds;
    std::tm local{};
    if (!localtime_r(&utc, &local)) return std::nullopt;
    return local.tm_hour;
}

// Null means that the return value is no object or has no "rows" array. An empty array is still
// returned, so callers test for emptiness before they take row 0. The pointer leads into the
// result's JSON and must not be used after the result is gone.
const nlohmann::json* RowsOf(const BackendReturnObject& result) {
    const nlohmann::json& value = result.GetReturnValuetoJSON();
    if (!value.is_object()) return nullptr;
    const auto it = value.find("rows");
    return it != value.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::string RedactedResult(const BackendReturnObject& result) {
    std::string text = result.ToString();
    std::vector<std::string> secrets;
    CollectSecrets(result.GetReturnValuetoJSON(), secrets);
    // Each search goes on from the place of the last replacement, so a value that appears twice in
    // the text is masked twice.
    for (const std::string& secret : secrets)
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

void BackEndManager::Awake() { instance = this; }

// Completions may still arrive while the object exists but has been destroyed for the engine, so
// the flag is set to false here. Once the object is freed, the weak pointers to the flag have
// expired instead; the completions test for both.
void BackEndManager::OnDestroy() {
    *alive = false;
    // If another manager has woken since, `instance` already points to that one and must be kept.
    if (instance == this) instance = nullptr;
}

bool BackEndManager::Alive() const { return *alive; }

// --- start-up and login ---

void BackEndManager::Start() {
    if (!backend.OpenError().empty()) {  // the client could not be made: the backend stays unused
        Log::Error("BackEndManager: the backend client did not open: " + backend.OpenError());
        return;
    }
    StartClient();
}

void BackEndManager::StartClient() {
    // Noted before the request goes out, so a connection that comes back while Initialize is still
    // running already differs from this count and lets Update try again.
    reconnectionsAtStart = backend.Reconnections();
    std::weak_ptr<bool> life = alive;
    backend.Initialize([this, life](BackendReturnObject result) {
        // expired() is tested first because lock() gives a null pointer once the flag has been
        // freed.
        if (!life.expired() && *life.lock()) OnInitialized(result);
    });
}

void BackEndManager::OnInitialized(const BackendReturnObject& result) {
    if (!backend.IsInitialized()) {
        Log::Debug("초기화 실패 - " + RedactedResult(result));
        startFailed = !backend.IsOnline();  // only an unreachable server is tried again, once it is back
        return;
    }
    startFailed = false;
    GetGoogleHash();
    backend.GetServerTime([](BackendReturnObject time) { Log::Debug(RedactedResult(time)); });
    LoginWithStoredToken();
}

void BackEndManager::GetGoogleHash() {
    if (const std::string hash = backend.GetGoogleHash(); !hash.empty()) Log::Debug(hash);
}

void BackEndManager::LoginWithStoredToken() {
    std::weak_ptr<bool> life = alive;
    auto completion = [this, life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        if (!result.IsSuccess()) {
            Log::Debug("로그인 실패 - " + RedactedResult(result));
            return;
        }
        bro = std::move(result);
        isSuccess = true;
    };
    if (deviceLoginOnly && !backend.HasStoredToken()) {
        Log::Debug("기기 계정을 새로 엽니다");
        backend.LoginAsNewDevice(std::move(completion));
        return;
    }
    backend.LoginWithTheBackendToken(std::move(completion));
}

void BackEndManager::Update() {
    if (startFailed && backend.IsOnline() && backend.Reconnections() != reconnectionsAtStart) {
        startFailed = false;
        StartClient();
    }
    if (isSuccess) {
        backend.SaveToken(bro);
        isSuccess = false;
        bro.Clear();
        GetUserInfo();
        WriteBestStage();
    }
    backend.DispatchCompletions();
}

void BackEndManager::GPGSLogin() {
    if (deviceLoginOnly) {
        if (UIManager* ui = UIManager::Instance()) ui->WarningMessage(DEVICE_LOGIN_ONLY_TEXT);
        return;
    }
    if (!games.IsSignedIn()) {
        std::weak_ptr<bool> life = alive;
        games.SignIn([this, life](bool success) {
            if (life.expired() || !*life.lock()) return;
            if (!success) {
                Log::Debug("Login failed for some reason");
                Log::Error("GPGS 로그인 실패");
                return;
            }
            FederatedAuthorize("2 GPGS 로그인 성공");
        });
        return;
    }
    FederatedAuthorize("1 GPGS 로그인 성공");
}

// On the backend's worker like every call: a slow or hung server never holds a frame.
void BackEndManager::FederatedAuthorize(std::string_view successLog) {
    std::optional<std::string> token;
    if (GoogleManager* google = GoogleManager::Instance()) token = google->GetTokens();
    std::weak_ptr<bool> life = alive;
    backend.AuthorizeFederation(token.value_or(std::string{}), FederationType::Google, "gpgs",
                                [this, life, successLog = std::string(successLog)](BackendReturnObject result) {
                                    if (life.expired() || !*life.lock()) return;
                                    bro = std::move(result);
                                    if (!bro.IsSuccess()) return;
                                    GetUserInfo();
                                    WriteBestStage();
                                    if (BackEndUI* ui = BackEndUI::Instance()) ui->CloseAll();
                                    Log::Debug(successLog);
                                });
}

void BackEndManager::OnBackendAuthorized() {
    GetUserInfo();
    WriteBestStage();
}

void BackEndManager::GetUserInfo() {
    std::weak_ptr<bool> life = alive;
    backend.GetUserInfo([this, life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        if (!result.IsSuccess()) {
            Log::Debug("[X]유저 정보 가져오기 실패 - " + RedactedResult(result));
            return;
        }
        const nlohmann::json& value = result.GetReturnValuetoJSON();
        const nlohmann::json* name = nullptr;
        if (value.is_object())
            if (const auto row = value.find("row"); row != value.end() && row->is_object())
                if (const auto n = row->find("nickname"); n != row->end() && n->is_string()) name = &*n;
        if (name) {
            nickName = name->get<std::string>();
            Log::Debug("NickName is " + text::Printable(*nickName));
        } else {
            if (nickNamePopup) nickNamePopup->SetActive(true);
            Log::Debug("NickName is null");
        }
    });
}

void BackEndManager::InsertLog(const std::string& logType, const std::string& content) {
    // Captures nothing of the manager, so it needs no alive check and one static copy serves all
    // calls.
    static const BackendCallback INSERT_LOG_COMPLETION = [](BackendReturnObject result) {
        Log::Debug("InsertLog - " + RedactedResult(result));
    };
    Param values;
    values.Add("content", content);
    backend.InsertLog(logType, values, INSERT_LOG_COMPLETION);
}

// --- score row ---

void BackEndManager::WriteBestStage() {
    int32_t best = 0;
    if (GameController* controller = GameController::Instance()) {
        best = controller->HighestClearedStage();
        controller->NoteHighScoreWritten(best);
    }
    UpdateScore2(best);
}

void BackEndManager::UpdateScore2(int32_t _score) {
    if (userInDateScore && !userInDateScore->empty()) {
        UpdateScore(_score);
        return;
    }
    // One read or insert of the row at a time: a second call meanwhile (a sign-in, then the save's
    // stage once loaded) leaves its score for the row the first finds or makes, never a second row.
    if (findingScoreRow) {
        scoreAfterRow = std::max(scoreAfterRow, _score);
        return;
    }
    findingScoreRow = true;
    std::weak_ptr<bool> life = alive;
    backend.GetMyData(ScoreTableName, [this, life, _score](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        Log::Debug("플레이어 점수 정보 - " + RedactedResult(result));
        const int32_t score = std::max(_score, std::exchange(scoreAfterRow, 0));
        findingScoreRow = false;
        if (result.IsSuccess()) {
            const nlohmann::json* rows = RowsOf(result);
            if (rows && !rows->empty()) {
                if (auto key = TypedColumnText((*rows)[0], "inDate"); key && !key->empty())
                    userInDateScore = std::move(key);
                else {
                    Log::Warning("UpdateScore2: the score row has no inDate; nothing is written");
                    return;
                }
                if (score > StoredScore((*rows)[0])) UpdateScore(score);
                return;
            }
        }
        findingScoreRow = true;  // until the insert answers
        InsertScore(score);
    });
}

void BackEndManager::InsertScore(int32_t _score) {
    Param values;
    values.Add(ScoreColumnName, _score);
    std::weak_ptr<bool> life = alive;
    backend.Insert(ScoreTableName, values, [this, life, _score](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        Log::Debug("InsertScore - " + RedactedResult(result));
        if (result.IsSuccess())
            InsertLog("BestScoreUpdateSuccess", "Success : " + std::to_string(_score));
        else
            InsertLog("BestScoreUpdateFailed", "Failed : " + std::to_string(_score));
        if (result.IsSuccess() && !result.GetInDate().empty())
            userInDateScore = result.GetInDate();
        else
            userInDateScore.reset();
        findingScoreRow = false;
        if (const int32_t later = std::exchange(scoreAfterRow, 0); later > _score) UpdateScore2(later);
    });
}

// UpdateScore2 comes here only when `userInDateScore` holds a non-empty key. Other callers have to
// see to that themselves, since a missing key is passed on as an empty text.
void BackEndManager::UpdateScore(int32_t _score) {
    if (GameController* controller = GameController::Instance()) controller->UpdateHighScore();
    Param values;
    values.Add(ScoreColumnName, _score);
    std::weak_ptr<bool> life = alive;
    backend.Update(ScoreTableName, userInDateScore.value_or(std::string{}), values,
                   [this, life, _score](BackendReturnObject result) {
                       if (life.expired() || !*life.lock()) return;
                       Log::Debug("UpdateScore - " + RedactedResult(result));
                       if (result.IsSuccess())
                           InsertLog("BestScoreUpdateSuccess", "Success : " + std::to_string(_score));
                       else
                           InsertLog("BestScoreUpdateFailed", "Failed : " + std::to_string(_score));
                   });
}

// --- ranking ---

int32_t BackEndManager::RankSlotForHour(int32_t hour) const {
    // Needs `updatingRankTime` in ascending order, because the loop stops at the first start above
    // the hour. Hour 13 passes 0, 6 and 12 and stops at 18, which gives 12. An hour below the
    // first entry would give the first entry.
    int32_t slot = updatingRankTime.front();
    for (int32_t start : updatingRankTime) {
        if (start > hour) break;
        slot = start;
    }
    return slot;
}

void BackEndManager::GetRank() {
    // A negative value means that no ranking has been loaded yet, so it is fetched without asking
    // for the server time.
    if (lastUpdatedRankTime < 0) {
        GetRankTop10ByUuid();
        return;
    }
    std::weak_ptr<bool> life = alive;
    backend.GetServerTime([this, life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        std::optional<int32_t> hour;
        const nlohmann::json& value = result.GetReturnValuetoJSON();
        if (result.IsSuccess() && value.is_object())
            if (const auto t = value.find("utcTime"); t != value.end() && t->is_string())
                hour = LocalHourOf(t->get<std::string>());
        // Still empty if the request failed, "utcTime" is missing or no text, or LocalHourOf could
        // not read it.
        if (!hour) {
            Log::Debug("GetServerTime: no readable server time; the ranking stays as cached - " +
                       RedactedResult(result));
            return;
        }
        if (*hour < lastUpdatedRankTime) {
            Log::Debug("GetServerTime get rank");
            GetRankTop10ByUuid();
        } else {
            Log::Debug("GetServerTime show ui");
            if (GameController* controller = GameController::Instance()) controller->ShowScore();
        }
    });
}

int32_t BackEndManager::StoredScore(const nlohmann::json& row) const {
    const std::optional<std::string> text = TypedColumnText(row, ScoreColumnName);
    int32_t score = 0;
    if (!text) return 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), score);
    return error == std::errc{} && end == text->data() + text->size() ? score : 0;
}

RankItem BackEndManager::ItemFromRow(const nlohmann::json& row) const {
    RankItem item;
    // A column that gives no text shows as a dash, so one missing value does not cost the whole
    // row.
    item.nickname = TypedColumnText(row, "nickname").value_or(dash);
    item.rank = TypedColumnText(row, "rank").value_or(dash);
    item.score = TypedColumnText(row, "score").value_or(dash);
    return item;
}

void BackEndManager::GetRankTop10ByUuid() {
    std::weak_ptr<bool> life = alive;
    backend.GetRankList(rankUuid, 10, [this, life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        const nlohmann::json* rows = result.IsSuccess() ? RowsOf(result) : nullptr;
        // The old list and slot survive a failure. If nothing was loaded before, the slot is still
        // -1 and the next GetRank fetches again.
        if (!rows) {
            Log::Debug("랭킹 불러오기 실패 - " + RedactedResult(result));
            return;
        }
        // Only sends the request; its completion is delivered by a later dispatch step, when the
        // list below is filled, and that completion calls ShowScore.
        GetMyRank();
        std::tm local{};
        const std::time_t now = std::chrono::system_clock::to_time_t(GetWorld().Now());
        localtime_r(&now, &local);
        // Stores the start of the slot and not the hour itself: a fetch at 13:40 local time is
        // stored as 12.
        lastUpdatedRankTime = RankSlotForHour(local.tm_hour);
        rankTop10DataList.clear();
        for (std::size_t i = 0; i < rows->size() && i < 10; ++i) rankTop10DataList.push_back(ItemFromRow((*rows)[i]));
    });
}

void BackEndManager::GetMyRank() {
    std::weak_ptr<bool> life = alive;
    backend.GetMyRank(rankUuid, 0, [this, life](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        if (result.IsSuccess()) {
            const nlohmann::json* rows = RowsOf(result);
            // A player without a ranking row gets dashes, just as after a failed request.
            // ShowScore follows in both cases, so a missing own rank does not hold back the top
            // ten.
            myRankData = rows && !rows->empty() ? ItemFromRow((*rows)[0]) : EmptyRank;
        } else {
            myRankData = EmptyRank;
            Log::Debug("유저 랭킹 불러오기 실패 - " + RedactedResult(result));
        }
        if (GameController* controller = GameController::Instance()) controller->ShowScore();
    });
}

// --- nickname ---

int32_t BackEndManager::NicknameCheckCode(const BackendReturnObject& result) {
    if (result.IsSuccess()) return 0;
    const std::string& code = result.GetStatusCode();
    int32_t status = -1;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (error != std::errc{} || end != code.data() + code.size()) return -1;
    return status;
}

void BackEndManager::DuplicateNickNameCheck(const std::string& _newNickName, std::function<void(int32_t)> answer) {
    std::weak_ptr<bool> life = alive;
    backend.CheckNicknameDuplication(_newNickName, [life, answer = std::move(answer)](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        if (answer) answer(NicknameCheckCode(result));
    });
}

void BackEndManager::UpdateNickname(const std::string& _newNickName) {
    std::weak_ptr<bool> life = alive;
    backend.UpdateNickname(_newNickName, [this, life, _newNickName](BackendReturnObject result) {
        if (life.expired() || !*life.lock()) return;
        if (result.IsSuccess()) {
            nickName = _newNickName;
            WriteBestStage();  // the new name enters the ranking with its stage
        } else
            Log::Debug("닉네임 변경 실패 - " + RedactedResult(result));
    });
}

}  // namespace bh
