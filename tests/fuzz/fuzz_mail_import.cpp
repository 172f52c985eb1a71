// SPDX-License-Identifier: MIT
// A captured mailbox file from anywhere: every message recorded must have
// its file in BAL, and the table and both indexes must agree afterwards.
#include <cstdint>
#include <string>

#include "fuzz_tables.h"
#include "import/screen/import_screen.h"
#include "store/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::enter();
    fuzzdir::freshTables();
    fuzzdir::writeFile("BAL0101.TXT", fuzzdir::bytes(data, size));
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    app::App a(p);
    a.db.setDeletedHidden(true);
    try {
        app::IMPBALS(a);
        a.db.closeAll();
        a.alt.close();
        plat::db::Area* bb = a.db.use(app::kBalbase, app::kBalbaseIndexes);
        for (int order = 0; order <= 2; ++order) {
            bb->setOrder(order);
            std::uint32_t n = 0;
            for (bb->goTop(); !bb->eof(); bb->skip()) {
                std::string fic = bb->getC("FIC_MSG");
                while (!fic.empty() && fic.back() == ' ') fic.pop_back();
                if (!fuzzdir::fs::exists("BAL/" + fic)) __builtin_trap();
                if (++n > bb->recCount()) __builtin_trap();
            }
            if (n != bb->recCount()) __builtin_trap();
        }
    } catch (const plat::ScriptEnd&) {
    } catch (const plat::FatalError&) {
    }
    return 0;
}
