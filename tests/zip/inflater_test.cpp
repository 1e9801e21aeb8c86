// The inflaters (ISA-L, in both builds) on streams that zlib's deflate makes in each block kind: fed
// in pieces of every size, cut short, and inflated whole into buffers of the wrong size; and the
// layer's CRC-32 against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "zip/inflater.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zip::StreamInflater;
using zip::WholeInflater;

// 300 KB of log lines, repeats from across the whole 32 KiB window and incompressible runs.
Bytes sampleData()
{
    std::mt19937 random(7);
    Bytes data;
    while (data.size() < 300000) {
        const std::string line = "frame " + std::to_string(random() % 5000) + " sent to the stream\n";
        data.insert(data.end(), line.begin(), line.end());
        if (data.size() > 40000 && random() % 50 == 0) {
            const auto back = static_cast<std::ptrdiff_t>(1 + random() % 32768);
            const Bytes repeat(data.end() - back, data.end() - back / 2);
            data.insert(data.end(), repeat.begin(), repeat.end());
        }
        if (random() % 40 == 0) {
            for (int k = 0; k < 2000; ++k) data.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return data;
}

// data as one raw-deflate stream.
Bytes deflateRaw(const Bytes& data, int level, int strategy)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Bytes compressed(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return compressed;
}

struct StreamKind {
    const char* what;
    int level;
    int strategy;
};

const StreamKind kStreamKinds[] = {
    {"stored blocks", 0, Z_DEFAULT_STRATEGY},
    {"fixed Huffman codes", 6, Z_FIXED},
    {"dynamic Huffman codes", 9, Z_DEFAULT_STRATEGY},
};

struct Inflated {
    Bytes output;
    std::size_t consumed = 0;
    StreamInflater::Result result = StreamInflater::Result::kMore;
};

// Feeds input in pieces of inputPiece bytes, with room for outputPiece at a time, and then,
// once all is given, empty input, until the stream ends or is damaged. A step that neither
// consumes nor produces and yet asks for more would hang the caller: the test fails.
Inflated inflateInPieces(const Bytes& input, std::size_t inputPiece, std::size_t outputPiece)
{
    StreamInflater inflater;
    Inflated inflated;
    Bytes room(outputPiece);
    while (inflated.result == StreamInflater::Result::kMore) {
        const std::size_t piece = std::min(inputPiece, input.size() - inflated.consumed);
        const StreamInflater::Step step =
            inflater.inflate(input.data() + inflated.consumed, static_cast<std::uint32_t>(piece), room.data(),
                             static_cast<std::uint32_t>(room.size()));
        EXPECT_LE(step.consumed, piece);
        EXPECT_LE(step.produced, room.size());
        inflated.consumed += step.consumed;
        inflated.output.insert(inflated.output.end(), room.begin(), room.begin() + step.produced);
        inflated.result = step.result;
        if (step.result == StreamInflater::Result::kMore && step.consumed == 0 && step.produced == 0) {
            ADD_FAILURE() << "a step without progress asks for more";
            break;
        }
    }
    return inflated;
}

TEST(Inflater, StreamsInflateInPiecesOfAnySize)
{
    const Bytes data = sampleData();
    struct Pieces {
        std::size_t input;
        std::size_t output;
    };
    const Pieces pieces[] = {{1 << 20, 1 << 20}, {1, 1}, {7, 3}, {1, 65536}, {65536, 1}, {65536, 65536}};
    for (const StreamKind& kind : kStreamKinds) {
        const Bytes compressed = deflateRaw(data, kind.level, kind.strategy);
        for (const Pieces& piece : pieces) {
            SCOPED_TRACE(::testing::Message() << kind.what << ", input by " << piece.input << ", output by "
                                              << piece.output);
            const Inflated inflated = inflateInPieces(compressed, piece.input, piece.output);
            EXPECT_EQ(inflated.result, StreamInflater::Result::kEnd);
            EXPECT_TRUE(inflated.output == data) << inflated.output.size() << " bytes out of " << data.size();
        }
    }
}

TEST(Inflater, StreamsCutShortAreDamaged)
{
    const Bytes data = sampleData();
    for (const StreamKind& kind : kStreamKinds) {
        const Bytes compressed = deflateRaw(data, kind.level, kind.strategy);
        for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{100}, compressed.size() / 2,
                                       compressed.size() - 1}) {
            SCOPED_TRACE(::testing::Message() << kind.what << ", " << kept << " bytes kept");
            const Bytes cut(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(kept));
            for (const std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
                const Inflated inflated = inflateInPieces(cut, piece, piece);
                EXPECT_EQ(inflated.result, StreamInflater::Result::kDamaged) << "in pieces of " << piece;
                // Without the last byte only the end-of-block code is lost: all of the data comes out.
                EXPECT_LE(inflated.output.size(), data.size());
                EXPECT_TRUE(std::equal(inflated.output.begin(), inflated.output.end(), data.begin()))
                    << "what came out before the cut is the data";
            }
        }
    }
}

TEST(Inflater, WholeStreamsInflateOnlyIntoTheirExactSize)
{
    const Bytes data = sampleData();
    for (const StreamKind& kind : kStreamKinds) {
        SCOPED_TRACE(kind.what);
        const Bytes compressed = deflateRaw(data, kind.level, kind.strategy);
        WholeInflater inflater;
        Bytes output(data.size() + 1);
        ASSERT_TRUE(inflater.inflate(compressed.data(), compressed.size(), output.data(), data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), output.begin()));
        EXPECT_FALSE(inflater.inflate(compressed.data(), compressed.size(), output.data(), data.size() - 1))
            << "a buffer one byte short";
        EXPECT_FALSE(inflater.inflate(compressed.data(), compressed.size(), output.data(), data.size() + 1))
            << "a buffer one byte long";
        EXPECT_FALSE(inflater.inflate(compressed.data(), compressed.size() - 1, output.data(), data.size()))
            << "the stream's last byte missing";
        ASSERT_TRUE(inflater.inflate(compressed.data(), compressed.size(), output.data(), data.size()))
            << "once more after the failures";
    }
}

}  // namespace

TEST(Inflater, Crc32IsZipsContinuedOverPiecesOfAnySize)
{
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(zip::updateCrc32(0, check, sizeof check), 0xCBF43926u);  // the CRC-32 check value
    EXPECT_EQ(zip::updateCrc32(0, check, 0), 0u);

    const Bytes data = sampleData();
    const auto expected = static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
    // Pieces of 1 to 64 bytes cover the unaligned heads and tails of vectorised code.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{15}, std::size_t{64}, std::size_t{4099},
                                    data.size()}) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            crc = zip::updateCrc32(crc, data.data() + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(crc, expected) << "pieces of " << piece;
    }
}
