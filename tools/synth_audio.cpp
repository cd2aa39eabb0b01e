// synth_audio: synthesizes every sound the game plays — one effect clip per EffectSoundType member
// that sounds, named after the member, the three music loops and the evolution fanfare — at
// 44.1 kHz: the effects as 16-bit WAV files, OUTDIR/Audio/<Member>.wav (mono), the music loops as
// Ogg Vorbis, OUTDIR/Audio/BGM/<Name>.ogg (stereo, a twelfth of the size of the WAV they would
// be), and the fanfare, which is played from memory, as OUTDIR/Audio/BGM/EvolutionFanfare.wav.
// Deterministic: fixed seeds and no clock (the Ogg stream serial, which the encoder picks at
// random, is set to a fixed one), so the same build writes the same bytes.
// Music loops are rendered circularly (note tails and the reverb wrap around) so their end joins
// their start without a click.
// Usage: synth_audio OUTDIR
#include <ogg/ogg.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/Enums.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr int32_t RATE = 44100;
constexpr double DT = 1.0 / RATE;
constexpr double PI = 3.14159265358979323846;
constexpr double TAU = 2 * PI;
constexpr double PEAK_LEVEL = 0.89125093813374556;  // -1 dBFS

using Buffer = std::vector<double>;

int64_t Frames(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * RATE));
}
double Time(size_t frame) {
    return static_cast<double>(frame) * DT;
}
Buffer Silence(double seconds) {
    return Buffer(static_cast<size_t>(Frames(seconds)), 0.0);
}
double MidiHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
double Decay(double t, double tau) {
    return t < 0 ? 0 : std::exp(-t / tau);
}
double Clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}
double Lerp(double a, double b, double u) {
    return a + (b - a) * u;
}
// Exponential glide from `a` to `b` as `u` goes from 0 to 1 (pitch and cutoff sweeps).
double Glide(double a, double b, double u) {
    return a * std::pow(b / a, Clamp01(u));
}
double Soft(double x, double drive) {
    return std::tanh(x * drive) / std::tanh(drive);
}

// xorshift64*: the noise of every sound, seeded per sound so that each is reproducible alone.
class Rng {
public:
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    double Uniform() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }
    double Bipolar() { return 2 * Uniform() - 1; }
    double Range(double low, double high) { return Lerp(low, high, Uniform()); }

private:
    uint64_t state;
};

// Phase-accumulating oscillator; saw and pulse are band-limited with polyBLEP corrections.
class Osc {
public:
    double Step(double hz) {
        const double p = phase;
        inc = hz * DT;
        phase += inc;
        while (phase >= 1) phase -= 1;
        return p;
    }
    double Sine(double hz) { return std::sin(TAU * Step(hz)); }
    double Saw(double hz) {
        const double p = Step(hz);
        return 2 * p - 1 - Blep(p, inc);
    }
    double Pulse(double hz, double width) {
        const double p = Step(hz);
        double q = p + 1 - width;
        q -= std::floor(q);
        return (p < width ? 1.0 : -1.0) + Blep(p, inc) - Blep(q, inc);
    }
    double Triangle(double hz) { return 1 - 4 * std::abs(Step(hz) - 0.5); }

private:
    static double Blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1;
        }
        if (t > 1 - dt) {
            t = (t - 1) / dt;
            return t * t + t + t + 1;
        }
        return 0;
    }
    double phase = 0;
    double inc = 0;
};

