// SPDX-License-Identifier: MIT
// A table file from anywhere: every record it holds must be reachable and
// every field readable, and a malformed file must end in the database
// error, never in a read past a buffer or an unbounded loop.
#include <cstdint>
#include <string>

#include "fuzz_dir.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/workareas.h"

namespace {

void readAll(plat::db::Area& t) {
    for (const plat::db::FieldDef& f : t.fields()) {
        if (f.type == 'C') {
            // A name given twice reads the first field of that name.
            const plat::db::FieldDef* first = &f;
            for (const plat::db::FieldDef& g : t.fields())
                if (g.name == f.name) {
                    first = &g;
                    break;
                }
            if (first->type == 'C' &&
                t.getC(f.name).size() != static_cast<std::size_t>(first->width))
                __builtin_trap();
        } else if (f.type == 'N' || f.type == 'F') {
            (void)t.getN(f.name);
        } else if (f.type == 'D') {
            (void)t.getD(f.name).dtos();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::enter();
    fuzzdir::clear();
    fuzzdir::writeFile("T.DAT", fuzzdir::bytes(data, size));
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    plat::db::WorkAreas w(p);
    // Half of the inputs see deleted records hidden, the other half shown.
    w.setDeletedHidden(size % 2 == 0);
    try {
        plat::db::Area* t = w.use("T.DAT");
        if (t == nullptr) return 0;
        std::uint32_t seen = 0;
        for (t->goTop(); !t->eof(); t->skip()) {
            readAll(*t);
            if (++seen > t->recCount()) __builtin_trap();  // the walk must end
        }
        readAll(*t);  // the phantom record past the end
        for (t->goBottom(); !t->bof() && !t->eof(); t->skip(-1))
            if (seen-- == 0) __builtin_trap();
        // A write on the damaged file: it is put right or refused.
        t->goTop();
        if (!t->eof()) t->deleteRecord();
        t->appendBlank();
        t->pack();
        for (t->goTop(); !t->eof(); t->skip()) readAll(*t);
    } catch (const plat::FatalError&) {
    }
    return 0;
}
