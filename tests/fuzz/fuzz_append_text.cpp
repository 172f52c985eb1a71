// SPDX-License-Identifier: MIT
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
    // The lines the rules give: CR LF, LF CR, a lone CR and a lone LF each
    // end one, NUL is ignored (it does not part a pair), 0x1A or the end
    // ends the file, and a last line cut short still counts.
    std::uint32_t lines = 0;
    bool pending = false;
    char partner = 0;  // the byte that would complete the line end just seen
    for (char c : text) {
        if (c == 0x1A) break;
        if (c == '\0') continue;
        if (c == '\r' || c == '\n') {
            if (c == partner) {
                partner = 0;
                continue;
            }
            ++lines;
            pending = false;
            partner = c == '\r' ? '\n' : '\r';
        } else {
            pending = true;
            partner = 0;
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