// Topology-preserving state-variable filter: stable under fast cutoff sweeps.
class Svf {
public:
    struct Out {
        double low, band, high;
    };
    Out Process(double x, double cutoff, double q) {
        if (cutoff != lastCutoff || q != lastQ) {
            lastCutoff = cutoff;
            lastQ = q;
            const double g = std::tan(PI * std::clamp(cutoff, 10.0, 0.45 * RATE) / RATE);
            k = 1 / q;
            a1 = 1 / (1 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return {v2, v1, x - k * v1 - v2};
    }
    double Low(double x, double cutoff, double q = 0.707) { return Process(x, cutoff, q).low; }
    double Band(double x, double cutoff, double q) { return Process(x, cutoff, q).band; }
    double High(double x, double cutoff, double q = 0.707) { return Process(x, cutoff, q).high; }

private:
    double ic1 = 0, ic2 = 0;
    double lastCutoff = -1, lastQ = -1;
    double k = 0, a1 = 0, a2 = 0, a3 = 0;
};

// Linear attack, exponential decay toward the sustain level while held, quadratic release to zero.
struct Adsr {
    double attack, decay, sustain, release;
    double At(double t, double hold) const {
        if (t < 0) return 0;
        if (t < hold) return Gated(t);
        const double r = (t - hold) / release;
        return r >= 1 ? 0 : Gated(hold) * (1 - r) * (1 - r);
    }
    double Gated(double u) const {
        if (u < attack) return u / attack;
        return sustain + (1 - sustain) * std::exp(-5 * (u - attack) / decay);
    }
};

// Schroeder-Moorer reverb (six damped combs, three allpasses), roughly unity loudness when wet.
// The delay lines share one block of memory and are walked through raw pointers: this loop is
// the hottest of the synthesizer and must stay quick in an unoptimised build.
class Reverb {
public:
    Reverb(double roomSize, double damping, int32_t spread) : feedback(roomSize), damp(damping) {
        constexpr int32_t LENGTHS[LINE_COUNT] = {1116, 1188, 1277, 1356, 1422, 1491, 556, 441, 341};
        size_t total = 0;
        for (int32_t n : LENGTHS) total += static_cast<size_t>(n + spread);
        memory.assign(total, 0.0);
        double* next = memory.data();
        for (size_t k = 0; k < LINE_COUNT; ++k) {
            lines[k] = {next, static_cast<size_t>(LENGTHS[k] + spread), 0, 0};
            next += lines[k].size;
        }
    }
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    double Process(double x) {
        const double in = x * 0.02;
        double out = 0;
        Line* line = lines;
        for (size_t k = 0; k < COMB_COUNT; ++k, ++line) {
            double* cell = line->data + line->pos;
            const double y = *cell;
            line->store = y + (line->store - y) * damp;
            *cell = in + line->store * feedback;
            if (++line->pos == line->size) line->pos = 0;
            out += y;
        }
        for (size_t k = COMB_COUNT; k < LINE_COUNT; ++k, ++line) {
            double* cell = line->data + line->pos;
            const double b = *cell;
            *cell = out + b * 0.5;
            if (++line->pos == line->size) line->pos = 0;
            out = b - out;
        }
        return out * 3;
    }

private:
    static constexpr size_t COMB_COUNT = 6;
    static constexpr size_t LINE_COUNT = 9;
    struct Line {
        double* data;
        size_t size;
        size_t pos;
        double store;
    };
    double feedback, damp;
    Buffer memory;
    Line lines[LINE_COUNT];
};

template <class F>
Buffer Render(double seconds, F&& sample) {
    Buffer out = Silence(seconds);
    for (size_t i = 0; i < out.size(); ++i) out[i] = sample(Time(i));
    return out;
}

void MixInto(Buffer& dst, const Buffer& src, double at, double gain) {
    const int64_t start = Frames(at);
    for (size_t i = 0; i < src.size(); ++i) {
        const int64_t j = start + static_cast<int64_t>(i);
        if (j >= 0 && j < static_cast<int64_t>(dst.size())) dst[static_cast<size_t>(j)] += src[i] * gain;
    }
}

void MixWrapped(Buffer& dst, const Buffer& src, int64_t start, double gain) {
    const auto n = static_cast<int64_t>(dst.size());
    auto j = static_cast<size_t>((start % n + n) % n);
    double* out = dst.data();
    const double* in = src.data();
    for (size_t i = 0, count = src.size(); i < count; ++i) {
        out[j] += in[i] * gain;
        if (++j == dst.size()) j = 0;
    }
}

void AddReverb(Buffer& x, double wet, double room, double damp) {
    Reverb reverb(room, damp, 0);
    for (double& s : x) s += wet * reverb.Process(s);
}

// Feedback echo; the buffer must already be long enough for the repeats it should keep.
void AddEcho(Buffer& x, double delay, double feedback, double mix) {
    const auto d = static_cast<size_t>(Frames(delay));
    Buffer wet(x.size(), 0.0);
    for (size_t i = d; i < x.size(); ++i) wet[i] = (x[i - d] + wet[i - d]) * feedback;
    for (size_t i = 0; i < x.size(); ++i) x[i] += wet[i] * mix / feedback;
}

void Fade(Buffer& x, double fadeIn, double fadeOut) {
    const auto in = std::min(x.size(), static_cast<size_t>(Frames(fadeIn)));
    const auto out = std::min(x.size(), static_cast<size_t>(Frames(fadeOut)));
    for (size_t i = 0; i < in; ++i)
        x[i] *= 0.5 - 0.5 * std::cos(PI * static_cast<double>(i) / static_cast<double>(in));
    for (size_t i = 0; i < out; ++i) {
        x[x.size() - 1 - i] *= 0.5 - 0.5 * std::cos(PI * static_cast<double>(i) / static_cast<double>(out));
    }
}

void Normalise(std::vector<Buffer*> channels) {
    double peak = 0;
    for (const Buffer* c : channels)
        for (double s : *c) peak = std::max(peak, std::abs(s));
    if (peak <= 0) return;
    for (Buffer* c : channels)
        for (double& s : *c) s *= PEAK_LEVEL / peak;
}

// The last steps of every effect: DC blocked, faded at both edges, peak at -1 dBFS.
Buffer Finish(Buffer x, double fadeIn = 0.002, double fadeOut = 0.02) {
    const double r = 1 - TAU * 15 / RATE;
    double lastIn = 0, lastOut = 0;
    for (double& s : x) {
        const double y = s - lastIn + r * lastOut;
        lastIn = s;
        lastOut = y;
        s = y;
    }
    Fade(x, fadeIn, fadeOut);
    Normalise({&x});
    return x;
}

// ---------------------------------------------------------------------------------------------
// Voices shared by the effects and the music.

// A struck metal bar: inharmonic partials of a free bar, each decaying faster than the one below.
Buffer Ping(double hz, double decay, double brightness) {
    constexpr double RATIOS[] = {1.0, 2.76, 5.40, 8.93};
    constexpr double LEVELS[] = {1.0, 0.5, 0.28, 0.14};
    Buffer out = Silence(decay * 5);
    for (size_t k = 0; k < 4; ++k) {
        const double f = hz * RATIOS[k];
        if (f > 0.45 * RATE) break;
        const double fall = std::exp(-DT * (1 + 1.2 * static_cast<double>(k)) / decay);
        double amp = LEVELS[k] * std::pow(brightness, static_cast<double>(k));
        for (size_t i = 0; i < out.size(); ++i, amp *= fall) out[i] += amp * std::sin(TAU * f * Time(i));
    }
    Fade(out, 0.0015, 0.0);
    return out;
}

// FM bell/chime: carrier at `hz`, modulator at `ratio` × `hz`, index falling with the ring.
Buffer Chime(double hz, double ratio, double index, double decay) {
    Osc car, mod;
    return Render(decay * 5, [&, car, mod](double t) mutable {
        const double m = std::sin(TAU * mod.Step(hz * ratio)) * index * Decay(t, decay * 0.4);
        return std::sin(TAU * car.Step(hz) + m) * Decay(t, decay) * Clamp01(t / 0.002);
    });
}

// FM brass: a 1:1 pair whose brightness follows the loudness, a pitch scoop into each note and a
// late vibrato; two slightly detuned players.
Buffer Brass(double hz, double hold, double vel, double brightness) {
    const Adsr env{0.045, 0.2, 0.8, 0.14};
    Osc c1, m1, c2, m2;
    Svf lp;
    return Render(hold + env.release, [&](double t) {
        const double a = env.At(t, hold);
        const double vib = 1 + 0.005 * Clamp01((t - 0.25) / 0.3) * std::sin(TAU * 5.2 * t);
        const double f = hz * vib * (1 - 0.035 * Decay(t, 0.035));
        const double index = (0.6 + brightness * 3.2 * a) * (0.6 + 0.4 * vel);
        const double s1 = std::sin(TAU * c1.Step(f) + index * std::sin(TAU * m1.Step(f)));
        const double s2 = std::sin(TAU * c2.Step(f * 1.003) + index * std::sin(TAU * m2.Step(f * 1.003)));
        return lp.Low(0.5 * (s1 + s2), 5500) * a;
    });
}

// Karplus-Strong string with a fractional loop length; `damping` is the loss per period.
Buffer Pluck(double hz, double hold, double vel, double damping, Rng& rng) {
    const double loop = RATE / hz - 0.5;
    const double release = 0.2;
    Buffer y = Silence(hold + release);
    const auto burst = static_cast<size_t>(std::ceil(loop)) + 1;
    double smooth = 0;
    const double tone = 0.25 + 0.6 * vel;
    auto past = [&](double at) {
        if (at < 0) return 0.0;
        const auto i = static_cast<size_t>(at);
        const double u = at - static_cast<double>(i);
        return y[i] * (1 - u) + (i + 1 < y.size() ? y[i + 1] : 0.0) * u;
    };
    for (size_t n = 0; n < y.size(); ++n) {
        double excite = 0;
        if (n < burst) {
            smooth += tone * (rng.Bipolar() - smooth);
            excite = smooth;
        }
        const double at = static_cast<double>(n) - loop;
        y[n] = excite + damping * 0.5 * (past(at) + past(at - 1));
    }
    const size_t holdEnd = static_cast<size_t>(Frames(hold));
    for (size_t n = holdEnd; n < y.size(); ++n) {
        const double r = Time(n - holdEnd) / release;
        y[n] *= (1 - r) * (1 - r);
    }
    Fade(y, 0.001, 0.0);
    return y;
}

// A kettle drum: the near-harmonic modes of a tuned membrane, bent down as it settles, and a mallet thud.
Buffer Timpani(double hz, double hold, double vel) {
    constexpr double RATIOS[] = {1.0, 1.5, 1.99, 2.44};
    constexpr double LEVELS[] = {1.0, 0.5, 0.3, 0.18};
    constexpr double DECAYS[] = {0.7, 0.45, 0.35, 0.25};
    const double seconds = std::min(2.0, hold + 1.2);
    Buffer out = Silence(seconds);
    for (size_t k = 0; k < 4; ++k) {
        const double fall = std::exp(-DT / DECAYS[k]);
        double amp = LEVELS[k];
        Osc mode;
        for (size_t i = 0; i < out.size(); ++i, amp *= fall) {
            out[i] += amp * mode.Sine(hz * RATIOS[k] * (1 + 0.025 * Decay(Time(i), 0.05)));
        }
    }
    Rng rng(static_cast<uint64_t>(hz * 100));
    Svf mallet;
    const double thud = 900 + 1500 * vel;
    for (size_t i = 0; i < static_cast<size_t>(Frames(0.08)) && i < out.size(); ++i) {
        out[i] += 0.6 * mallet.Low(rng.Bipolar(), thud) * Decay(Time(i), 0.012);
    }
    Fade(out, 0.002, 0.2);
    return out;
}

// A cymbal: bright noise with a faint metallic ring and a long decay.
Buffer Crash(double seconds, uint64_t seed) {
    Rng rng(seed);
    Svf hp, band;
    return Render(seconds, [&](double t) {
        const double n = rng.Bipolar();
        const double metal = 0.2 * std::sin(TAU * 3310 * t + 2 * std::sin(TAU * 4730 * t)) * Decay(t, 0.4);
        const double s = hp.High(n, 3500) * 0.7 + band.Band(n, 7000, 1.2) * 0.5 + metal;
        return s * Clamp01(t / 0.002) * Decay(t, seconds / 3.5) * Clamp01((seconds - t) / 0.3);
    });
}

// ---------------------------------------------------------------------------------------------
// Effects, one per played EffectSoundType member.

// Air torn by a swing: band-passed noise swept up and back down.
Buffer Whoosh(double seconds, double lowHz, double highHz, uint64_t seed) {
    Rng rng(seed);
    Svf band, air;
    const double peakAt = seconds * 0.35;
    return Render(seconds, [&](double t) {
        const double u = t < peakAt ? t / peakAt : 1 - (t - peakAt) / (seconds - peakAt) * 0.6;
        const double cutoff = Glide(lowHz, highHz, u);
        const double n = rng.Bipolar();
        const double amp = t < peakAt ? std::pow(t / peakAt, 2) : Decay(t - peakAt, seconds * 0.2);
        return (band.Band(n, cutoff, 1.8) + 0.08 * air.High(n, cutoff * 2.5)) * amp;
    });
}

Buffer Attack() {
    return Finish(Whoosh(0.32, 350, 2600, 11), 0.004);
}

// A body blow: a falling sine thump with a noise smack, saturated.
Buffer Punch(double seconds, double startHz, double endHz, uint64_t seed) {
    Rng rng(seed);
    Svf body;
    Osc thump;
    return Render(seconds, [&](double t) {
        const double f = endHz + (startHz - endHz) * Decay(t, 0.03);
        const double tone = thump.Sine(f) * Decay(t, seconds * 0.3);
        const double smack = body.Low(rng.Bipolar(), 1200, 0.9) * Decay(t, 0.035) * 1.4;
        const double click = rng.Bipolar() * Decay(t, 0.0025) * 0.5;
        return Soft(tone + smack + click, 2.5);
    });
}

Buffer Hit() {
    Buffer x = Punch(0.32, 150, 42, 17);
    AddReverb(x, 0.12, 0.7, 0.4);
    return Finish(x, 0.001);
}

// A short swing into a harder blow with a crack and a metallic ring on top.
Buffer Critical() {
    Buffer x = Whoosh(0.14, 600, 3400, 21);
    for (double& s : x) s *= 0.5;
    x.resize(static_cast<size_t>(Frames(0.55)), 0.0);
    MixInto(x, Punch(0.45, 220, 50, 22), 0.07, 1.0);
    Rng rng(23);
    Svf crack;
    Buffer top = Render(0.45, [&](double t) {
        const double c = crack.High(rng.Bipolar(), 2500) * Decay(t, 0.018);
        const double ring =
            std::sin(TAU * 1250 * t + 3 * Decay(t, 0.08) * std::sin(TAU * 1762 * t)) * Decay(t, 0.13);
        return 0.8 * c + 0.3 * ring;
    });
    MixInto(x, top, 0.07, 1.0);
    AddReverb(x, 0.15, 0.72, 0.35);
    return Finish(x, 0.002);
}

// A hiss of the needle, then a resonant saw sweep climbing three octaves with an echo.
Buffer Stimpack() {
    Rng rng(41);
    Svf hiss, lp;
    Osc a, b, c;
    Buffer x = Render(1.15, [&](double t) {
        const double needle = hiss.High(rng.Bipolar(), 5000) * Clamp01(t / 0.01) * Decay(t, 0.05) * 0.5;
        const double u = Clamp01((t - 0.06) / 0.7);
        const double f = Glide(140, 1120, u) * (1 + 0.01 * std::sin(TAU * 7 * t));
        const double saw = a.Saw(f) + b.Saw(f * 1.007) + 0.5 * c.Pulse(f * 0.5, 0.3);
        const double amp = Clamp01((t - 0.05) / 0.05) * Clamp01((1.0 - t) / 0.25);
        return needle + lp.Low(saw, f * 3 + 400 * u, 3.0) * amp * 0.4;
    });
    AddEcho(x, 0.09, 0.35, 0.4);
    return Finish(x, 0.001);
}

// Damage: a growling distorted square-and-saw rise that lands on a power chord.
Buffer DamageBuff() {
    Osc sq, saw, sub;
    Svf lp;
    Buffer x = Render(1.05, [&](double t) {
        const double u = Clamp01(t / 0.55);
        const double f = t < 0.55 ? Glide(70, 220, u) : 110;
        const double growl = 1 + 0.35 * std::sin(TAU * 32 * t);
        const double raw = sq.Pulse(f, 0.4) + saw.Saw(f * 1.5) * 0.6 + sub.Sine(f * 0.5) * 0.8;
        const double amp = Clamp01(t / 0.04) * (t < 0.55 ? 0.7 : 1.0) * Clamp01((1.05 - t) / 0.4);
        return Soft(lp.Low(raw * growl, Glide(300, 3500, u), 2.0) * amp, 3.0);
    });
    Osc r1, r2, r3;
    Svf chordLp;
    Buffer chord = Render(0.5, [&](double t) {
        const double s = r1.Saw(MidiHz(45)) + r2.Saw(MidiHz(52)) + r3.Saw(MidiHz(57));
        return Soft(chordLp.Low(s, 2500 * Decay(t, 0.2) + 300), 2.0) * Decay(t, 0.18) * Clamp01(t / 0.005);
    });
    MixInto(x, chord, 0.55, 0.6);
    AddReverb(x, 0.15, 0.75, 0.3);
    return Finish(x, 0.002);
}

// Double gold: a shimmering FM glissando with a cascade of bells.
Buffer DoubleBuff() {
    Osc car, mod;
    Buffer x = Render(1.1, [&](double t) {
        const double f = Glide(520, 2080, t / 0.6);
        const double shimmer = std::sin(TAU * mod.Step(f * 2.0)) * 1.5;
        const double trem = 0.75 + 0.25 * std::sin(TAU * 14 * t);
        return std::sin(TAU * car.Step(f) + shimmer) * trem * Clamp01(t / 0.03) * Decay(t - 0.4, 0.2) * 0.35;
    });
    const double notes[] = {72, 76, 79, 84, 88, 91};
    for (size_t i = 0; i < 6; ++i)
        MixInto(x, Chime(MidiHz(notes[i]), 3.5, 1.5, 0.22), 0.08 + 0.07 * static_cast<double>(i), 0.5);
    AddEcho(x, 0.11, 0.3, 0.3);
    return Finish(x, 0.002);
}

// Speed: a fast rising zip of tremoloed triangle over a climbing band of air.
Buffer SpeedBuff() {
    Rng rng(61);
    Svf band;
    Osc tri;
    Buffer x = Render(0.85, [&](double t) {
        const double u = Clamp01(t / 0.5);
        const double zip = tri.Triangle(Glide(320, 1500, u)) * (0.5 + 0.5 * std::sin(TAU * 19 * t)) * 0.6;
        const double air = band.Band(rng.Bipolar(), Glide(500, 7000, u), 4.0) * 1.2;
        return (zip + air) * Clamp01(t / 0.03) * Clamp01((0.85 - t) / 0.35);
    });
    AddEcho(x, 0.07, 0.3, 0.35);
    return Finish(x, 0.002);
}

// An explosion: low boom, noise falling from bright to dull, and crackling debris.
Buffer Destroy() {
    Rng rng(51);
    Svf rumble, debris;
    Osc boom;
    Buffer x = Render(1.35, [&](double t) {
        const double noise = rumble.Low(rng.Bipolar(), 150 + 4500 * Decay(t, 0.12), 1.1) * Decay(t, 0.3);
        const double low = boom.Sine(32 + 55 * Decay(t, 0.06)) * Decay(t, 0.35) * 1.3;
        const double spark = rng.Uniform() < 0.004 * Decay(t, 0.4) ? rng.Bipolar() * 4 : 0.0;
        const double crackle = debris.Band(spark, 2200, 1.5);
        return Soft((noise + low + crackle) * Clamp01(t / 0.003), 2.0);
    });
    AddReverb(x, 0.25, 0.8, 0.45);
    return Finish(x, 0.001, 0.05);
}

// A coin: a tick and two bright metallic pings a fourth apart.
Buffer Gold() {
    Buffer x = Silence(0.55);
    MixInto(x, Ping(MidiHz(91), 0.12, 0.6), 0.0, 0.7);
    MixInto(x, Ping(MidiHz(96), 0.16, 0.6), 0.065, 1.0);
    Rng rng(71);
    Svf tick;
    MixInto(x, Render(0.01, [&](double t) { return tick.High(rng.Bipolar(), 6000) * Decay(t, 0.002); }), 0.0,
            0.4);
    AddReverb(x, 0.1, 0.6, 0.5);
    return Finish(x, 0.0005);
}

// A treasure drop: a rising arpeggio of pings and a tail of sparkles.
Buffer GetBox() {
    Buffer x = Silence(1.0);
    const double notes[] = {84, 88, 91, 96};
    for (size_t i = 0; i < 4; ++i)
        MixInto(x, Ping(MidiHz(notes[i]), 0.18, 0.55), 0.055 * static_cast<double>(i), 0.8);
    Rng rng(81);
    for (int32_t i = 0; i < 14; ++i) {
        const double at = rng.Range(0.2, 0.75);
        MixInto(x, Ping(rng.Range(3000, 6500), 0.05, 0.3), at, 0.25 * (1 - (at - 0.2) / 0.6));
    }
    AddReverb(x, 0.15, 0.7, 0.4);
    return Finish(x, 0.0005);
}

// A soft tick: a damped tone with a sliver of noise on the front.
Buffer Click(double seconds, double startHz, double endHz, double tau, uint64_t seed) {
    Rng rng(seed);
    Svf soft;
    Osc tone;
    return Render(seconds, [&](double t) {
        const double f = Glide(startHz, endHz, t / (tau * 3));
        const double s = tone.Sine(f) * Decay(t, tau) + 0.3 * rng.Bipolar() * Decay(t, 0.0015);
        return soft.Low(s, 5000);
    });
}

Buffer UIClick() {
    return Finish(Click(0.08, 1900, 1700, 0.012, 91), 0.0005, 0.01);
}

Buffer CloseUI() {
    return Finish(Click(0.11, 1150, 600, 0.02, 92), 0.0005, 0.015);
}

// Swapping the monster: two woody ticks rising a fifth under a small swish.
Buffer ChangeSlot() {
    Buffer x = Silence(0.22);
    auto wood = [](double hz) {
        return Render(0.12, [hz](double t) {
            return (std::sin(TAU * hz * t) + 0.4 * std::sin(TAU * hz * 2.7 * t) * Decay(t, 0.01)) *
                   Decay(t, 0.025);
        });
    };
    MixInto(x, wood(660), 0.0, 0.8);
    MixInto(x, wood(990), 0.075, 1.0);
    Buffer swish = Whoosh(0.15, 1500, 5000, 93);
    MixInto(x, swish, 0.0, 0.25);
    return Finish(x, 0.0005, 0.015);
}

// A typewriter key: a band-passed strike, a small thunk of the type bar and a metal tick.
Buffer TypeWriter() {
    Rng rng(101);
    Svf strike;
    Buffer x = Render(0.07, [&](double t) {
        const double s = strike.Band(rng.Bipolar(), 3500, 2.0) * Decay(t, 0.006) * 2;
        const double thunk = std::sin(TAU * 180 * t) * Decay(t, 0.015) * 0.4;
        const double tick = std::sin(TAU * 5200 * t) * Decay(t, 0.004) * 0.2;
        return s + thunk + tick;
    });
    return Finish(x, 0.0003, 0.01);
}

// An upgrade: a quick rising arpeggio of FM chimes with an echo.
Buffer SuccessUpgrade() {
    Buffer x = Silence(1.1);
    const double notes[] = {72, 76, 79, 84};
    for (size_t i = 0; i < 4; ++i)
        MixInto(x, Chime(MidiHz(notes[i]), 3.5, 1.8, 0.25), 0.07 * static_cast<double>(i), 1.0);
    AddEcho(x, 0.14, 0.3, 0.3);
    AddReverb(x, 0.15, 0.7, 0.4);
    return Finish(x, 0.001);
}

// A quest: a glockenspiel run up to a held major chord that a warm pad swells under.
Buffer QuestComplete() {
    Buffer x = Silence(1.75);
    const double run[] = {67, 72, 76, 79};
    for (size_t i = 0; i < 4; ++i)
        MixInto(x, Ping(MidiHz(run[i]), 0.3, 0.35), 0.09 * static_cast<double>(i), 0.7);
    const double chord[] = {72, 76, 79, 84};
    for (double n : chord) MixInto(x, Ping(MidiHz(n), 0.45, 0.3), 0.4, 0.45);
    Osc a, b, c;
    Svf lp;
    Buffer pad = Render(1.3, [&](double t) {
        const double s = a.Saw(MidiHz(60)) + b.Saw(MidiHz(64) * 1.003) + c.Saw(MidiHz(67) * 0.997);
        return lp.Low(s, 1400) * Clamp01(t / 0.25) * Clamp01((1.3 - t) / 0.6) * 0.12;
    });
    MixInto(x, pad, 0.4, 1.0);
    AddReverb(x, 0.25, 0.8, 0.4);
    return Finish(x, 0.001, 0.08);
}

// A refusal tone: buzzy notes that each sag in pitch, through a nasal band.
Buffer Buzz(const std::vector<std::pair<double, double>>& notes, double sag, double center) {
    double length = 0;
    for (const auto& n : notes) length += n.second;
    Buffer x = Silence(length + 0.05);
    double at = 0;
    for (const auto& [hz, seconds] : notes) {
        Osc sq, saw;
        Svf band;
        const double len = seconds;
        const double f0 = hz;
        MixInto(x,
                Render(len * 0.85,
                       [&](double t) {
                           const double f = f0 * (1 - sag * t / len);
                           const double s = sq.Pulse(f, 0.5) + 0.7 * saw.Saw(f * 1.01);
                           return Soft(band.Band(s, center, 1.2) * 2, 1.5) * Clamp01(t / 0.006) *
                                  Clamp01((len * 0.85 - t) / 0.03);
                       }),
                at, 1.0);
        at += seconds;
    }
    return x;
}

Buffer FailUpgrade() {
    return Finish(Buzz({{MidiHz(52), 0.17}, {MidiHz(48), 0.36}}, 0.08, 900), 0.002);
}

Buffer CanNot() {
    return Finish(Buzz({{260, 0.13}, {235, 0.2}}, 0.1, 700), 0.002);
}

// A potion: a glass clink, then rising bubbles over a soft pour.
Buffer BuyPotion() {
    Buffer x = Silence(0.95);
    MixInto(x, Ping(3100, 0.07, 0.4), 0.0, 0.5);
    Rng rng(121);
    for (int32_t i = 0; i < 16; ++i) {
        const double at = rng.Range(0.04, 0.75);
        const double f0 = rng.Range(350, 950);
        const double tau = rng.Range(0.02, 0.04);
        Osc bubble;
        MixInto(x,
                Render(tau * 5,
                       [&](double t) {
                           return bubble.Sine(f0 * (1 + 2.5 * t / (tau * 5))) * Clamp01(t / 0.003) *
                                  Decay(t, tau);
                       }),
                at, rng.Range(0.4, 0.8));
    }
    Svf pour;
    MixInto(
        x,
        Render(0.8,
               [&](double t) { return pour.Low(rng.Bipolar(), 700, 2.0) * std::sin(PI * t / 0.8) * 0.15; }),
        0.03, 1.0);
    AddReverb(x, 0.15, 0.6, 0.5);
    return Finish(x, 0.0005);
}

// Evolution: a brass "ta-da" onto a held major chord with timpani and a cymbal.
Buffer EvolutionSuccess() {
    Buffer x = Silence(2.3);
    const double pickup[] = {67, 72, 76};
    for (size_t i = 0; i < 3; ++i)
        MixInto(x, Brass(MidiHz(pickup[i]), 0.1, 0.8, 0.9), 0.12 * static_cast<double>(i), 0.7);
    for (double n : {60.0, 64.0, 67.0, 72.0, 79.0}) MixInto(x, Brass(MidiHz(n), 1.3, 1.0, 1.0), 0.36, 0.35);
    MixInto(x, Timpani(MidiHz(36), 1.0, 1.0), 0.36, 0.8);
    MixInto(x, Crash(1.9, 131), 0.36, 0.18);
    AddReverb(x, 0.25, 0.8, 0.35);
    return Finish(x, 0.002, 0.1);
}

// A lost battle: a muted trombone falling a semitone at a time, "wah" per note, the last one held
// with a widening vibrato.
Buffer EvolutionFail() {
    const double notes[] = {55, 54, 53, 52};
    const double lens[] = {0.36, 0.36, 0.36, 1.05};
    Buffer x = Silence(2.3);
    double at = 0.02;
    for (size_t i = 0; i < 4; ++i) {
        Osc saw, sq;
        Svf wah;
        const double len = lens[i];
        const double hz = MidiHz(notes[i]);
        const bool last = i == 3;
        MixInto(x,
                Render(len,
                       [&](double t) {
                           const double u = t / len;
                           const double vib =
                               last ? 1 + 0.025 * Clamp01(u * 1.5) * std::sin(TAU * 5.5 * t) : 1.0;
                           const double f = hz * vib * (1 - (last ? 0.06 : 0.015) * u * u);
                           const double s = saw.Saw(f) + 0.5 * sq.Pulse(f, 0.3);
                           const double cutoff =
                               f * (1.5 + 5 * std::sin(PI * std::min(1.0, u * (last ? 2.5 : 1.2))));
                           const double amp = Clamp01(t / 0.03) * Clamp01((len - t) / (last ? 0.4 : 0.06));
                           return wah.Low(s, cutoff, 2.0) * amp;
                       }),
                at, 1.0);
        at += len;
    }
    AddReverb(x, 0.15, 0.75, 0.4);
    return Finish(x, 0.002, 0.05);
}

// A monster roar: a jittery low saw and breath noise through three moving vocal formants.
Buffer Scream() {
    Rng rng(141);
    Osc voice, sub;
    Svf f1, f2, f3, jitterLp, throat, tame;
    Buffer x = Render(1.7, [&](double t) {
        const double shape = std::sin(PI * Clamp01(t / 1.5));
        const double jitter = jitterLp.Low(rng.Bipolar(), 30) * 0.5;
        const double f0 = (70 + 70 * shape) * (1 + jitter);
        const double growl = 1 + 0.45 * std::sin(TAU * 27 * t);
        const double src = (voice.Saw(f0) + 0.25 * rng.Bipolar()) * growl;
        const double vowel = f1.Band(src, Lerp(380, 780, shape), 4) +
                             0.6 * f2.Band(src, Lerp(900, 1400, shape), 5) + 0.2 * f3.Band(src, 2500, 7);
        const double body = throat.Low(vowel, 3000) + 0.35 * sub.Sine(f0 * 0.5) * growl;
        const double amp = Clamp01(t / 0.15) * Clamp01((1.7 - t) / 0.5);
        return tame.Low(Soft(body * amp * 1.5, 1.8), 4500);
    });
    AddReverb(x, 0.22, 0.8, 0.4);
    return Finish(x, 0.003, 0.05);
}

// ---------------------------------------------------------------------------------------------
// Music: songs written as bars of chords and lines of notes, rendered voice by voice.

enum class Inst {
    Bass,
    SynthBass,
    Guitar,
    Harp,
    Accordion,
    Pad,
    Whistle,
    Lead,
    Piano,
    Brass,
    Horn,
    Kick,
    Snare,
    Hat,
    Shaker,
    Bodhran,
    Timpani,
    Crash
};

struct Note {
    double at;     // song units from the start
    double len;    // song units
    double pitch;  // MIDI note number; drums ignore it except the timpani
    double vel;    // 0..1
};

struct Track {
    Inst inst;
    double pan;  // -1 left .. 1 right
    double gain;
    double send;  // share sent to the reverb
    std::vector<Note> notes;
};

struct Song {
    std::string name;
    double unitSeconds;
    double units;  // length of the loop, or of the piece before its tail
    bool loop;
    double tail;  // seconds after the last unit of a piece that does not loop
    double room;
    double damp;
    uint64_t seed;
    std::vector<Track> tracks;
};

// Renders one note; `hold` is its length in seconds, the returned buffer carries its release.
Buffer Voice(Inst inst, double pitch, double hold, double vel, Rng& rng) {
    const double hz = MidiHz(pitch);
    switch (inst) {
        case Inst::Bass: {
            const Adsr env{0.008, 0.4, 0.55, 0.1};
            Osc sine, saw;
            Svf lp;
            return Render(hold + env.release, [&](double t) {
                const double s = sine.Sine(hz) + 0.35 * lp.Low(saw.Saw(hz), hz * 4);
                return s * env.At(t, hold);
            });
        }
        case Inst::SynthBass: {
            const Adsr env{0.003, 0.2, 0.7, 0.05};
            Osc a, b;
            Svf lp;
            return Render(hold + env.release, [&](double t) {
                const double s = a.Saw(hz) + 0.6 * b.Saw(hz * 1.005);
                return lp.Low(s, 140 + 2000 * vel * Decay(t, 0.07), 2.5) * env.At(t, hold);
            });
        }
        case Inst::Guitar:
            return Pluck(hz, hold, vel, 0.995, rng);
        case Inst::Harp:
            return Pluck(hz, hold, vel * 0.7, 0.998, rng);
        case Inst::Accordion: {
            const Adsr env{0.06, 0.2, 0.85, 0.12};
            Osc a, b;
            Svf lp;
            return Render(hold + env.release, [&](double t) {
                const double reeds = a.Pulse(hz, 0.35) * 0.6 + b.Pulse(hz * 1.0035, 0.4) * 0.5;
                const double bellows = 1 + 0.06 * std::sin(TAU * 5.5 * t);
                return lp.Low(reeds, 2200) * bellows * env.At(t, hold);
            });
        }
        case Inst::Pad: {
            const Adsr env{0.35, 1.0, 0.8, 0.7};
            Osc a, b, c;
            Svf lp;
            return Render(hold + env.release, [&](double t) {
                const double s = a.Saw(hz) + b.Saw(hz * 1.0041) + c.Saw(hz * 0.9959);
                return lp.Low(s, 650 + 600 * vel) * env.At(t, hold) * 0.4;
            });
        }
        case Inst::Whistle: {
            const Adsr env{0.03, 0.15, 0.8, 0.08};
            Osc tone;
            Svf breath;
            const double held = hold * 0.92;
            return Render(held + env.release, [&](double t) {
                const double vib = 1 + 0.006 * Clamp01((t - 0.12) / 0.25) * std::sin(TAU * 5.5 * t);
                const double p = TAU * tone.Step(hz * vib);
                const double s = std::sin(p) + 0.12 * std::sin(2 * p) + 0.04 * std::sin(3 * p);
                return (s + 0.08 * breath.Band(rng.Bipolar(), hz * 1.5, 2.0)) * env.At(t, held);
            });
        }
        case Inst::Lead: {
            const Adsr env{0.005, 0.12, 0.7, 0.06};
            Osc a, b;
            Svf lp;
            return Render(hold + env.release, [&](double t) {
                const double vib = 1 + 0.005 * Clamp01((t - 0.15) / 0.2) * std::sin(TAU * 6 * t);
                const double s = a.Pulse(hz * vib, 0.3) + 0.7 * b.Pulse(hz * vib * 1.004, 0.5);
                return lp.Low(s, hz * 3 + 1500 * Decay(t, 0.1), 1.2) * env.At(t, hold) * 0.5;
            });
        }
        case Inst::Piano: {
            // Electric piano: a 1:1 FM pair for the body, a high-ratio pair for the tine's bark.
            const Adsr env{0.004, 1.6, 0.25, 0.35};
            Osc car, mod, tine, tineMod;
            return Render(hold + env.release, [&](double t) {
                const double body =
                    std::sin(TAU * car.Step(hz) + (1.2 * Decay(t, 0.5) + 0.2) * std::sin(TAU * mod.Step(hz)));
                const double bark = std::sin(TAU * tine.Step(hz) +
                                             0.8 * Decay(t, 0.05) * std::sin(TAU * tineMod.Step(hz * 14)));
                return (body + 0.15 * bark * Decay(t, 0.2)) * env.At(t, hold);
            });
        }
        case Inst::Brass:
            return Brass(hz, hold, vel, 1.0);
        case Inst::Horn:
            return Brass(hz, hold, vel, 0.45);
        case Inst::Kick: {
            Osc body;
            return Render(0.45, [&](double t) {
                const double s = body.Sine(45 + 110 * Decay(t, 0.035)) * Decay(t, 0.22) +
                                 0.3 * rng.Bipolar() * Decay(t, 0.003);
                return Soft(s, 1.5) * Clamp01(t / 0.0005);
            });
        }
        case Inst::Snare: {
            Svf hp;
            return Render(0.35, [&](double t) {
                const double s = 0.5 * std::sin(TAU * 185 * t) * Decay(t, 0.07) +
                                 hp.High(rng.Bipolar(), 1200) * Decay(t, 0.13);
                return s * Clamp01(t / 0.0005) * Clamp01((0.35 - t) / 0.05);
            });
        }
        case Inst::Hat: {
            Svf hp;
            return Render(0.12, [&](double t) {
                return hp.High(rng.Bipolar(), 7000, 0.8) * Decay(t, 0.035) * Clamp01(t / 0.0005);
            });
        }
        case Inst::Shaker: {
            Svf band;
            return Render(0.12, [&](double t) {
                return band.Band(rng.Bipolar(), 6000, 1.2) * Clamp01(t / 0.01) * Decay(t - 0.01, 0.035) * 2;
            });
        }
        case Inst::Bodhran: {
            Osc skin;
            Svf lp;
            return Render(0.4, [&](double t) {
                const double s = skin.Sine(70 + 50 * Decay(t, 0.02)) * Decay(t, 0.18) +
                                 0.4 * lp.Low(rng.Bipolar(), 600) * Decay(t, 0.03);
                return s * Clamp01(t / 0.0008) * Clamp01((0.4 - t) / 0.05);
            });
        }
        case Inst::Timpani:
            return Timpani(hz, hold, vel);
        case Inst::Crash:
            return Crash(2.4, static_cast<uint64_t>(pitch));
    }
    return {};
}

// Note names: letter, optional '#' or 'b', octave ("C#5", "Bb4"); MIDI C4 = 60.
bool ParsePitch(std::string_view text, double& pitch) {
    constexpr int32_t STEPS[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
    int32_t pc = STEPS[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#' || text[i] == 'b') pc += text[i++] == '#' ? 1 : -1;
    if (i + 1 != text.size() || text[i] < '0' || text[i] > '8') return false;
    pitch = 12 * (text[i] - '0' + 1) + pc;
    return true;
}

[[noreturn]] void BadScore(const std::string& song, std::string_view what) {
    std::cerr << "synth_audio: score of " << song << ": " << what << '\n';
    std::exit(1);
}

// A melody as "pitch:len" tokens played one after another ("r" rests), with "|" closing bars;
// every bar must fill `barUnits` (0: bars unchecked).
std::vector<Note> Melody(const std::string& song, std::string_view text, double barUnits, double vel) {
    std::vector<Note> notes;
    double at = 0, barStart = 0;
    auto closeBar = [&] {
        if (barUnits > 0 && std::abs(at - barStart - barUnits) > 1e-6)
            BadScore(song, "bar ending at unit " + std::to_string(at) + " is not full");
        barStart = at;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;
        if (token == "|") {
            closeBar();
            continue;
        }
        const size_t colon = token.find(':');
        double len = 0;
        if (colon == std::string_view::npos) BadScore(song, "token without length: " + std::string(token));
        const std::string lenText(token.substr(colon + 1));
        char* rest = nullptr;
        len = std::strtod(lenText.c_str(), &rest);
        if (rest == lenText.c_str() || *rest != '\0' || len <= 0)
            BadScore(song, "bad length in " + std::string(token));
        const std::string_view name = token.substr(0, colon);
        double pitch = 0;
        if (name != "r") {
            if (!ParsePitch(name, pitch)) BadScore(song, "bad pitch in " + std::string(token));
            notes.push_back({at, len, pitch, vel});
        }
        at += len;
    }
    if (at > barStart) closeBar();
    return notes;
}

struct Chord {
    int32_t root;  // pitch class, C = 0
    std::vector<int32_t> intervals;
};

// Chord symbols: root name plus "", "m", "7", "maj7", "m7" or "6" ("Bb", "F#m", "Cmaj7").
Chord ParseChord(const std::string& song, std::string_view text) {
    double pitch = 0;
    const size_t rootLength = text.size() > 1 && (text[1] == '#' || text[1] == 'b') ? 2 : 1;
    if (!ParsePitch(std::string(text.substr(0, rootLength)) + "4", pitch))
        BadScore(song, "bad chord " + std::string(text));
    const std::string_view quality = text.substr(rootLength);
    Chord chord{static_cast<int32_t>(pitch) % 12, {}};
    if (quality.empty())
        chord.intervals = {0, 4, 7};
    else if (quality == "m")
        chord.intervals = {0, 3, 7};
    else if (quality == "7")
        chord.intervals = {0, 4, 7, 10};
    else if (quality == "maj7")
        chord.intervals = {0, 4, 7, 11};
    else if (quality == "m7")
        chord.intervals = {0, 3, 7, 10};
    else if (quality == "6")
        chord.intervals = {0, 4, 7, 9};
    else
        BadScore(song, "bad chord " + std::string(text));
    return chord;
}

// The chord's tones, each placed in the octave starting at `low`, ascending.
std::vector<double> Voicing(const Chord& chord, int32_t low) {
    std::vector<double> tones;
    for (int32_t interval : chord.intervals) {
        int32_t p = chord.root + interval;
        p += ((low - p) / 12) * 12;
        while (p < low) p += 12;
        while (p >= low + 12) p -= 12;
        tones.push_back(p);
    }
    std::sort(tones.begin(), tones.end());
    return tones;
}

// The chord's root in the bass register, A1 .. G#2.
double BassRoot(const Chord& chord) {
    return 33 + (chord.root + 12 - 9) % 12;
}

std::vector<Chord> Progression(const std::string& song, std::initializer_list<std::string_view> symbols) {
    std::vector<Chord> chords;
    for (std::string_view s : symbols) chords.push_back(ParseChord(song, s));
    return chords;
}

// Notes of a melody moved to `at` units, `shift` semitones and `velScale` of their velocity.
void AddShifted(std::vector<Note>& into, const std::vector<Note>& melody, double at, double shift, double velScale) {
    for (const Note& n : melody) into.push_back({n.at + at, n.len, n.pitch + shift, n.vel * velScale});
}

// The main battle music: a sea shanty in 6/8, D minor — whistle tune, strummed guitar,
// accordion, oom-pah bass, bodhran and shaker. Units are eighth notes. Six passes of eight bars
// (A, A with the accordion doubling the tune, B, B an octave up, A without the whistle, A) make a
// loop of about 69 s, so a session does not hear the same bars every few seconds.
Song MainTheme() {
    constexpr double BAR = 6, PASS = 8 * BAR;
    Song song{"ManiBGM", 60.0 / (84 * 3), 6 * PASS, true, 0, 0.82, 0.35, 1001, {}};
    const auto verse = Progression(song.name, {"Dm", "Bb", "F", "C", "Dm", "Bb", "C", "A"});
    const auto chorus = Progression(song.name, {"F", "C", "Dm", "A", "Bb", "F", "Gm", "A"});
    const std::vector<Note> tuneA =
        Melody(song.name,
               "D5:2 A4:1 D5:2 E5:1 | F5:2 E5:1 D5:2 F5:1 | C5:2 A4:1 C5:2 F5:1 | E5:2 D5:1 C5:2 E5:1 | "
               "A5:2 G5:1 F5:2 D5:1 | F5:2 E5:1 D5:2 Bb4:1 | C5:2 E5:1 G5:2 E5:1 | E5:3 C#5:3 |",
               BAR, 0.8);
    const std::vector<Note> tuneB =
        Melody(song.name,
               "A5:2 G5:1 F5:2 C5:1 | E5:2 D5:1 C5:3 | D5:2 E5:1 F5:2 A5:1 | E5:3 C#5:3 | "
               "D5:2 F5:1 Bb5:2 A5:1 | A5:2 G5:1 F5:2 C5:1 | Bb4:2 D5:1 G5:2 F5:1 | E5:3 A4:3 |",
               BAR, 0.8);
    Track bass{Inst::Bass, 0.0, 0.75, 0.05, {}}, guitar{Inst::Guitar, -0.4, 0.45, 0.2, {}};
    Track accordion{Inst::Accordion, 0.35, 0.1, 0.3, {}}, drum{Inst::Bodhran, -0.1, 0.6, 0.15, {}};
    Track shaker{Inst::Shaker, 0.5, 0.18, 0.1, {}};
    Track whistle{Inst::Whistle, 0.1, 0.42, 0.35, {}}, squeeze{Inst::Accordion, -0.25, 0.22, 0.3, {}};
    constexpr double SHAKE[] = {0.9, 0.4, 0.6, 0.8, 0.4, 0.6};
    for (int pass = 0; pass < 6; ++pass) {
        const double start = PASS * pass;
        const bool chorusPass = pass == 2 || pass == 3;
        const auto& chords = chorusPass ? chorus : verse;
        for (size_t b = 0; b < chords.size(); ++b) {
            const double bar = start + BAR * static_cast<double>(b);
            const double root = BassRoot(chords[b]);
            bass.notes.push_back({bar, 2, root, 0.9});
            bass.notes.push_back({bar + 3, 2, root + 7, 0.7});
            const auto strum = Voicing(chords[b], 55);
            for (double u : {1.0, 2.0, 4.0, 5.0})
                for (size_t k = 0; k < strum.size(); ++k)
                    guitar.notes.push_back(
                        {bar + u + 0.03 * static_cast<double>(k), 0.9, strum[k], u == 1 || u == 4 ? 0.7 : 0.5});
            for (double p : Voicing(chords[b], 62)) accordion.notes.push_back({bar, 5.8, p, 0.6});
            drum.notes.push_back({bar, 1, 0, 0.9});
            drum.notes.push_back({bar + 3, 1, 0, pass == 4 ? 0.45 : 0.65});
            drum.notes.push_back({bar + 5, 1, 0, 0.35});
            if (pass != 4)
                for (size_t u = 0; u < 6; ++u) shaker.notes.push_back({bar + static_cast<double>(u), 1, 0, SHAKE[u]});
        }
        switch (pass) {
            case 0: AddShifted(whistle.notes, tuneA, start, 0, 1); break;
            case 1:
                AddShifted(whistle.notes, tuneA, start, 0, 1);
                AddShifted(squeeze.notes, tuneA, start, -12, 0.8);
                break;
            case 2: AddShifted(whistle.notes, tuneB, start, 0, 1); break;
            case 3:
                AddShifted(whistle.notes, tuneB, start, 12, 0.75);
                AddShifted(squeeze.notes, tuneB, start, 0, 0.7);
                break;
            case 4: AddShifted(squeeze.notes, tuneA, start, -12, 1); break;
            default: AddShifted(whistle.notes, tuneA, start, 0, 1); break;
        }
    }
    song.tracks = {bass, guitar, accordion, drum, shaker, whistle, squeeze};
    return song;
}

// The evolution battle: E minor at 150 beats a minute — driving eighth-note synth bass, horn
// stabs on the off-beats, a held string pad, a square lead and four-on-the-floor drums with a
// fill into each next pass. Units are beats. Five passes of eight bars (A, A with the lead an
// octave up, B, A with drums and bass alone under the pad, A) make a loop of 64 s.
Song EvolutionTheme() {
    constexpr double BAR = 4, PASS = 8 * BAR;
    Song song{"EvolutionBGM", 60.0 / 150, 5 * PASS, true, 0, 0.75, 0.4, 1002, {}};
    const auto verse = Progression(song.name, {"Em", "Em", "C", "B", "Em", "G", "Am", "B"});
    const auto bridge = Progression(song.name, {"C", "D", "Em", "Em", "C", "D", "B", "B"});
    const std::vector<Note> leadA =
        Melody(song.name,
               "E5:1.5 B4:.5 E5:.5 F#5:.5 G5:1 | F#5:.5 E5:.5 D#5:1 B4:2 | C5:1.5 E5:.5 G5:1 E5:1 | "
               "F#5:1.5 D#5:.5 B4:2 | E5:.5 G5:.5 B5:1 A5:.5 G5:.5 F#5:1 | G5:1.5 D5:.5 B4:1 D5:1 | "
               "C6:1 B5:.5 A5:.5 E5:1 A5:1 | F#5:1 D#5:1 B4:1 F#5:1 |",
               BAR, 0.8);
    const std::vector<Note> leadB =
        Melody(song.name,
               "G5:1 E5:.5 G5:.5 C6:2 | A5:1 F#5:.5 A5:.5 D6:2 | B5:1.5 G5:.5 E5:2 | B4:1 E5:1 G5:1 B5:1 | "
               "C6:1.5 B5:.5 A5:1 G5:1 | F#5:1 A5:1 D6:2 | D#6:1.5 B5:.5 F#5:2 | B5:2 D#5:1 F#5:1 |",
               BAR, 0.8);
    Track bass{Inst::SynthBass, 0.0, 0.36, 0.02, {}}, stabs{Inst::Horn, -0.3, 0.16, 0.2, {}};
    Track pad{Inst::Pad, 0.3, 0.18, 0.3, {}}, kick{Inst::Kick, 0.0, 0.42, 0.05, {}};
    Track snare{Inst::Snare, 0.1, 0.45, 0.15, {}}, hat{Inst::Hat, -0.35, 0.12, 0.05, {}};
    Track lead{Inst::Lead, -0.1, 0.32, 0.25, {}};
    constexpr double PATTERN[] = {0, 0, 12, 0, 0, 0, 12, 7};
    for (int pass = 0; pass < 5; ++pass) {
        const double start = PASS * pass;
        const bool breakdown = pass == 3;
        const auto& chords = pass == 2 ? bridge : verse;
        for (size_t b = 0; b < chords.size(); ++b) {
            const double bar = start + BAR * static_cast<double>(b);
            const double root = BassRoot(chords[b]);
            for (size_t e = 0; e < 8; ++e)
                bass.notes.push_back(
                    {bar + 0.5 * static_cast<double>(e), 0.42, root + PATTERN[e], e % 2 ? 0.6 : 0.9});
            if (!breakdown)
                for (double beat : {0.0, 1.5, 3.0})
                    for (double p : Voicing(chords[b], 52)) stabs.notes.push_back({bar + beat, 0.35, p, 0.8});
            for (double p : Voicing(chords[b], 59)) pad.notes.push_back({bar, 3.9, p, breakdown ? 0.55 : 0.4});
            for (double beat = 0; beat < 4; ++beat) kick.notes.push_back({bar + beat, 0.5, 0, 1.0});
            snare.notes.push_back({bar + 1, 0.5, 0, 0.9});
            snare.notes.push_back({bar + 3, 0.5, 0, 0.9});
            for (size_t e = 0; e < 8; ++e)
                hat.notes.push_back({bar + 0.5 * static_cast<double>(e), 0.25, 0, e % 2 ? 0.9 : 0.5});
        }
        for (double f : {3.25, 3.5, 3.75}) snare.notes.push_back({start + 28 + f, 0.25, 0, 0.4 + 0.15 * (f - 3)});
        if (pass == 1) AddShifted(lead.notes, leadA, start, 12, 0.7);
        else if (pass == 2) AddShifted(lead.notes, leadB, start, 0, 1);
        else if (!breakdown) AddShifted(lead.notes, leadA, start, 0, 1);
    }
    song.tracks = {bass, stabs, pad, kick, snare, hat, lead};
    return song;
}

// The title: a calm C major at 76 beats a minute — electric-piano tune over a warm pad, a harp
// arpeggio and a soft bass. Units are beats. Five passes of four bars (A, B, A with the harp
// alone, B answered an octave up, A) make a loop of about 63 s.
Song TitleTheme() {
    constexpr double BAR = 4, PASS = 4 * BAR;
    Song song{"TitleBGM", 60.0 / 76, 5 * PASS, true, 0, 0.86, 0.3, 1003, {}};
    const auto verse = Progression(song.name, {"Cmaj7", "Am7", "Fmaj7", "G"});
    const auto bridge = Progression(song.name, {"Fmaj7", "G", "Em7", "Am7"});
    const std::vector<Note> tuneA =
        Melody(song.name, "E5:1.5 D5:.5 E5:1 G5:1 | A5:2 G5:1 E5:1 | F5:1.5 E5:.5 C5:2 | D5:3 r:1 |", BAR, 0.7);
    const std::vector<Note> tuneB =
        Melody(song.name, "A5:1.5 G5:.5 F5:1 E5:1 | D5:2 B4:1 D5:1 | G5:1.5 E5:.5 B4:2 | C5:3 r:1 |", BAR, 0.7);
    const std::vector<Note> tuneB2 =
        Melody(song.name, "C6:1.5 B5:.5 A5:1 G5:1 | B5:2 G5:1 D5:1 | E5:1.5 G5:.5 B5:2 | A5:3 r:1 |", BAR, 0.6);
    Track bass{Inst::Bass, 0.0, 0.4, 0.1, {}}, pad{Inst::Pad, 0.0, 0.16, 0.4, {}},
        harp{Inst::Harp, 0.35, 0.45, 0.4, {}}, piano{Inst::Piano, -0.15, 0.55, 0.4, {}};
    constexpr size_t ARPEGGIO[] = {0, 1, 2, 3, 4, 3, 2, 1};
    for (int pass = 0; pass < 5; ++pass) {
        const double start = PASS * pass;
        const bool bridgePass = pass == 1 || pass == 3;
        const auto& chords = bridgePass ? bridge : verse;
        for (size_t b = 0; b < chords.size(); ++b) {
            const double bar = start + BAR * static_cast<double>(b);
            bass.notes.push_back({bar, 3.8, BassRoot(chords[b]) + 12, 0.7});
            for (double p : Voicing(chords[b], 55)) pad.notes.push_back({bar, 3.9, p, 0.5});
            std::vector<double> tones = Voicing(chords[b], 55);
            const size_t n = tones.size();
            for (size_t k = 0; k < n; ++k) tones.push_back(tones[k] + 12);
            for (size_t e = 0; e < 8; ++e)
                harp.notes.push_back({bar + 0.5 * static_cast<double>(e), 1.5, tones[ARPEGGIO[e] % tones.size()],
                                      e == 0 ? 0.55 : (pass == 2 ? 0.5 : 0.4)});
        }
        if (pass == 1) AddShifted(piano.notes, tuneB, start, 0, 1);
        else if (pass == 3) AddShifted(piano.notes, tuneB2, start, 0, 1);
        else if (pass != 2) AddShifted(piano.notes, tuneA, start, 0, 1);
    }
    song.tracks = {bass, pad, harp, piano};
    return song;
}

// The evolution fanfare: a brass call in C major over horns, tuba, timpani and cymbals, ending on
// a held chord that rings out. Units are beats at 120 a minute; it plays once.
Song EvolutionFanfare() {
    Song song{"EvolutionFanfare", 0.5, 11, false, 2.2, 0.84, 0.3, 1004, {}};
    Track brass{Inst::Brass, 0.0, 0.5, 0.3,
                Melody(song.name,
                       "G4:.3333 G4:.3333 G4:.3334 C5:1 E5:.5 G5:.5 E5:.75 C5:.25 F5:1 A5:1 G5:.75 F5:.25 "
                       "E5:.5 D5:.5 C5:3",
                       0, 1.0)};
    Track horns{Inst::Horn, -0.35, 0.18, 0.35, {}}, tuba{Inst::Horn, 0.2, 0.35, 0.2, {}};
    const std::pair<double, const char*> harmony[] = {{1, "C"}, {4, "F"}, {6, "G"}, {7, "G7"}, {8, "C"}};
    const double lengths[] = {3, 2, 1, 1, 3};
    for (size_t i = 0; i < 5; ++i) {
        const Chord chord = ParseChord(song.name, harmony[i].second);
        for (double p : Voicing(chord, 53))
            horns.notes.push_back({harmony[i].first, lengths[i] - 0.05, p, 0.8});
        tuba.notes.push_back({harmony[i].first, lengths[i] - 0.05, BassRoot(chord) + 12, 0.8});
    }
    Track timpani{Inst::Timpani, 0.25, 0.3, 0.25, {}};
    for (double at : {0.0, 1.0 / 3, 2.0 / 3}) timpani.notes.push_back({at, 0.3, 43, 0.6});
    timpani.notes.push_back({1, 1, 36, 1.0});
    timpani.notes.push_back({4, 1, 41, 0.8});
    timpani.notes.push_back({6, 1, 43, 0.8});
    for (int32_t k = 0; k < 8; ++k) timpani.notes.push_back({7 + 0.125 * k, 0.1, 43, 0.3 + 0.06 * k});
    timpani.notes.push_back({8, 1, 36, 1.0});
    Track crash{Inst::Crash, -0.2, 0.2, 0.3, {{1, 1, 7, 0.6}, {8, 1, 8, 1.0}}};
    song.tracks = {brass, horns, tuba, timpani, crash};
    return song;
}

struct Stereo {
    Buffer left, right;
};

constexpr double REVERB_PRIME_SECONDS = 5.0;

Stereo RenderSong(const Song& song) {
    const double seconds = song.units * song.unitSeconds + (song.loop ? 0 : song.tail);
    Stereo dry{Silence(seconds), Silence(seconds)};
    Stereo send{Silence(seconds), Silence(seconds)};
    Rng rng(song.seed);
    for (const Track& track : song.tracks) {
        const double angle = (track.pan + 1) * PI / 4;
        const double gainLeft = std::cos(angle) * track.gain, gainRight = std::sin(angle) * track.gain;
        for (const Note& note : track.notes) {
            // Played a hair late and unevenly, like players.
            const double late = rng.Range(0, 0.006);
            const double vel = note.vel * rng.Range(0.93, 1.0);
            const Buffer voice = Voice(track.inst, note.pitch, note.len * song.unitSeconds, vel, rng);
            const int64_t start = Frames(note.at * song.unitSeconds + late);
            for (auto [buffer, share] : {std::pair{&dry, 1.0}, std::pair{&send, track.send}}) {
                if (share <= 0) continue;
                if (song.loop) {
                    MixWrapped(buffer->left, voice, start, vel * gainLeft * share);
                    MixWrapped(buffer->right, voice, start, vel * gainRight * share);
                } else {
                    MixInto(buffer->left, voice, Time(static_cast<size_t>(start)), vel * gainLeft * share);
                    MixInto(buffer->right, voice, Time(static_cast<size_t>(start)), vel * gainRight * share);
                }
            }
        }
    }
    // A loop first feeds the reverb its own last seconds, so that the tail of its end sounds over
    // its start as it will when it repeats (the tail has died away well within that time).
    Reverb left(song.room, song.damp, 0), right(song.room, song.damp, 23);
    const size_t frames = dry.left.size();
    if (song.loop) {
        for (size_t i = frames - std::min(frames, static_cast<size_t>(Frames(REVERB_PRIME_SECONDS)));
             i < frames; ++i) {
            left.Process(send.left[i]);
            right.Process(send.right[i]);
        }
    }
    for (size_t i = 0; i < frames; ++i) {
        dry.left[i] += left.Process(send.left[i]);
        dry.right[i] += right.Process(send.right[i]);
    }
    if (song.loop) {
        for (Buffer* c : {&dry.left, &dry.right}) {
            double mean = 0;
            for (double s : *c) mean += s;
            mean /= static_cast<double>(c->size());
            for (double& s : *c) s -= mean;
        }
    } else {
        Fade(dry.left, 0.002, song.tail * 0.6);
        Fade(dry.right, 0.002, song.tail * 0.6);
    }
    Normalise({&dry.left, &dry.right});
    return dry;
}

// ---------------------------------------------------------------------------------------------

bool WriteWav(const fs::path& file, const std::vector<const Buffer*>& channels, std::string& error) {
    const size_t frames = channels.front()->size();
    std::vector<short> pcm(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c) {
            const double s = std::clamp((*channels[c])[i], -1.0, 1.0);
            pcm[i * channels.size() + c] = static_cast<short>(std::lround(s * 32767));
        }
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) {
        error = file.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t written = sf_writef_short(out, pcm.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) error = file.string() + ": " + sf_strerror(out);
    if (sf_close(out) != 0 && error.empty()) error = file.string() + ": could not be closed";
    return error.empty();
}

// The Vorbis quality of the music (libsndfile's 0..1 scale; 0.4 is about 128 kbit/s for stereo).
constexpr double MUSIC_QUALITY = 0.4;

// An in-memory file for libsndfile's virtual I/O: the encoded stream is finished in memory, then
// written out whole.
struct MemoryFile {
    std::string bytes;
    sf_count_t at = 0;

    static MemoryFile& Of(void* user) { return *static_cast<MemoryFile*>(user); }
    static sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user).bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        MemoryFile& f = Of(user);
        const sf_count_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? Length(user) : 0;
        if (base + offset < 0) return -1;
        f.at = base + offset;
        return f.at;
    }
    static sf_count_t Read(void* out, sf_count_t count, void* user) {
        MemoryFile& f = Of(user);
        const sf_count_t n = std::clamp<sf_count_t>(Length(user) - f.at, 0, count);
        if (n > 0) std::memcpy(out, f.bytes.data() + f.at, static_cast<size_t>(n));
        f.at += n;
        return n;
    }
    static sf_count_t Write(const void* in, sf_count_t count, void* user) {
        MemoryFile& f = Of(user);
        const auto end = static_cast<size_t>(f.at + count);
        if (end > f.bytes.size()) f.bytes.resize(end);
        std::memcpy(f.bytes.data() + f.at, in, static_cast<size_t>(count));
        f.at += count;
        return count;
    }
    static sf_count_t Tell(void* user) { return Of(user).at; }
};

// Gives every page of a one-stream Ogg file the stream serial `serial` and its checksum anew.
bool SetOggSerial(std::string& bytes, uint32_t serial, std::string& error) {
    constexpr size_t SERIAL_AT = 14;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::string pages;
    pages.reserve(bytes.size());
    ogg_page page;
    for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
        if (got < 0) {
            error = "not an Ogg page at byte " + std::to_string(pages.size());
            break;
        }
        for (size_t k = 0; k < 4; ++k) page.header[SERIAL_AT + k] = static_cast<unsigned char>(serial >> (8 * k));
        ogg_page_checksum_set(&page);
        pages.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        pages.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
    ogg_sync_clear(&sync);
    if (error.empty() && pages.size() != bytes.size())
        error = "the Ogg stream ends inside a page at byte " + std::to_string(pages.size());
    if (!error.empty()) return false;
    bytes = std::move(pages);
    return true;
}

// Encodes stereo music as Ogg Vorbis at MUSIC_QUALITY. Decoded, it has exactly the frames given.
bool WriteOgg(const fs::path& file, const std::vector<const Buffer*>& channels, uint32_t serial,
              std::string& error) {
    const size_t frames = channels.front()->size();
    std::vector<float> pcm(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            pcm[i * channels.size() + c] = static_cast<float>(std::clamp((*channels[c])[i], -1.0, 1.0));
    SF_VIRTUAL_IO io{MemoryFile::Length, MemoryFile::Seek, MemoryFile::Read, MemoryFile::Write, MemoryFile::Tell};
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!out) {
        error = file.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    double quality = MUSIC_QUALITY;
    if (sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) != SF_TRUE)
        error = file.string() + ": the Vorbis quality cannot be set: " + sf_strerror(out);
    // In blocks: the Vorbis analysis buffer does not take a whole song in one write.
    constexpr size_t BLOCK = 4096;
    for (size_t at = 0; at < frames && error.empty(); at += BLOCK) {
        const auto n = static_cast<sf_count_t>(std::min(BLOCK, frames - at));
        if (sf_writef_float(out, pcm.data() + at * channels.size(), n) != n) error = file.string() + ": " + sf_strerror(out);
    }
    if (sf_close(out) != 0 && error.empty()) error = file.string() + ": could not be closed";
    if (!error.empty()) return false;
    if (!SetOggSerial(memory.bytes, serial, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(memory.bytes.data(), static_cast<std::streamsize>(memory.bytes.size()));
    stream.close();
    if (!stream) {
        error = file.string() + ": cannot be written";
        return false;
    }
    return true;
}

struct EffectClip {
    EffectSoundType type;
    Buffer (*synth)();
};

// The members that the game plays, each with its sound; None, Diamond and AutoAttack never play.
const EffectClip EFFECT_CLIPS[] = {
    {EffectSoundType::Attack, Attack},
    {EffectSoundType::Critical, Critical},
    {EffectSoundType::Stimpack, Stimpack},
    {EffectSoundType::Destroy, Destroy},
    {EffectSoundType::Gold, Gold},
    {EffectSoundType::ChangeSlot, ChangeSlot},
    {EffectSoundType::UIClick, UIClick},
    {EffectSoundType::TypeWriter, TypeWriter},
    {EffectSoundType::SuccessUpgrade, SuccessUpgrade},
    {EffectSoundType::QuestComplete, QuestComplete},
    {EffectSoundType::FailUpgrade, FailUpgrade},
    {EffectSoundType::CloseUI, CloseUI},
    {EffectSoundType::EvolutionFail, EvolutionFail},
    {EffectSoundType::EvolutionSuccess, EvolutionSuccess},
    {EffectSoundType::Hit, Hit},
    {EffectSoundType::DamageBuff, DamageBuff},
    {EffectSoundType::DoubleBuff, DoubleBuff},
    {EffectSoundType::SpeedBuff, SpeedBuff},
    {EffectSoundType::CanNot, CanNot},
    {EffectSoundType::GetBox, GetBox},
    {EffectSoundType::BuyPotion, BuyPotion},
    {EffectSoundType::Scream, Scream},
};

// One file to write and how to render its channels; a music loop is written as Ogg with its serial.
struct Job {
    fs::path file;
    std::function<std::vector<Buffer>()> render;
    bool ogg = false;
    uint32_t serial = 0;
    std::string error;  // why the file could not be written

    void Make() {
        const std::vector<Buffer> channels = render();
        std::vector<const Buffer*> views;
        for (const Buffer& c : channels) views.push_back(&c);
        if (ogg)
            WriteOgg(file, views, serial, error);
        else
            WriteWav(file, views, error);
    }
};

// Renders and writes every job, spread over the machine's cores; each sound has its own seeds, so
// the result does not depend on which thread makes what.
void MakeAll(std::vector<Job>& jobs) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) jobs[i].Make();
    };
    const size_t helpersWanted =
        std::min<size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency())) - 1;
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() < helpersWanted) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers than cores: this thread makes the rest.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

