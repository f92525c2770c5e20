/* The host's media records, as C structs in the host's field order. The
 * offsets the host documents are those of its 32-bit layout; here pointers
 * have their native size and 64-bit fields their natural alignment. */
#ifndef PLATFORM_RADHOST_MIORADMEDIA_H
#define PLATFORM_RADHOST_MIORADMEDIA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A time in seconds as the quotient mNumerator / mDenominator. */
typedef struct MIORADTime64Specification {
  int64_t mNumerator;
  int64_t mDenominator;
} MIORADTime64Specification;

/* One audio buffer list holding one buffer. */
typedef struct MIORADAudioBufferList {
  uint32_t mNumberBuffers;
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void* mData;
} MIORADAudioBufferList;

/* One delivery of media: a video frame, the audio that goes with it and the
 * frame's timecode. The buffer-manager fields hold the plug-in's
 * MIORADVideoBufferManager and MIORADAudioBufferManager objects. */
typedef struct MIORADPlugInMediaSpecifier {
  uint32_t mReserved0;                       /* 0 */
  uint8_t* mVideoData;                       /* 4: the frame's pixel bytes */
  uint32_t mVideoDataSize;                   /* 8 */
  int64_t mVideoOutputTime;                  /* 12: output time of the frame */
  int64_t mVideoSourceTime;                  /* 20: -1 */
  int64_t mVideoDuration;                    /* 28: in video media units */
  int32_t mVideoTimeScale;                   /* 36 */
  void* mImageDescription;                   /* 40: first video delivery only */
  uint32_t mReserved1;                       /* 44: 0 */
  void* mVideoBufferManager;                 /* 48 */
  void* mVideoDisposeRefCon2;                /* 52: the same address as mVideoData */
  MIORADAudioBufferList* mAudioBufferList;   /* 56 */
  uint32_t mNumAudioSamples;                 /* 60 */
  void* mAudioPacketDescriptions;            /* 64: not set */
  int64_t mAudioOutputTime;                  /* 68: in units of mAudioTimeScale */
  int64_t mAudioSourceTime;                  /* 76: -1 */
  int64_t mAudioSampleDuration;              /* 84: in audio media units */
  int32_t mAudioTimeScale;                   /* 92 */
  void* mAudioStreamBasicDescription;        /* 96: first audio delivery only */
  uint32_t mAudioStreamBasicDescriptionSize; /* 100: 40 */
  void* mAudioChannelLayout;                 /* 104 */
  uint32_t mAudioChannelLayoutSize;          /* 108 */
  uint8_t* mAudioMagicCookie;                /* 112 */
  uint32_t mAudioMagicCookieSize;            /* 116 */
  void* mAudioBufferManager;                 /* 120 */
  void* mAudioDisposeRefCon2;                /* 124: not set */
  uint32_t mTimecodeFrameNumber;             /* 128 */
  uint32_t mTimecodeFramesPerSecond;         /* 132 */
  uint8_t mTimecodeDropFrame;                /* 136 */
  uint8_t mTimecodePresent;                  /* 137 */
  uint8_t mEndOfMedia;                       /* 138 */
} MIORADPlugInMediaSpecifier;

#ifdef __cplusplus
}
#endif

#endif
