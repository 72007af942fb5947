// The kernels that convert shown pixels from one colour profile to another through tables made
// once per pair of profiles (see ColourTransform.h, which makes the tables with littleCMS).
//
// Two kinds of table:
//   TMatrixShaperTables  both profiles are matrix/shaper profiles (Adobe RGB, ProPhoto, Display
//                        P3, sRGB...): each channel byte to linear light through the picture's
//                        curves (a float table), the 3 x 3 matrix from the picture's primaries
//                        to the screen's, clipped to 0 .. 1, then back to a byte through the
//                        screen's inverse curves (a table of OutSteps + 1 bytes indexed by the
//                        linear value rounded to a step).
//   TColourCube          any other pair: the conversion sampled on a Grid^3 lattice over the
//                        byte cube into the screen's linear light (through its own curves
//                        when it has them, else through the sRGB curve), interpolated in the
//                        tetrahedron of the lattice cell that holds the colour (integers:
//                        weights in 256ths, nodes in 1/16384ths), clipped to 0 .. 1 and
//                        brought back to bytes through tables of the screen's curves. Nodes
//                        keep results outside 0 .. 1 (littleCMS's floating point conversion
//                        does not clip): a colour near the edge of the screen's gamut is
//                        interpolated from the smooth conversion, in light where it is nearly
//                        linear, and clipped after, never from nodes already clipped.
// Both work on 0xFFRRGGBB words (QImage::Format_RGB32) in place and keep the top byte; the
// matrix/shaper kernels also read 24-bit rows (blue, green, red bytes) and write words.
//
// A tone table the bytes go through before the conversion is composed into what the kernels
// read per byte (the light of each byte, the lattice place of each byte): the same numbers,
// so the same words as the table applied first, for the cost of the conversion alone.
//
// Every kernel of a kind gives the same words: the vector kernels do the same float operations
// in the same order as the plain one (multiplications and additions, never fused), and the cube
// is integer arithmetic throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirel {

// What each input byte of red, green and blue (k = 0, 1, 2) adds to the output's light: the
// blue, green and red lanes (and a fourth 0) of entry [k][byte].
struct alignas(16) TLightTables {
    std::array<std::array<std::array<float, 4>, 256>, 3> Of;
};

struct TMatrixShaperTables {
    static constexpr int OutSteps = 16384;
    // Linear light (0 .. 1) of each byte of red, green and blue.
    std::array<std::array<float, 256>, 3> In;
    // Row i gives output channel i (red, green, blue) from the linear red, green and blue.
    std::array<std::array<float, 3>, 3> Matrix;
    // The output byte of each channel (red, green, blue) at linear value k / OutSteps.
    std::array<std::vector<std::uint8_t>, 3> Out;
    // What the kernels read, made from the above by Prepare: the light each byte of input
    // channel k (red, green, blue) gives the output's blue, green and red (and a fourth 0),
    // in steps: Matrix[2 - j][k] * In[k][byte] (a float) times OutSteps in lane j; a pixel's
    // output light in lane j is then (Light[0][red][j] + Light[1][green][j]) +
    // Light[2][blue][j] steps.
    TLightTables Light;
    // Out[c], or Out[0] where the curves are the same (as they usually are), so that fewer
    // table bytes stay in the cache. These point into Out, so the tables are never copied.
    std::array<const std::uint8_t*, 3> OutOf;

    TMatrixShaperTables() = default;
    TMatrixShaperTables(const TMatrixShaperTables&) = delete;
    TMatrixShaperTables& operator=(const TMatrixShaperTables&) = delete;
    void Prepare();
    // Light with Tone (256 entries: the new value of each byte) composed in: entry [k][v] is
    // Light.Of[k][Tone[v]].
    void Toned(const std::uint8_t* Tone, TLightTables& To) const;
};

struct TColourCube {
    static constexpr int Grid = 33;
    // Linear light 1 in the nodes and the steps of Out.
    static constexpr int Steps = 16384;
    // The node of lattice indices (r, g, b) is at ((r * Grid + g) * Grid + b): its blue, green
    // and red results in linear light times Steps (-32767 .. 32767), and a fourth zero, so a
    // node is one 64-bit word and a node value and a weight are signed 16-bit numbers.
    std::vector<std::int16_t> Nodes;
    // For each byte: its cell along an axis (0 .. Grid - 2) in the low 16 bits, its place in
    // that cell in 256ths (0 .. 256) in the high 16 bits.
    std::array<std::uint32_t, 256> Axis;
    // The output bytes of linear light k / Steps at 4 k (blue), 4 k + 1 (green), 4 k + 2 (red),
    // 0 at 4 k + 3, and four bytes of padding, so a vector kernel may read four bytes at any
    // entry.
    std::vector<std::uint8_t> Out;

    // Axis with Tone (256 entries) composed in: entry v is Axis[Tone[v]].
    void Toned(const std::uint8_t* Tone, std::array<std::uint32_t, 256>& To) const;

    // Nodes sized for the lattice, Axis filled and Out for an sRGB screen; the caller fills in
    // the node values (and Out for another screen).
    TColourCube();
    // The encoded sRGB value V (0 .. 1, and beyond by the curve's own formulas) in linear light.
    static double SrgbToLinear(double V);
};

// The kernels: plain (scalar code, SSE2 at most) and AVX2.
enum class TColourKernel { Scalar, Avx2 };
// Whether this processor runs the kernel (whatever MIREL_ISA allows).
bool ColourKernelAvailable(TColourKernel Kernel);
// The widest available kernel the instruction-set level allows (see platform/base/Isa.h).
TColourKernel ChosenColourKernel();

void ApplyMatrixShaper(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                       std::uint32_t* Pixels, std::size_t Count);
void ApplyColourCube(TColourKernel Kernel, const TColourCube& Cube, std::uint32_t* Pixels,
                     std::size_t Count);
// The same through Light (Tables.Light, or what Toned made of it) in place of Tables.Light, on
// words in place or from Count 24-bit pixels at From to words at To (top byte 0xFF).
void ApplyMatrixShaper(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                       const TLightTables& Light, std::uint32_t* Pixels, std::size_t Count);
void ConvertMatrixShaper24(TColourKernel Kernel, const TMatrixShaperTables& Tables,
                           const TLightTables& Light, const std::uint8_t* From, std::uint32_t* To,
                           std::size_t Count);
// The same through Axis (Cube.Axis, or what Toned made of it) in place of Cube.Axis.
void ApplyColourCube(TColourKernel Kernel, const TColourCube& Cube,
                     const std::array<std::uint32_t, 256>& Axis, std::uint32_t* Pixels,
                     std::size_t Count);

} // namespace mirel