int Run(const fs::path& outDir) {
    const fs::path effects = outDir / "Audio";
    const fs::path music = effects / "BGM";
    std::error_code ec;
    fs::create_directories(music, ec);
    if (ec) {
        std::cerr << "synth_audio: cannot create " << music.string() << ": " << ec.message() << '\n';
        return 1;
    }
    // The songs first: they take longest.
    std::vector<Job> jobs;
    for (Song song : {TitleTheme(), MainTheme(), EvolutionTheme(), EvolutionFanfare()}) {
        // The loops are streamed as they play, so they are Ogg; the fanfare is decoded whole at its
        // first play, as the effects are, so it stays WAV. A file of the song in the other format
        // (an older build's) goes: the folder keeps one file per sound.
        const bool ogg = song.loop;
        fs::remove(music / (song.name + (ogg ? ".wav" : ".ogg")), ec);
        const fs::path file = music / (song.name + (ogg ? ".ogg" : ".wav"));
        const auto serial = static_cast<uint32_t>(song.seed);
        jobs.push_back({file,
                        [song = std::move(song)] {
                            Stereo sound = RenderSong(song);
                            return std::vector<Buffer>{std::move(sound.left), std::move(sound.right)};
                        },
                        ogg,
                        serial,
                        {}});
    }
    const size_t songCount = jobs.size();
    for (const EffectClip& clip : EFFECT_CLIPS) {
        jobs.push_back({effects / (std::string(ToName(clip.type)) + ".wav"),
                        [synth = clip.synth] { return std::vector<Buffer>{synth()}; },
                        false,
                        0,
                        {}});
    }
    MakeAll(jobs);
    for (const Job& job : jobs)
        if (!job.error.empty()) {
            std::cerr << "synth_audio: " << job.error << '\n';
            return 1;
        }
    std::cout << "synth_audio: " << jobs.size() - songCount << " effects and " << songCount
              << " music clips in " << effects.string() << '\n';
    return 0;
}

}  // namespace
}  // namespace bh

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: synth_audio OUTDIR\n";
        return 2;
    }
    return bh::Run(argv[1]);
}
