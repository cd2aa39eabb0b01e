// The built synth_audio tool: which files it writes (music loops as Ogg Vorbis, the rest WAV), that
// each is a sound of its kind (length, loudness, clean edges or a seamless loop, as decoded), and
// that it writes the same bytes every time.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/AudioClips.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

// The kind decides the container and channels a test expects: an effect is mono WAV, a loop stereo
// Ogg Vorbis, a fanfare stereo WAV. It also picks the limits on length and whether the ends must
// be silent.
enum class Kind { Effect, Loop, Fanfare };

struct Expected {
    const char* file;  // under Audio/
    Kind kind;
};

// Every effect the game plays, named after its EffectSoundType member, and the music.
const Expected EXPECTED[] = {
    {"Attack.wav", Kind::Effect},
    {"Critical.wav", Kind::Effect},
    {"Stimpack.wav", Kind::Effect},
    {"Destroy.wav", Kind::Effect},
    {"Gold.wav", Kind::Effect},
    {"ChangeSlot.wav", Kind::Effect},
    {"UIClick.wav", Kind::Effect},
    {"TypeWriter.wav", Kind::Effect},
    {"SuccessUpgrade.wav", Kind::Effect},
    {"QuestComplete.wav", Kind::Effect},
    {"FailUpgrade.wav", Kind::Effect},
    {"CloseUI.wav", Kind::Effect},
    {"EvolutionFail.wav", Kind::Effect},
    {"EvolutionSuccess.wav", Kind::Effect},
    {"Hit.wav", Kind::Effect},
    {"DamageBuff.wav", Kind::Effect},
    {"DoubleBuff.wav", Kind::Effect},
    {"SpeedBuff.wav", Kind::Effect},
    {"CanNot.wav", Kind::Effect},
    {"GetBox.wav", Kind::Effect},
    {"BuyPotion.wav", Kind::Effect},
    {"Scream.wav", Kind::Effect},
    {"BGM/TitleBGM.ogg", Kind::Loop},
    {"BGM/ManiBGM.ogg", Kind::Loop},
    {"BGM/EvolutionBGM.ogg", Kind::Loop},
    {"BGM/EvolutionFanfare.wav", Kind::Fanfare},
};

// Samples of one frame lie side by side, so frame 3, channel 1 of a stereo clip is data[7]. At()
// expects a frame from 0 to frames - 1; callers that step over the ends wrap the index first.
struct Samples {
    int channels = 0;
    int64_t frames = 0;
    std::vector<float> data;  // interleaved
    float At(int64_t frame, int channel) const {
        return data[static_cast<size_t>(frame * channels + channel)];
    }
};

// Decodes with libsndfile (WAV and Ogg Vorbis): an independent reader to hold the header reader and
// the tool against.
bool Decode(const fs::path& file, Samples& out) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
    if (!in) return false;
    out.channels = info.channels;
    out.frames = info.frames;
    // Sized by the length the header promises. A file that holds less is caught by the count
    // returned from the read below.
    out.data.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(in, out.data.data(), info.frames);
    std::vector<float> beyond(static_cast<size_t>(64 * info.channels));
    const sf_count_t more = sf_readf_float(in, beyond.data(), 64);  // nothing past the length it gives
    sf_close(in);
    // Too few frames fail the first comparison, and frames beyond the promised length fail the
    // second.
    return read == info.frames && more == 0;
}

// The root mean square over all channels together, summed in double because a minute of stereo is
// millions of squares. An empty clip gives 0 instead of dividing by zero.
double Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float s : x) sum += static_cast<double>(s) * s;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Both paths stand in single quotes so that the shell keeps spaces in them. The redirect goes in
// unquoted, since the shell has to interpret it; by default it discards the tool's output.
int RunTool(const fs::path& outDir, const std::string& redirect = "> /dev/null 2>&1") {
    const std::string command =
        "'" BRINEHULK_BINARY_DIR "/synth_audio' '" + outDir.string() + "' " + redirect;
    // This is the raw status of system(), not the tool's exit code, so callers only compare it
    // with 0.
    return std::system(command.c_str());
}

