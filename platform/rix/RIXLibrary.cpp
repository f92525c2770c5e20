// The exported functions of the image library bundle.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/rix/CameraSettings.h"
#include "platform/rix/RIX.h"

// C linkage keeps the names unmangled and default visibility keeps them exported, which binding by
// name at run time depends on.
#define RIX_API extern "C" __attribute__((visibility("default")))

// The record's address is the handle callers hold. The limit is a ceiling checked when an image is
// developed; no memory is reserved for it.
struct RIX_StreamRec {
  platform::Bytes data;
  size_t limit = 0;
};

namespace {

using platform::rix::CameraSettings;

// This order fixes both the listing of entries and the indices of a session. The movie size is
// left out because it is fetched as a number through RIX_GetProperty.
constexpr uint32_t kProperties[] = {
    RIX_PROP_MODEL,        RIX_PROP_SHUTTER,       RIX_PROP_APERTURE, RIX_PROP_ISO,    RIX_PROP_LENS,
    RIX_PROP_FOCAL_LENGTH, RIX_PROP_WHITE_BALANCE, RIX_PROP_SERIAL,   RIX_PROP_PRESET, RIX_PROP_FIRMWARE};
// Counts the terminator, so a text has at most 511 bytes; it matches the label field of
// RIX_PropShowEntry.
constexpr size_t kTextSize = 512;
constexpr size_t kMaxStream = 0xA00000;

// Either part may be empty: a movie without a thumbnail still gets a handle, and a thumbnail
// without EXIF data can still be developed.
struct Image {
  CameraSettings settings;
  std::optional<platform::Bytes> jpeg;
};

// Holds the image by handle rather than pointer, so disposing of the image during a session is
// noticed at the next lookup. The identifiers are a snapshot of the properties shown at the start.
struct Session {
  uint32_t image = 0;
  std::vector<uint32_t> ids;
};

// The mutex guards every other member. Images and settings draw handles from the same counter,
// which starts at 1 because 0 means none.
struct State {
  std::mutex mutex;
  uint32_t next = 1;
  std::map<uint32_t, Image> images;
  std::map<uint32_t, std::map<uint32_t, bool>> settings;  // shown marks by property
  std::map<RIX_StreamRec*, std::unique_ptr<RIX_StreamRec>> streams;
  // One property-text session per calling thread, so that callers on
  // different threads cannot end or replace each other's session. Kept in
  // this map rather than in thread-local storage, which an unloaded bundle
  // would leave dangling.
  std::map<std::thread::id, Session> sessions;
};

// Built on first use, so no start call is needed before the other functions.
State& state() {
  static State s;
  return s;
}

bool isReadableFile(const RIX_FileRef* ref) {
  struct stat st {};
  return ref && ref->path && ::stat(ref->path, &st) == 0 && S_ISREG(st.st_mode);
}

// Longer texts are cut: 600 bytes become 511 and a terminator. A null destination is skipped,
// which makes the output texts optional; any other must have room for 512 bytes.
void copyText(char* to, const std::string& text) {
  if (!to) return;
  size_t n = text.size() < kTextSize - 1 ? text.size() : kTextSize - 1;
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

RIX_API int32_t RIX_StartRasterImageExchange(void) { return RIX_ERR_NONE; }

RIX_API int32_t RIX_EndRasterImageExchange(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Ends just the calling thread's session; images, settings and streams stay, since other threads
  // may be using them.
  s.sessions.erase(std::this_thread::get_id());
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_CreateImageObjectFromFile(const RIX_FileRef* movie, const RIX_FileRef* thumbnail,
                                              uint32_t* imageObject) {
  if (!imageObject) return RIX_ERR_PARAM;
  *imageObject = 0;
  // The movie has to exist even when the thumbnail file would supply everything.
  if (!isReadableFile(movie)) return RIX_ERR_NOT_FOUND;
  Image image;
  if (isReadableFile(thumbnail)) {
    auto bytes = platform::readFile(thumbnail->path, kMaxStream);
    if (bytes) image.jpeg = std::move(bytes.value());
  }
  // Also reached when the thumbnail file exists but could not be read.
  if (!image.jpeg) image.jpeg = platform::rix::embeddedThumbnail(movie->path);
  if (image.jpeg) {
    if (auto settings = platform::rix::readCameraSettings(*image.jpeg)) image.settings = std::move(*settings);
  }
  // The lock is taken only now, so file reading and EXIF parsing do not hold up other threads.
  State& s = state();
  std::lock_guard lock(s.mutex);
  uint32_t handle = s.next++;
  s.images.emplace(handle, std::move(image));
  *imageObject = handle;
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_DisposeImageObject(uint32_t imageObject) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.images.erase(imageObject) ? RIX_ERR_NONE : RIX_ERR_PARAM;
}

// The image is checked before the property, so a bad handle gives RIX_ERR_PARAM whatever property
// is asked for.
RIX_API int32_t RIX_GetProperty(uint32_t imageObject, uint32_t propertyID, uint32_t* size, void* value) {
  if (!size || !value || *size < 10) return RIX_ERR_PARAM;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.images.find(imageObject);
  if (it == s.images.end()) return RIX_ERR_PARAM;
  if (propertyID != RIX_PROP_MOVIE_SIZE) return RIX_ERR_UNSUPPORTED;
  if (!it->second.settings.movieSize) return RIX_ERR_NO_VALUE;
  // id (2), type 4 = 32-bit unsigned (2), count (2), value (4)
  uint16_t head[3] = {static_cast<uint16_t>(propertyID), 4, 1};
  uint32_t number = *it->second.settings.movieSize;
  auto* out = static_cast<uint8_t*>(value);
  // Copied bytewise because the number sits at offset 6 and the caller's buffer need not be
  // aligned. For a movie of 1048576 bytes the fields are 335, 4, 1 and 1048576.
  std::memcpy(out, head, 6);
  std::memcpy(out + 6, &number, 4);
  *size = 10;
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_CreatePslBuffStream(uint32_t initialSize, uint32_t maxSize, const void*,
                                        RIX_Stream* stream) {
  if (!stream) return RIX_ERR_PARAM;
  *stream = nullptr;
  auto rec = std::make_unique<RIX_StreamRec>();
  // maxSize wins over initialSize: (4096, 0) gives a limit of 4096, and (0, 0) gives 10 MiB.
  rec->limit = maxSize ? maxSize : (initialSize ? initialSize : kMaxStream);
  // Taken before the unique_ptr is moved into the map, where the same address serves as the key.
  RIX_StreamRec* raw = rec.get();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.streams.emplace(raw, std::move(rec));
  *stream = raw;
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_CreatePslFileStream(const RIX_FileRef* file, RIX_Stream* stream) {
  if (!stream) return RIX_ERR_PARAM;
  *stream = nullptr;
  if (!isReadableFile(file)) return RIX_ERR_NOT_FOUND;
  auto bytes = platform::readFile(file->path, kMaxStream);
  if (!bytes) return RIX_ERR_MEMORY;
  // This call locks the mutex itself, and std::mutex is not recursive, so the lock must not be
  // held here.
  if (int32_t rc = RIX_CreatePslBuffStream(0, 0, nullptr, stream); rc) return rc;
  (*stream)->data = std::move(bytes.value());
  return RIX_ERR_NONE;
}

// Hands out the stream's own buffer, not a copy. The pointer holds until the stream is developed
// into again or disposed of.
RIX_API int32_t RIX_GetBufferStreamPtr(RIX_Stream stream, void** data, uint32_t* size) {
  if (!stream || !data || !size) return RIX_ERR_PARAM;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The handle is looked up by address before it is dereferenced, so an unknown pointer is refused
  // without being read.
  if (!s.streams.count(stream)) return RIX_ERR_PARAM;
  *data = stream->data.data();
  *size = static_cast<uint32_t>(stream->data.size());
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_DisposePslStream(RIX_Stream stream) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.streams.erase(stream) ? RIX_ERR_NONE : RIX_ERR_PARAM;
}

RIX_API int32_t RIX_Develop(uint32_t imageObject, uint32_t kind, uint32_t, const void*, RIX_Stream stream) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.images.find(imageObject);
  if (it == s.images.end() || !stream || !s.streams.count(stream)) return RIX_ERR_PARAM;
  if (kind != RIX_DEVELOP_THUMBNAIL_JPEG) return RIX_ERR_UNSUPPORTED;
  if (!it->second.jpeg) return RIX_ERR_NO_VALUE;
  // Checked before the assignment, so a stream that is too small keeps its former content.
  if (it->second.jpeg->size() > stream->limit) return RIX_ERR_MEMORY;
  // Replaces what the stream held rather than appending to it.
  stream->data = *it->second.jpeg;
  return RIX_ERR_NONE;
}

// Takes no lock of its own, because RIX_Develop locks the same mutex.
RIX_API int32_t RIX_DecodeView(uint32_t imageObject, uint32_t kind, RIX_Stream stream) {
  return RIX_Develop(imageObject, kind, 0, nullptr, stream);
}

RIX_API int32_t RIX_CreatePropStrShowSettingObject(uint32_t, uint32_t* setting) {
  if (!setting) return RIX_ERR_PARAM;
  State& s = state();
  std::lock_guard lock(s.mutex);
  uint32_t handle = s.next++;
  auto& marks = s.settings[handle];
  // Every property starts as shown; these keys also decide which identifiers a later modification
  // accepts.
  for (uint32_t id : kProperties) marks[id] = true;
  *setting = handle;
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_DisposePropStrShowSettingObject(uint32_t setting) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.settings.erase(setting) ? RIX_ERR_NONE : RIX_ERR_PARAM;
}

// Lists the defaults, all shown, and not the marks of any setting object, so it needs no lock. A
// capacity of 3 yields model, shutter and aperture with a count of 3, and still reports success.
RIX_API int32_t RIX_GetCurrentPropStrShowSetting(uint32_t, uint32_t* count, RIX_PropShowEntry* list) {
  if (!count || !list) return RIX_ERR_PARAM;
  uint32_t capacity = *count;
  uint32_t n = 0;
  for (uint32_t id : kProperties) {
    if (n == capacity) break;
    RIX_PropShowEntry& e = list[n++];
    e.propertyID = static_cast<uint16_t>(id);
    e.show = 1;
    copyText(e.label, platform::rix::propertyName(id));
  }
  *count = n;
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_ModifyPropStrShowSetting(uint32_t setting, uint32_t count,
                                             const RIX_PropShowEntry* list) {
  if (!list && count) return RIX_ERR_PARAM;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.settings.find(setting);
  if (it == s.settings.end()) return RIX_ERR_PARAM;
  for (uint32_t i = 0; i < count; ++i) {
    // Identifiers outside the known set are ignored, and properties not listed keep their marks.
    // Any show value other than 1 hides the property.
    if (it->second.count(list[i].propertyID)) it->second[list[i].propertyID] = list[i].show == 1;
  }
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_StartPropStrGettingSession(uint32_t, uint32_t imageObject, uint32_t setting, void*,
                                               uint32_t* first, uint32_t* last) {
  // The range is set to 1..0 before the remaining checks, so a caller looping from first to last
  // does nothing after a failure or when all properties are hidden.
  if (!first || !last) return RIX_ERR_PARAM;
  *first = 1;
  *last = 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto marks = s.settings.find(setting);
  if (!s.images.count(imageObject) || marks == s.settings.end()) return RIX_ERR_PARAM;
  Session session{imageObject, {}};
  for (uint32_t id : kProperties) {
    // Shown properties get an index even if the image has no value for them. With three of the ten
    // hidden, seven identifiers remain and the range is 0 to 6.
    if (marks->second[id]) session.ids.push_back(id);
  }
  if (!session.ids.empty()) {
    *first = 0;
    *last = static_cast<uint32_t>(session.ids.size() - 1);
  }
  // Replaces a session this thread had left open.
  s.sessions[std::this_thread::get_id()] = std::move(session);
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_GetPropertyString(uint32_t, uint32_t index, uint32_t* propertyID, char* name, char* value,
                                      char* extra) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto session = s.sessions.find(std::this_thread::get_id());
  // Covers both a thread without a session and an index past the end.
  if (session == s.sessions.end() || index >= session->second.ids.size()) return RIX_ERR_STATE;
  auto image = s.images.find(session->second.image);
  if (image == s.images.end()) return RIX_ERR_STATE;
  uint32_t id = session->second.ids[index];
  if (propertyID) *propertyID = id;
  // The identifier and name are written before the value is looked up, so a caller has them even
  // with RIX_ERR_NO_VALUE; value and extra are then left untouched.
  copyText(name, platform::rix::propertyName(id));
  auto text = image->second.settings.texts.find(id);
  if (text == image->second.settings.texts.end()) return RIX_ERR_NO_VALUE;
  copyText(value, text->second.value);
  copyText(extra, text->second.extra);
  return RIX_ERR_NONE;
}

RIX_API int32_t RIX_EndPropStrGettingSession(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Erasing an absent session does nothing, so ending twice still succeeds.
  s.sessions.erase(std::this_thread::get_id());
  return RIX_ERR_NONE;
}

// Settings are read once, when the image object is created, so this only confirms that the handle
// exists.
RIX_API int32_t RIX_RefreshPropertyCash(uint32_t imageObject) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.images.count(imageObject) ? RIX_ERR_NONE : RIX_ERR_PARAM;
}

RIX_API int32_t RIX_Parse(uint32_t imageObject, void*, void*, void*, void* record72, void*, uint32_t,
                          uint32_t, uint32_t, uint32_t) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.images.find(imageObject);
  if (it == s.images.end() || !record72) return RIX_ERR_PARAM;
  if (!it->second.settings.recordingTime) return RIX_ERR_NO_VALUE;
  uint32_t seconds = static_cast<uint32_t>(*it->second.settings.recordingTime);
  // Writes the first four bytes of the record and leaves the rest, like the other four records, as
  // the caller passed them.
  std::memcpy(record72, &seconds, 4);
  return RIX_ERR_NONE;
}
