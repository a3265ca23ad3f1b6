// Makes the speech corpus that the analysis is measured on: espeak-ng speech
// in several voices, rates, pitches and levels, resampled with libsoxr to
// 8000 Hz or 6000 Hz as telephone speech (300-3400 Hz, or 300 Hz up to
// the resampler's edge below 3000 Hz), and written
// as VOX every way the analyser must tell apart. Everything is fixed (texts,
// voices, seeds), so the corpus is the same on every machine with the same
// espeak-ng; a folder that already holds this version is left as it is.
//
//   make_corpus FOLDER [CLIPS]
//
// For each clip NAME (cNN speech, tNN tones and noise) the folder gets:
//   NAME.src           the 12-bit samples the encoders saw, as 16-bit signed
//                      little-endian (value - 2048) * 16, the decoders' scale
//   NAME.ref-high.vox  Dialogic ADPCM; ref-low, prod-high, prod-low the other
//                      arithmetic and nibble order
//   NAME.pcm.vox       8-bit unsigned PCM, rounded
//   NAME.dith.vox      8-bit unsigned PCM with triangular dither
//   NAME.dith-adpcm.vox  Dialogic ADPCM of the dithered 8-bit samples
//   NAME.mulaw.vox, NAME.alaw.vox  G.711
//   NAME.8bit-pNN.vox, NAME.8bit-pNN-dith.vox  Dialogic ADPCM of the speech
//                      set to a peak of -NN dBFS and cut to 8-bit unsigned
//                      samples first, rounded or with triangular dither, as
//                      an 8-bit WAVE file on its way to VOX holds them
// and corpus.tsv lists the clips: name, type, rate, seconds, leading silence
// in seconds, level, voice.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <soxr.h>
#include <spawn.h>
#include <sys/wait.h>

#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/waveformat.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Signal = std::vector<float>;

// Changed whenever what is generated changes, so that an old corpus is made anew.
constexpr const char* kVersion = "quendle-corpus 5";
constexpr int kSpeechClips = 64;

constexpr std::array<const char*, 12> kTexts{
    "Thank you for calling. Please hold while we connect you to the next available agent.",
    "Press one for sales, two for support, or stay on the line for the operator.",
    "Your call is important to us. The estimated waiting time is four minutes.",
    "We are sorry, the number you have dialled is not in service. Please check the number "
    "and try again.",
    "Welcome to the voice mail system. After the tone, please record your message, then "
    "press the hash key.",
    "Our offices are open from nine in the morning until six in the evening, Monday to Friday.",
    "To hear these options again, press star. To return to the main menu, press zero.",
    "Please enter your account number followed by the pound sign, then wait for the beep.",
    "The quick brown fox jumps over the lazy dog while the sleepy cat watches from the "
    "windowsill.",
    "Sixty six thousand six hundred and sixty six sheep were sold at the fair last Thursday.",
    "She sells sea shells by the sea shore, and the shells she sells are surely sea shells.",
    "All of our representatives are currently busy assisting other customers. Thank you for "
    "your patience.",
};

constexpr std::array<const char*, 10> kVoices{"en",    "en-us", "en+f3", "en+m3", "en+f2",
                                              "de+m5", "fr+f4", "es",    "en+m7", "nl+f1"};
constexpr std::array<double, 6> kSeconds{0.5, 0.8, 1.2, 2.0, 3.0, 5.0};
// RMS levels in dBFS, each at most with its peak at 0.98; 0 stands for
// normalised to full scale (peak 0.98).
constexpr std::array<double, 5> kLevels{-30, -24, -18, -12, 0};
// Peaks in dBFS of the speech that passes through an 8-bit stage: every
// clip is written at each.
constexpr std::array<int, 5> kEightBitPeaks{-20, -15, -10, -6, -3};

struct Clip {
    std::string name, type, voice;
    int rate = 8000;
    double seconds = 0, lead = 0, level = 0;
};

