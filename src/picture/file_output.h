#pragma once
// A whole file written under a temporary name beside its final one, flushed to the disk and
// renamed into place only when complete, so a failed write never leaves a partial file under the
// final name; a device or FIFO standing at the name is written into instead (see
// platform/program_output.h).
#include <cstdint>
#include <span>
#include <string>

namespace morvik::picture {

// Throws PictureError naming `path` (it cannot be created, the disk is full, ...).
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace morvik::picture
