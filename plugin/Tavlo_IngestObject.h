// The ingest session of one clip: the host sets it up (path, in and out
// points) and then calls getNextMedia again and again on a worker thread of
// its own; each call hands over one decoded frame in display order as '2vuy',
// the audio that catches up with it and the frame's timecode. The movie is
// opened on the main thread at the first delivery and used only by the
// delivering thread afterwards. The session takes no locks: the host must not
// call two of its operations at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/decode/DecompressionSession.h"
#include "platform/movie/Movie.h"
#include "platform/radhost/MIORAD.h"
#include "plugin/DecodedFrame.h"
#include "plugin/IngestTimecode.h"
#include "plugin/MediaSampleSource.h"
#include "plugin/Tavlo_BufferManager.h"

// Statuses of the session besides 0, -50 and -108.
inline constexpr int32_t kTavloInvalidMedia = -2008;  // the in-point frame cannot be primed
inline constexpr int32_t kTavloInvalidTime = -2015;   // no sample is shown at that time
inline constexpr int32_t kTavloNoSuchExtension = -8971;
inline constexpr int32_t kTavloCodecError = -8969;  // a picture of the clip cannot be decoded

// A block from the general allocator, freed with free().
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using MallocBlock = std::unique_ptr<uint8_t, MallocFree>;

// The platform's 'nclc' colour-parameter record.
struct NCLCColorInfo {
  uint32_t colorParamType = 0;
  uint16_t primaries = 0;
  uint16_t transferFunction = 0;
  uint16_t matrix = 0;
};

// One decode call's record, on the caller's stack; its address is the
// decoder's per-frame reference. The source is freed by the callback (or by
// the record when the call fails before the decoder took it).
struct TavloDecodeRecord {
  int64_t displayTime = 0;
  MallocBlock source;
  uint32_t sourceSize = 0;
  std::atomic<uint8_t> done{0};
  int32_t status = 0;
  MallocBlock pixels;
  uint32_t pixelSize = 0;
  uint32_t width = 0, height = 0, bytesPerRow = 0;
};

extern "C" void myICMDecompressionTrackingCallback(void* decompressionTrackingRefCon, int32_t result,
                                                   uint32_t decompressionTrackingFlags,
                                                   const platform::decode::Picture* pixelBuffer,
                                                   int64_t displayTime, int64_t displayDuration,
                                                   uint32_t validTimeFlags, void* reserved,
                                                   void* sourceFrameRefCon);

class Tavlo_IngestObject : public radhost::MIORADIngestObject {
 public:
  Tavlo_IngestObject();
  ~Tavlo_IngestObject() override;
  Tavlo_IngestObject(const Tavlo_IngestObject&) = delete;
  Tavlo_IngestObject& operator=(const Tavlo_IngestObject&) = delete;

  int32_t initialize(void* refCon) override;
  int32_t setPathSet(const radhost::PlistValue* pathSet, void* refCon) override;
  int32_t setInPoint(const MIORADTime64Specification* time, void* refCon) override;
  int32_t setOutPoint(const MIORADTime64Specification* time, void* refCon) override;
  int32_t setKeepMediaVideoRate(bool, void*) override { return 0; }
  int32_t start(void*) override { return 0; }
  int32_t stop(void*) override { return 0; }
  int32_t teardown(void*) override { return 0; }
  int32_t getNextMedia(MIORADPlugInMediaSpecifier* media, void* refCon) override;
  int32_t reset(void* refCon) override;
  int32_t cleanup(void* refCon) override;
  void setCreateDate(std::optional<radhost::Date> date) { _createDate = date; }

  void initQTMovieOnMainThread();
  int32_t detachMovieFromCurrentThread();

  // The processors decoding and the colour conversion may use (initialize
  // records the machine's); for benchmarks and tests.
  void setNumberOfProcessors(uint32_t count) { _numOfProcessor = count ? count : 1; }
  const std::optional<std::string>& path() const { return _path; }
  const platform::decode::DecompressionSession* session() const { return _session.get(); }
  size_t decodedFrameCount() const { return _decodedFrameArray.size(); }
  const IngestTimecode& timecode() const { return _timecode; }

