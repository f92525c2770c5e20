// One movie and its thumbnail file, as the image library sees them. Whether
// the movie is one of the camera's is decided first, by walking its own atoms
// for the maker's group in 'moov' › 'udta' ('KVCV' first, then 'KVTH',
// 'KVMN' and 'KVFV' in any order).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/radhost/MIORAD.h"
#include "plugin/Tavlo_RIXManager.h"

class Tavlo_RIXImageObject {
 public:
  enum MovType : uint32_t { kNotMakerMovie = 0, kSeparateThumbnail = 1, kEmbeddedThumbnail = 2 };

  // An atom as the walk sees it; all zero means none.
  struct Atom {
    uint32_t type = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };

  // Nothing for a "MOV" file without the maker's atoms; an object without a
  // library handle for any other file name.
  static std::unique_ptr<Tavlo_RIXImageObject> initWithFile(const std::string& moviePath,
                                                            const std::string& thumbnailPath);
  Tavlo_RIXImageObject();
  ~Tavlo_RIXImageObject();
  Tavlo_RIXImageObject(const Tavlo_RIXImageObject&) = delete;
  Tavlo_RIXImageObject& operator=(const Tavlo_RIXImageObject&) = delete;

  uint32_t getMovFileType(const std::string& path);
  static Atom findNextAtom(const Atom& atom, int fd, uint64_t fileLength);
  static Atom findChildAtom(const Atom& atom, int fd, uint64_t fileLength);

  std::optional<uint32_t> getPropertyValue(uint32_t identifier);
  std::optional<std::string> getPropertyValueString(uint32_t identifier);
  radhost::ImageRef getThumbnail();
  std::optional<radhost::Date> getCreationDate();

  const std::string& mainFilePath() const { return _mainFilePath; }
  const std::string& subFilePath() const { return _subFilePath; }
  uint32_t movType() const { return _movType; }
  uint32_t handle() const { return _rixImgObject; }
  bool correctPair() const { return bCorrectPare; }
  const std::optional<std::string>& modelName() const { return _modelName; }
  const std::optional<std::string>& firmVersion() const { return _firmVersion; }

 private:
  std::shared_ptr<Tavlo_RIXManager> _rixManager;
  uint32_t _rixImgObject = 0;
  std::string _mainFilePath;
  std::string _subFilePath;
  uint32_t _movType = kNotMakerMovie;
  radhost::ImageRef _thumbnail;
  std::optional<std::string> _modelName;
  std::optional<std::string> _firmVersion;
  bool bCorrectPare = true;
};
