#pragma once
// SSTV send functions 20 (8-second) and 21 (36-second black-and-white) with their VIS header.
namespace morvik {

struct Station;
class Primitives;
struct SstvEngineState;

void RunSstvSend(Station& station, Primitives& p, SstvEngineState& s);

}  // namespace morvik
