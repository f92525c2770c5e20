// ProRes 422 pictures from the delivered '2vuy' ones, through libavcodec's
// ProRes encoder. The encoder may hold a few pictures back (frame threads);
// every packet comes out in order, and flush() hands over the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Result.h"

namespace tavlo_host {

struct ProResSettings {
  int width = 0, height = 0;
  int rateNumerator = 30000, rateDenominator = 1001;  // pictures per second
  // The 'colr' nclc codes, which are also the codes the ProRes frame header carries.
  uint16_t primaries = 2, transferFunction = 2, matrix = 2;  // 2: unspecified
  int threads = 1;
};

class ProResEncoder {
 public:
  static platform::Result<std::unique_ptr<ProResEncoder>> create(const ProResSettings& settings);
  ~ProResEncoder();
  ProResEncoder(const ProResEncoder&) = delete;
  ProResEncoder& operator=(const ProResEncoder&) = delete;

  // One '2vuy' picture of rowBytes per row; appends the packets that are ready.
  platform::Status encode(const uint8_t* uyvy, size_t rowBytes, std::vector<platform::Bytes>& packets);
  platform::Status flush(std::vector<platform::Bytes>& packets);
  // The sample description's codec type: 'apcn' (ProRes 422).
  static constexpr uint32_t kCodecType = 0x6170636E;

 private:
  ProResEncoder() = default;
  platform::Status drain(std::vector<platform::Bytes>& packets);
  struct Av;
  std::unique_ptr<Av> av_;
  int64_t next_ = 0;
};

// libav's own messages: quiet unless verbose.
void setCodecLogVerbose(bool verbose);

}  // namespace tavlo_host
