// The game scene's sound service: one music channel (main or evolution music, 1.5 s volume fades),
// one fanfare channel, and one source per effect clip, addressed by the EffectSoundType member whose
// name the clip carries. Volumes follow the player's music and effect settings. It plays through the
// engine's audio sources; mixing and output are the window driver's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class AudioManager : public Behaviour {
public:
    static AudioManager* Instance() { return instance; }

    struct Sound {
        Sound(AudioSource* _source, const AudioClip* c, std::string n) : name(std::move(n)), source(_source), clip(c) {}
        std::string name;
        AudioSource* source;
        const AudioClip* clip;
    };

    // A source pointer that gives the source its channel role when it is set.
    template <AudioRole ROLE>
    class RoleSlot {
    public:
        RoleSlot& operator=(AudioSource* s) {
            source = s;
            if (source) source->SetRole(ROLE);
            return *this;
        }
        operator AudioSource*() const { return source; }
        AudioSource* operator->() const { return source; }
        AudioSource& operator*() const { return *source; }

    private:
        AudioSource* source = nullptr;
    };

    RoleSlot<AudioRole::Music> mainBgmSource;
    RoleSlot<AudioRole::Fanfare> successBgmSource;
    float bgmVolume = 0.7f;
    float effectVolume = 1;
    const AudioClip* titleSound = nullptr;
    const AudioClip* mainSound = nullptr;
    const AudioClip* evolutionSound = nullptr;
    std::vector<Sound> soundList;

    std::filesystem::path audioDir;  // the game's settings: the sound clips' folder; empty, the default

    // The folder of the sound clips: `configured` when set, else Audio/ in the game's data directory.
    static std::filesystem::path AudioDir(const std::filesystem::path& configured = {});
    // The effect clips of that folder, by name (read once per folder).
    static const std::vector<std::string>& EffectClipNames(const std::filesystem::path& configured = {});

    void Init();
    void MakeSound();
    void PlayEffect(EffectSoundType type);
    void PlayMainBgm(bool play, BGMType type);
    void PlayEvolutionSuccess(bool play);
    void OptionMuteBgm();
    void OptionRePlayBgm();
    void OptionMuteEffect();
    void OptionRePlayEffect();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline AudioManager* instance = nullptr;
};

// Plays an effect through the scene's audio manager; silent while there is none (tests of a part).
void PlayEffect(EffectSoundType type);

}  // namespace bh
