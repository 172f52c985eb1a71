// SPDX-License-Identifier: MIT
// Little-endian integers in file headers and pages: the table header and
// the index pages store them the same way.
#pragma once

#include <cstdint>

namespace plat::db {

inline std::uint16_t le16(const unsigned char* b) {
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline void put16(unsigned char* b, std::uint16_t v) {
    b[0] = v & 0xFF;
    b[1] = (v >> 8) & 0xFF;
}
inline std::uint32_t le32(const unsigned char* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}
inline void put32(unsigned char* b, std::uint32_t v) {
    b[0] = v & 0xFF;
    b[1] = (v >> 8) & 0xFF;
    b[2] = (v >> 16) & 0xFF;
    b[3] = (v >> 24) & 0xFF;
}

inline std::uint64_t le64(const unsigned char* b) {
    return le32(b) | (std::uint64_t(le32(b + 4)) << 32);
}
inline void put64(unsigned char* b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace plat::db
