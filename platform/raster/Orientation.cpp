// Turning and mirroring as exact pixel copies (see Orientation.h).
//
// 1. Pick the source rows in order or reversed (a reversed row list turns a kernel's result
//    upside down) and one of three kernels: copy rows, reverse rows, or a quarter turn.
//    Orientation  rows      kernel            Orientation  rows      kernel
//    Mirror       in order  reverse           Transpose    in order  quarter, clockwise
//    Turn180      reversed  reverse           Turn90       reversed  quarter, clockwise
//    Flip         reversed  copy              Transverse   reversed  quarter, anticlockwise
//                                             Turn270      in order  quarter, anticlockwise
// 2. The kernel runs for the pixel size, chosen once per picture: whole 4-, 3-, 2- or 1-byte
//    pixels, nibbles (high nibble first) or bits (most significant first). Quarter turns walk
//    the picture in square tiles so that the side read or written across rows stays in the
//    cache; 24-bit pixels move in blocks of 4 x 4, read and written 12 bytes at a time.
#include "platform/raster/Orientation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace mirel {
namespace {

using TSourceRows = std::vector<const std::uint8_t*>;
using TDestRows = std::vector<std::uint8_t*>;

// Whole-byte pixels of Bytes bytes, copied as they are.
template <int Bytes> struct TBytePixels {
    static constexpr int Bits = 8 * Bytes;
    static void Copy(std::uint8_t* D, int Dp, const std::uint8_t* S, int Sp) {
        std::memcpy(D + std::size_t(Dp) * Bytes, S + std::size_t(Sp) * Bytes, Bytes);
    }
};

struct TNibblePixels {
    static constexpr int Bits = 4;
    static void Copy(std::uint8_t* D, int Dp, const std::uint8_t* S, int Sp) {
        const unsigned V = (S[Sp / 2] >> ((1 - Sp % 2) * 4)) & 0x0F;
        std::uint8_t& B = D[Dp / 2];
        B = std::uint8_t((V << ((1 - Dp % 2) * 4)) | (B & ~(0xF0 >> ((Dp % 2) * 4))));
    }
};

struct TBitPixels {
    static constexpr int Bits = 1;
    static void Copy(std::uint8_t* D, int Dp, const std::uint8_t* S, int Sp) {
        const unsigned V = (S[Sp / 8] >> (7 - Sp % 8)) & 1;
        std::uint8_t& B = D[Dp / 8];
        B = std::uint8_t((V << (7 - Dp % 8)) | (B & ~(0x80 >> (Dp % 8))));
    }
};

// Each destination row reversed from the source row Rows[i].
template <class TPixels> void ReverseRows(const TSourceRows& Rows, const TDestRows& D, int W) {
    for (std::size_t I = 0; I < D.size(); ++I) {
        const std::uint8_t* S = Rows[I];
        std::uint8_t* Row = D[I];
        for (int J = 0; J < W; ++J)
            TPixels::Copy(Row, J, S, W - 1 - J);
    }
}

// Four 24-bit pixels (12 bytes) as numbers 0xRRGGBB, and back; little-endian loads.
inline void Unpack4(const std::uint8_t* S, std::uint32_t* Q) {
    std::uint64_t Lo;
    std::uint32_t Hi;
    std::memcpy(&Lo, S, 8);
    std::memcpy(&Hi, S + 8, 4);
    Q[0] = std::uint32_t(Lo) & 0xFFFFFF;
    Q[1] = std::uint32_t(Lo >> 24) & 0xFFFFFF;
    Q[2] = std::uint32_t((Lo >> 48) | (std::uint64_t(Hi) << 16)) & 0xFFFFFF;
    Q[3] = Hi >> 8;
}

inline void Pack4(std::uint8_t* D, std::uint32_t A, std::uint32_t B, std::uint32_t C,
                  std::uint32_t E) {
    const std::uint64_t Lo = std::uint64_t(A) | std::uint64_t(B) << 24 | std::uint64_t(C) << 48;
    const std::uint32_t Hi = (C >> 16) | (E << 8);
    std::memcpy(D, &Lo, 8);
    std::memcpy(D + 8, &Hi, 4);
}

// 4 x 4 pixels of 24 bits: destination rows D[0..3], columns J..J+3, from source rows
// Rows[0..3] and the four source columns from First on (read backwards for 270).
template <bool Clockwise>
inline void Turn4x4(const std::uint8_t* const* Rows, int First, std::uint8_t* const* D, int J) {
    std::uint32_t Q[4][4];
    for (int K = 0; K < 4; ++K)
        Unpack4(Rows[K] + 3 * std::size_t(First), Q[K]);
    for (int R = 0; R < 4; ++R) {
        const int P = Clockwise ? R : 3 - R;
        Pack4(D[R] + 3 * std::size_t(J), Q[0][P], Q[1][P], Q[2][P], Q[3][P]);
    }
}

// Quarter turns: destination pixel (j, i) comes from column Column(i) of row Rows[j]; the
// destination is Rows.size() pixels wide and D.size() rows high.
template <class TPixels, bool Clockwise>
void QuarterTurn(const TSourceRows& Rows, const TDestRows& D, int SW) {
    constexpr int Tile = 64;
    constexpr bool Blocks4x4 =
        std::is_same_v<TPixels, TBytePixels<3>> && std::endian::native == std::endian::little;
    const int DW = int(Rows.size()), DH = int(D.size());
    auto Column = [SW](int I) { return Clockwise ? I : SW - 1 - I; };
    for (int I0 = 0; I0 < DH; I0 += Tile) {
        const int I1 = std::min(I0 + Tile, DH);
        for (int J0 = 0; J0 < DW; J0 += Tile) {
            const int J1 = std::min(J0 + Tile, DW);
            int JEnd = J0;
            if constexpr (Blocks4x4) {
                // Whole 4 x 4 blocks; the rows and columns left over go pixel by pixel.
                const int IEnd = I0 + (I1 - I0) / 4 * 4;
                JEnd = J0 + (J1 - J0) / 4 * 4;
                for (int J = J0; J < JEnd; J += 4) {
                    for (int I = I0; I < IEnd; I += 4)
                        Turn4x4<Clockwise>(&Rows[std::size_t(J)], Clockwise ? I : SW - 4 - I,
                                           &D[std::size_t(I)], J);
                    for (int I = IEnd; I < I1; ++I)
                        for (int K = J; K < J + 4; ++K)
                            TPixels::Copy(D[std::size_t(I)], K, Rows[std::size_t(K)], Column(I));
                }
            }
            for (int I = I0; I < I1; ++I) {
                std::uint8_t* Row = D[std::size_t(I)];
                for (int J = JEnd; J < J1; ++J)
                    TPixels::Copy(Row, J, Rows[std::size_t(J)], Column(I));
            }
        }
    }
}

// Runs Kernel<TPixels> for the bit count; other bit counts copy nothing.
template <template <class> class TKernel, class... TArgs>
void ForBitCount(int Bits, TArgs&&... Args) {
    switch (Bits) {
    case 32:
        TKernel<TBytePixels<4>>::Run(Args...);
        break;
    case 24:
        TKernel<TBytePixels<3>>::Run(Args...);
        break;
    case 16:
        TKernel<TBytePixels<2>>::Run(Args...);
        break;
    case 8:
        TKernel<TBytePixels<1>>::Run(Args...);
        break;
    case 4:
        TKernel<TNibblePixels>::Run(Args...);
        break;
    case 1:
        TKernel<TBitPixels>::Run(Args...);
        break;
    default:
        break;
    }
}

template <class TPixels> struct TReverseKernel {
    static void Run(const TSourceRows& Rows, const TDestRows& D, int W) {
        ReverseRows<TPixels>(Rows, D, W);
    }
};
template <class TPixels> struct TClockwiseKernel {
    static void Run(const TSourceRows& Rows, const TDestRows& D, int SW) {
        QuarterTurn<TPixels, true>(Rows, D, SW);
    }
};
template <class TPixels> struct TAnticlockwiseKernel {
    static void Run(const TSourceRows& Rows, const TDestRows& D, int SW) {
        QuarterTurn<TPixels, false>(Rows, D, SW);
    }
};

// A new bitmap with S's pixel format, the given size and a copy of S's palette. Whole-byte
// pixels are all written by the kernels; nibbles and bits are merged into bytes that must
// hold something first.
TBitmap NewLike(const TBitmap& S, int Width, int Height) {
    TBitmap D = BitsPerPixel(S.PixelFormat()) < 8
                    ? TBitmap(Width, Height, S.PixelFormat())
                    : TBitmap(Width, Height, S.PixelFormat(), TUninitialized{});
    D.SetPalette(CopyPalette(S.Palette()));
    return D;
}

// Each destination row a copy of the source row Rows[i].
template <class TPixels> struct TCopyKernel {
    static void Run(const TSourceRows& Rows, const TDestRows& D, int W) {
        const std::size_t Bytes = (std::size_t(W) * std::size_t(TPixels::Bits) + 7) / 8;
        for (std::size_t I = 0; I < D.size(); ++I)
            std::memcpy(D[I], Rows[I], Bytes);
    }
};

} // namespace

