// WholeInflater on libdeflate (see whole_inflate.h).
#include <libdeflate.h>

#include "zip/whole_inflate.h"

namespace zip {

struct WholeInflater::State {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~State() { libdeflate_free_decompressor(decompressor); }
};

WholeInflater::WholeInflater() : m_state(std::make_unique<State>()) {}
WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                            std::size_t outputSize)
{
    // No size out: libdeflate then succeeds only when the data fills the output exactly.
    return m_state->decompressor != nullptr &&
           libdeflate_deflate_decompress(m_state->decompressor, input, inputSize, output, outputSize, nullptr) ==
               LIBDEFLATE_SUCCESS;
}

}  // namespace zip
