// Raw-deflate inflation and the CRC-32 of entries behind one internal interface, on Intel's ISA-L
// in both builds (about twice zlib's speed, streaming and whole alike; its CRC-32 uses the
// processor's carry-less multiply). Internal to zip/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

// The CRC-32 of ZIP entries over size bytes of data, continued from crc (0 for the first bytes).
std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Inflates a whole stream from one buffer into another, for entries small enough to hold in
// memory at once.
class WholeInflater {
public:
    WholeInflater();
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // true when input is a complete raw-deflate stream of exactly outputSize bytes, now in output.
    // false for anything else (damaged data, another size, out of memory): the caller then takes
    // the streaming path, which decides what such an entry leaves behind.
    bool inflate(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output, std::size_t outputSize);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Inflates one stream piece by piece.
class StreamInflater {
public:
    enum class Result {
        kMore,     // give it more input or more room
        kEnd,      // the stream is complete
        kDamaged,  // the data does not inflate, or it ended without more input to come
    };
    struct Step {
        std::uint32_t consumed = 0;
        std::uint32_t produced = 0;
        Result result = Result::kDamaged;
    };

    // A stream to inflate from its first byte; kDamaged at every step when out of memory.
    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater&) = delete;
    StreamInflater& operator=(const StreamInflater&) = delete;

    // Inflates from input into output as far as either allows. A step that can neither consume
    // nor produce is kDamaged: the caller gives input while the entry has any, so the stream
    // ended too soon.
    Step inflate(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t outputSize);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace zip