TBitmap Oriented(const TBitmap& S, TOrientation How) {
    const int SW = S.Width(), SH = S.Height();
    const bool Quarter = How >= TOrientation::Transpose && How <= TOrientation::Turn270;
    if (!Quarter && (How < TOrientation::Mirror || How > TOrientation::Flip)) return S;
    TBitmap D = Quarter ? NewLike(S, SH, SW) : NewLike(S, SW, SH);
    const int Bits = D.BitCount();
    const TSourceRows Rows = S.ScanLines();
    const bool Reversed = How == TOrientation::Turn180 || How == TOrientation::Flip ||
                          How == TOrientation::Turn90 || How == TOrientation::Transverse;
    const TSourceRows Source = Reversed ? TSourceRows(Rows.rbegin(), Rows.rend()) : Rows;
    const TDestRows DRows = D.ScanLines();
    switch (How) {
    case TOrientation::Mirror:
    case TOrientation::Turn180:
        ForBitCount<TReverseKernel>(Bits, Source, DRows, SW);
        break;
    case TOrientation::Flip:
        ForBitCount<TCopyKernel>(Bits, Source, DRows, SW);
        break;
    case TOrientation::Transpose:
    case TOrientation::Turn90:
        ForBitCount<TClockwiseKernel>(Bits, Source, DRows, SW);
        break;
    default:
        ForBitCount<TAnticlockwiseKernel>(Bits, Source, DRows, SW);
        break;
    }
    for (const std::shared_ptr<const TBitmap::TPixelNote>& Note : S.Notes())
        if (const auto* Orientable = dynamic_cast<const TOrientableNote*>(Note.get()))
            D.SetNote(Orientable->After(How));
    return D;
}

