// The video sample description of a movie, as the ingest session reads and
// retags it before handing it to the host: any bytes, no crash, and a
// retagged description is one the session reads back with the new tags.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugin/Tavlo_IngestObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Bytes description(data, data + size);
  NCLCColorInfo tags;
  Tavlo_IngestObject::readColorTags(description, &tags);
  NCLCColorInfo source;
  if (Tavlo_IngestObject::retagImageDescription(description, &source) == 0) {
    NCLCColorInfo again;
    if (Tavlo_IngestObject::readColorTags(description, &again) != 0) std::abort();
    if (again.colorParamType != platform::movie::fourcc("nclc") || again.transferFunction != 1) std::abort();
  }
  return 0;
}
