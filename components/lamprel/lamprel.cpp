/*
 * Wraps the library's file conversions in a component that opens the files, runs a conversion in
 * the component's buffers and turns its result into a message or an exception. Each conversion
 * opens the input first and creates the output only after the checks that come before it, while
 * Report decides what the caller sees. Components share one static set of buffers until Buffers is
 * pointed elsewhere.
 */
#include "components/lamprel/lamprel.h"

#include "components/lamprel/conversions.h"
#include "platform/core/MessageHook.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

namespace {

// The process-wide set, reached as the default of every component's Buffers.
TConversionBuffers SharedBuffers;

// Opened once: whatever looks at its first bytes leaves them to be read.
void OpenOrRaise(const platform::TFileSource& in) {
    platform::RaiseIfFailed(in.OpenResult());
}

// A reading of Dialogic's own kinds.
lamprel::TVoxReading ReadingOf(playmodes Kind) {
    return {Kind == VT_ADPCM ? lamprel::TVoxKind::Adpcm : lamprel::TVoxKind::Pcm};
}

} // namespace

// These are references into SharedBuffers, not copies, so a conversion using the default set
// changes what they show.
TVoxBlock& VoxBlock = SharedBuffers.VoxBlock;
TPcmBlock& PcmBlock = SharedBuffers.PcmBlock;
TWaveHeader& WaveHeader = SharedBuffers.WaveHeader;

TLamprel::TLamprel(platform::TComponent* AOwner)
    : platform::TComponent(AOwner), Buffers(&SharedBuffers) {
    VoxType = VT_EURISTIC;
}

bool TLamprel::Report(const platform::TResult& result) {
    if (result.Ok()) return true;
    // Only a refusal reaches the return of false; any other failure leaves by an exception.
    if (platform::IsRefusal(result.Code))
        platform::ShowMessage(result.Text, result.Detail);
    else
        platform::RaiseIfFailed(result);
    return false;
}

void TLamprel::Decode(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                      std::int32_t Rate, int Bits, platform::TCommitPolicy* Commits) {
    platform::TFileSource in(InName);
    OpenOrRaise(in);
    playmodes Kind = VoxType;
    // The detected kind stays in the local Kind, so VoxType remains VT_EURISTIC and the next file
    // is examined afresh.
    if (Kind == VT_EURISTIC && !Report(lamprel::FirstBlockKind(in, Kind, *Buffers))) return;
    platform::TFileSink out(OutName, Commits);
    Report(lamprel::DecodeVox(in, out, {ReadingOf(Kind), Rate, Bits}, *Buffers));
}

void TLamprel::DecodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                          std::int32_t Rate, platform::TCommitPolicy* Commits) {
    Decode(InName, OutName, Rate, 8, Commits);
}

void TLamprel::DecodeFile16(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                            std::int32_t Rate, platform::TCommitPolicy* Commits) {
    Decode(InName, OutName, Rate, 16, Commits);
}

std::optional<lamprel::TReadingChoice>
TLamprel::DecodeAs(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                   std::int32_t Rate, const lamprel::TReadingRequest& request,
                   platform::TCommitPolicy* Commits) {
    platform::TFileSource in(InName);
    OpenOrRaise(in);
    lamprel::TReadingChoice choice;
    if (!Report(lamprel::ChooseReading(in, request, *Buffers, choice))) return std::nullopt;
    // Created only once a reading is chosen, so a refused input leaves no output behind.
    platform::TFileSink out(OutName, Commits);
    if (!Report(lamprel::DecodeVox(in, out, {choice.reading, Rate, 8}, *Buffers)))
        return std::nullopt;
    return choice;
}

void TLamprel::EncodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                          TEncodeFilter* Filter, platform::TCommitPolicy* Commits) {
    platform::TFileSource in(InName);
    // Asks for an open failure as a refusal, so it is shown as a message here, where the decoding
    // calls raise it.
    if (!Report(in.OpenResult(platform::TFileSource::TOpenFailure::Refusal))) return;
    platform::TFileSink out(OutName, Commits);
    const platform::TResult result = lamprel::EncodeWave(in, out, {Arithmetic, Filter}, *Buffers);
    // Closed before Report, which may show a message or throw, so the input is not held open
    // meanwhile.
    in.Close();
    Report(result);
}

bool TLamprel::DetectKind(const platform::TFileRef& InName, playmodes& Kind) const {
    platform::TFileSource in(InName);
    OpenOrRaise(in);
    const platform::TResult result = lamprel::FirstBlockKind(in, Kind, *Buffers);
    // This one code means "not a VOX file" and becomes the return value false; every other failure
    // raises.
    if (result.Code != platform::errNotDialogicVox) platform::RaiseIfFailed(result);
    platform::CloseOrRaise(in);
    return result.Ok();
}
