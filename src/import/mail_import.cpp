// SPDX-License-Identifier: MIT
// Mailbox import: each BAL*.TXT is split at its separator lines into
// messages; each gives a BALBASE record (sender, date, time, file name,
// read counter 0) and a message file BAL\nnnnnnnn.BAL holding its body.
#include <cerrno>
#include <cstdint>

#include "import/capture.h"
#include "import/capture_lines.h"
#include "import/import.h"
#include "import/lines.h"
#include "store/area_guard.h"
#include "store/in_use.h"
#include "store/message_date.h"
#include "store/message_file.h"
#include "store/tables.h"

namespace app {

using lines::columns;
using lines::isBlank;
using lines::trim;

namespace {

constexpr std::string_view kDashes = "----------------------------------------";  // 40
static_assert(kDashes.size() == 40);

// A separator begins, once trimmed, with 40 dashes; a body ends only at one
// whose dashes start in column 1.
bool isSeparator(std::string_view line) {
    return trim(line).starts_with(kDashes);
}
bool endsBody(std::string_view line) {
    return line.starts_with(kDashes);
}

// Keeps the numbers UNIQUEFILE learnt from its one listing for the rest of
// the import, and forgets them after, since other screens delete messages.
struct KeepMessageNumbers {
    explicit KeepMessageNumbers(Store& a) : a(a) {
        a.msgNumbers = MessageNumbers{};
        a.msgNumbers.keep = true;
    }
    ~KeepMessageNumbers() { a.msgNumbers = MessageNumbers{}; }
    Store& a;
};

// The message whose header line is current: its body written to a new
// message file, then its record. Leaves the capture on the line that ended
// the body. False when the message file could not be created (the open
// error was given up); the message then gets no record, the captured file
// that still holds it being kept.
bool takeMessage(Store& a, CaptureLines& imp, plat::db::Area& bb, mode_t mode) {
    std::string header = imp.line();
    std::string ficMsg;
    bool opened = false;
    for (;;) {
        ficMsg = lines::upper(UNIQUEFILE(a));
        if (ficMsg.empty()) {
            a.core.errors->fatal({plat::ErrorClass::Misc, "no free message file name", "UNIQUEFILE",
                                  "BAL\\", 0, false});
        }
        // Created new, never through a link: a name taken since the listing
        // (another program, a link planted there) is passed over.
        if (a.alt.redirectNew(messagePath(a, ficMsg), "BAL\\" + ficMsg, mode)) {
            opened = true;
            break;
        }
        if (errno != EEXIST) break;
    }
    imp.skip();
    // Each line as a console line (CR LF, then the text) that only the
    // message file receives.
    while (!imp.eof()) {
        const std::string& line = imp.line();
        if (endsBody(line)) break;
        a.alt.write("\r\n" + std::string(trim(line)));
        imp.skip();
    }
    if (!opened) return false;
    bb.appendBlank();
    // One write of the record, so that a stop leaves no half of it.
    bb.replaceAll([&] {
        bb.setC("NOM_MSG", trim(columns(header, 1, 15)).substr(0, 10));
        bb.setD("DATE_MSG", MOIS2DATE(columns(header, 17, 9)));
        bb.setC("HEURE_MSG", trim(columns(header, 27, 5)));
        bb.setC("FIC_MSG", ficMsg);
    });
    return true;
}

// Every line of the capture: each separator followed by a line that is not
// blank starts a message. False when a message got no file.
bool scanMail(Store& a, ImportReport& report, CaptureLines& lines, plat::db::Area& bb,
              mode_t mode) {
    report.action("Analyse des Informations...");
    bool complete = true;  // every message has its file
    while (!lines.eof()) {
        report.progress(lines.recno(), lines.count());
        if (!isSeparator(lines.line())) {
            lines.skip();
            continue;
        }
        lines.skip();
        // A separator followed by a blank line starts no message; the scan
        // goes on from that line.
        if (!lines.eof() && !isBlank(lines.line()) && !takeMessage(a, lines, bb, mode))
            complete = false;
    }
    return complete;
}

// One capture, one operation: its records and message files and the
// capture erased, or nothing of it.
Imported importMailFile(Store& a, ImportReport& report, plat::db::Area& bb,
                        const plat::files::Match& newsfic) {
    const std::string& name = newsfic.display;
    report.file(name, "BAL Ploven du " + std::string(columns(name, 6, 2)) + "/" +
                          std::string(columns(name, 4, 2)));
    report.action("Ouvertures des bases...");
    report.action("Importation du Fichier...");
    CaptureLines lines;
    if (!lines.open(a, newsfic)) return Imported::Skipped;
    const std::uint32_t before = bb.recCount();
    Operation op(a, "IMPBALS");
    // A stop undoes exactly the message files made since.
    op.consumes(newsfic, lines.asRead()).changes(bb, kBalbaseIndexes).createsMessageFiles();
    Operation::Begun work = op.begin();
    bool complete = false;
    const mode_t mode = copyMode(lines.mode());
    const Result scanned = work.run([&] { complete = scanMail(a, report, lines, bb, mode); });
    if (scanned.undone()) {
        tellUndone(report, scanned, newsfic);
        return Imported::GivenUp;
    }
    a.alt.close();
    // A message without its file is still only in the captured file: all
    // of it stays there, and none of it here.
    if (!complete) {
        work.abandon();
        return Imported::GivenUp;
    }
    // A capture that could not be deleted gets its mark, so that the next
    // import does not take its messages twice; a mark left of an older
    // capture of that name goes.
    const Result r = commitImport(report, work, newsfic);
    if (r.undone()) return Imported::GivenUp;
    if (r.how == Result::How::Done)
        unmarkMailbox(newsfic);
    else
        markMailbox(newsfic, lines.mode());
    report.imported(name, bb.recCount() - before, {});
    tellReplaced(report, newsfic, lines.replaced());
    return Imported::Yes;
}

}  // namespace

void importMail(Store& a, ImportReport& report) {
    Proc proc(a, "IMPBALS");
    auto lstBals = capturedFiles("BAL*.TXT");
    if (lstBals.empty()) return;
    report.begin();

    const ImportTables tables(a, report, kBalbase, kBalbaseIndexes);
    plat::db::Area* bb = tables.table();
    if (bb == nullptr) return;
    KeepMessageNumbers keep(a);

    for (const auto& newsfic : lstBals) {
        if (!mayImport(report, newsfic)) continue;
        if (mailboxMarked(newsfic)) {
            // Imported before, but it could not be deleted then.
            if (removeCapture(report, newsfic)) {
                unmarkMailbox(newsfic);
                report.erasedAgain(realName(newsfic));
            }
            continue;
        }
        if (importMailFile(a, report, *bb, newsfic) == Imported::GivenUp) return;
    }
}

}  // namespace app