// Each clip's settings follow from its number alone.
Clip SpeechClip(int i) {
    Clip c;
    char name[16];
    std::snprintf(name, sizeof name, "c%02d", i);
    c.name = name;
    c.type = "speech";
    c.voice = kVoices[i % kVoices.size()];
    c.rate = i % 8 < 5 ? 8000 : 6000;
    c.seconds = kSeconds[(i / 3) % kSeconds.size()];
    c.lead = i % 4 == 3 ? 1.0 + 0.5 * (i % 3) : 0;
    c.level = kLevels[i % kLevels.size()];
    return c;
}

// Uniform in 0..1 from a linear congruential generator. The 8-bit stage
// draws its dither from a sequence of its own, so that the files made before
// it keep their bytes.
struct Random {
    std::uint32_t seed;
    double Uniform() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    }
    // Triangular, -1..1: the sum of two uniform draws.
    double Triangular() { return Uniform() + Uniform() - 1; }
};
Random gRandom{20240611};
Random gEightBitDither{20250219};

int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// espeak-ng's output: a canonical 44-byte header, 16-bit mono.
Signal Speak(const std::string& text, const std::string& voice, int speed, int pitch,
             const fs::path& scratch, int& rate) {
    const fs::path wave = scratch / "speech.wav";
    if (Run({"espeak-ng", "-w", wave.string(), "-v", voice, "-s", std::to_string(speed), "-p",
             std::to_string(pitch), text}) != 0) {
        std::fprintf(stderr, "make_corpus: espeak-ng failed (is it installed?)\n");
        std::exit(1);
    }
    std::ifstream in(wave, std::ios::binary);
    const Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    rate = b[24] | b[25] << 8 | b[26] << 16;
    Signal x;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2)
        x.push_back(static_cast<float>(static_cast<std::int16_t>(b[i] | b[i + 1] << 8)) / 32768);
    return x;
}

// Second-order high-pass sections (the usual bilinear-transform design).
void HighPass(Signal& x, double rate, double cutoff, double q) {
    const double w = 2 * M_PI * cutoff / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
    const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : x) {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        v = static_cast<float>(y);
    }
}

// libsoxr at very high quality; passbandEnd and stopbandBegin as fractions of
// the output's Nyquist frequency.
Signal Resample(const Signal& x, double from, double to, double passbandEnd, double stopbandBegin) {
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    q.passband_end = passbandEnd;
    q.stopband_begin = stopbandBegin;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    Signal y(static_cast<std::size_t>(std::ceil(static_cast<double>(x.size()) * to / from)) + 16);
    std::size_t done = 0;
    if (soxr_oneshot(from, to, 1, x.data(), x.size(), nullptr, y.data(), y.size(), &done, &io, &q,
                     nullptr)) {
        std::fprintf(stderr, "make_corpus: libsoxr failed\n");
        std::exit(1);
    }
    y.resize(done);
    return y;
}

void SetLevel(Signal& x, double level) {
    double squares = 0, peak = 0;
    for (float v : x) {
        squares += double(v) * v;
        peak = std::max(peak, double(std::abs(v)));
    }
    const double rms = std::sqrt(squares / static_cast<double>(std::max<std::size_t>(x.size(), 1)));
    if (rms == 0) return;
    // Set to its level, as prompts are, but never clipped.
    const double gain = std::min(level == 0 ? 1 : std::pow(10, level / 20) / rms, 0.98 / peak);
    for (float& v : x)
        v = static_cast<float>(v * gain);
}

void Write(const fs::path& path, const void* data, std::size_t byteCount) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(byteCount));
}

void WriteAdpcm(const fs::path& path, const std::vector<std::uint16_t>& twelve,
                lamprel::TArithmetic arithmetic, lamprel::TNibbleOrder order) {
    Bytes vox(twelve.size() / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock12(twelve.data(), vox.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(twelve.size()), arithmetic, order);
    Write(path, vox.data(), vox.size());
}

std::uint8_t EightBit(double scaled) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(scaled), 0L, 255L));
}

