// Inflating a whole raw-deflate stream from one buffer into another, for entries small enough to
// hold in memory at once: several times faster than streaming through zlib where libdeflate is
// built in, zlib's own one-shot inflate elsewhere. Internal to zip/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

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

}  // namespace zip
