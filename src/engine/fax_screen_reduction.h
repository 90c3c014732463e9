#pragma once
// SSTV engine code 30: the fax picture on the FaxScreen reduced into the ImageBuffer as an SSTV
// window (each 2 x 2 block summed into one pixel), for the fax-to-SSTV conversion.
namespace morvik {

struct EngineAreas;

void ReduceFaxScreen(EngineAreas& areas);

}  // namespace morvik
