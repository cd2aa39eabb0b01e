// The nickname popup: the player types a name, has the backend check it, and confirms it. It owns
// the check state (the last name that passed), the message line under the input and the colours of
// the input frame and the message; the backend calls belong to BackEndManager. The check's answer
// arrives in a later frame and counts only for the text it was asked for. A name has to pass the
// check again after every edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "online/Color32.h"
#include "engine/Engine.h"

namespace bh {

class InputField;

class NickNamePop : public Behaviour {
public:
    static constexpr std::string_view DUPLICATE_MSG = "중복된 닉네임입니다.";
    static constexpr std::string_view ERROR_MSG = "알수없는 에러가 발생하였습니다. 잠시 후 다시 시도해주세요.";
    static constexpr std::string_view NULLORLONG_MSG = "공백 혹은 너무 긴 닉네임입니다.";
    static constexpr std::string_view SUCCESS_MSG = "사용할 수 있는 닉네임입니다.";
    static constexpr std::string_view MUST_MSG = "먼저 중복체크를 해주세요.";
    static constexpr Color NORMAL_COLOR = Color32(191, 191, 191, 255);
    static constexpr Color ERROR_COLOR = Color32(179, 88, 249, 255);
    static constexpr Color SUCCESS_COLOR = Color32(0, 0, 0, 255);

    GameObject* inputField = nullptr;  // set in the scene
    GameObject* errMsg = nullptr;      // set in the scene
    InputField* inpFld = nullptr;
    Image* sideImg = nullptr;
    bool isDuplicateCheck = false;
    std::string tmpNickName;
    Text* errMsgText = nullptr;

    // The cached popup, or the first active one of `world` (cached then); a warning when there is none.
    static NickNamePop* Instance(World& world);

    void DuplicateNickNameCheck();
    void UpdateNickName();
    void TextFieldChange();
    void EnableErrMsg(std::string_view msg, bool flag);
    void DisableErrMsg();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void ShowCheckAnswer(int32_t code, const std::string& candidate);

    static inline NickNamePop* nicknamePop = nullptr;
    uint64_t checksAsked = 0;  // the newest check; older answers are stale
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace bh
