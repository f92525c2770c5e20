/*
 * Sorts a movie by walking its own atoms, opens it together with its thumbnail file through the
 * shared library manager, and answers questions about the pair. The walk comes first in
 * initWithFile, because its verdict decides whether a library handle is made and whether the
 * thumbnail has to prove that it belongs to the movie. The walk also leaves model and firmware
 * text behind, which the string getter prefers for movies with a separate thumbnail. The other
 * getters work through the handle, where 0 means none, and the destructor gives it back.
 */
#include "plugin/Tavlo_RIXImageObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/SystemRoot.h"
#include "platform/movie/ByteCursor.h"

using platform::movie::fourcc;

namespace {

// Fills buf completely or returns false. pread may deliver less than asked, so the loop asks for
// the rest, and a file that ends before n bytes counts as a failure.
bool readAt(int fd, uint64_t offset, void* buf, size_t n) {
  if (fd < 0) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    // A signal can interrupt the read before a byte arrives; the same range is then asked for
    // again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// The atom's payload as zero-terminated text of at most maxChars characters.
// Only what can survive the cut is read, whatever size the atom claims.
std::string atomText(int fd, const Tavlo_RIXImageObject::Atom& atom, size_t maxChars) {
  // An atom with a type from findNextAtom is at least 8 bytes long, so this cannot wrap. With
  // maxChars 127, a payload of 200 gives 127 bytes and a payload of 20 gives 20.
  uint64_t payload = atom.size - 8;
  size_t n = payload < maxChars ? static_cast<size_t>(payload) : maxChars;
  std::string text(n, '\0');
  if (!readAt(fd, atom.offset + 8, text.data(), n)) return {};
  text.resize(text.find('\0') == std::string::npos ? n : text.find('\0'));
  return text;
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool looksLikeImage(const platform::Bytes& b) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  return (b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) ||
         (b.size() > 8 && std::equal(png, png + 4, b.begin()));
}

}  // namespace

Tavlo_RIXImageObject::Tavlo_RIXImageObject() : _rixManager(Tavlo_RIXManager::shared()) {}

Tavlo_RIXImageObject::~Tavlo_RIXImageObject() {
  // The handle must go back while _rixManager is still held, since releasing the last reference
  // ends the library's session.
  if (_rixImgObject) _rixManager->disposeRIXImageObject(_rixImgObject);
}

std::unique_ptr<Tavlo_RIXImageObject> Tavlo_RIXImageObject::initWithFile(const std::string& moviePath,
                                                                         const std::string& thumbnailPath) {
  auto object = std::make_unique<Tavlo_RIXImageObject>();
  object->_mainFilePath = moviePath;
  object->_subFilePath = thumbnailPath;
  if (platform::pathExtension(moviePath) != "MOV") return object;
  object->_movType = object->getMovFileType(moviePath);
  switch (object->_movType) {
    case kSeparateThumbnail:
      // Without a thumbnail file there is no handle, and only the text the atom walk found can be
      // served.
      if (fileSize(thumbnailPath)) {
        object->_rixImgObject = object->_rixManager->createRIXImageObject(moviePath, thumbnailPath);
        auto pairedSize = object->getPropertyValue(RIX_PROP_MOVIE_SIZE);
        auto movieSize = fileSize(moviePath);
        // The library reports a movie size for the pair; it must equal the real file's size. A
        // handle that could not be made gives no size and so counts as a mismatch.
        object->bCorrectPare = pairedSize && movieSize && *pairedSize == *movieSize;
      }
      return object;
    case kEmbeddedThumbnail:
      object->_rixImgObject = object->_rixManager->createRIXImageObject(moviePath, thumbnailPath);
      return object;
    default:
      return nullptr;
  }
}

// Steps to the atom that starts where the given one ends: from offset 32 and size 100 to offset
// 132. A result of type 0 ends the walk, be it for the end of the file, a failed read or an
// unusable size.
Tavlo_RIXImageObject::Atom Tavlo_RIXImageObject::findNextAtom(const Atom& atom, int fd, uint64_t length) {
  Atom next;
  next.offset = atom.offset + atom.size;
  if (next.offset > length || length - next.offset < 8) return next;
  uint8_t header[8];
  if (!readAt(fd, next.offset, header, 8)) return Atom{0, 0, next.offset};
  platform::movie::ByteCursor c(platform::movie::ByteSpan(header, 8));
  uint64_t size = c.u32();
  uint32_t type = c.u32();
  // Size 0 means that the atom reaches to the end of the file: at offset 100 of 1000 bytes it
  // becomes 900.
  if (size == 0) size = length - next.offset;
  // A 64-bit size is not followed, and a size below the header would walk
  // the file in steps of a few bytes: both end the walk.
  if (size == 1 || size < 8) return Atom{};
  next.size = size;
  next.type = type;
  return next;
}

Tavlo_RIXImageObject::Atom Tavlo_RIXImageObject::findChildAtom(const Atom& atom, int fd, uint64_t length) {
  // An empty atom placed just past the parent's 8-byte header makes findNextAtom read the first
  // child there: a parent at 100 has it at 108.
  return findNextAtom(Atom{0, 0, atom.offset + 8}, fd, length);
}

uint32_t Tavlo_RIXImageObject::getMovFileType(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  uint64_t length = 0;
  struct stat st {};
  // If the file cannot be opened or is not a regular one, length stays 0, so the first step finds
  // nothing and the answer is kNotMakerMovie.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) length = static_cast<uint64_t>(st.st_size);
  uint32_t answer = kNotMakerMovie;
  Atom a = findNextAtom(Atom{}, fd, length);
  while (a.type != 0 && a.type != fourcc("moov")) a = findNextAtom(a, fd, length);
  if (a.type == fourcc("moov")) {
    a = findChildAtom(a, fd, length);
    while (a.type != 0 && a.type != fourcc("udta")) a = findNextAtom(a, fd, length);
    if (a.type == fourcc("udta")) {
      a = findChildAtom(a, fd, length);
      if (a.type == fourcc("KVCV")) {
        answer = kSeparateThumbnail;
        // The siblings may come in any order, so the loop runs to the end of the walk and does not
        // stop at the first match.
        for (a = findNextAtom(a, fd, length); a.type != 0; a = findNextAtom(a, fd, length)) {
          if (a.type == fourcc("KVTH")) {
            answer = kEmbeddedThumbnail;
          } else if (a.type == fourcc("KVMN")) {
            _modelName = atomText(fd, a, 127);
          } else if (a.type == fourcc("KVFV")) {
            _firmVersion = atomText(fd, a, 63);
          }
        }
      }
    }
  }
  if (fd >= 0) ::close(fd);
  return answer;
}

std::optional<uint32_t> Tavlo_RIXImageObject::getPropertyValue(uint32_t identifier) {
  if (_rixImgObject == 0) return std::nullopt;
  return _rixManager->getPropertyValue(_rixImgObject, identifier);
}

std::optional<std::string> Tavlo_RIXImageObject::getPropertyValueString(uint32_t identifier) {
  std::optional<std::string> v;
  if (_rixImgObject) v = _rixManager->getPropertyValueString(_rixImgObject, identifier);
  if (_movType == kSeparateThumbnail && (identifier == RIX_PROP_MODEL || identifier == RIX_PROP_FIRMWARE)) {
    // A string read through a mismatched pair may describe another movie, so it is withheld. If
    // the library gave none, the movie's own text below can still answer.
    if (v && !bCorrectPare) return std::nullopt;
    const auto& own = identifier == RIX_PROP_MODEL ? _modelName : _firmVersion;
    if (own) return own;
  }
  return v;
}

radhost::ImageRef Tavlo_RIXImageObject::getThumbnail() {
  // Made once and then kept; a failed attempt leaves _thumbnail empty, so the next call tries
  // again.
  if (bCorrectPare && _rixImgObject && !_thumbnail) {
    RIX_Stream stream = nullptr;
    _rixManager->CreatePslBuffStream(0xA00000, 0xA00000, nullptr, &stream);
    if (stream) {
      if (_rixManager->GetImage(_rixImgObject, RIX_DEVELOP_THUMBNAIL_JPEG, 2, nullptr, stream) == 0) {
        void* data = nullptr;
        uint32_t size = 0;
        if (_rixManager->GetBuffStreamPtr(stream, &data, &size) == 0 && data && size) {
          // The bytes are copied out because the stream that supplied the pointer is disposed of
          // below.
          platform::Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
          if (looksLikeImage(bytes))
            _thumbnail = std::make_shared<radhost::Image>(radhost::Image{std::move(bytes)});
        }
      }
      _rixManager->DisposePslStream(stream);
    }
  }
  return _thumbnail;
}

std::optional<radhost::Date> Tavlo_RIXImageObject::getCreationDate() {
  if (_rixImgObject == 0) return std::nullopt;
  return _rixManager->getCreateDate(_rixImgObject);
}
