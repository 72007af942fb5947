// The record player: reads WMF and EMF records and makes the device-context calls they stand
// for on a TMetafileSink, so that one reader serves showing, rasterising and re-recording.
#pragma once

#include "platform/metafile/MetafileSink.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mirel {

enum class TMetafileFormat : std::uint8_t { Wmf, Emf };

// What the headers of a metafile say, after checking.
struct TMetafileHeader {
    TMetafileFormat Format = TMetafileFormat::Emf;
    // The picture's size in pixels at 96 per inch.
    int Width = 0;
    int Height = 0;
    // Units per inch of a placeable WMF's header (0 for other metafiles).
    int Inch = 0;
    // Where the records start.
    std::size_t RecordsAt = 0;
    // Placeable WMF: the bounding box in its units; the window a WMF starts with.
    TRect Box;
    // EMF: the frame's top-left corner in device pixels and device pixels per inch.
    double FrameLeft = 0, FrameTop = 0;
    double DeviceDpiX = 96, DeviceDpiY = 96;
    // EMF: device pixels per millimetre for the metric mapping modes.
    double PixelsPerMmX = 96 / 25.4, PixelsPerMmY = 96 / 25.4;
};

// Largest metafile file read: a quarter of a gigabyte of drawing records is far beyond any
// real picture.
constexpr std::uint64_t MaxMetafileFileSize = std::uint64_t(256) << 20;

// Largest side a metafile may claim, in pixels (a picture this size is already 16 times
// a large screen; anything more is a broken header).
constexpr int MaxMetafileSide = 32768;

// Reads and checks the headers. Subject names the data in messages (`Metafile "a.wmf"`);
// faults raise EInvalidGraphic ("<Subject> is invalid: <fault>").
TMetafileHeader ReadMetafileHeader(std::span<const std::uint8_t> Data, TMetafileFormat Format,
                                   const std::string& Subject);

// The format of a file's bytes: EMF by its header's signature, WMF otherwise.
TMetafileFormat SniffMetafileFormat(std::span<const std::uint8_t> Data);

// Plays the records onto Sink, mapping the picture onto Dest (sink space, may be scaled).
// With Isolate the sink's state is saved first and restored at the end, so the picture
// leaves nothing selected behind; a fresh sink does not need it. A record that contradicts
// itself (a count beyond its size, data outside it) is skipped and playback goes on with the
// next; so are records the player does not know. The framing of the records was checked with
// the headers, so playing raises nothing for the file's sake.
void PlayMetafile(std::span<const std::uint8_t> Data, const TMetafileHeader& Header,
                  TMetafileSink& Sink, const TRect& Dest, const std::string& Subject,
                  bool Isolate = true);

} // namespace mirel
