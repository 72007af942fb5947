// The main of the benchmarks that time a generated photo: `--write_photo=FILE.bmp` writes
// the picture instead, so that a peer script can time the same pixels.
#pragma once

#include "platform/formats/BmpCodec.h"
#include "platform/raster/Bitmap.h"
#include "programs/GraphicsStart.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

namespace mirel {

inline int RunBenchmarks(int argc, char** argv, const TBitmap& (*Photo)()) {
    const char* Flag = "--write_photo=";
    for (int I = 1; I < argc; ++I)
        if (std::strncmp(argv[I], Flag, std::strlen(Flag)) == 0) {
            WriteBmpFile(Photo(), argv[I] + std::strlen(Flag));
            std::cout << "wrote " << (argv[I] + std::strlen(Flag)) << "\n";
            return 0;
        }
    StartGraphics();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace mirel
