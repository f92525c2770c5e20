/*
 * Pairs malloc with free: a video block is freed through refCon2, an audio block through data.
 */
#include "plugin/Tavlo_BufferManager.h"

#include <cstdlib>

void* Tavlo_BufferManager::allocateMemory(size_t size) { return std::malloc(size); }

void Tavlo_BufferManager::disposeVideoMedia(void*, uint32_t, void* refCon2) {
  if (refCon2) std::free(refCon2);
}

void Tavlo_BufferManager::disposeAudioMedia(void* data, uint32_t, void*) {
  if (data) std::free(data);
}
