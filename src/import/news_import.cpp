// SPDX-License-Identifier: MIT
// News import: each NEWS*.TXT gives one FREEBASE record per announced
// archive (an entry line and up to six description lines) and an editorial
// copy in BAL\ of every other line, under the file's own name. The copy
// marks the file as imported.
#include <sys/stat.h>

#include <cstdint>
#include <set>

#include "import/capture.h"
#include "import/capture_lines.h"
#include "import/import.h"
#include "import/lines.h"
#include "platform/core/cp437.h"
#include "platform/core/number.h"
#include "store/area_guard.h"
#include "store/in_use.h"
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

// The fields an entry fills, looked up once for the whole capture.
struct EntryFields {
    explicit EntryFields(const plat::db::Area& fb)
        : name(fb.field("NOM_ARCHIV")),
          date(fb.field("DATE_ARC")),
          size(fb.field("TAILLE_ARC")),
          flags(fb.field("FLAG_SOFT")),
          comment{fb.field("COMMENTAI1"), fb.field("COMMENTAI2"), fb.field("COMMENTAI3"),
                  fb.field("COMMENTAI4"), fb.field("COMMENTAI5"), fb.field("COMMENTAI6")} {}
    plat::db::Field name, date, size, flags;
    plat::db::Field comment[6];
};

// The entry at the current line and its description lines. Leaves the
// capture on the line that ended the description.
void takeEntry(CaptureLines& imp, plat::db::Area& fb, const EntryFields& f, std::string& line) {
    line = imp.line();  // kept while the description lines are read
    fb.appendBlank();
    // The record's values reach the file in one write: a stop during the
    // import leaves no record with a name and half its description.
    fb.replaceAll([&] {
        fb.setC(f.name, lines::upper(trim(columns(line, 1, 15))).substr(0, 12));
        fb.setD(f.date, plat::db::Date::fromText(columns(line, 16, 8)));
        fb.setN(f.size, sizeOf(columns(line, 25, 15)));
        fb.setC(f.flags, "10000");
        imp.skip();
        int filled = 0;  // slots known to hold text
        while (!imp.eof()) {
            const std::string& desc = imp.line();
            if (!isBlank(columns(desc, 1, 15))) break;
            std::string_view text = trim(desc).substr(0, 40);
            // A blank description line fills no slot: the next one goes there.
            if (filled < 6) {
                fb.setC(f.comment[filled], text);
                if (!isBlank(text)) ++filled;
            }
            imp.skip();
        }
        if (filled == 0) fb.setC(f.comment[3], "          Sans Description...");
    });
}

// The editorial copy, written as the scan passes its lines: each line not
// taken by an entry, trimmed and cut to 77; a run of blank lines gives one
// empty line.
struct Editorial {
    Store& a;
    bool flagBlanc = false;

    void line(std::string_view text) {
        if (isBlank(text)) {
            if (!flagBlanc) out("");
            flagBlanc = true;
        } else {
            out(trim(text).substr(0, 77));
            flagBlanc = false;
        }
    }
    // A console line (CR LF, then the text) that only the copy receives.
    void out(std::string_view text) { a.alt.write("\r\n" + std::string(text)); }
};

enum class Copy { None, Regular, Other };

// Only a plain file marks its news file as imported; a link or anything
// else at that name is not a copy and is never written through.
Copy copyState(const std::string& copy) {
    struct stat st;
    if (plat::files::statPath(plat::files::resolve(copy), st) != 0) return Copy::None;
    return S_ISREG(st.st_mode) ? Copy::Regular : Copy::Other;
}

void tellNotACopy(ImportReport& report, const std::string& copy) {
    report.notice("Copie " + copy + std::string(" non valide : fichier gardé..."_cp));
}

void tellTwin(ImportReport& report, const plat::files::Match& f) {
    report.notice(std::string("Fichier en double ignoré : "_cp) + realName(f) + "...");
}

// news0315.txt beside NEWS0315.TXT: the copy of the first is not the copy
// of the second, which stays unread for the user to rename. Told once a run.
struct Twins {
    std::set<std::string> seen;  // upper-case names met in this run
    bool told = false;

