// SPDX-License-Identifier: MIT
// A captured news file from anywhere: the import must take what it can and
// leave tables that open and walk, whatever the lines hold.
#include <cstdint>

#include "fuzz_tables.h"
#include "import/screen/import_screen.h"
#include "store/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::enter();
    fuzzdir::freshTables();
    fuzzdir::writeFile("NEWS0101.TXT", fuzzdir::bytes(data, size));
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    app::App a(p);
    a.db.setDeletedHidden(true);
    try {
        app::IMPNEWS(a);
        a.db.closeAll();
        plat::db::Area* fb = a.db.use(app::kFreebase);
        std::uint32_t n = 0;
        for (fb->goTop(); !fb->eof(); fb->skip()) {
            if (fb->getC("FLAG_SOFT") != "10000") __builtin_trap();
            ++n;
        }
        if (n != fb->recCount()) __builtin_trap();
        // Imported means copied: the capture goes only once its copy is there.
        if (!fuzzdir::fs::exists("NEWS0101.TXT") && !fuzzdir::fs::exists("BAL/NEWS0101.TXT"))
            __builtin_trap();
    } catch (const plat::ScriptEnd&) {
    } catch (const plat::FatalError&) {
    }
    return 0;
}
