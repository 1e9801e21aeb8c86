// The inflaters on ISA-L (see inflater.h).
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <climits>
#include <new>

#include "zip/inflater.h"

namespace zip {

std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return crc32_gzip_refl(crc, data, size);
}

// ISA-L's state is large (about 20 KiB of decoding tables) and needs no clean-up.
struct WholeInflater::State {
    inflate_state state;
};

WholeInflater::WholeInflater() : m_state(new (std::nothrow) State) {}
WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                            std::size_t outputSize)
{
    if (!m_state || inputSize > UINT32_MAX || outputSize > UINT32_MAX) return false;
    inflate_state& state = m_state->state;
    isal_inflate_init(&state);
    state.next_in = const_cast<std::uint8_t*>(input);
    state.avail_in = static_cast<std::uint32_t>(inputSize);
    state.next_out = output;
    state.avail_out = static_cast<std::uint32_t>(outputSize);
    return isal_inflate_stateless(&state) == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH &&
           state.total_out == outputSize;
}

struct StreamInflater::State {
    inflate_state state;
};

StreamInflater::StreamInflater() : m_state(new (std::nothrow) State)
{
    if (m_state) isal_inflate_init(&m_state->state);
}

StreamInflater::~StreamInflater() = default;

StreamInflater::Step StreamInflater::inflate(const std::uint8_t* input, std::uint32_t inputSize,
                                             std::uint8_t* output, std::uint32_t outputSize)
{
    if (!m_state) return {};
    inflate_state& state = m_state->state;
    state.next_in = const_cast<std::uint8_t*>(input);
    state.avail_in = inputSize;
    state.next_out = output;
    state.avail_out = outputSize;
    const int status = isal_inflate(&state);
    const Step step{inputSize - state.avail_in, outputSize - state.avail_out, Result::kMore};
    if (status != ISAL_DECOMP_OK) return {step.consumed, step.produced, Result::kDamaged};
    if (state.block_state == ISAL_BLOCK_FINISH) return {step.consumed, step.produced, Result::kEnd};
    // ISA-L takes a short tail of input into a buffer of its own, so input running out shows only
    // as a step that neither consumes nor produces.
    if (step.consumed == 0 && step.produced == 0 && outputSize > 0) return {0, 0, Result::kDamaged};
    return step;
}

}  // namespace zip
