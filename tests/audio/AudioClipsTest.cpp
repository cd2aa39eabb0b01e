// Listing the clips of an audio folder and reading WAV headers, on small handmade files.
#include "engine/AudioClips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

// Low byte first, as RIFF stores its integers. The masks drop everything above 16 bits, so 0xFFFE
// becomes the bytes FE FF.
std::string U16(uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Low half first, built on U16: 44100 is 0xAC44 and comes out as 44 AC 00 00.
std::string U32(uint32_t v) {
    return U16(v & 0xFFFF) + U16(v >> 16);
}

// The size field counts the body without its pad byte. "LIST" with the body "odd" states size 3
// yet takes 12 bytes, so a reader that steps by the stated size alone would miss the next chunk.
std::string Chunk(const std::string& id, const std::string& body) {
    std::string chunk = id + U32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2) chunk += '\0';
    return chunk;
}

// Block size and byte rate follow from the other values: 2 channels of 32 bits give 8 bytes a
// frame, and at 48000 Hz 384000 bytes a second. The body is 16 bytes long; callers append to it or
// overwrite bytes 12 and 13, the block size.
std::string Fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    const uint32_t align = channels * bits / 8;
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

// The size counts "WAVE" and the chunks, but not the 8 bytes before them. The first chunk
// therefore starts at byte 12, which the offsets expected of bad files rely on.
std::string Riff(const std::string& chunks) {
    return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

class AudioClipsTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const auto file = scratch / name;
        test::WriteBytes(file, bytes);
        return file;
    }
    // gtest builds a new fixture object for each test, so files written by one test are not in
    // this member of another.
    test::ScratchDir scratch;
};

TEST_F(AudioClipsTest, ListsTheFilesOfTheFolderWithTheExtensionOnly) {
    Write("Gold.wav", "");
    Write("Attack.wav", "");
    Write("readme.txt", "");
    Write("Attack.wav.bak", "");
    Write("Theme.ogg", "");
    std::filesystem::create_directories(scratch / "BGM");
    Write("BGM/TitleBGM.wav", "");
    Write("BGM/TitleBGM.ogg", "");
    // A folder whose name ends in the extension must not be listed as a clip.
    std::filesystem::create_directories(scratch / "Folder.wav");
    // Gold was written before Attack, so this also pins the sorted order, and the names come back
    // without their extension.
    EXPECT_EQ(ListAudioClips(scratch.path), (std::vector<std::string>{"Attack", "Gold"}));
    EXPECT_EQ(ListAudioClips(scratch.path, MUSIC_EXTENSION), (std::vector<std::string>{"Theme"}));
    EXPECT_EQ(ListAudioClips(scratch / "BGM", MUSIC_EXTENSION), (std::vector<std::string>{"TitleBGM"}));
    EXPECT_TRUE(ListAudioClips(scratch / "missing").empty());
}

TEST_F(AudioClipsTest, ReadsPlainAndExtensibleHeaders) {
    // 16-bit mono PCM: 5 frames.
    const auto plain =
        Write("plain.wav", Riff(Chunk("fmt ", Fmt(1, 1, 44100, 16)) + Chunk("data", std::string(10, '\0'))));
    // An odd-sized chunk before the format (padded to even), then an extensible header whose
    // sub-format is IEEE float: 32-bit stereo, 3 frames.
    std::string extensible =
        Fmt(0xFFFE, 2, 48000, 32) + U16(22) + U16(32) + U32(3) + U16(3) + std::string(14, 'g');
    // The extensible body is 40 bytes. Its tag 0xFFFE only points to the sub-format, whose first
    // two bytes hold the 3 that must be reported. 24 data bytes at 8 a frame make 3 frames, and
    // the "LIST" and "fact" chunks have to be skipped on the way.
    const auto fancy = Write("fancy.wav", Riff(Chunk("LIST", "odd") + Chunk("fmt ", extensible) +
                                               Chunk("fact", U32(3)) + Chunk("data", std::string(24, '\0'))));
    struct Case {
        std::filesystem::path file;
        WavInfo expected;
    };
    const Case cases[] = {{plain, {44100, 1, 16, 1, 5}}, {fancy, {48000, 2, 32, 3, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        WavInfo info;
        std::string error;
        ASSERT_TRUE(ReadWavInfo(c.file, info, error)) << error;
        EXPECT_EQ(info.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(info.channels, c.expected.channels);
        EXPECT_EQ(info.bitsPerSample, c.expected.bitsPerSample);
        EXPECT_EQ(info.formatTag, c.expected.formatTag);
        EXPECT_EQ(info.frames, c.expected.frames);
    }
    WavInfo info;
    std::string error;
    ASSERT_TRUE(ReadWavInfo(plain, info, error));
    EXPECT_DOUBLE_EQ(info.Seconds(), 5.0 / 44100);
}

TEST_F(AudioClipsTest, BadFilesNameTheFileThePlaceAndTheFault) {
    const std::string fmt = Chunk("fmt ", Fmt(1, 1, 44100, 16));
    const std::string data = Chunk("data", std::string(4, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
        const char* where;
        const char* fault;
    };
    // The offsets add up from the layout: 12 bytes of RIFF header, 8 of chunk header, so the
    // format body starts at 20, its channel count lies at 22 and its block size at 32. After those
    // 16 bytes the next chunk starts at 36.
    const Case cases[] = {
        {"empty.wav", "", "byte 0", "shorter than a RIFF header"},
        {"rifx.wav", "RIFX" + U32(4) + "WAVE", "byte 0", "not a RIFF file"},
        {"avi.wav", "RIFF" + U32(4) + "AVI ", "byte 8", "not WAVE"},
        {"nofmt.wav", Riff(""), "byte 12", "no \"fmt \" chunk"},
        {"nodata.wav", Riff(fmt), "byte 36", "no \"data\" chunk"},
        {"datafirst.wav", Riff(data + fmt), "byte 12", "before the \"fmt \" chunk"},
        {"shortfmt.wav", Riff(Chunk("fmt ", std::string(14, '\0')) + data), "byte 20",
         "shorter than 16 bytes"},
        {"cutfmt.wav", Riff("fmt " + U32(16) + "\x01"), "byte 20", "runs past the end"},
        {"adpcm.wav", Riff(Chunk("fmt ", Fmt(2, 1, 44100, 16)) + data), "byte 20",
         "unsupported sample format 2"},
        {"nochannels.wav", Riff(Chunk("fmt ", Fmt(1, 0, 44100, 16)) + data), "byte 22", "zero channels"},
        {"badalign.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16).replace(12, 2, U16(3))) + data), "byte 32",
         "block size 3"},
        {"cutdata.wav", Riff(fmt + "data" + U32(100) + std::string(10, '\0')), "byte 36",
         "runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Write(c.name, c.bytes);
        WavInfo info;
        // A recognisable value, so that a read which fails after filling in part of the result
        // shows up below.
        info.sampleRate = 7;
        std::string error;
        EXPECT_FALSE(ReadWavInfo(file, info, error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_EQ(info.sampleRate, 7) << "left untouched";
    }
    std::string error;
    WavInfo info;
    EXPECT_FALSE(ReadWavInfo(scratch / "absent.wav", info, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace bh
