// What a picture file's headers say, without decoding its pixels: for listing files and for
// mirel-cli's info, which must stay cheap however large a picture its file claims.
#pragma once

#include <string>

namespace mirel {

struct TPictureInfo {
    std::string Kind; // "bitmap", "jpeg", "icon", "metafile", "png", "gif", "tiff", "webp",
                      // "tga", "pnm", "xbm", "xpm"
    int Width = 0;
    int Height = 0;
    int BitCount = 0; // of the picture a load gives; 0 for a metafile
    // What else the kind has to say ("3 entries" for an icon, "wmf" or "emf" for a
    // metafile); empty for most.
    std::string Details;
};

// Picks the reader by the file's extension, ignoring case, as TPicture::LoadFromFile does,
// and reads only the headers, checked as a load checks them; raises what a load would raise
// for faults the headers show (EInvalidGraphic for an unknown extension).
TPictureInfo ReadPictureInfo(const std::string& FileName);

} // namespace mirel
