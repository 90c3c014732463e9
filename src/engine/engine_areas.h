#pragma once
// What the engines are given: the shared areas of the engine contract, the interface port the
// probe found, and the platform. The shell's Station builds on it; an engine sees nothing else.
#include <cstdint>

#include "engine/shared_areas.h"
#include "platform/platform.h"

namespace morvik {

struct EngineAreas {
  explicit EngineAreas(Platform& p) : platform(p) {}
  EngineAreas(const EngineAreas&) = delete;
  EngineAreas& operator=(const EngineAreas&) = delete;

  Platform& platform;

  EngineRequest request;
  ImageBuffer image_buffer{};
  DisplayTables tables;
  FaxEngineState fax_engine;

  // Found by the interface probe; 0 means no interface.
  std::uint16_t interface_port = 0;
};

}  // namespace morvik