class SynthAudioTest : public ::testing::Test {
protected:
    // One run of the tool per test process, shared by the tests that only read its output.
    static const fs::path& Generated() {
        // Static, so the folder outlives the single tests and stays until the process ends. A test
        // that needs a folder in a state of its own makes another ScratchDir.
        static test::ScratchDir dir;
        // The lambda runs once, at the first call of Generated(), and its result is kept for later
        // calls.
        static const bool ran = [] {
            const int status = RunTool(dir.path);
            EXPECT_EQ(status, 0) << "synth_audio failed writing into " << dir.path;
            return status == 0;
        }();
        // The check inside the lambda is reported only in the test that started the tool. This one
        // makes every later user of the folder fail as well.
        EXPECT_TRUE(ran);
        return dir.path;
    }
    static fs::path ClipPath(const Expected& e) { return Generated() / "Audio" / e.file; }
};

TEST_F(SynthAudioTest, EveryClipIsASoundOfItsKind) {
    for (const Expected& e : EXPECTED) {
        SCOPED_TRACE(e.file);
        const fs::path file = ClipPath(e);
        ASSERT_TRUE(fs::is_regular_file(file));
        WavInfo info;
        const bool ogg = e.kind == Kind::Loop;
        // WAV clips go through the game's own header reader. For loops libsndfile fills the same
        // WavInfo, so the checks on rate, length and frame count further down serve both.
        if (!ogg) {
            std::string error;
            ASSERT_TRUE(ReadWavInfo(file, info, error)) << error;
            EXPECT_EQ(info.bitsPerSample, 16);
            EXPECT_EQ(info.formatTag, 1);
            EXPECT_EQ(info.channels, e.kind == Kind::Effect ? 1 : 2);
        } else {
            SF_INFO sf{};
            SNDFILE* in = sf_open(file.c_str(), SFM_READ, &sf);
            ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
            sf_close(in);
            EXPECT_EQ(sf.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "a music loop is Ogg Vorbis";
            EXPECT_EQ(sf.channels, 2);
            info.sampleRate = sf.samplerate;
            info.channels = sf.channels;
            info.frames = sf.frames;
        }
        EXPECT_EQ(info.sampleRate, 44100);
        if (e.kind == Kind::Effect) {
            EXPECT_GE(info.Seconds(), 0.05);
            EXPECT_LE(info.Seconds(), 2.5);
        } else if (e.kind == Kind::Loop) {
            EXPECT_GE(info.Seconds(), 60.0) << "a loop of a minute or more does not repeat audibly";
            EXPECT_LE(info.Seconds(), 90.0);
        } else {
            EXPECT_GE(info.Seconds(), 3.0);
            EXPECT_LE(info.Seconds(), 12.0);
        }

        Samples samples;
        // Decode opens the file afresh, so the frame and channel counts compared next come from a
        // separate reading of the whole clip.
        ASSERT_TRUE(Decode(file, samples)) << "every frame the header promises decodes";
        EXPECT_EQ(samples.frames, info.frames);
        EXPECT_EQ(samples.channels, info.channels);
        float peak = 0;
        for (float s : samples.data) peak = std::max(peak, std::abs(s));
        // Full scale is 1.0, so a peak of 0.891 is about -1 dB. A silent clip gives minus infinity
        // and fails the lower limit.
        const double peakDb = 20 * std::log10(peak);
        // Normalised to -1 dBFS before encoding; Vorbis moves a peak by a fraction of a dB.
        const double slack = ogg ? 1.0 : 0.5;
        EXPECT_GT(peakDb, -1 - slack) << "normalised to about -1 dBFS";
        // For WAV the peak has to lie between -1.5 and -0.5 dB. For Ogg the slack alone would
        // allow up to 0 dB, so the minimum holds the upper limit at -0.3.
        EXPECT_LT(peakDb, std::min(-1 + slack, -0.3)) << "normalised to about -1 dBFS, and not clipped";
        EXPECT_GT(Rms(samples.data), 0.01) << "audible, not near-silent";
        // Loops are left out because their ends must be audible, which MusicLoopsJoinSeamlessly
        // checks.
        if (e.kind != Kind::Loop) {
            for (int c = 0; c < samples.channels; ++c) {
                EXPECT_LT(std::abs(samples.At(0, c)), 0.001) << "faded in";
                EXPECT_LT(std::abs(samples.At(samples.frames - 1, c)), 0.001) << "faded out";
            }
        }
    }
}

// A loop's last decoded sample must lead into its first as any two neighbours inside it do: the
// step across the join no larger than the steps within 2 ms around it (an encoder's click at
// either edge breaks it), and sound on both sides (a loop faded to silence at its ends, or padded
// with silence by the encoder, would join quietly but leave a gap).
TEST_F(SynthAudioTest, MusicLoopsJoinSeamlessly) {
    constexpr int64_t AROUND = 88;  // 2 ms
    constexpr int64_t SIDE = 441;   // 10 ms
    for (const Expected& e : EXPECTED) {
        if (e.kind != Kind::Loop) continue;
        SCOPED_TRACE(e.file);
        Samples s;
        ASSERT_TRUE(Decode(ClipPath(e), s));
        // Keeps the 10 ms taken from the start and the 10 ms taken from the end from overlapping.
        ASSERT_GT(s.frames, 2 * SIDE);
        // The remainder of a negative number is negative in C++, so the length is added before the
        // second remainder: frame -1 becomes the last frame, and frame s.frames becomes 0.
        auto wrapped = [&](int64_t frame, int c) {
            return s.At((frame % s.frames + s.frames) % s.frames, c);
        };
        for (int c = 0; c < s.channels; ++c) {
            // The step from the last sample to the first, the one a player makes when the loop
            // restarts.
            const float join = std::abs(wrapped(0, c) - wrapped(-1, c));
            float local = 0;
            // Looks at the steps on both sides of the join but leaves out i = -1, the join itself.
            // Were it included, a click would raise its own limit and the check could not fail.
            for (int64_t i = -AROUND; i < AROUND; ++i)
                if (i != -1) local = std::max(local, std::abs(wrapped(i + 1, c) - wrapped(i, c)));
            // With a largest neighbouring step of 0.02, the join may be up to 0.03.
            EXPECT_LE(join, 1.5f * local) << "channel " << c;
            std::vector<float> head, tail;
            // The tail is gathered backwards from the last frame; the order makes no difference to
            // its RMS.
            for (int64_t i = 0; i < SIDE; ++i) {
                head.push_back(wrapped(i, c));
                tail.push_back(wrapped(-1 - i, c));
            }
            EXPECT_GT(Rms(head), 0.01) << "channel " << c;
            EXPECT_GT(Rms(tail), 0.01) << "channel " << c;
        }
    }
}

// Compares each pair of the 22 effects once, 231 pairs in all. Effects are mono, so one index
// means the same moment in both clips.
TEST_F(SynthAudioTest, EffectsAreDistinctSounds) {
    std::vector<std::pair<std::string, Samples>> effects;
    for (const Expected& e : EXPECTED) {
        if (e.kind != Kind::Effect) continue;
        Samples s;
        ASSERT_TRUE(Decode(ClipPath(e), s)) << e.file;
        effects.emplace_back(e.file, std::move(s));
    }
    for (size_t i = 0; i < effects.size(); ++i)
        for (size_t j = i + 1; j < effects.size(); ++j) {
            const std::vector<float>& a = effects[i].second.data;
            const std::vector<float>& b = effects[j].second.data;
            // Only the stretch both clips have is compared, so a longer clip that merely begins
            // with another one still counts as the same sound.
            const size_t n = std::min(a.size(), b.size());
            std::vector<float> diff(n), headA(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)),
                headB(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
            for (size_t k = 0; k < n; ++k) diff[k] = a[k] - b[k];
            // The difference must exceed a tenth of the louder clip's level. Identical clips give
            // 0, and a copy made 5% louder gives about 0.05 of it, so both would fail.
            EXPECT_GT(Rms(diff), 0.1 * std::max(Rms(headA), Rms(headB)))
                << effects[i].first << " and " << effects[j].first << " are (nearly) the same sound";
        }
}

// Whole lists are compared, so an extra clip fails as surely as a missing one. The expected names
// are sorted because ListAudioClips returns them in order; the single fanfare needs no sorting.
TEST_F(SynthAudioTest, ListedClipsAreExactlyTheEffectsAndTheMusic) {
    std::vector<std::string> effects, loops, fanfares;
    for (const Expected& e : EXPECTED) {
        const std::string stem = fs::path(e.file).stem().string();
        (e.kind == Kind::Effect ? effects : e.kind == Kind::Loop ? loops : fanfares).push_back(stem);
    }
    std::sort(effects.begin(), effects.end());
    std::sort(loops.begin(), loops.end());
    EXPECT_EQ(ListAudioClips(Generated() / "Audio"), effects);
    EXPECT_EQ(ListAudioClips(Generated() / "Audio" / "BGM", MUSIC_EXTENSION), loops);
    EXPECT_EQ(ListAudioClips(Generated() / "Audio" / "BGM"), fanfares) << "no loop as WAV";
}

TEST_F(SynthAudioTest, TwoRunsWriteTheSameBytes) {
    test::ScratchDir second;
    ASSERT_EQ(RunTool(second.path), 0);
    std::vector<fs::path> files;
    // Paths are kept relative to Audio/, so the same name can be looked up in both output folders.
    for (const auto& entry : fs::recursive_directory_iterator(second.path / "Audio"))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), second.path / "Audio"));
    EXPECT_EQ(files.size(), std::size(EXPECTED));
    for (const fs::path& file : files) {
        const std::string ours = test::ReadBytes(second.path / "Audio" / file);
        // Two empty files would pass as equal, so emptiness is ruled out first.
        EXPECT_FALSE(ours.empty()) << file;
        // Compared inside EXPECT_TRUE, so a failure prints the file's name and not the bytes of
        // two audio files.
        EXPECT_TRUE(ours == test::ReadBytes(Generated() / "Audio" / file)) << file << " differs between runs";
    }
}