  // Reads the colour tags of a video sample description (its 'colr'
  // extension); kTavloNoSuchExtension without one.
  static int32_t readColorTags(const platform::Bytes& description, NCLCColorInfo* tags);
  // Tags a description for the delivered pictures: 'nclc' with BT.709
  // transfer, and BT.709 primaries and matrix from 720 lines up, SMPTE 170M
  // below; the source's own tags (zero without any) go to *source. A status
  // and the description unchanged when its extensions cannot be read.
  static int32_t retagImageDescription(platform::Bytes& description, NCLCColorInfo* source);

 private:
  struct Frame {
    MallocBlock pixels;
    uint32_t size = 0;
    int64_t duration = 0;
  };

  // PrivateUtility: delivery (Tavlo_IngestObject.cpp).
  const platform::movie::Media* videoMedia() const;
  const platform::movie::Media* soundMedia() const;
  bool openMovieForDelivery();
  void endMedia(MIORADPlugInMediaSpecifier& record, long status) const;
  // Ends the media before the clip's end: hands back what the record holds
  // (the host gets no buffer with a failure) and returns status, non-zero,
  // for the host to see.
  int32_t failDelivery(MIORADPlugInMediaSpecifier& record, int32_t status) const;
  // Step 5: false when the call has ended (status in *status).
  bool deliverVideo(MIORADPlugInMediaSpecifier& record, int64_t& delivered, int32_t* status);
  bool setUpVideo(MIORADPlugInMediaSpecifier& record, const platform::movie::Media& media, int32_t* status);
  // Step 7: false when the call has ended (status in *status).
  bool deliverAudio(MIORADPlugInMediaSpecifier& record, uint32_t& framesRead, int32_t* status);
  void setUpAudio(MIORADPlugInMediaSpecifier& record, const platform::movie::Media& media);
  const platform::Bytes* audioSampleDescription();
  void* audioStreamBasicDescription();
  void* audioChannelLayout(uint32_t* size);
  uint8_t* audioMagicCookie(uint32_t* size);
  void clearTimeState();
  // Drops what the first deliveries set up, so that the next one repeats it.
  void clearDeliveryState();

  // PrivateUtility: decoding (Tavlo_IngestDecode.cpp).
  void createSession(const platform::movie::Media& media);
  MallocBlock CreateDecodeFrame(const platform::movie::Media& media, int64_t decodeTime, uint32_t* size,
                                int64_t* duration);
  int32_t primeDecoder(const platform::movie::Media& media);
  // The frame displayed at T; status 0 with no pixels when none could be decoded.
  int32_t frameAtDisplayTime(const platform::movie::Media& media, int64_t T, Frame& frame);
  void setNCLCInfo();
  void convertColorInParallel(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) const;

  std::unique_ptr<platform::movie::Movie> _movie;
  std::optional<std::string> _path;
  std::optional<platform::Bytes> _videoSampleDesc;
  std::optional<platform::Bytes> _audioSampleDesc;
  int64_t _curSourceSampleTime = 0;
  int64_t _curOuptutSampleTime = 0;
  int32_t _curAudioSourceSampleTime = 0;
  uint64_t _numAudioSamples = 0;
  double _audioSampleRate = 0;
  MIORADAudioBufferList _abl{};
  MIORADTime64Specification _inPoint{0, 1}, _outPoint{0, 1};
  std::unique_ptr<Tavlo_BufferManager> _korvidBufferManager;
  // The session reads the media through this source, so it goes after it.
  std::unique_ptr<MediaSampleSource> _sampleSource;
  std::unique_ptr<platform::decode::DecompressionSession> _session;
  uint32_t _numOfProcessor = 1;
  std::optional<radhost::Date> _createDate;
  NCLCColorInfo _srcNCLC;
  std::vector<DecodedFrame> _decodedFrameArray;
  int64_t _lastDecodedTime = -1001;
  int64_t _durationPerFrame = 0;
  // _bFirstFrameTimecodeValueValid, _firstFrameTimecodeValue,
  // _b60FPSDropFrameTimecode, _bDropFrame and _tempMovie.
  IngestTimecode _timecode;
  int64_t _inPointFrameDisplayTime = 0;
  int64_t _outPointFrameDisplayTime = 0;
  uint8_t _bMediaContainsDisplayOffsets = 0;
  // Set by reset: the timecode mode is decided again at the next delivery.
  bool _timecodeNeedsPreparing = false;
};
