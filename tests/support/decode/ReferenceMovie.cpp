/*
 * Builds a complete fixture: encode a clip, decode it with the command line, optionally patch the
 * file, then load its samples. A failing step puts its message in error and returns the movie
 * early, so callers check error before using the rest.
 */
#include "decode_test/ReferenceMovie.h"

namespace decode_test {

std::unique_ptr<Movie> makeFixture(Kind kind, platform::decode::ChromaUpsampling chroma) {
  auto movie = std::make_unique<Movie>();
  MovieSpec spec;
  spec.bFrames = kind == Kind::Plain ? 0 : 3;
  const std::string path = movie->folder.file("clip.mov");
  if (auto made = makeMovie(path, spec); !made) {
    movie->error = made.error();
    return movie;
  }
  // The reference comes from the file as encoded: removing the restriction
  // changes no slice, so the pictures must not change either.
  auto pictures = referencePictures(path, {}, matchingScalerOptions(chroma));
  if (!pictures) {
    movie->error = pictures.error();
    return movie;
  }
  if (kind == Kind::NoRestriction) {
    if (auto patched = removeBitstreamRestriction(path); !patched) {
      movie->error = patched.error();
      return movie;
    }
  }
  // Opened after the patch, so the source's avcC comes from the rewritten file.
  auto source = AvformatSource::open(path);
  if (!source) {
    movie->error = source.error();
    return movie;
  }
  movie->source = std::move(*source);
  // uyvy422 takes 2 bytes a pixel: 184 * 136 * 2 = 50048 bytes a picture.
  const size_t frameBytes = size_t(spec.width) * spec.height * 2;
  for (size_t at = 0; at + frameBytes <= pictures->size(); at += frameBytes) {
    movie->reference.emplace_back(pictures->begin() + at, pictures->begin() + at + frameBytes);
  }
  movie->displayOrder = movie->source->displayOrder();
  // Sample numbers start at 1, so one extra entry is needed and entry 0 goes unused. An order of
  // 1, 3, 4, 2 puts sample 3 at position 1.
  movie->displayPosition.resize(movie->displayOrder.size() + 1);
  for (size_t i = 0; i < movie->displayOrder.size(); ++i) movie->displayPosition[movie->displayOrder[i]] = i;
  if (movie->reference.size() != movie->displayOrder.size()) {
    movie->error = "the command line gave " + std::to_string(movie->reference.size()) + " pictures for " +
                   std::to_string(movie->displayOrder.size()) + " samples";
  }
  return movie;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Plain:
      return "Plain";
    case Kind::BFrames:
      return "BFrames";
    case Kind::NoRestriction:
      return "NoRestriction";
  }
  return "";
}

}  // namespace decode_test
