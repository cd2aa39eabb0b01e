#include "ui/Option.h"

#include "core/GameDataManager.h"
#include "online/CloudManager.h"
#include "online/GoogleManager.h"
#include "engine/Share.h"
#include "ui/AudioManager.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh {
namespace {

void SetLabel(Text* label, std::string_view text) {
    if (label) label->text = std::string(text);
}

}  // namespace

void Option::Init() {
    // Without player state the mirrors keep their present values and the labels follow those.
    if (const GameDataManager* data = GameDataManager::Instance()) {
        effectOn = data->dataInfo.isEffectOn;
        bgmOn = data->dataInfo.isBgmOn;
    }
    SetLabel(effectText, effectOn ? EFFECT_ON_TEXT : EFFECT_OFF_TEXT);
    SetLabel(bgmText, bgmOn ? BGM_ON_TEXT : BGM_OFF_TEXT);
    numberUnitsOn = UIManager::LargeNumbers() == NumberStyle::KoreanUnits;
    SetLabel(numberUnitsText, numberUnitsOn ? NUMBER_UNITS_ON_TEXT : NUMBER_UNITS_OFF_TEXT);
}

void Option::NumberUnitsOnOff() {
    // The mirror flips first, because both the label and the style passed on are derived from its
    // new value.
    numberUnitsOn = !numberUnitsOn;
    SetLabel(numberUnitsText, numberUnitsOn ? NUMBER_UNITS_ON_TEXT : NUMBER_UNITS_OFF_TEXT);
    if (UIManager* ui = UIManager::Instance())
        ui->SetNumberStyle(numberUnitsOn ? NumberStyle::KoreanUnits : NumberStyle::Grouped);
}

void Option::EfxOnOff() {
    AudioManager* audio = AudioManager::Instance();
    // With no audio manager the label and the mirror still change, but no sound is switched.
    if (effectOn) {
        SetLabel(effectText, EFFECT_OFF_TEXT);
        if (audio) audio->OptionMuteEffect();
        effectOn = false;
    } else {
        SetLabel(effectText, EFFECT_ON_TEXT);
        if (audio) audio->OptionRePlayEffect();
        effectOn = true;
    }
}

void Option::BgmOnOff() {
    AudioManager* audio = AudioManager::Instance();
    if (bgmOn) {
        SetLabel(bgmText, BGM_OFF_TEXT);
        if (audio) audio->OptionMuteBgm();
        bgmOn = false;
    } else {
        SetLabel(bgmText, BGM_ON_TEXT);
        if (audio) audio->OptionRePlayBgm();
        bgmOn = true;
    }
}

void Option::Achivement() {
    if (GoogleManager* google = GoogleManager::Instance()) google->ShowAchievement();
}

void Option::Review() { GetWorld().OpenURL(storeUrl); }

void Option::Share() { ShareText(GetWorld(), storeWebUrl, std::string(SHARE_CHOOSER_TITLE)); }

void Option::Follow() { Share(); }

void Option::SaveToCloud() {
    if (CloudManager* cloud = CloudManager::Instance()) cloud->SaveToCloud();
}

void Option::LoadFromCloud() {
    CloudManager* cloud = CloudManager::Instance();
    if (!cloud) return;
    // The callback holds the cloud manager and not this screen, so it does not need the screen to
    // exist when the text arrives.
    cloud->LoadFromCloud([cloud](const std::string& text) {
        // Text that is not accepted ends here, so a restart is offered only after the state was
        // taken over.
        if (!cloud->StringToGameInfo(text)) return;
        UIManager* ui = UIManager::Instance();
        if (ui && ui->twoButtonPopup)
            ui->twoButtonPopup->SetTwoButtonPopup(CLOUD_RESTART_TEXT, "네", "나중에", [cloud] { cloud->RestartApp(); },
                                                  {});
    });
}

}  // namespace bh
