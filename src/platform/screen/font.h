#pragma once
// Glyph tables generated at build time from the console fonts, indexed by Latin-1 code.
namespace morvik {
extern const unsigned char kFont8x16[256][16];
extern const unsigned char kFont8x8[256][8];
}  // namespace morvik
