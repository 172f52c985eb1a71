// What every fuzz target shares: one scratch directory per process, made
// once in memory-backed storage where there is one and entered for good, so
// that each input costs a few small writes and no directory creation.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fuzzdir {

namespace fs = std::filesystem;

// Enters the scratch directory on the first call.
inline void enter() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string base =
        fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = base + "/plovfuzz.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::abort();
    static std::string dir = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
}

// Removes everything in the scratch directory.
inline void clear() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
}

inline void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzdir
