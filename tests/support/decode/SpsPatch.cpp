// Clearing the bitstream restriction of an encoded movie's sequence parameter
// set: the test encoder always writes one, and a stream without it is what
// makes a decoder guess its reordering depth.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "decode_test/Fixtures.h"

namespace decode_test {

using platform::Error;
using platform::Ok;
using platform::Status;

namespace {

class BitCursor {
 public:
  BitCursor(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (!failed_ && bit() == 0) ++zeros;
    return zeros > 31 ? (failed_ = true, 0) : (1u << zeros) - 1 + bits(zeros);
  }
  size_t position() const { return position_; }
  bool failed() const { return failed_; }

 private:
  uint32_t bit() {
    if (position_ >= bits_) {
      failed_ = true;
      return 1;
    }
    const uint32_t b = data_[position_ / 8] >> (7 - position_ % 8) & 1;
    ++position_;
    return b;
  }
  const uint8_t* data_;
  size_t bits_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Bit position of bitstream_restriction_flag inside the SPS NAL unit, or an
// error for the SPS features this walker does not follow.
// The NAL unit's payload without its emulation prevention bytes, and back.
Bytes unescape(const uint8_t* nal, size_t size) {
  Bytes rbsp;
  for (size_t i = 0; i < size; ++i) {
    if (i >= 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
    rbsp.push_back(nal[i]);
  }
  return rbsp;
}

Bytes escape(const Bytes& rbsp) {
  Bytes nal;
  for (const uint8_t b : rbsp) {
    const size_t n = nal.size();
    if (n >= 2 && nal[n - 1] == 0 && nal[n - 2] == 0 && b <= 3) nal.push_back(3);
    nal.push_back(b);
  }
  return nal;
}

platform::Result<size_t> restrictionFlagPosition(const uint8_t* sps, size_t size) {
  BitCursor in(sps, size);
  in.bits(8);  // NAL header
  const uint32_t profile = in.bits(8);
  in.bits(16);  // constraint flags, level
  in.ue();      // seq_parameter_set_id
  for (uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
    if (profile != high) continue;
    if (in.ue() == 3) in.bits(1);  // chroma_format_idc, separate_colour_plane
    in.ue();
    in.ue();     // bit depths
    in.bits(1);  // qpprime_y_zero_transform_bypass
    if (in.bits(1)) return Error{"SPS carries scaling matrices"};
  }
  in.ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = in.ue();
  if (pocType == 0) in.ue();
  if (pocType == 1) return Error{"SPS uses picture order count type 1"};
  in.ue();     // max_num_ref_frames
  in.bits(1);  // gaps_in_frame_num_value_allowed
  in.ue();
  in.ue();                          // picture size in macroblocks
  if (in.bits(1) == 0) in.bits(1);  // frame_mbs_only, mb_adaptive_frame_field
  in.bits(1);                       // direct_8x8_inference
  if (in.bits(1)) {
    for (int i = 0; i < 4; ++i) in.ue();  // cropping
  }
  if (in.bits(1) == 0) return Error{"SPS has no VUI"};
  if (in.bits(1) && in.bits(8) == 255) in.bits(32);  // aspect ratio, extended SAR
  if (in.bits(1)) in.bits(1);                        // overscan
  if (in.bits(1)) {
    in.bits(5);                   // video format, full range
    if (in.bits(1)) in.bits(24);  // colour description
  }
  if (in.bits(1)) {
    in.ue();
    in.ue();  // chroma sample locations
  }
  if (in.bits(1)) {
    in.bits(32);
    in.bits(32);
    in.bits(1);  // timing
  }
  if (in.bits(1) || in.bits(1)) return Error{"SPS carries HRD parameters"};
  in.bits(1);  // pic_struct_present
  const size_t flag = in.position();
  if (in.bits(1) != 1 || in.failed()) return Error{"SPS has no bitstream restriction to remove"};
  return flag;
}

}  // namespace

Status removeBitstreamRestriction(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string tag = "avcC";
  const auto found = std::search(file.begin(), file.end(), tag.begin(), tag.end());
  // avcC body: version, profile, compatibility, level, length size, SPS count, u16 SPS length, SPS.
  const size_t body = static_cast<size_t>(found - file.begin()) + 4;
  if (found == file.end() || body + 8 > file.size()) return Error{path + " has no avcC atom"};
  const size_t spsLength = static_cast<size_t>(file[body + 6]) << 8 | file[body + 7];
  uint8_t* sps = file.data() + body + 8;
  if ((file[body + 5] & 0x1f) == 0 || body + 8 + spsLength > file.size()) return Error{"avcC has no SPS"};
  Bytes rbsp = unescape(sps, spsLength);
  platform::Result<size_t> flag = restrictionFlagPosition(rbsp.data(), rbsp.size());
  if (!flag) return flag.failure();
  auto setBit = [&](size_t at, bool on) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
    rbsp[at / 8] = on ? (rbsp[at / 8] | mask) : (rbsp[at / 8] & ~mask);
  };
  setBit(*flag, false);
  setBit(*flag + 1, true);  // rbsp_stop_one_bit
  for (size_t at = *flag + 2; at < rbsp.size() * 8; ++at) setBit(at, false);
  // The shortened set, escaped again, padded with zero bytes (which a decoder
  // drops after the stop bit) to keep every atom size as it was.
  rbsp.resize((*flag + 1) / 8 + 1);
  Bytes patched = escape(rbsp);
  if (patched.size() > spsLength) return Error{"the patched SPS does not fit"};
  patched.resize(spsLength, 0);
  std::copy(patched.begin(), patched.end(), sps);
  std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
  outFile.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return outFile ? Status(Ok{}) : Status(Error{"cannot rewrite " + path});
}

}  // namespace decode_test
