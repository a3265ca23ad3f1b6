#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "components/lamprel/buffers.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/filter.h"
#include "components/lamprel/firstblock.h"
#include "components/lamprel/voxreading.h"
#include "components/lamprel/waveheader.h"
#include "platform/core/Component.h"
#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"

class TEnhWaveIn;
class TEnhWaveOut;

namespace platform {
class TCommitPolicy;
} // namespace platform

// The conversion component: VOX to WAVE and back, between files, over the
// library's conversions (conversions.h). It keeps nothing between calls but
// VoxType and what its Buffers hold. Recognised problems with an input are
// shown through platform::ShowMessage, with nothing created; failed file
// operations raise platform::EInOutError. Conversions that share a set of
// buffers must run one at a time; each one running beside others needs a
// component whose Buffers are its own.
class TLamprel : public platform::TComponent {
  public:
    explicit TLamprel(platform::TComponent* AOwner);

    playmodes VoxType = VT_EURISTIC;
    // The buffers and header its conversions work in; never null. The
    // process-wide set (VoxBlock, PcmBlock, WaveHeader) unless it is given a
    // set of its own.
    TConversionBuffers* Buffers;
    // The arithmetic EncodeFile writes: Dialogic's reference, or the product
    // of the common audio tools, whose decoders read it without drift.
    lamprel::TArithmetic Arithmetic = lamprel::TArithmetic::Reference;
    TEnhWaveOut* WaveOut = nullptr;
    TEnhWaveIn* WaveIn = nullptr;

    // VOX file to an 8-bit unsigned mono WAVE file with the given rate, read
    // as VoxType says. Either file may be a standard stream
    // (platform::TFileRef), the input opened once. Commits: how the output is
    // put in place (see platform::TOutputFile); none: synced and renamed
    // before the call returns.
    void DecodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                    std::int32_t Rate, platform::TCommitPolicy* Commits = nullptr);
    // The same into 16-bit signed samples (see lamprel::TDecodeRequest), with
    // a header of its own made on the pattern of WaveHeader, which is not
    // touched.
    void DecodeFile16(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                      std::int32_t Rate, platform::TCommitPolicy* Commits = nullptr);
    // A VOX file read as request asks (see lamprel::ChooseReading): G.711
    // into 16-bit samples, every other reading into 8-bit ones. Refusals and
    // failures are reported as DecodeFile reports them. Returns how the file
    // was read, or nothing when it was not converted.
    std::optional<lamprel::TReadingChoice> DecodeAs(const platform::TFileRef& InName,
                                                    const platform::TFileRef& OutName,
                                                    std::int32_t Rate,
                                                    const lamprel::TReadingRequest& request,
                                                    platform::TCommitPolicy* Commits = nullptr);

    // WAVE file to a Dialogic ADPCM VOX file (see lamprel::EncodeWave), the
    // samples passing through Filter first where there is one.
    void EncodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                    TEncodeFilter* Filter = nullptr, platform::TCommitPolicy* Commits = nullptr);

    // Tells from the first 1024 bytes of a file whether it holds ADPCM or raw
    // PCM, by how smooth they are. False, with Kind unchanged, for a file that
    // begins "RIFF".
    bool DetectKind(const platform::TFileRef& InName, playmodes& Kind) const;

    // The codec's block operations with a count of bytes (decoding) or
    // samples (encoding); a count below 1 does nothing.
    static void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::DecodeBlock(source, destination, StepIndex, Predictor, CountOf(count));
    }
    static void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t& StepIndex, std::int32_t& Predictor, std::int32_t count) {
        lamprel::EncodeBlock(source, destination, StepIndex, Predictor, CountOf(count));
    }

  private:
    static std::size_t CountOf(std::int32_t count) {
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    void Decode(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                std::int32_t Rate, int Bits, platform::TCommitPolicy* Commits);
    // Shows a refusal as a plain message and raises every other failure as
    // it was raised before conversions had results; true for success.
    static bool Report(const platform::TResult& result);
};
