#pragma once
// Fax receive functions 1..5: MORVIK auto/manual start, crystal-locked or line-triggered, and
// 120 lines-per-minute weather fax, drawn straight onto the PictureArea.
namespace morvik {

struct Station;
class Primitives;

// Runs the receive function named by station.fax_engine.function_code (1..5).
void RunFaxReceive(Station& station, Primitives& p);

}  // namespace morvik
