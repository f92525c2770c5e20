// Shared set-up of the ingest tests: camera clips on a card in a fresh
// folder, the command line's pictures and sound of them as the reference,
// and the host harness's transfer of a clip.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/PluginFixture.h"

class IngestTest : public PluginTest {
 protected:
  // A camera movie with a thumbnail on the card; returns the movie's path.
  std::string cardClip(const std::string& name, const cardmaker::MovieSpec& spec);
  std::string cardClip(const std::string& name, const platform::Bytes& movie);

  // The command line's pictures as uyvy422 (its default conversion), from
  // display position `from` on.
  static platform::Bytes referencePictures(const std::string& movie, size_t frameBytes, size_t from = 0);
  // The movie's sound as the PCM bytes it stores.
  static platform::Bytes referenceSound(const std::string& movie);

  struct Transfer {
    int status = -1;
    std::string errors;
    nlohmann::json summary, format;
    std::vector<nlohmann::json> deliveries;
    platform::Bytes video, audio;
  };
  // tavlo-host ingest MOVIE --out DIR plus extra arguments.
  Transfer ingest(const std::string& movie, const std::vector<std::string>& extra = {});

  // Sets the matrix of the movie's 'colr' tags (and only the matrix).
  static void setMatrixTag(platform::Bytes& movie, uint16_t matrix);

  std::string card() const { return dir + "/CARD"; }
  int transfers_ = 0;
};
