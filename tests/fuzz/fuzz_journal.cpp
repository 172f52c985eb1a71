// SPDX-License-Identifier: MIT
// A journal from anywhere: whatever its body says, recovery touches nothing
// outside the program's own tables and BAL/, and never reads past a buffer
// or loops without end. The input is the body; the frame and the checksum
// are put around it here, so that the body gets past the torn-file check
// and reaches the decoder and the name checks. The first byte chooses
// whether the commit mark follows and which format version the magic
// names. `bal` is a link to KEEP, which stands for a directory outside:
// names in any case, with "..", absolute or through the link remove
// nothing there.
#include <cstdint>
#include <string>

#include "fuzz_dir.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/workareas.h"

namespace fs = std::filesystem;

namespace {

std::string framed(std::string_view body, bool mark, char version) {
    std::string out = "PLVJNL1\n";
    out[6] = version;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(body.size()));
    out += body;
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : body) {
        h ^= c;
        h *= 1099511628211ull;
    }
    put32(static_cast<std::uint32_t>(h));
    put32(static_cast<std::uint32_t>(h >> 32));
    if (mark) out += "PLVJCMT\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzdir::enter();
    fuzzdir::clear();
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    {
        plat::db::WorkAreas w(p);
        const std::vector<plat::db::FieldDef> fields = {{"NOM_MSG", 'C', 10, 0}};
        w.create("BALBASE.DAT", fields);
        w.create("OTHER.DAT", fields);
    }
    fs::create_directories("BAL");
    fs::create_directories("KEEP");
    fuzzdir::writeFile("KEEP/00000001.BAL", "kept");
    fs::create_directory_symlink("KEEP", "bal");
    fuzzdir::writeFile("NEWS0101.TXT", "capture");
    const std::string other = testing_support::readFile("OTHER.DAT");
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzdir::writeFile("PLOVJ001.JNL", framed(body, data[0] & 1, (data[0] & 2) ? '2' : '1'));
    try {
        plat::db::recoverJournals(p, {"BALBASE.DAT"});
    } catch (const plat::FatalError&) {
        // A table it names that is not a table ends in the database error.
    }
    if (testing_support::readFile("OTHER.DAT") != other) __builtin_trap();
    if (testing_support::readFile("KEEP/00000001.BAL") != "kept") __builtin_trap();
    if (!fs::exists("NEWS0101.TXT") && body.find("NEWS0101.TXT") == std::string_view::npos)
        __builtin_trap();
    return 0;
}
