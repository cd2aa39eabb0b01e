// Plays what the world's audio layer asked for through SDL_mixer: the looping music on its own
// channel at the music source's current volume (so fades and mutes are heard), the evolution
// fanfare on another, and every effect the frame recorded on the effect channels at its volume.
// Clips are the synthesized WAV files of the audio folder, loaded once by name. Without an audio
// device it stays silent and says so once; it never changes the world except clearing the record.
#pragma once

#include <SDL_mixer.h>

#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/Engine.h"

namespace bh::window {

class AudioPlayer {
public:
    static constexpr int MUSIC_CHANNEL = 0;
    static constexpr int FANFARE_CHANNEL = 1;
    static constexpr int CHANNELS = 16;

    explicit AudioPlayer(std::filesystem::path audioDir);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the device; false (and silent play) when there is none. `error` says why.
    bool Open(std::string& error);
    bool IsOpen() const { return open; }
    // Once per frame after the world stepped: music state, then the recorded plays (and clears them).
    void Play(World& world);
    // Holds every channel where it is while the application is in the background, and goes on after.
    void SetPaused(bool paused);

    // Where a clip name is on disk: "Audio/BGM/Name" under the audio folder's parent, an effect
    // name directly in the audio folder.
    static std::filesystem::path ClipFile(const std::filesystem::path& audioDir, std::string_view clipName);
    int32_t EffectsPlayed() const { return effectsPlayed; }
    // How long starting the music tracks took (opening the file and beginning to play it): a
    // figure for the frame that starts one.
    struct TrackStarts {
        int32_t count = 0;
        double firstMs = 0, slowestMs = 0;
    };
    const TrackStarts& MusicStarts() const { return musicStarts; }

private:
    Mix_Chunk* Chunk(const AudioClip* clip);
    void SyncChannel(int channel, const AudioSource* source, const AudioClip*& playing, bool loop);

    std::filesystem::path audioDir;
    bool open = false;
    std::unordered_map<std::string, Mix_Chunk*> chunks;
    const AudioClip* musicClip = nullptr;
    const AudioClip* fanfareClip = nullptr;
    int32_t effectsPlayed = 0;
    TrackStarts musicStarts;
    bool paused = false;
};

}  // namespace bh::window
