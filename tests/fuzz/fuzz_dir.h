// SPDX-License-Identifier: MIT
// What every fuzz target shares: one scratch directory per process, made
// once in memory-backed storage where there is one and entered for good, so
// that each input costs a few small writes and no directory creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace fuzzdir {

namespace fs = std::filesystem;

// Enters the scratch directory on the first call; it goes at exit.
inline void enter() {
    static const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::Yes,
                                                 fs::is_directory("/dev/shm") ? "/dev/shm" : "");
}

// Removes everything in the scratch directory.
inline void clear() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
}

using testing_support::readFile;
using testing_support::writeFile;

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzdir
