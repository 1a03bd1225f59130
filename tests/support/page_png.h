// Writes a page as a PNG picture (for looking at what a test drew).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/pages.h"

namespace dz::test {

// colours: 256 entries 0x00RRGGBB indexed by the page's bytes. The picture
// is 640 x 400, top row first. False when the file cannot be written.
bool WritePagePng(const ScreenPage& page, const uint32_t* colours, const std::string& path);

// The PNG bytes of an RGB picture (rgb: width x height x 3 bytes, top row
// first); the encoder stores uncompressed deflate blocks.
std::vector<uint8_t> EncodePngRgb(const uint8_t* rgb, int width, int height);

}  // namespace dz::test
