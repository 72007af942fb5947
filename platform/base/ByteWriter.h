// TByteWriter: little-endian writes into a growing byte vector, for the file encoders.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirel {

// Appends go to the end of one vector, while the patch methods fill in fields, such as sizes,
// whose values are known only later.
class TByteWriter {
public:
    std::size_t Size() const { return FData.size(); }
    std::vector<std::uint8_t>& Data() { return FData; }

    void U8(std::uint8_t V) { FData.push_back(V); }
    void U16(std::uint16_t V) {
        FData.push_back(std::uint8_t(V));
        FData.push_back(std::uint8_t(V >> 8));
    }
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    void U32(std::uint32_t V) {
        for (int I = 0; I < 4; ++I)
            FData.push_back(std::uint8_t(V >> (8 * I)));
    }
    void I32(std::int32_t V) { U32(std::uint32_t(V)); }
    // Keeps the low 16 bits, so 70000 would be stored as 4464; callers must pass values that fit.
    void I16(int V) { U16(std::uint16_t(std::int16_t(V))); }
    void F32(float V) { U32(std::bit_cast<std::uint32_t>(V)); }
    // The span must not view this writer's own vector, since inserting may reallocate it.
    void Bytes(std::span<const std::uint8_t> Bytes) {
        FData.insert(FData.end(), Bytes.begin(), Bytes.end());
    }
    // Zero bytes up to a multiple of Unit.
    void Align(std::size_t Unit) {
        // Counted from the start of the vector: 5 bytes with Unit 4 gain 3 zeros. Unit must not be
        // 0.
        while (FData.size() % Unit)
            FData.push_back(0);
    }
    // Overwrites 4 or 2 bytes written earlier.
    void Patch32(std::size_t At, std::uint32_t V) {
        // All four bytes from At on must already exist; patching never grows the vector.
        for (int I = 0; I < 4; ++I)
            FData[At + std::size_t(I)] = std::uint8_t(V >> (8 * I));
    }
    void Patch16(std::size_t At, std::uint16_t V) {
        FData[At] = std::uint8_t(V);
        FData[At + 1] = std::uint8_t(V >> 8);
    }

private:
    std::vector<std::uint8_t> FData;
};

} // namespace mirel
