#pragma once
// A small JPEG of a picture for the gallery, kept in the folder's "thumbs" subfolder.
#include <filesystem>
#include <string>

namespace morvik::log {

inline constexpr const char* kThumbFolder = "thumbs";
inline constexpr int kThumbWidth = 240;  // pixels: four across a phone held upright

// Makes (or remakes) the thumbnail of `png_name` in `folder` under a temporary name, then renames
// it into place; returns its path relative to the folder ("thumbs/<stem>.jpg"). Throws
// std::runtime_error when the PNG cannot be read or the file written.
std::string MakeThumbnail(const std::filesystem::path& folder, const std::string& png_name);

}  // namespace morvik::log
