// Any bytes as a text file read into the one-line work table: one record
// per line as the line rules say, no control byte of the rules inside a
// record, nothing beyond the width.
#include <cstdint>
#include <string>

#include "fuzz_tables.h"
#include "store/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::enter();
    fuzzdir::freshTables();
    std::string_view text = fuzzdir::bytes(data, size);
    fuzzdir::writeFile("IN.TXT", text);
    // The lines the rules give: CR ends one, 0x1A or the end ends the file,
    // and a last line cut short still counts.
    std::uint32_t lines = 0;
    bool pending = false;
    for (char c : text) {
        if (c == 0x1A) break;
        if (c == '\r') {
            ++lines;
            pending = false;
        } else if (c != '\n' && c != '\0') {
            pending = true;
        }
    }
    if (pending) ++lines;

    plat::HeadlessTerminal term;
    plat::Platform p(term);
    plat::db::WorkAreas w(p);
    try {
        plat::db::Area* imp = w.use(app::kImport);
        imp->appendFromText("IN.TXT");
        if (imp->recCount() != lines) __builtin_trap();
        for (imp->goTop(); !imp->eof(); imp->skip()) {
            std::string l = imp->getC("LIGNE");
            if (l.size() != 100 ||
                l.find_first_of(std::string("\r\n\x1A\0", 4)) != std::string::npos)
                __builtin_trap();
        }
    } catch (const plat::FatalError&) {
    }
    return 0;
}
