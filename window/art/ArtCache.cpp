#include "window/art/ArtCache.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

namespace bh::art {

namespace fs = std::filesystem;

namespace {

constexpr char MAGIC[8] = {'B', 'H', 'S', 'P', 'R', 'I', 'T', '1'};
constexpr uint32_t MAX_NAME = 256;
constexpr int32_t MAX_SIDE = 8192;
constexpr std::streamoff MAX_FILE = std::streamoff{1} << 30;  // far above the catalog's size

// A fast 64-bit checksum (FNV-style mixing over 8-byte words): it finds a damaged or cut file; it
// is no defence against a file made to deceive it, which the cache need not be.
uint64_t Checksum(const uint8_t* data, std::size_t size) {
    uint64_t h = 0xcbf29ce484222325ull ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        // Copied rather than read through a cast pointer, since the data need not be aligned for a
        // 64-bit load.
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        // Multiplying carries changes only towards higher bits; this shift folds them back into
        // the low ones.
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

class Writer {
public:
    void Bytes(const void* p, std::size_t n) {
        // An empty text may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (n == 0) return;
        const std::size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, p, n);
    }
    template <typename T>
    void Value(T v) {
        // The type of the argument sets the width in the file, so callers cast wherever the width
        // must be fixed.
        Bytes(&v, sizeof v);
    }
    void Text(std::string_view s) {
        Value(static_cast<uint32_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    std::vector<uint8_t> out;
};

class Reader {
public:
    Reader(const uint8_t* d, std::size_t n) : data(d), size(n) {}
    bool Bytes(void* p, std::size_t n) {
        // Compared with what is left, not as at + n > size, because n can come from the file and
        // the sum could wrap. As at never passes size, the subtraction cannot.
        if (n > size - at) return false;
        std::memcpy(p, data + at, n);
        at += n;
        return true;
    }
    template <typename T>
    bool Value(T& v) {
        return Bytes(&v, sizeof v);
    }
    bool Text(std::string& s, uint32_t limit) {
        uint32_t n = 0;
        if (!Value(n) || n > limit || n > size - at) return false;
        s.assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return true;
    }
    // Returns a pointer into the caller's buffer without copying, so it is good only while that
    // buffer lives; null when fewer than n bytes remain.
    const uint8_t* Take(std::size_t n) {
        if (n > size - at) return nullptr;
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
    std::size_t Offset() const { return at; }
    std::size_t Left() const { return size - at; }

private:
    const uint8_t* data;
    std::size_t size, at = 0;
};

// Clearing the list as well makes a second call harmless, so damaged() and the destructor can both
// use it.
void FreeAll(std::vector<NamedArt>& art) {
    for (auto& [name, a] : art) SDL_FreeSurface(a.surface);
    art.clear();
}

}  // namespace

CacheRead::~CacheRead() { FreeAll(art); }

const char* CacheStateName(CacheState state) {
    switch (state) {
        case CacheState::Used: return "used";
        case CacheState::Missing: return "missing";
        case CacheState::Stale: return "stale";
        case CacheState::Damaged: return "damaged";
        case CacheState::Off: return "off";
    }
    return "?";
}

fs::path DefaultArtCacheFile() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "brinehulk" / "sprites.cache";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".cache" / "brinehulk" / "sprites.cache";
    return {};
}

std::string FileStamp(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return path + " missing";
    const auto time = fs::last_write_time(path, ec);
    if (ec) return path + " missing";
    // The count is 128 bits wide in some standard libraries, which std::to_string does not take.
    return path + " " + std::to_string(size) + " " +
           std::to_string(static_cast<long long>(time.time_since_epoch().count()));
}

CacheRead ReadArtCache(const fs::path& file, const std::string& key) {
    CacheRead result;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A file that exists but will not open is reported as damaged with a problem text; an
        // absent one is plain Missing with none.
        result.state = fs::exists(file, ec) ? CacheState::Damaged : CacheState::Missing;
        if (result.state == CacheState::Damaged) result.problem = file.string() + " cannot be opened";
        return result;
    }
    // Read as it is, not zeroed first: the file is tens of megabytes.
    std::unique_ptr<uint8_t[]> data;
    std::size_t size = 0;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0);
    if (length > MAX_FILE) {
        result.state = CacheState::Damaged;
        result.problem = file.string() + ": " + std::to_string(length) + " bytes, too large for a sprite cache";
        return result;
    }
    if (length > 0) {
        size = static_cast<std::size_t>(length);
        // The nothrow form turns a failed allocation into a Damaged result instead of an
        // exception.
        data.reset(new (std::nothrow) uint8_t[size]);
        if (!data) {
            result.state = CacheState::Damaged;
            result.problem = file.string() + ": no memory to read it";
            return result;
        }
        in.read(reinterpret_cast<char*>(data.get()), length);
    }
    // Sprites already decoded are freed first, so a damaged result never carries part of a
    // catalog. Moving empties the local list, so its destructor cannot free anything the caller
    // now holds.
    auto damaged = [&](const std::string& what, std::size_t where) {
        FreeAll(result.art);
        result.state = CacheState::Damaged;
        result.problem = file.string() + ": " + what + " at byte " + std::to_string(where);
        return std::move(result);
    };
    // Catches a failed open-end seek, a negative length and a read that came up short, since each
    // leaves the stream failed or the length below zero.
    if (!in || length < 0) return damaged("cannot be read", 0);
    const uint8_t* bytes = data.get();
    // The size test comes first: it keeps memcmp off the null buffer of an empty file and keeps
    // both subtractions below from wrapping.
    if (size < sizeof MAGIC + 8 || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
        return damaged("not a sprite cache", 0);
    // The last 8 bytes are the checksum of all before them. In a 40-byte file body is 32, and the
    // Reader gets the 24 bytes after the magic, which is why reported offsets add sizeof MAGIC.
    const std::size_t body = size - 8;
    uint64_t stored = 0;
    std::memcpy(&stored, bytes + body, 8);
    if (stored != Checksum(bytes, body)) return damaged("checksum does not match", body);

    Reader r(bytes + sizeof MAGIC, body - sizeof MAGIC);
    std::string fileKey;
    if (!r.Text(fileKey, 1u << 16)) return damaged("key cut short", sizeof MAGIC);
    if (fileKey != key) {
        result.state = CacheState::Stale;
        result.problem = file.string() + " was painted from other fonts or art code";
        return result;
    }
    uint32_t count = 0;
    if (!r.Value(count)) return damaged("count cut short", sizeof MAGIC + r.Offset());
    // The count is only a claim until the records are read, so it reserves at most 4096 entries up
    // front; the list still grows past that.
    result.art.reserve(std::min<uint32_t>(count, 4096));
    for (uint32_t i = 0; i < count; ++i) {
        // Taken before the record is parsed, so errors point to the start of the sprite, not to
        // the field that failed.
        const std::size_t where = sizeof MAGIC + r.Offset();
        std::string name;
        SpriteArt a;
        int32_t w = 0, h = 0;
        if (!r.Text(name, MAX_NAME) || name.empty() || !r.Value(a.pixelsPerUnit) || !r.Value(a.pivotX) ||
            !r.Value(a.pivotY) || !r.Value(a.border) || !r.Value(w) || !r.Value(h))
            return damaged("sprite " + std::to_string(i) + " cut short", where);
        // The negated comparison also refuses a NaN. The side limit keeps the pixel size within
        // 8192 * 4 * 8192 = 268435456 bytes, which fits even a 32-bit size_t.
        if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE || !(a.pixelsPerUnit > 0))
            return damaged("sprite " + name + " has a bad size", where);
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
        const uint8_t* pixels = r.Take(rowBytes * static_cast<std::size_t>(h));
        if (!pixels) return damaged("sprite " + name + " cut short", where);
        a.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        if (!a.surface) return damaged(std::string("no memory for sprite ") + name + ": " + SDL_GetError(), where);
        // Rows are packed in the file, but a surface's pitch may exceed w * 4, so each row is
        // placed separately.
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(a.surface->pixels) + static_cast<std::ptrdiff_t>(y) * a.surface->pitch,
                        pixels + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        result.art.emplace_back(std::move(name), a);
    }
    if (r.Left() != 0) return damaged("unexpected bytes after the last sprite", sizeof MAGIC + r.Offset());
    result.state = CacheState::Used;
    return result;
}

bool WriteArtCache(const fs::path& file, const std::string& key, const std::vector<NamedArt>& art,
                   std::string& error) {
    Writer w;
    w.Bytes(MAGIC, sizeof MAGIC);
    w.Text(key);
    w.Value(static_cast<uint32_t>(art.size()));
    for (const auto& [name, a] : art) {
        const SDL_Surface* s = a.surface;
        // Checked because rows are written as four bytes per pixel and the reader always makes
        // RGBA32 surfaces. Returning here leaves the disk untouched.
        if (!s || s->format->format != SDL_PIXELFORMAT_RGBA32) {
            error = "sprite " + name + " is not an RGBA picture";
            return false;
        }
        w.Text(name);
        w.Value(a.pixelsPerUnit);
        w.Value(a.pivotX);
        w.Value(a.pivotY);
        // Written as four bytes but read straight into the field, so the field must stay four
        // bytes wide.
        w.Value(static_cast<int32_t>(a.border));
        w.Value(static_cast<int32_t>(s->w));
        w.Value(static_cast<int32_t>(s->h));
        for (int y = 0; y < s->h; ++y)
            w.Bytes(static_cast<const uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch,
                    static_cast<std::size_t>(s->w) * 4);
    }
    // The argument is computed before Value appends it, so the checksum covers everything but
    // itself, as the reader expects.
    w.Value(Checksum(w.out.data(), w.out.size()));

    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot make " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Several programs may start at once: each writes its own temporary file.
    const fs::path temp = file.string() + ".new." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(w.out.data()), static_cast<std::streamsize>(w.out.size()));
        // Closed explicitly so that a failed final flush shows in the stream state tested next,
        // before the rename can put a short file in place.
        out.close();
        if (!out) {
            error = "cannot write " + temp.string();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        // The message is built before the removal, which reuses ec and would overwrite the reason.
        error = "cannot replace " + file.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace bh::art
