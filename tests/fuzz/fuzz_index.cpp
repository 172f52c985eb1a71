// SPDX-License-Identifier: MIT
// An index file from anywhere beside a sound table: opening it, walking its
// order, seeking and changing records must either work (the file is
// trusted or rebuilt) or end in the database error. A damaged tree must
// never send a walk round in circles or a read past a page.
//
// PLOV_FUZZ_SEED=<path> writes the index this target starts from, for the
// seed corpus.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/workareas.h"

namespace {

struct Pristine {
    std::string table, index;
};

// A table of a few hundred records, enough for a tree of several pages,
// and its index as the engine writes it.
const Pristine& pristine() {
    static Pristine made = [] {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        plat::db::WorkAreas w(p);
        w.create("T.DAT", {{"NAME", 'C', 12, 0}, {"SIZE", 'N', 10, 0}});
        plat::db::Area* t = w.use("T.DAT");
        for (int i = 0; i < 700; ++i) {
            t->appendBlank();
            t->setC("NAME", "F" + std::to_string((i * 7919) % 1000) + (i % 3 ? "a" : "B"));
            t->setN("SIZE", (i * 31) % 977);
        }
        t->indexOn("UPPER(NAME)", "T.DAX");
        w.closeAll();
        Pristine out{fuzzdir::readFile("T.DAT"), fuzzdir::readFile("T.DAX")};
        if (const char* seed = std::getenv("PLOV_FUZZ_SEED")) fuzzdir::writeFile(seed, out.index);
        return out;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::enter();
    const Pristine& base = pristine();
    fuzzdir::clear();
    fuzzdir::writeFile("T.DAT", base.table);
    fuzzdir::writeFile("T.DAX", fuzzdir::bytes(data, size));
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    plat::db::WorkAreas w(p);
    w.setDeletedHidden(true);
    try {
        plat::db::Area* t = w.use("T.DAT", {"T.DAX"});
        if (t == nullptr) return 0;
        const std::uint32_t n = t->recCount();
        std::uint32_t steps = 0;
        for (t->goTop(); !t->eof(); t->skip())
            if (++steps > 2 * n + 2) __builtin_trap();  // a loop in the tree
        steps = 0;
        for (t->goBottom(); !t->bof() && !t->eof(); t->skip(-1))
            if (++steps > 2 * n + 2) __builtin_trap();
        const char* probes[] = {"F1", "F99", "", "ZZZ", "F500B"};
        for (const char* s : probes)
            if (t->seek(s)) t->skip();
        // Changes go through the tree: an insert, a key that moves, a delete.
        t->goTop();
        if (!t->eof()) t->setC("NAME", "A-MOVED");
        t->appendBlank();
        t->setC("NAME", "F500C");
        t->goTo(n / 2 + 1);
        t->deleteRecord();
        t->setN("SIZE", 1);
        t->pack();
        steps = 0;
        for (t->goTop(); !t->eof(); t->skip())
            if (++steps > n + 1) __builtin_trap();
        // After the pack the index is rebuilt: it must hold every record.
        if (steps != t->recCount()) __builtin_trap();
    } catch (const plat::FatalError&) {
    }
    return 0;
}
