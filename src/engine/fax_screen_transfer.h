#pragma once
// The fax engine's screen transfers: the ImageBuffer drawn onto the FaxScreen eight rows at a
// time (codes 10 and 11) and the PictureArea remapped through the LevelMap (code 12).
namespace morvik {

struct EngineAreas;

void ShowBuffer(EngineAreas& areas);    // codes 10 and 11
void RemapPicture(EngineAreas& areas);  // code 12

}  // namespace morvik
