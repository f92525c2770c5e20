// Allocator and disposer of the buffers an ingest session hands to the host.
// Every delivered block comes from the general allocator (malloc) and goes
// back through the dispose operations. The host finds this object in the
// media record: mVideoBufferManager holds it as a MIORADVideoBufferManager*,
// mAudioBufferManager as a MIORADAudioBufferManager*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/radhost/MIORAD.h"

class Tavlo_BufferManager : public radhost::MIORADVideoBufferManager,
                            public radhost::MIORADAudioBufferManager {
 public:
  // A new block of size bytes, or nullptr.
  void* allocateMemory(size_t size);
  // Frees refCon2 (every video buffer is delivered with its own address as
  // the reference); data and size are not used.
  void disposeVideoMedia(void* data, uint32_t size, void* refCon2) override;
  // Frees data.
  void disposeAudioMedia(void* data, uint32_t size, void* refCon2) override;
};
