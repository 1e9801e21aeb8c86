// Little-endian fields of file formats (ZIP records, PE headers), read byte by byte so that
// neither the host's byte order nor the field's alignment matters.
#pragma once

#include <cstdint>

namespace platform {

inline std::uint16_t readLittleEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t readLittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace platform
