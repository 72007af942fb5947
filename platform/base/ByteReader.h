// TByteReader: little-endian reads over a span of bytes for the file decoders.
//
// Every read checks the remaining length first and raises EInvalidGraphic when the input
// ends, so a decoder built on it cannot read past its input and needs no length checks of
// its own for fixed-size fields. The message names the data and the part being read:
// `Bitmap file "a.bmp" is invalid: the RLE data ends unexpectedly`.
#pragma once

#include "platform/base/Exceptions.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace mirel {

class TByteReader {
public:
    // Subject names the data in messages (`Bitmap file "a.bmp"`), Part what it holds
    // (`the bitmap header`).
    TByteReader(std::span<const std::uint8_t> Data, std::string Subject, std::string Part)
        : FData(Data), FSubject(std::move(Subject)), FPart(std::move(Part)) {}

    std::size_t Position() const { return FPos; }
    std::size_t Size() const { return FData.size(); }
    std::size_t Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos == FData.size(); }

    std::uint8_t U8() {
        Need(1);
        return FData[FPos++];
    }
    std::uint16_t U16() {
        Need(2);
        auto V = std::uint16_t(FData[FPos] | FData[FPos + 1] << 8);
        FPos += 2;
        return V;
    }
    std::uint32_t U32() {
        Need(4);
        std::uint32_t V = std::uint32_t(FData[FPos]) | std::uint32_t(FData[FPos + 1]) << 8 |
                          std::uint32_t(FData[FPos + 2]) << 16 |
                          std::uint32_t(FData[FPos + 3]) << 24;
        FPos += 4;
        return V;
    }
    std::int32_t I32() { return std::int32_t(U32()); }
    std::int16_t I16() { return std::int16_t(U16()); }
    float F32() { return std::bit_cast<float>(U32()); }

    // The next Count bytes, without copying them.
    std::span<const std::uint8_t> Bytes(std::size_t Count) {
        Need(Count);
        auto S = FData.subspan(FPos, Count);
        FPos += Count;
        return S;
    }
    void Skip(std::size_t Count) {
        Need(Count);
        FPos += Count;
    }

    // Raises EInvalidGraphic: "<Subject> is invalid: <Fault>".
    [[noreturn]] void Fail(const std::string& Fault) const {
        throw EInvalidGraphic(FSubject + " is invalid: " + Fault);
    }

private:
    void Need(std::size_t Count) const {
        if (Count > FData.size() - FPos) Fail(FPart + " ends unexpectedly");
    }

    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
    std::string FSubject;
    std::string FPart;
};

} // namespace mirel
