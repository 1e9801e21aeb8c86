// The inflaters and the CRC-32 on zlib (see inflater.h), where ISA-L is not built.
#include <zlib.h>

#include <climits>
#include <new>

#include "zip/inflater.h"

namespace zip {
namespace {

// Raw deflate: negative window bits mean no zlib header or trailer, 32 KiB window.
bool startRawInflate(z_stream& stream) { return inflateInit2(&stream, -MAX_WBITS) == Z_OK; }

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

struct WholeInflater::State {};

WholeInflater::WholeInflater() = default;
WholeInflater::~WholeInflater() = default;

bool WholeInflater::inflate(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                            std::size_t outputSize)
{
    if (inputSize > UINT_MAX || outputSize > UINT_MAX) return false;
    z_stream stream{};
    if (!startRawInflate(stream)) return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(outputSize);
    const int result = ::inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == outputSize;
    inflateEnd(&stream);
    return whole;
}

struct StreamInflater::State {
    z_stream stream{};
    ~State() { inflateEnd(&stream); }
};

StreamInflater::StreamInflater() : m_state(new (std::nothrow) State)
{
    if (m_state && !startRawInflate(m_state->stream)) m_state.reset();
}

StreamInflater::~StreamInflater() = default;

StreamInflater::Step StreamInflater::inflate(const std::uint8_t* input, std::uint32_t inputSize,
                                             std::uint8_t* output, std::uint32_t outputSize)
{
    if (!m_state) return {};
    z_stream& stream = m_state->stream;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputSize;
    stream.next_out = output;
    stream.avail_out = outputSize;
    const int status = ::inflate(&stream, Z_SYNC_FLUSH);
    // Z_BUF_ERROR: no progress was possible, which with room to write means the input ran out.
    const Result result = status == Z_STREAM_END ? Result::kEnd : status == Z_OK ? Result::kMore : Result::kDamaged;
    return {inputSize - stream.avail_in, outputSize - stream.avail_out, result};
}

}  // namespace zip
