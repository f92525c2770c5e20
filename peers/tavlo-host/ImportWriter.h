// One imported clip as a QuickTime movie: the pictures the plug-in delivers
// ('2vuy' as delivered, or ProRes 422), its sound as PCM, a timecode track
// from the first delivered timecode and the clip's metadata in the movie's
// user data, streamed through platform/movie's MovieFileWriter so that the
// movie appears only complete.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/tavlo-host/DeliveredPicture.h"
#include "peers/tavlo-host/ProResEncoder.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/radhost/MIORAD.h"

namespace tavlo_host {

enum class ImportCodec { Uncompressed, ProRes };

// What the movie's header and user data say about the clip.
struct ClipMetadata {
  std::string name, reelName, manufacturer, model, serialNumber, settings;
  std::optional<radhost::Date> creationDate;
};

class ClipMovieWriter {
 public:
  // videoTimeScale: the time unit of the delivered frame durations.
  static platform::Result<std::unique_ptr<ClipMovieWriter>> create(const std::string& path, ImportCodec codec,
                                                                   uint32_t videoTimeScale,
                                                                   int encoderThreads);
  // The delivered frame of a record (its first one carries the image
  // description that sets up the video track).
  platform::Status addPicture(const MIORADPlugInMediaSpecifier& record);
  // The delivered sound of a record (the first one with sound carries its format).
  platform::Status addSound(const MIORADPlugInMediaSpecifier& record);
  // The timecode of the first frame, as delivered.
  void noteTimecode(const MIORADPlugInMediaSpecifier& record);
  // Writes the timecode track and the metadata and puts the movie in place.
  platform::Status finish(const ClipMetadata& metadata);
  void abandon() { file_->abandon(); }
  uint64_t bytesWritten() const { return file_->bytesWritten(); }
  const std::optional<DeliveredPicture>& picture() const { return picture_; }

 private:
  ClipMovieWriter() = default;
  platform::Status setUpVideo(const void* imageDescription);
  platform::Status writePackets(std::vector<platform::Bytes>& packets);

  std::unique_ptr<platform::movie::MovieFileWriter> file_;
  ImportCodec codec_ = ImportCodec::Uncompressed;
  int encoderThreads_ = 1;
  uint32_t videoTimeScale_ = 0;
  std::optional<DeliveredPicture> picture_;
  std::optional<size_t> video_, sound_;
  std::unique_ptr<ProResEncoder> encoder_;
  std::vector<uint32_t> pendingDurations_;  // of pictures the encoder still holds
  uint32_t soundBytesPerFrame_ = 0;
  uint64_t videoDuration_ = 0;
  uint32_t firstFrameDuration_ = 0;
  platform::Bytes packed_;
  struct Timecode {
    uint32_t frame = 0, fps = 0;
    bool drop = false;
  };
  std::optional<Timecode> timecode_;
};

}  // namespace tavlo_host
