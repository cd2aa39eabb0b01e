#include "ui/AudioManager.h"

#include "core/GameDataManager.h"
#include "platform/AssetPaths.h"
#include "engine/AudioClips.h"

namespace bh {

namespace {
constexpr float BGM_FADE_SECONDS = 1.5f;
}

std::filesystem::path AudioManager::AudioDir(const std::filesystem::path& configured) {
    if (!configured.empty()) return configured;
    const std::filesystem::path assets = FindAssetDir().dir;
    return assets.empty() ? std::filesystem::path() : assets / "Audio";
}

const std::vector<std::string>& AudioManager::EffectClipNames(const std::filesystem::path& configured) {
    // Every game scene asks again, on the folder of the program's one setting.
    static std::filesystem::path listedDir;
    static std::vector<std::string> names;
    static bool listed = false;
    const std::filesystem::path dir = AudioDir(configured);
    if (!listed || dir != listedDir) {
        names = ListAudioClips(dir);
        listedDir = dir;
        listed = true;
    }
    return names;
}

void AudioManager::Awake() {
    instance = this;
    bgmVolume = 0.7f;
    effectVolume = 1;
}

void AudioManager::OnDestroy() {
    // Cleared only while it still points here, so a manager that has since replaced this one stays
    // registered.
    if (instance == this) instance = nullptr;
}

void AudioManager::Init() {
    MakeSound();
    if (const GameDataManager* data = GameDataManager::Instance()) {
        // Muting works by volume: the music is still started below, but fades towards 0.
        if (!data->dataInfo.isBgmOn) bgmVolume = 0;
        if (!data->dataInfo.isEffectOn) effectVolume = 0;
    }
    PlayMainBgm(true, BGMType::Main);
}

void AudioManager::MakeSound() {
    World& world = GetWorld();
    titleSound = world.GetClip("Audio/BGM/TitleBGM");
    mainSound = world.GetClip("Audio/BGM/ManiBGM");
    evolutionSound = world.GetClip("Audio/BGM/EvolutionBGM");
    soundList.clear();
    for (const std::string& name : EffectClipNames(audioDir)) {
        GameObject& child = world.CreateObject(name, &Object());
        AudioSource& source = child.AddComponent<AudioSource>();
        const AudioClip* clip = world.GetClip(name);
        source.clip = clip;
        soundList.emplace_back(&source, clip, name);
    }
}

void AudioManager::PlayEffect(EffectSoundType type) {
    const std::string_view name = ToName(type);
    for (Sound& s : soundList)
        if (s.name == name) {
            // Set at each play, so a changed effect setting applies from the next play on. A name
            // without a clip plays nothing.
            s.source->volume = effectVolume;
            s.source->Play();
            return;
        }
}

void AudioManager::PlayMainBgm(bool play, BGMType type) {
    if (!mainBgmSource) return;
    Tweens& tweens = GetWorld().Tweening();
    // Drops a fade still running, which would otherwise pull the volume against the new one.
    tweens.KillTarget(mainBgmSource);
    if (!play) {
        // Stopping only fades to 0; the type is ignored here.
        tweens.VolumeTo(*mainBgmSource, 0, BGM_FADE_SECONDS);
        return;
    }
    mainBgmSource->clip = type == BGMType::Main ? mainSound : evolutionSound;
    mainBgmSource->loop = true;
    mainBgmSource->Play();
    tweens.VolumeTo(*mainBgmSource, bgmVolume, BGM_FADE_SECONDS);
}

void AudioManager::PlayEvolutionSuccess(bool play) {
    if (!successBgmSource) return;
    if (play)
        successBgmSource->Play();
    else
        successBgmSource->Stop();
}

void AudioManager::OptionMuteBgm() {
    if (GameDataManager* data = GameDataManager::Instance()) data->dataInfo.isBgmOn = false;
    bgmVolume = 0;
    PlayMainBgm(false, BGMType::Main);
}

void AudioManager::OptionRePlayBgm() {
    if (GameDataManager* data = GameDataManager::Instance()) data->dataInfo.isBgmOn = true;
    bgmVolume = 1;
    PlayMainBgm(true, BGMType::Main);
}

void AudioManager::OptionMuteEffect() {
    if (GameDataManager* data = GameDataManager::Instance()) data->dataInfo.isEffectOn = false;
    effectVolume = 0;
}

void AudioManager::OptionRePlayEffect() {
    if (GameDataManager* data = GameDataManager::Instance()) data->dataInfo.isEffectOn = true;
    effectVolume = 1;
}

void PlayEffect(EffectSoundType type) {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayEffect(type);
}

}  // namespace bh
