// The backend manager: starts the backend client, logs the player in (with the token stored on the
// device, or on the player's request by federation with the games account), fetches the user info
// and the nickname, writes log entries, keeps the player's row of the "Score" table, fetches and
// caches the ranking, and runs the nickname check and update. The client and its completions are
// the platform's (platform/Backend.h): every call is asynchronous (no frame waits for a server)
// and its completion is delivered once per frame by this manager's tick, on the main thread. It
// draws nothing; the panels and popups read its state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/RankItem.h"
#include "platform/Backend.h"
#include "engine/Engine.h"

namespace bh {

class GamesService;

// A result's text for a debug line, with every token-like value of the return value masked: result
// texts that the log lines carry never show a token or key.
std::string RedactedResult(const BackendReturnObject& result);

class BackEndManager : public Behaviour {
public:
    static BackEndManager* Instance() { return instance; }
    static inline const std::string dash = "-";

    BackEndManager(Backend& client, GamesService& service) : backend(client), games(service) {}

    GameObject* nickNamePopup = nullptr;  // set in the scene
    std::optional<std::string> nickName;
    BackendReturnObject bro;
    bool isSuccess = false;
    // The program has no games service (GameSettings): a device without a stored token opens an
    // account of its own at its first contact, and the games-account login says it is not there.
    bool deviceLoginOnly = false;

    // Ranking state.
    std::vector<RankItem> rankTop10DataList;
    RankItem myRankData;
    int32_t lastUpdatedRankTime = -1;
    std::array<int32_t, 4> updatingRankTime{0, 6, 12, 18};
    std::string rankUuid = BACKEND_SCORE_RANK_UUID;
    RankItem EmptyRank{dash, dash, dash};

    // Score table state.
    std::string ScoreTableName = "Score";
    std::string ScoreColumnName = "Score";
    std::optional<std::string> userInDateScore;

    void LoginWithStoredToken();
    void GPGSLogin();
    void OnBackendAuthorized();
    void GetUserInfo();
    std::optional<std::string> GetNickName() const { return nickName; }
    void GetGoogleHash();
    void InsertLog(const std::string& logType, const std::string& content);

    // Ranking. The best stage cleared is written to the player's row when the player signs in (by
    // token or by the games account) and after a nickname is set, so that a name never shows in the
    // ranking without the stages cleared before it; boss victories write it too (GameController,
    // at most once a minute).
    void WriteBestStage();
    // Makes sure the row exists (inserted with `_score`) and, when its key is known, writes `_score`;
    // a row that is read holds its stored score unless `_score` is above it.
    void UpdateScore2(int32_t _score);
    void InsertScore(int32_t _score);
    void UpdateScore(int32_t _score);
    void GetRank();
    void GetRankTop10ByUuid();
    void GetMyRank();
    // The update slot for an hour of the day: the last entry of `updatingRankTime` not above it.
    int32_t RankSlotForHour(int32_t hour) const;

    // Nickname. The check answers through `answer` in a later frame: 0 when the name may be used,
    // else the answer's status (400 blank or too long, 409 taken; -1 for one that is no number).
    void DuplicateNickNameCheck(const std::string& _newNickName, std::function<void(int32_t)> answer);
    static int32_t NicknameCheckCode(const BackendReturnObject& result);
    void UpdateNickname(const std::string& _newNickName);

    Backend& Client() const { return backend; }
    // The backend cannot be reached now (a server that is down, slow or gone); the online buttons
    // show it. Never while the embedded service is in use.
    bool IsOffline() const { return !backend.IsOnline(); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void OnInitialized(const BackendReturnObject& result);
    void FederatedAuthorize(std::string_view successLog);
    RankItem ItemFromRow(const nlohmann::json& row) const;
    // The score a row of the table holds; 0 when it holds none that reads as a number.
    int32_t StoredScore(const nlohmann::json& row) const;
    bool Alive() const;
    void StartClient();

    // A start-up that failed because the server could not be reached runs again once it is back.
    bool startFailed = false;
    // The row's read or insert is travelling; the highest score asked for meanwhile waits for it.
    bool findingScoreRow = false;
    int32_t scoreAfterRow = 0;
    uint64_t reconnectionsAtStart = 0;

    static inline BackEndManager* instance = nullptr;
    Backend& backend;
    GamesService& games;
    // Completions check this before they touch the manager: a scene change may have destroyed it
    // while a request was still travelling.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace bh