namespace {

// Where each orientation (1..8) moves a point (x, y) of a picture centred on the origin, y
// downwards: x' = a x + b y, y' = c x + d y (read off the pixel mappings of Orientation.h).
using TMatrix = std::array<int, 4>;
constexpr std::array<TMatrix, 8> OrientationMatrices = {{
    {1, 0, 0, 1},   // Identity
    {-1, 0, 0, 1},  // Mirror
    {-1, 0, 0, -1}, // Turn180
    {1, 0, 0, -1},  // Flip
    {0, 1, 1, 0},   // Transpose
    {0, -1, 1, 0},  // Turn90
    {0, -1, -1, 0}, // Transverse
    {0, 1, -1, 0},  // Turn270
}};

const TMatrix& MatrixOf(TOrientation How) {
    const int N = int(How);
    return OrientationMatrices[std::size_t(N >= 1 && N <= 8 ? N - 1 : 0)];
}

} // namespace

TOrientation Composed(TOrientation First, TOrientation Then) {
    const TMatrix& A = MatrixOf(Then);
    const TMatrix& B = MatrixOf(First);
    const TMatrix M = {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3],
                       A[2] * B[0] + A[3] * B[2], A[2] * B[1] + A[3] * B[3]};
    const auto Found = std::find(OrientationMatrices.begin(), OrientationMatrices.end(), M);
    return TOrientation(int(Found - OrientationMatrices.begin()) + 1);
}

} // namespace mirel
