// WholeInflater on zlib's one-shot inflate (see whole_inflate.h), where libdeflate is not built.
#include <zlib.h>

#include <climits>

#include "zip/whole_inflate.h"

namespace zip {

struct WholeInflater::State {};

WholeInflater::WholeInflater() = default;
WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                            std::size_t outputSize)
{
    if (inputSize > UINT_MAX || outputSize > UINT_MAX) return false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(outputSize);
    const int result = ::inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == outputSize;
    inflateEnd(&stream);
    return whole;
}

}  // namespace zip