// Needs a folder that already holds files before the tool runs, so it stands outside the fixture
// with its shared output. Both directions are covered: a loop left as WAV and a fanfare left as
// Ogg must go, while an unrelated file in the same folder keeps its contents.
TEST(SynthAudioToolTest, MusicLeftInTheOtherFormatByAnOlderBuildIsReplaced) {
    test::ScratchDir scratch;
    fs::create_directories(scratch / "Audio" / "BGM");
    test::WriteBytes(scratch / "Audio" / "BGM" / "ManiBGM.wav", "an older build's music");
    test::WriteBytes(scratch / "Audio" / "BGM" / "EvolutionFanfare.ogg", "an older build's fanfare");
    test::WriteBytes(scratch / "Audio" / "BGM" / "notes.txt", "not the tool's");
    ASSERT_EQ(RunTool(scratch.path), 0);
    EXPECT_FALSE(fs::exists(scratch / "Audio" / "BGM" / "ManiBGM.wav"));
    EXPECT_TRUE(fs::is_regular_file(scratch / "Audio" / "BGM" / "ManiBGM.ogg"));
    EXPECT_FALSE(fs::exists(scratch / "Audio" / "BGM" / "EvolutionFanfare.ogg"));
    EXPECT_TRUE(fs::is_regular_file(scratch / "Audio" / "BGM" / "EvolutionFanfare.wav"));
    EXPECT_EQ(test::ReadBytes(scratch / "Audio" / "BGM" / "notes.txt"), "not the tool's");
}

TEST(SynthAudioToolTest, UnwritableOutputIsAnError) {
    test::ScratchDir scratch;
    // A regular file stands where a parent folder would have to be, so creating the output folder
    // fails whatever rights the user running the test has.
    test::WriteBytes(scratch / "file", "not a directory");
    const fs::path log = scratch / "log";
    // The log lies beside the blocked path, not under it, so the shell can still open it and the
    // tool's message can be read back.
    const int status = RunTool(scratch / "file" / "out", "> '" + log.string() + "' 2>&1");
    EXPECT_NE(status, 0);
    const std::string message = test::ReadBytes(log);
    EXPECT_NE(message.find("cannot create"), std::string::npos) << message;
    EXPECT_NE(message.find((scratch / "file" / "out").string()), std::string::npos) << message;
}

}  // namespace
}  // namespace bh
