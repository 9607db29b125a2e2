#pragma once

// Pictures in files: BMP and PNG decoding into Surfaces, PNG and BMP writing, and the
// program's bitmap resources, found by numeric id in its resource folder as
// "<id>.bmp" (kind bitmap) or "<id>.png" (kind "PNG"). Decoders check every size and
// offset against the data; a damaged file gives null, never a read outside it.

#include "platform/ui/Region.h"
#include "platform/ui/Surface.h"

#include <memory>
#include <string>
#include <string_view>

namespace ui {

// 24- or 32-bit uncompressed BMP, bottom-up or top-down rows padded to 4 bytes.
std::shared_ptr<Surface> DecodeBmp(std::string_view data);
// Any PNG; alpha is dropped (the blits never use it).
std::shared_ptr<Surface> DecodePng(std::string_view data);

// A 24-bit bottom-up BMP of the picture.
std::string EncodeBmp(const Surface& picture);
// Writes an RGBA PNG; pixels outside mask (when given) are fully transparent. False on any
// error (the file may then be incomplete).
bool WritePng(const std::string& path, const Surface& picture, const Region* mask = nullptr);

enum class ResourceKind { Bitmap, Png };

// Where resources are looked up; default "<folder of the program>/res". Set before the
// first window is made. Safe from any thread.
void SetResourceFolder(const std::string& folder);
std::string ResourceFolder();
// The decoded resource, or null when it does not exist as that kind or does not decode. Every
// call returns a picture of its own. A PNG is decoded once for each version of its file (its
// size and time of change); a BMP is read and decoded every time. Safe from any thread.
std::shared_ptr<Surface> LoadResourceImage(unsigned id, ResourceKind kind);

}  // namespace ui