// The speech at each of kEightBitPeaks, cut to 8 bits (rounded, and with
// triangular dither) and encoded from those samples (each entering as
// sample * 16), reference arithmetic, high nibble first.
void WriteEightBitStage(const fs::path& base, const Signal& x) {
    double peak = 0;
    for (float v : x)
        peak = std::max(peak, double(std::abs(v)));
    if (peak == 0) return;
    for (const int peakDb : kEightBitPeaks) {
        const double gain = std::pow(10, peakDb / 20.0) / peak;
        std::vector<std::uint16_t> plain(x.size()), dithered(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double scaled = x[i] * gain * 128.0 + 128.0;
            plain[i] = static_cast<std::uint16_t>(EightBit(scaled) * 16);
            dithered[i] =
                static_cast<std::uint16_t>(EightBit(scaled + gEightBitDither.Triangular()) * 16);
        }
        const std::string name = base.string() + ".8bit-p" + std::to_string(-peakDb);
        WriteAdpcm(name + ".vox", plain, lamprel::TArithmetic::Reference,
                   lamprel::TNibbleOrder::HighFirst);
        WriteAdpcm(name + "-dith.vox", dithered, lamprel::TArithmetic::Reference,
                   lamprel::TNibbleOrder::HighFirst);
    }
}

void WriteClip(const fs::path& folder, const Clip& clip, const Signal& x) {
    std::vector<std::uint16_t> twelve(x.size());
    std::vector<std::int16_t> source(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        twelve[i] = lamprel::FloatTo12Bit(x[i]);
        source[i] = static_cast<std::int16_t>((twelve[i] - 2048) * 16);
    }
    const fs::path base = folder / clip.name;
    Write(base.string() + ".src", source.data(), 2 * source.size());
    using lamprel::TArithmetic;
    using lamprel::TNibbleOrder;
    WriteAdpcm(base.string() + ".ref-high.vox", twelve, TArithmetic::Reference,
               TNibbleOrder::HighFirst);
    WriteAdpcm(base.string() + ".ref-low.vox", twelve, TArithmetic::Reference,
               TNibbleOrder::LowFirst);
    WriteAdpcm(base.string() + ".prod-high.vox", twelve, TArithmetic::Product,
               TNibbleOrder::HighFirst);
    WriteAdpcm(base.string() + ".prod-low.vox", twelve, TArithmetic::Product,
               TNibbleOrder::LowFirst);

    Bytes pcm(x.size()), dithered(x.size()), mu(x.size()), a(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double scaled = x[i] * 128.0 + 128.0;
        pcm[i] = EightBit(scaled);
        dithered[i] = EightBit(scaled + gRandom.Triangular());
        const auto linear =
            static_cast<std::int16_t>(std::lround(std::clamp(x[i] * 32768.0, -32768.0, 32767.0)));
        mu[i] = lamprel::LinearToMuLaw(linear);
        a[i] = lamprel::LinearToALaw(linear);
    }
    Write(base.string() + ".pcm.vox", pcm.data(), pcm.size());
    Write(base.string() + ".dith.vox", dithered.data(), dithered.size());
    Write(base.string() + ".mulaw.vox", mu.data(), mu.size());
    Write(base.string() + ".alaw.vox", a.data(), a.size());
    std::vector<std::uint16_t> ditheredTwelve(dithered.begin(), dithered.end());
    for (auto& v : ditheredTwelve)
        v = static_cast<std::uint16_t>(v * 16);
    WriteAdpcm(base.string() + ".dith-adpcm.vox", ditheredTwelve, TArithmetic::Reference,
               TNibbleOrder::HighFirst);
    if (clip.type == "speech") WriteEightBitStage(base, x);
}

