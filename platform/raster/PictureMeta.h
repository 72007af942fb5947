// TPictureMeta: what a photo carries besides its pixels (camera data, its colour profile), held
// by the bitmap it came with so that it follows every copy and every operation's result until
// the picture is saved.
//
// The raster floor only keeps it: the tags are an opaque value that the formats floor reads from
// a file and writes into one (PictureMetaFile.h); the ICC profile is plain bytes, since the view
// needs them too. Both are shared and never changed once made, so copying a picture's meta costs
// two reference counts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mirel {

struct TPictureMeta {
    // EXIF, XMP, IPTC and the comment, as the formats floor holds them.
    struct TTags {
        virtual ~TTags() = default;
    };
    std::shared_ptr<const TTags> Tags;
    // The embedded ICC profile; null when there is none.
    std::shared_ptr<const std::vector<std::uint8_t>> Icc;
    // Pixels per inch across and down, as the file gave them (JFIF density, EXIF or TIFF
    // resolution, PNG pHYs); 0 when it gave none. Written back as they were read.
    double XPerInch = 0;
    double YPerInch = 0;

    // Whether there are tags or a profile to write (the resolution goes into the encoders).
    bool Empty() const { return !Tags && !Icc; }
    bool HasResolution() const { return XPerInch > 0 && YPerInch > 0; }
};

} // namespace mirel
