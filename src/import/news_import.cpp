// News import: each NEWS*.TXT gives one FREEBASE record per announced
// archive (an entry line and up to six description lines) and an editorial
// copy in BAL\ of every other line, under the file's own name. The copy
// marks the file as imported.
#include <cstdint>

#include "import/capture.h"
#include "import/import.h"
#include "import/import_window.h"
#include "import/lines.h"
#include "platform/core/cp437.h"
#include "platform/core/number.h"
#include "store/tables.h"

namespace app {

using namespace plat::literals;
using lines::columns;
using lines::isBlank;
using lines::trim;

namespace {

// The trimmed text has a space at 15 and 24 and "/" at 18 and 21.
bool isEntryLine(std::string_view line) {
    std::string_view t = trim(line);
    return !isBlank(t) && t.size() >= 24 && t[14] == ' ' && t[23] == ' ' && t[17] == '/' &&
           t[20] == '/';
}

// The number at the start of the size columns, leading blanks and tabs
// skipped (tabs line columns up in a capture); no number gives 0. A size
// written with decimals is rounded to the byte. One too wide for the field
// is no size either: it could only be stored as an overflow.
std::int64_t sizeOf(std::string_view s) {
    constexpr plat::NumberRule kSize{
        .tabIsBlank = true, .roundFirstDecimal = true, .maxDigits = 10};
    const std::int64_t n = plat::readLeadingNumber(s, kSize);
    if (n > 9'999'999'999 || n < -999'999'999) return 0;
    return n;
}

const std::string kComment[6] = {"COMMENTAI1", "COMMENTAI2", "COMMENTAI3",
                                 "COMMENTAI4", "COMMENTAI5", "COMMENTAI6"};

// The entry at the current line of IMPORT and its description lines, all
// marked deleted so that the editorial copy passes over them. Leaves IMPORT
// on the line that ended the description.
void takeEntry(plat::db::Area& imp, plat::db::Area& fb) {
    std::string line = imp.getC("LIGNE");
    fb.appendBlank();
    // The record's values reach the file in one write: a stop during the
    // import leaves no record with a name and half its description.
    fb.replaceAll([&] {
        fb.setC("NOM_ARCHIV", lines::upper(trim(columns(line, 1, 15))).substr(0, 12));
        fb.setD("DATE_ARC", plat::db::Date::fromText(columns(line, 16, 8)));
        fb.setN("TAILLE_ARC", sizeOf(columns(line, 25, 15)));
        fb.setC("FLAG_SOFT", "10000");
        imp.deleteRecord();
        imp.skip();
        int filled = 0;  // slots known to hold text
        while (!imp.eof()) {
            line = imp.getC("LIGNE");
            if (!isBlank(columns(line, 1, 15))) break;
            std::string_view text = trim(line).substr(0, 40);
            // A blank description line fills no slot: the next one goes there.
            if (filled < 6) {
                fb.setC(kComment[filled], text);
                if (!isBlank(text)) ++filled;
            }
            imp.deleteRecord();
            imp.skip();
        }
        if (filled == 0) fb.setC("COMMENTAI4", "          Sans Description...");
    });
}

// Every line of IMPORT not taken by an entry, trimmed and cut to 77; a run
// of blank lines gives one empty line. False when the copy could not be
// created (the open error was given up).
bool writeEditorial(App& a, plat::db::Area& imp, const std::string& copy) {
    auto& con = a.p.console;
    con.consoleOn = false;
    a.alt.redirectStaged(copy);
    bool opened = a.alt.isOpen();
    con.alternateOn = true;
    bool flagBlanc = false;
    for (imp.goTop(); !imp.eof(); imp.skip()) {
        if (imp.deleted()) continue;
        std::string line = imp.getC("LIGNE");
        if (isBlank(line)) {
            if (!flagBlanc) con.lineOut("");
            flagBlanc = true;
        } else {
            con.lineOut(trim(line).substr(0, 77));
            flagBlanc = false;
        }
    }
    con.alternateOn = false;
    con.consoleOn = true;
    return opened;
}

}  // namespace

std::string IMPNEWS(App& a) {
    Proc proc(a, "IMPNEWS");
    auto lstNews = capturedFiles("NEWS*.TXT");
    if (lstNews.empty()) return {};
    openImportWindow(a);

    plat::db::Area* fb = a.db.use(kFreebase);
    if (!fb) return {};
    plat::db::Area* imp = a.db.use(kImport);
    if (!imp) {
        a.db.select("FREEBASE");
        a.db.closeCurrent();
        return {};
    }
    imp->zap();

    for (const auto& newsfic : lstNews) {
        const std::string& name = newsfic.display;
        std::string copy = "BAL\\" + name;
        bool complete = true;  // what the file gave is all on disk
        if (!plat::files::exists(copy)) {
            showImportFile(a, name,
                           std::string("Nouveautées du "_cp) + std::string(columns(name, 7, 2)) +
                               "/" + std::string(columns(name, 5, 2)));
            showImportAction(a, "Ouvertures des bases...");
            showImportAction(a, "Importation du Fichier...");
            imp->appendFromText(newsfic.path);
            imp->goTop();
            showImportAction(a, "Analyse des Informations...");
            std::uint32_t nbrMax = imp->recCount();
            while (!imp->eof()) {
                showImportProgress(a, imp->recno(), nbrMax);
                if (isEntryLine(imp->getC("LIGNE")))
                    takeEntry(*imp, *fb);
                else
                    imp->skip();
            }
            complete = writeEditorial(a, *imp, copy);
            imp->zap();
            syncImported(a, *fb);
            // Only a whole copy may mark the file as imported.
            if (complete) complete = a.alt.publish();
        }
        // Without its copy the editorial text would be lost: the file stays.
        if (complete) removeCapture(a, newsfic);
    }

    a.db.select("FREEBASE");
    a.db.closeCurrent();
    a.db.select("IMPORT");
    a.db.closeCurrent();
    return {};
}

}  // namespace app
