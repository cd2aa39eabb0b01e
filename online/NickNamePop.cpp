#include "online/NickNamePop.h"

#include "online/BackEndManager.h"
#include "engine/TextInput.h"

namespace bh {

NickNamePop* NickNamePop::Instance(World& world) {
    // The cached popup is returned even if it has since become inactive; only OnDestroy empties
    // the cache.
    if (nicknamePop) return nicknamePop;
    world.ForEachObject([](GameObject& o) {
        if (!nicknamePop && o.ActiveInHierarchy())
            if (auto* pop = o.GetComponent<NickNamePop>()) nicknamePop = pop;
    });
    if (!nicknamePop) Log::Warning("NickNamePop: no active nickname popup in the scene");
    return nicknamePop;
}

void NickNamePop::Awake() {
    errMsgText = errMsg ? errMsg->GetComponentInChildren<Text>(true) : nullptr;
    sideImg = inputField ? inputField->GetComponent<Image>() : nullptr;
    inpFld = inputField ? inputField->GetComponent<InputField>() : nullptr;
    if (errMsg) errMsg->SetActive(false);
}

void NickNamePop::OnDestroy() {
    *alive = false;
    if (nicknamePop == this) nicknamePop = nullptr;
}

// The answer arrives in a later frame. It is shown only for the name still in the input: an edit
// meanwhile, or a newer check, makes it stale.
void NickNamePop::DuplicateNickNameCheck() {
    isDuplicateCheck = false;
    const std::string candidate = inpFld ? inpFld->GetText() : std::string{};
    BackEndManager* backend = BackEndManager::Instance();
    if (!backend) {
        ShowCheckAnswer(-1, candidate);
        return;
    }
    const uint64_t check = ++checksAsked;
    std::weak_ptr<bool> life = alive;
    backend->DuplicateNickNameCheck(candidate, [this, life, check, candidate](int32_t code) {
        if (life.expired() || !*life.lock() || check != checksAsked) return;
        const std::string now = inpFld ? inpFld->GetText() : std::string{};
        if (now != candidate) return;
        ShowCheckAnswer(code, candidate);
    });
}

void NickNamePop::ShowCheckAnswer(int32_t code, const std::string& candidate) {
    switch (code) {
        case 0:
            tmpNickName = candidate;
            isDuplicateCheck = true;
            EnableErrMsg(SUCCESS_MSG, true);
            break;
        case 400: EnableErrMsg(NULLORLONG_MSG, false); break;
        case 409: EnableErrMsg(DUPLICATE_MSG, false); break;
        default: EnableErrMsg(ERROR_MSG, false); break;
    }
}

void NickNamePop::UpdateNickName() {
    if (!isDuplicateCheck) {
        EnableErrMsg(MUST_MSG, false);
        return;
    }
    // Sends the name that passed the check, not whatever the input field holds now.
    if (BackEndManager* backend = BackEndManager::Instance()) backend->UpdateNickname(tmpNickName);
    DisableErrMsg();
    Object().SetActive(false);
}

void NickNamePop::TextFieldChange() {
    isDuplicateCheck = false;
    ++checksAsked;  // an answer still travelling is for the text before the edit
    DisableErrMsg();
}

void NickNamePop::EnableErrMsg(std::string_view msg, bool flag) {
    if (errMsg) errMsg->SetActive(true);
    if (errMsgText) {
        errMsgText->text = std::string(msg);
        // Message and frame differ on success: the message turns black while the frame returns to
        // its normal grey. On an error both take the same colour.
        errMsgText->color = flag ? SUCCESS_COLOR : ERROR_COLOR;
    }
    if (sideImg) sideImg->color = flag ? NORMAL_COLOR : ERROR_COLOR;
}

void NickNamePop::DisableErrMsg() {
    if (errMsg) errMsg->SetActive(false);
    if (sideImg) sideImg->color = NORMAL_COLOR;
}

}  // namespace bh