Signal MakeSpeech(const Clip& clip, int i, const fs::path& scratch) {
    const int speed = 120 + (i * 37) % 90;
    const int pitch = 25 + (i * 53) % 60;
    int rate = 0;
    Signal x = Speak(kTexts[i % kTexts.size()], clip.voice, speed, pitch, scratch, rate);
    // A telephone line passes 300 Hz up (here a fourth-order Butterworth).
    // At 8000 Hz it stops at 3400 Hz, done by the resampler's own steep
    // filter; at 6000 Hz the resampler's usual filter stops below 3000 Hz.
    HighPass(x, rate, 300, 0.5412);
    HighPass(x, rate, 300, 1.3066);
    x = clip.rate == 8000 ? Resample(x, rate, 8000, 0.85, 0.87)
                          : Resample(x, rate, 6000, 0.913, 1.0);
    // espeak-ng opens with a little silence of its own; the clip starts at
    // the speech.
    const auto start =
        std::find_if(x.begin(), x.end(), [](float v) { return std::abs(v) > 1e-3f; });
    x.erase(x.begin(), start);
    x.resize(static_cast<std::size_t>(clip.seconds * clip.rate));
    SetLevel(x, clip.level);
    x.insert(x.begin(), static_cast<std::size_t>(clip.lead * clip.rate), 0.0f);
    return x;
}

// Material that is no speech: steady tones and brown noise, on which a
// confident pick of the arithmetic would be a guess.
std::vector<std::pair<Clip, Signal>> OtherClips() {
    std::vector<std::pair<Clip, Signal>> clips;
    const std::array<std::pair<const char*, double>, 4> kinds{
        {{"tone", 1000}, {"tone", 2650}, {"brown", 0}, {"brown", 1}}};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        Clip c;
        c.name = "t0" + std::to_string(k);
        c.type = kinds[k].first;
        c.voice = "-";
        c.rate = 8000;
        c.seconds = 3;
        c.level = -18;
        Signal x(static_cast<std::size_t>(c.seconds * c.rate));
        double walk = 0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            if (c.type == "tone") {
                x[n] = static_cast<float>(
                    std::sin(2 * M_PI * kinds[k].second * static_cast<double>(n) / c.rate));
            } else {
                walk = 0.995 * walk + (gRandom.Uniform() - 0.5);
                x[n] = static_cast<float>(walk);
            }
        }
        SetLevel(x, c.level);
        clips.emplace_back(c, x);
    }
    return clips;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER [CLIPS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int speechClips = argc > 2 ? std::atoi(argv[2]) : kSpeechClips;
    const std::string stamp = std::string(kVersion) + ", " + std::to_string(speechClips) + " clips";
    const fs::path manifest = folder / "corpus.tsv";
    {
        std::ifstream in(manifest);
        std::string first;
        if (std::getline(in, first) && first == "# " + stamp) return 0;
    }
    fs::create_directories(folder);
    fs::remove(manifest);
    const fs::path scratch = folder / "scratch";
    fs::create_directories(scratch);

    std::vector<std::pair<Clip, Signal>> clips;
    for (int i = 0; i < speechClips; ++i) {
        Clip c = SpeechClip(i);
        Signal x = MakeSpeech(c, i, scratch);
        clips.emplace_back(c, std::move(x));
    }
    for (auto& other : OtherClips())
        clips.push_back(std::move(other));

    std::string table = "# " + stamp + "\n";
    for (const auto& [clip, x] : clips) {
        WriteClip(folder, clip, x);
        char line[160];
        std::snprintf(line, sizeof line, "%s\t%s\t%d\t%.2f\t%.2f\t%.0f\t%s\n", clip.name.c_str(),
                      clip.type.c_str(), clip.rate, clip.seconds, clip.lead, clip.level,
                      clip.voice.c_str());
        table += line;
    }
    fs::remove_all(scratch);
    // Written last: a corpus without its list is made again.
    Write(manifest, table.data(), table.size());
    return 0;
}
