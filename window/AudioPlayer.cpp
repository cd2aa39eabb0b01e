#include "window/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/AudioClips.h"
#include "engine/Log.h"

namespace bh::window {

namespace {
// Rounds to SDL_mixer's scale, where full is 128: 0.5 becomes 64.
int MixVolume(float v) {
    return static_cast<int>(std::lround(Clamp01(v) * MIX_MAX_VOLUME));
}
}  // namespace

AudioPlayer::AudioPlayer(std::filesystem::path dir) : audioDir(std::move(dir)) {}

AudioPlayer::~AudioPlayer() {
    if (!open) return;
    // Playback is halted before anything is freed, since the mixer reads chunks and tracks while
    // they sound.
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    for (auto& [name, track] : tracks)
        if (track) Mix_FreeMusic(track);
    for (auto& [name, chunk] : chunks)
        if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    if (oggDecoder) Mix_Quit();
}

bool AudioPlayer::Open(std::string& error) {
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = std::string("no sound: ") + Mix_GetError();
        return false;
    }
    oggDecoder = (Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) != 0;
    if (!oggDecoder) Log::Warning(std::string("no Ogg Vorbis decoder, the music stays silent: ") + Mix_GetError());
    Mix_AllocateChannels(CHANNELS);
    Mix_ReserveChannels(1);  // the fanfare; effects take the rest
    open = true;
    return true;
}

namespace {
// A name starting with the folder already contains it, so it is joined to the parent: with dir
// "assets/Audio", "Audio/BGM/Name" gives "assets/Audio/BGM/Name" and "Hit" gives
// "assets/Audio/Hit", both plus the extension.
std::filesystem::path FileOf(const std::filesystem::path& dir, std::string_view name, const char* extension) {
    constexpr std::string_view FOLDER = "Audio/";
    return (name.starts_with(FOLDER) ? dir.parent_path() : dir) / (std::string(name) + extension);
}
}  // namespace

std::filesystem::path AudioPlayer::ClipFile(const std::filesystem::path& dir, std::string_view name) {
    return FileOf(dir, name, CLIP_EXTENSION);
}

std::filesystem::path AudioPlayer::MusicFile(const std::filesystem::path& dir, std::string_view name) {
    return FileOf(dir, name, MUSIC_EXTENSION);
}

void AudioPlayer::SetPaused(bool pause) {
    if (pause == paused) return;
    paused = pause;
    if (!open) return;
    if (pause) {
        Mix_Pause(-1);
        Mix_PauseMusic();
    } else {
        Mix_Resume(-1);
        Mix_ResumeMusic();
    }
}

Mix_Chunk* AudioPlayer::Chunk(const AudioClip* clip) {
    if (!clip) return nullptr;
    auto it = chunks.find(clip->name);
    if (it != chunks.end()) return it->second;
    const std::filesystem::path file = ClipFile(audioDir, clip->name);
    Mix_Chunk* chunk = Mix_LoadWAV(file.string().c_str());
    if (!chunk) Log::Warning("sound clip " + file.string() + " cannot be played: " + Mix_GetError());
    // A failed load is cached as null too, so the file is not tried again and the warning comes
    // once per clip.
    chunks.emplace(clip->name, chunk);
    return chunk;
}

Mix_Music* AudioPlayer::Track(const AudioClip* clip) {
    auto it = tracks.find(clip->name);
    if (it != tracks.end()) return it->second;
    const std::filesystem::path file = MusicFile(audioDir, clip->name);
    Mix_Music* track = oggDecoder ? Mix_LoadMUS(file.string().c_str()) : nullptr;
    if (oggDecoder && !track) Log::Warning("music " + file.string() + " cannot be played: " + Mix_GetError());
    tracks.emplace(clip->name, track);
    return track;
}

void AudioPlayer::SyncMusic(const AudioSource* source) {
    const bool wanted = source && source->IsPlaying() && source->clip && source->IsActive();
    if (!wanted) {
        if (musicClip) Mix_HaltMusic();
        musicClip = nullptr;
        return;
    }
    if (musicClip != source->clip) {
        const auto start = std::chrono::steady_clock::now();
        if (Mix_Music* track = Track(source->clip)) {
            if (Mix_PlayMusic(track, source->loop ? -1 : 0) != 0)
                Log::Warning("music " + source->clip->name + " cannot be played: " + Mix_GetError());
        } else {
            // The old track must not go on sounding under a clip that has none.
            Mix_HaltMusic();
        }
        // Remembered even if the start failed; otherwise it would be tried and counted again in
        // every frame while the source plays.
        musicClip = source->clip;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (musicStarts.count++ == 0) musicStarts.firstMs = ms;
        musicStarts.slowestMs = std::max(musicStarts.slowestMs, ms);
    }
    Mix_VolumeMusic(source->mute ? 0 : MixVolume(source->volume));
}

void AudioPlayer::Play(World& world) {
    if (open) {
        const AudioSource* music = world.RoleSource(AudioRole::Music);
        const AudioSource* fanfare = world.RoleSource(AudioRole::Fanfare);
        SyncMusic(music);
        for (const AudioEvent& e : world.AudioEvents()) {
            // Without this the music clip would also be looked up as a WAV chunk and played on an
            // effect channel.
            if (music && e.clip == music->clip && !e.oneShot)
                continue;  // the music follows the source
            if (fanfare && e.clip == fanfare->clip && !e.oneShot) {
                if (Mix_Chunk* chunk = Chunk(e.clip)) {
                    Mix_PlayChannel(FANFARE_CHANNEL, chunk, 0);
                    Mix_Volume(FANFARE_CHANNEL, MixVolume(e.volume));
                }
                fanfareClip = e.clip;
                continue;
            }
            if (Mix_Chunk* chunk = Chunk(e.clip)) {
                const int channel = Mix_PlayChannel(-1, chunk, 0);
                // All 15 unreserved channels may be busy, which gives -1; Mix_Volume would take
                // that as every channel.
                if (channel >= 0) Mix_Volume(channel, MixVolume(e.volume));
                ++effectsPlayed;
            }
        }
        // fanfareClip serves as a mark that a fanfare play was met, so the halt happens once and
        // not in each silent frame.
        if (fanfareClip && fanfare && !fanfare->IsPlaying()) {
            Mix_HaltChannel(FANFARE_CHANNEL);
            fanfareClip = nullptr;
        }
    }
    world.ClearAudioEvents();
}

}  // namespace bh::window
