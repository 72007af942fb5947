// Chunks of PNG files made by tests: a length, a type, a body and the CRC of type and body.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace mirel::test {

// Appends the chunk of Type and Body to D.
inline void PutChunk(std::vector<std::uint8_t>& D, const char* Type,
                     const std::vector<std::uint8_t>& Body) {
    for (int I = 3; I >= 0; --I)
        D.push_back(std::uint8_t(Body.size() >> (8 * I)));
    const std::size_t Start = D.size();
    D.insert(D.end(), Type, Type + 4);
    D.insert(D.end(), Body.begin(), Body.end());
    const uLong Crc = crc32(0, D.data() + Start, uInt(D.size() - Start));
    for (int I = 3; I >= 0; --I)
        D.push_back(std::uint8_t(Crc >> (8 * I)));
}

} // namespace mirel::test
