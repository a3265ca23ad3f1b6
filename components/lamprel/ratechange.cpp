/*
 * Resamples one channel of float samples through libsoxr, keeping the resampler's state between
 * calls so that a signal can arrive in pieces. Process feeds a piece and Finish drains what is
 * still held; both go through Run, which appends to the caller's vector. Finish comes last, once
 * all input has been given.
 */
#include "components/lamprel/ratechange.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <soxr.h>

namespace lamprel {

struct TRateChange::Soxr {
    soxr_t handle = nullptr;
    // Also runs when the constructor throws after soxr_create, since FSoxr is by then a complete
    // member; the handle may be null.
    ~Soxr() {
        if (handle) soxr_delete(handle);
    }
};

TRateChange::TRateChange(std::uint32_t fromRate, std::uint32_t toRate)
    : FSoxr(std::make_unique<Soxr>()), FRatio(static_cast<double>(toRate) / fromRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    FSoxr->handle = soxr_create(fromRate, toRate, 1, &error, &io, &quality, &runtime);
    if (error || !FSoxr->handle)
        throw std::runtime_error("cannot resample from " + std::to_string(fromRate) + " to " +
                                 std::to_string(toRate) +
                                 " Hz: " + (error ? error : "no resampler"));
}

TRateChange::~TRateChange() = default;

void TRateChange::Run(const float* samples, std::size_t count, std::vector<float>& out) {
    // libsoxr takes what input it is given and hands out what it has ready
    // as far as there is room; with the input gone (samples null) it drains.
    const std::size_t room = std::max<std::size_t>(
        4096, static_cast<std::size_t>(std::ceil(static_cast<double>(count) * FRatio)) + 64);
    // For 65536 samples at double the rate, room is 131072 + 64 = 131136; small pieces get 4096.
    std::size_t taken = 0;
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + room);
        std::size_t inDone = 0, outDone = 0;
        const soxr_error_t error =
            soxr_process(FSoxr->handle, samples ? samples + taken : nullptr, count - taken,
                         samples ? &inDone : nullptr, out.data() + start, room, &outDone);
        // Trimmed to what was produced before the error check, so no unwritten samples stay in
        // out.
        out.resize(start + outDone);
        if (error) throw std::runtime_error(std::string("resampling failed: ") + error);
        taken += inDone;
        // A completely filled output may mean more is waiting, so the loop goes round again even
        // with all input taken.
        if (outDone < room && (taken == count || inDone == 0)) break;
    }
}

void TRateChange::Process(std::span<const float> samples, std::vector<float>& out) {
    // An empty span may have a null pointer, which Run would take for the end of the input.
    if (!samples.empty()) Run(samples.data(), samples.size(), out);
}

void TRateChange::Finish(std::vector<float>& out) {
    Run(nullptr, 0, out);
}

} // namespace lamprel
