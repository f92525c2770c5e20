// The host editor's log-and-transfer interface: the MIORAD protocols as
// abstract classes. Objects the host shows travel as property-list values
// (texts, numbers, dates, lists, dictionaries); images as encoded bytes.
//
// Ownership: objects handed to the host are shared (the plug-in keeps its
// volumes; clips live as long as someone holds them). pluginForID answers an
// object the factory owns. Threads: the host may call from any of its threads;
// an ingest object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "platform/movie/Movie.h"
#include "platform/radhost/MIORADMedia.h"

namespace radhost {

using platform::PlistValue;

inline constexpr const char* kMIORADPluginNewVolumeNotification = "MIORADPluginNewVolumeNotification";
inline constexpr const char* kMIORADPluginVolumesInvalid = "MIORADPluginVolumesInvalid";
inline constexpr const char* kNSFilePathErrorKey = "NSFilePathErrorKey";
inline constexpr const char* kNSLocalizedDescriptionKey = "NSLocalizedDescriptionKey";

// An encoded picture (JPEG, PNG, PDF) as the platform's image class holds it.
struct Image {
  platform::Bytes bytes;
};
using ImageRef = std::shared_ptr<const Image>;

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

struct Error {
  std::string domain;
  int64_t code = 0;
  PlistValue userInfo;
};

class MIORADNotificationCenter {
 public:
  virtual ~MIORADNotificationCenter() = default;
  virtual void postNotification(const std::string& name, const std::string& object) = 0;
};

class MIORADVideoBufferManager {
 public:
  virtual ~MIORADVideoBufferManager() = default;
  virtual void disposeVideoMedia(void* data, uint32_t size, void* refCon2) = 0;
};

class MIORADAudioBufferManager {
 public:
  virtual ~MIORADAudioBufferManager() = default;
  virtual void disposeAudioMedia(void* data, uint32_t size, void* refCon2) = 0;
};

// Every operation returns 0, -50 (bad argument) or -108 (out of memory).
class MIORADIngestObject {
 public:
  virtual ~MIORADIngestObject() = default;
  virtual int32_t initialize(void* refCon) = 0;
  virtual int32_t setPathSet(const PlistValue* pathSet, void* refCon) = 0;
  virtual int32_t setInPoint(const MIORADTime64Specification* time, void* refCon) = 0;
  virtual int32_t setOutPoint(const MIORADTime64Specification* time, void* refCon) = 0;
  virtual int32_t setKeepMediaVideoRate(bool keep, void* refCon) = 0;
  virtual int32_t start(void* refCon) = 0;
  virtual int32_t stop(void* refCon) = 0;
  virtual int32_t teardown(void* refCon) = 0;
  virtual int32_t getNextMedia(MIORADPlugInMediaSpecifier* media, void* refCon) = 0;
  virtual int32_t reset(void* refCon) = 0;
  virtual int32_t cleanup(void* refCon) = 0;
};

class MIORADVolumeDataSourceProtocol {
 public:
  virtual ~MIORADVolumeDataSourceProtocol() = default;
  virtual std::string name() const = 0;
  virtual std::string path() const = 0;
  virtual ImageRef icon() const = 0;
  virtual void willUnmount() = 0;
  virtual void didUnmount() = 0;
};
using VolumeRef = std::shared_ptr<MIORADVolumeDataSourceProtocol>;

class MIORADClipDataSourceProtocol {
 public:
  virtual ~MIORADClipDataSourceProtocol() = default;
  virtual std::string name() const = 0;
  virtual std::string clipID() const = 0;
  virtual std::string format() const = 0;
  virtual std::string sourceFormatName() const = 0;
  virtual std::optional<std::string> displayFormat() const = 0;
  virtual std::string mediaStart() const = 0;
  virtual int64_t mediaDuration() const = 0;
  virtual bool isDropFrame() const = 0;
  virtual double shootingRate() const = 0;
  virtual double transportRate() const = 0;
  virtual int pulldown() const = 0;
  virtual bool shouldRemoveDuplicateFramesAndPulldown() const = 0;
  virtual bool isDeletable() const = 0;
  virtual bool anamorphic() const = 0;
  virtual std::optional<Date> creationDate() const = 0;
  virtual std::optional<Date> lastChangeDate() const = 0;
  virtual std::string reelName() const = 0;
  virtual std::string deviceManufacturer() const = 0;
  virtual std::optional<std::string> deviceModelName() const = 0;
  virtual std::optional<std::string> deviceSerialNumber() const = 0;
  virtual std::string creator() const = 0;
  virtual ImageRef posterFrame() const = 0;
  virtual std::optional<std::string> scene() const = 0;
  virtual std::optional<std::string> shot() const = 0;
  virtual std::optional<std::string> logNote() const = 0;
  virtual std::optional<std::string> clipDescription() const = 0;
  virtual std::optional<std::string> angle() const = 0;
  virtual std::optional<PlistValue> metadata() const = 0;
  virtual double videoDataSize() const = 0;
  virtual double dataSizeForAudioChannelIndex(uint32_t index) const = 0;
  virtual uint32_t sampleRate() const = 0;
  virtual uint32_t bitsPerSample() const = 0;
  virtual uint32_t numberOfAudioChannels() const = 0;
  // The clip's own records (not copies), or nullptr.
  virtual const platform::movie::AudioStreamBasicDescription* audioStreamBasicDescription() const = 0;
  virtual const void* audioChannelLayout(uint32_t* size) const = 0;
  virtual const void* audioMagicCookie(uint32_t* size) const = 0;
  // A copy of the clip's in-memory movie, or nullptr.
  virtual std::shared_ptr<platform::movie::Movie> previewMovie() = 0;
  // A list of dictionaries with "identifier" and "name".
  virtual PlistValue extendedProperties() const = 0;
  // The value of a keyed operation (an extended property's identifier, or
  // one of the clip's other keyed operations); nothing for an unknown key or
  // an absent value.
  virtual std::optional<PlistValue> valueForKey(const std::string& key) const = 0;
  virtual PlistValue ingestSourceFiles() const = 0;
  virtual void* ingestObjectRefCon() = 0;
  virtual MIORADIngestObject* ingestObject() = 0;
  virtual void willUnmount() = 0;
};
using ClipRef = std::shared_ptr<MIORADClipDataSourceProtocol>;

class MIORADPlugin {
 public:
  virtual ~MIORADPlugin() = default;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> uuid() const = 0;
  virtual std::optional<std::string> version() const = 0;
  virtual bool initialize() = 0;
  virtual bool activate() = 0;
  virtual bool deactivate() = 0;
  virtual bool shutdown() = 0;
  virtual void setNotificationCenter(std::shared_ptr<MIORADNotificationCenter> center) = 0;
  virtual bool pathIsValidVolume(const std::optional<std::string>& path) = 0;
  // The error slot may be null.
  virtual VolumeRef volumeWithPath(const std::optional<std::string>& path, Error* error) = 0;
  virtual ImageRef iconForVolumeWithPath(const std::string& path) = 0;
  virtual std::optional<std::vector<ClipRef>> clipsForVolume(const VolumeRef& volume) = 0;
  virtual std::optional<std::vector<VolumeRef>> invalidVolumesWithErrors(std::vector<Error>* errors) = 0;
  virtual std::optional<std::vector<VolumeRef>> additionalVolumes() = 0;
  virtual void observeValueForKeyPath(const std::string& keyPath, void* object, const PlistValue& change,
                                      void* context) = 0;
  // Not required of a plug-in; an empty list when it offers none.
  virtual PlistValue targetFormats() { return PlistValue(PlistValue::Array{}); }
};

class MIORADPluginRegisterBundle {
 public:
  virtual ~MIORADPluginRegisterBundle() = default;
  // The factory's plug-in when the identifier is its uuid; not owned by the caller.
  virtual MIORADPlugin* pluginForID(const std::optional<std::string>& identifier) = 0;
};

// What a plug-in bundle's principal-class entry returns: how to make its
// factory. The host owns the factory it creates.
struct MIORADPluginEntry {
  uint32_t interfaceVersion;  // kMIORADInterfaceVersion
  const char* factoryClassName;
  MIORADPluginRegisterBundle* (*createFactory)();
};
inline constexpr uint32_t kMIORADInterfaceVersion = 1;

}  // namespace radhost
