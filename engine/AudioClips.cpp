#include "engine/AudioClips.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>

namespace bh {

namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint32_t FMT_MIN_SIZE = 16;
constexpr uint32_t FMT_EXTENSIBLE_SIZE = 40;

uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

class HeaderReader {
public:
    explicit HeaderReader(const std::filesystem::path& file) : path(file), in(file, std::ios::binary) {}

    bool Read(WavInfo& info, std::string& error) {
        if (!in) return Fail(error, 0, "cannot open the file");
        std::array<char, 12> riff{};
        if (!ReadAt(0, riff.data(), riff.size())) return Fail(error, 0, "shorter than a RIFF header");
        if (std::string_view(riff.data(), 4) != "RIFF") return Fail(error, 0, "not a RIFF file");
        if (std::string_view(riff.data() + 8, 4) != "WAVE") return Fail(error, 8, "RIFF form is not WAVE");

        std::optional<Format> format;
        uint64_t offset = riff.size();
        for (;;) {
            std::array<char, 8> head{};
            if (!ReadAt(offset, head.data(), head.size())) {
                return Fail(error, offset, format ? "no \"data\" chunk" : "no \"fmt \" chunk");
            }
            const std::string_view id(head.data(), 4);
            const uint32_t size = Le32(head.data() + 4);
            const uint64_t body = offset + head.size();
            if (id == "fmt ") {
                if (!ReadFormat(body, size, format, error)) return false;
            } else if (id == "data") {
                if (!format) return Fail(error, offset, "\"data\" chunk before the \"fmt \" chunk");
                const uint64_t available = FileSize() > body ? FileSize() - body : 0;
                if (size > available)
                    return Fail(error, offset, "\"data\" chunk runs past the end of the file");
                info.sampleRate = static_cast<int32_t>(format->sampleRate);
                info.channels = format->channels;
                info.bitsPerSample = format->bitsPerSample;
                info.formatTag = format->tag;
                info.frames = static_cast<int64_t>(size / format->blockAlign);
                return true;
            }
            offset = body + size + (size & 1u);  // chunks are padded to an even length
        }
    }

private:
    bool ReadFormat(uint64_t body, uint32_t size, std::optional<Format>& format, std::string& error) {
        if (size < FMT_MIN_SIZE) return Fail(error, body, "\"fmt \" chunk shorter than 16 bytes");
        std::array<char, FMT_EXTENSIBLE_SIZE> fmt{};
        const size_t wanted = std::min<size_t>(size, fmt.size());
        if (!ReadAt(body, fmt.data(), wanted))
            return Fail(error, body, "\"fmt \" chunk runs past the end of the file");
        Format f;
        f.tag = Le16(fmt.data());
        f.channels = Le16(fmt.data() + 2);
        f.sampleRate = Le32(fmt.data() + 4);
        f.blockAlign = Le16(fmt.data() + 12);
        f.bitsPerSample = Le16(fmt.data() + 14);
        if (f.tag == FORMAT_EXTENSIBLE) {
            if (size < FMT_EXTENSIBLE_SIZE)
                return Fail(error, body, "extensible \"fmt \" chunk shorter than 40 bytes");
            f.tag = Le16(fmt.data() + 24);  // first two bytes of the sub-format GUID
        }
        if (f.tag != FORMAT_PCM && f.tag != FORMAT_FLOAT) {
            return Fail(error, body, "unsupported sample format " + std::to_string(f.tag));
        }
        if (f.channels == 0) return Fail(error, body + 2, "zero channels");
        if (f.sampleRate == 0) return Fail(error, body + 4, "zero sample rate");
        if (f.bitsPerSample == 0 || f.bitsPerSample % 8 != 0) {
            return Fail(error, body + 14,
                        "unsupported sample size of " + std::to_string(f.bitsPerSample) + " bits");
        }
        if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) {
            return Fail(error, body + 12,
                        "block size " + std::to_string(f.blockAlign) + " does not match " +
                            std::to_string(f.channels) + " channels of " + std::to_string(f.bitsPerSample) +
                            " bits");
        }
        format = f;
        return true;
    }

    bool ReadAt(uint64_t offset, char* out, size_t count) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(out, static_cast<std::streamsize>(count));
        return in.gcount() == static_cast<std::streamsize>(count);
    }

    uint64_t FileSize() {
        if (!fileSize) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            fileSize = ec ? 0 : static_cast<uint64_t>(size);
        }
        return *fileSize;
    }

    bool Fail(std::string& error, uint64_t offset, const std::string& what) const {
        error = path.string() + " at byte " + std::to_string(offset) + ": " + what;
        return false;
    }

    std::filesystem::path path;
    std::ifstream in;
    std::optional<uint64_t> fileSize;
};

}  // namespace

std::vector<std::string> ListAudioClips(const std::filesystem::path& audioDir, std::string_view extension) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(audioDir, ec);
    if (ec) return names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->path().extension() != extension) continue;
        names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadWavInfo(const std::filesystem::path& file, WavInfo& info, std::string& error) {
    WavInfo read;
    if (!HeaderReader(file).Read(read, error)) return false;
    info = read;
    return true;
}

}  // namespace bh
