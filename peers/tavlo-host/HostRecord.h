// What a host does with the plug-in's media records and sessions, shared by
// the harness, the ingest tests and the benchmark.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

// Hands every buffer of a record back: the delivered ones through the
// plug-in's buffer managers, the first delivery's description copies (the
// host's own) with free. Call before the next getNextMedia: every record
// names the session's one audio buffer list.
inline void disposeRecord(MIORADPlugInMediaSpecifier& r) {
  if (r.mVideoData && r.mVideoBufferManager) {
    static_cast<radhost::MIORADVideoBufferManager*>(r.mVideoBufferManager)
        ->disposeVideoMedia(r.mVideoData, r.mVideoDataSize, r.mVideoDisposeRefCon2);
  }
  if (r.mAudioBufferList && r.mAudioBufferManager) {
    static_cast<radhost::MIORADAudioBufferManager*>(r.mAudioBufferManager)
        ->disposeAudioMedia(r.mAudioBufferList->mData, r.mAudioBufferList->mDataByteSize, nullptr);
  }
  std::free(r.mAudioStreamBasicDescription);
  std::free(r.mAudioChannelLayout);
  std::free(r.mAudioMagicCookie);
  r = MIORADPlugInMediaSpecifier{};
}

// The path set of one movie: a list holding a list holding one dictionary.
inline radhost::PlistValue ingestPathSet(const std::string& moviePath) {
  radhost::PlistValue entry;
  entry.set("MediaSetPath", moviePath);
  radhost::PlistValue inner(radhost::PlistValue::Array{});
  inner.append(std::move(entry));
  radhost::PlistValue outer(radhost::PlistValue::Array{});
  outer.append(std::move(inner));
  return outer;
}

// The movie file of a clip: the first path of its ingest source files.
inline std::string moviePathOf(radhost::MIORADClipDataSourceProtocol& clip) {
  const auto files = clip.ingestSourceFiles();
  const auto* set = files.at(0);
  const auto* entry = set ? set->at(0) : nullptr;
  return entry ? entry->stringFor("MediaSetPath") : std::string();
}

}  // namespace tavlo_host
