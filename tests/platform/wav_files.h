// WAV bytes made in the test, for sound files that are damaged in a chosen way.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::test {

// A WAV header (PCM, 2 channels, 16 bits, 44.1 kHz) whose data chunk claims data_bytes.
inline std::string wav_header(std::uint32_t data_bytes) {
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + u32(36 + data_bytes) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) + u32(44100 * 4) +
         u16(4) + u16(16) + "data" + u32(data_bytes);
}

}  // namespace kelvo::test
