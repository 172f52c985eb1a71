// SPDX-License-Identifier: MIT
// F2 in the viewer: the message to the printer, through the IMPORT work
// table, which trims the lines and cuts them at 100 characters as it reads.
#include <string>

#include "mailbox/mailbox.h"
#include "platform/core/files.h"
#include "platform/screen/off_screen_writer.h"
#include "store/area_guard.h"
#include "store/tables.h"
#include "store/text_fields.h"
#include "toolkit/messages.h"

namespace app {

void printMessage(App& a, const MailboxVisit& visit) {
    plat::Console& con = a.p.console;
    tk::LIGNE24(a.p, "Impression du Message...");
    // Nothing waits for a key until the job is out, and a spooler can take
    // its time: the notice goes to the terminal now.
    a.p.term.present(a.p.screen);

    con.printer = &a.printer;

    const plat::db::Area* bal = &visit.bal;
    if (plat::db::Area* imp = a.db.use(kImport)) {
        plat::OffScreenWriter out(con, plat::OffScreenWriter::To::Printer);
        AreaGuard closeImp(a.db, imp);
        imp->zap();
        // A rejected name or a missing file prints an empty body, as the
        // viewer shows an empty text for it.
        std::string_view name = visit.FICREAD;
        if (name.starts_with("BAL\\")) name.remove_prefix(4);
        std::optional<std::string> dos = messageFile(name);
        if (dos && plat::files::exists(*dos)) imp->appendFromText(plat::files::resolve(*dos));

        out.line("");
        out.line(std::string(40, '='));
        out.line(" Message de: " + bal->getC("NOM_MSG"));
        out.line(" En Date du " + bal->getD("DATE_MSG").dtoc() + " a " + bal->getC("HEURE_MSG"));
        out.line(std::string(40, '-'));
        for (imp->goTop(); !imp->eof(); imp->skip(1)) out.line(trimBlanks(imp->getC("LIGNE")));
        out.line(std::string(40, '='));
        out.line("");

        imp->zap();
    }
    a.printer.endJob();

    viewerStatus(a);
}

}  // namespace app
