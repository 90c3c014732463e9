#pragma once
// Fax receive functions 1..5: MORVIK auto/manual start, crystal-locked or line-triggered, and
// 120 lines-per-minute weather fax, drawn straight onto the PictureArea.
namespace morvik {

struct EngineAreas;
class Primitives;

// Runs the receive function named by areas.fax_engine.function_code (1..5). The abort key
// ends it with EngineAborted.
void RunFaxReceive(EngineAreas& areas, Primitives& p);

}  // namespace morvik
