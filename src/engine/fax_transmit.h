#pragma once
// Fax transmit (code 6): lead-in, start signal, phasing and the 480 picture lines.
namespace morvik {

struct EngineAreas;
class Primitives;

// The abort key, polled after each picture line, ends it with EngineAborted.
void TransmitFax(EngineAreas& areas, Primitives& p);

}  // namespace morvik
