/* The maker's image library: the C interface of the bundle
 * "com.korvid.korvidRIX". Callers bind every function by name at run time and
 * must cope with any of them missing. All functions return 0 for success and
 * a non-zero status otherwise. Handles (image objects, setting objects) are
 * 32-bit numbers, 0 for none. The library is safe to call from several
 * threads; each thread has its own property-text session. */
#ifndef PLATFORM_RIX_RIX_H
#define PLATFORM_RIX_RIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A reference to an existing file: its absolute path. */
typedef struct RIX_FileRef {
  const char* path;
} RIX_FileRef;

typedef struct RIX_StreamRec* RIX_Stream;

/* One entry of the property-text display settings (516 bytes). */
typedef struct RIX_PropShowEntry {
  uint16_t propertyID;
  uint16_t show; /* 1 = shown */
  char label[512];
} RIX_PropShowEntry;

enum {
  RIX_ERR_NONE = 0,
  RIX_ERR_PARAM = 1,
  RIX_ERR_NOT_FOUND = 2,
  RIX_ERR_NO_VALUE = 3,
  RIX_ERR_MEMORY = 4,
  RIX_ERR_UNSUPPORTED = 5,
  RIX_ERR_STATE = 6
};

enum {
  RIX_PROP_MODEL = 200,
  RIX_PROP_MOVIE_SIZE = 335, /* the size in bytes of the movie the thumbnail belongs to */
  RIX_PROP_SHUTTER = 500,
  RIX_PROP_APERTURE = 600,
  RIX_PROP_ISO = 1000,
  RIX_PROP_LENS = 1100,
  RIX_PROP_FOCAL_LENGTH = 1200,
  RIX_PROP_WHITE_BALANCE = 2300,
  RIX_PROP_SERIAL = 3400,
  RIX_PROP_PRESET = 5200,
  RIX_PROP_FIRMWARE = 6300
};

enum { RIX_DEVELOP_THUMBNAIL_JPEG = 7 };

int32_t RIX_StartRasterImageExchange(void);
int32_t RIX_EndRasterImageExchange(void);

/* Reads the camera settings of a movie from its thumbnail file, or, without
 * one, from the thumbnail embedded in the movie. */
int32_t RIX_CreateImageObjectFromFile(const RIX_FileRef* movie, const RIX_FileRef* thumbnail,
                                      uint32_t* imageObject);
int32_t RIX_DisposeImageObject(uint32_t imageObject);

/* *size must be at least 10 on entry. The value: property id (2 bytes),
 * type (2), count (2), then the number (4 bytes, native order). */
int32_t RIX_GetProperty(uint32_t imageObject, uint32_t propertyID, uint32_t* size, void* value);

/* Develops the image of a kind into the stream; kind 7 is the thumbnail as
 * JPEG bytes. The option and the region are accepted and not used. */
int32_t RIX_Develop(uint32_t imageObject, uint32_t kind, uint32_t option, const void* region,
                    RIX_Stream stream);

/* A memory stream that may grow to maxSize bytes (0: initialSize; both 0: 10 MiB). */
int32_t RIX_CreatePslBuffStream(uint32_t initialSize, uint32_t maxSize, const void* callbacks,
                                RIX_Stream* stream);
int32_t RIX_GetBufferStreamPtr(RIX_Stream stream, void** data, uint32_t* size);
int32_t RIX_DisposePslStream(RIX_Stream stream);
/* A stream that reads a file; kept for callers of the full library. */
int32_t RIX_CreatePslFileStream(const RIX_FileRef* file, RIX_Stream* stream);

int32_t RIX_CreatePropStrShowSettingObject(uint32_t reserved, uint32_t* setting);
int32_t RIX_DisposePropStrShowSettingObject(uint32_t setting);
/* *count holds the capacity of list on entry and the entries written on return. */
int32_t RIX_GetCurrentPropStrShowSetting(uint32_t reserved, uint32_t* count, RIX_PropShowEntry* list);
int32_t RIX_ModifyPropStrShowSetting(uint32_t setting, uint32_t count, const RIX_PropShowEntry* list);

/* Starts the calling thread's property-text session over the shown properties of an
 * image object; indices run from *first to *last (empty when last < first). */
int32_t RIX_StartPropStrGettingSession(uint32_t reserved, uint32_t imageObject, uint32_t setting,
                                       void* record36, uint32_t* first, uint32_t* last);
/* Fills three 512-byte texts for an index: name, value and an optional unit;
 * non-zero when the image has no value for that property. */
int32_t RIX_GetPropertyString(uint32_t reserved, uint32_t index, uint32_t* propertyID, char* name,
                              char* value, char* extra);
int32_t RIX_EndPropStrGettingSession(void);
int32_t RIX_RefreshPropertyCash(uint32_t imageObject);

/* Fills the five records; the first 32-bit value (native order) of the
 * 72-byte record is the recording time in seconds since 1970, from the
 * thumbnail's DateTimeOriginal read as local wall-clock time. */
int32_t RIX_Parse(uint32_t imageObject, void* record48, void* record80, void* record54, void* record72,
                  void* record20, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3,
                  uint32_t reserved4);

/* Develops a reduced view; this library offers the same thumbnail as kind 7. */
int32_t RIX_DecodeView(uint32_t imageObject, uint32_t kind, RIX_Stream stream);

#ifdef __cplusplus
}
#endif

#endif
