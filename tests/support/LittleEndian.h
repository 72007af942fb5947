// Little-endian numbers appended to byte vectors, for picture files made in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace mirel::test {

using TBytes = std::vector<std::uint8_t>;

inline void Put16(TBytes& Out, std::uint32_t V) {
    Out.push_back(std::uint8_t(V));
    Out.push_back(std::uint8_t(V >> 8));
}
inline void Put32(TBytes& Out, std::uint32_t V) {
    Put16(Out, V);
    Put16(Out, V >> 16);
}

} // namespace mirel::test