    bool isTwin(ImportReport& report, const plat::files::Match& f) {
        if (seen.insert(f.display).second) return false;
        if (!told) tellTwin(report, f);
        told = true;
        return true;
    }
};

// Whether the capture is still to be read. A plain editorial copy says it
// was imported before (it could not be deleted then, and goes now); a copy
// that is not a plain file keeps it, for the user to see to.
bool notYetImported(ImportReport& report, const plat::files::Match& newsfic,
                    const std::string& copy) {
    switch (copyState(copy)) {
        case Copy::None:
            return true;
        case Copy::Regular:
            if (removeCapture(report, newsfic)) report.erasedAgain(realName(newsfic));
            return false;
        case Copy::Other:
            tellNotACopy(report, copy);
            return false;
    }
    return false;
}

void showNewsFile(ImportReport& report, const std::string& name) {
    report.file(name, std::string("Nouveautées du "_cp) + std::string(columns(name, 7, 2)) + "/" +
                          std::string(columns(name, 5, 2)));
    report.action("Ouvertures des bases...");
    report.action("Importation du Fichier...");
}

// Every line of the capture: an entry and its description lines to a
// record, any other line to the editorial copy.
void scanNews(Store& a, ImportReport& report, CaptureLines& lines, plat::db::Area& fb) {
    report.action("Analyse des Informations...");
    Editorial editorial{a};
    const EntryFields fields(fb);
    std::string entry;
    while (!lines.eof()) {
        report.progress(lines.recno(), lines.count());
        if (isEntryLine(lines.line())) {
            takeEntry(lines, fb, fields, entry);
        } else {
            editorial.line(lines.line());
            lines.skip();
        }
    }
}

// One capture, one operation: its records, its editorial copy and the
// capture erased, or nothing of it.
Imported importNewsFile(Store& a, ImportReport& report, plat::db::Area& fb,
                        const plat::files::Match& newsfic, const std::string& copy) {
    CaptureLines lines;
    if (!lines.open(a, newsfic)) return Imported::Skipped;
    const std::uint32_t before = fb.recCount();
    Operation op(a, "IMPNEWS");
    op.consumes(newsfic, lines.asRead()).changes(fb).createsStaged(copy);
    // The copy is begun before the first record: one that cannot be
    // created leaves the file unread and kept, not half imported. Its
    // working file alone, left by a stop before the journal, is replaced
    // by the next import.
    a.alt.redirectStaged(copy, copyMode(lines.mode()));
    if (!a.alt.isOpen()) return Imported::Skipped;
    Operation::Begun work = op.begin();
    const Result scanned = work.run([&] { scanNews(a, report, lines, fb); });
    if (scanned.undone()) {
        tellUndone(report, scanned, newsfic);
        return Imported::GivenUp;
    }
    // Only a whole copy may mark the file as imported; without it the
    // editorial text would be lost, so nothing of the file is kept but the
    // file itself.
    if (!a.alt.close()) {
        work.abandon();
        return Imported::GivenUp;
    }
    if (commitImport(report, work, newsfic).undone()) return Imported::GivenUp;
    report.imported(newsfic.display, fb.recCount() - before, copy);
    tellReplaced(report, newsfic, lines.replaced());
    return Imported::Yes;
}

}  // namespace

void importNews(Store& a, ImportReport& report) {
    Proc proc(a, "IMPNEWS");
    auto lstNews = capturedFiles("NEWS*.TXT");
    if (lstNews.empty()) return;
    report.begin();

    const ImportTables tables(a, report, kFreebase);
    plat::db::Area* fb = tables.table();
    if (fb == nullptr) return;

    Twins twins;
    for (const auto& newsfic : lstNews) {
        if (!mayImport(report, newsfic)) continue;
        if (twins.isTwin(report, newsfic)) continue;
        const std::string copy = "BAL\\" + newsfic.display;
        if (!notYetImported(report, newsfic, copy)) continue;
        showNewsFile(report, newsfic.display);
        if (importNewsFile(a, report, *fb, newsfic, copy) == Imported::GivenUp) return;
    }
}

}  // namespace app
