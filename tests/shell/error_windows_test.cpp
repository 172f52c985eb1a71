// SPDX-License-Identifier: MIT
#include "shell/error_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/printer.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/env.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

using namespace plat::literals;
using plat::ErrorClass;
using plat::RuntimeError;

// A terminal that can make something fail while a window waits for its key.
class FaultyTerminal : public plat::HeadlessTerminal {
  public:
    std::function<void()> onNextRead;
    std::optional<int> readKey(int timeoutMs) override {
        if (onNextRead) {
            auto f = std::move(onNextRead);
            onNextRead = nullptr;
            f();
        }
        return HeadlessTerminal::readKey(timeoutMs);
    }
};

constexpr std::string_view kPressKey = "[ Appuyez Sur une Touche... ]";  // centred: column 25
constexpr std::string_view kRetry = "[ Recommencer (O/n) ]";             // centred: column 29
constexpr std::uint8_t kBlackOnWhite = 0x70;

struct ErrorFixture : ::testing::Test {
    FaultyTerminal term;
    plat::Platform p{term};
    app::App a{p};
    app::ErrorWindows windows{a};

    void SetUp() override {
        p.errors = &windows;
        for (int r = 0; r < plat::Screen::kRows; ++r)
            for (int c = 0; c < plat::Screen::kCols; ++c)
                p.screen.put(r, c, static_cast<std::uint8_t>('a' + (r + 3 * c) % 26),
                             static_cast<std::uint8_t>(0x1E + r));
        p.screen.setColour("GR+/B,W+/R");
        p.screen.moveCursor(6, 33);
        p.screen.setCursorOn(true);
    }

    const plat::Screen& shownAtWait() const { return term.frames.back(); }
    // Characters and attributes of a row.
    static std::string wholeRow(const plat::Screen& s, int row) { return s.save(row, 0, row, 79); }
    // A detail line: from column 25 to the inside of the right edge.
    static std::string at25(const plat::Screen& s, int row) { return s.rowText(row, 25, 54); }
    std::string at25(int row) const { return at25(p.screen, row); }
    static std::string padded(std::string_view s) {
        std::string t(s);
        t.resize(54, ' ');
        return t;
    }
    void expectFrame(const plat::Screen& s, int top, int bottom) {
        EXPECT_EQ(s.at(top, 0).ch, 201);
        EXPECT_EQ(s.at(top, 79).ch, 187);
        EXPECT_EQ(s.at(bottom, 0).ch, 200);
        EXPECT_EQ(s.at(bottom, 79).ch, 188);
        EXPECT_EQ(s.at(top + 1, 0).ch, 186);
        EXPECT_EQ(s.at(top + 1, 0).attr, kBlackOnWhite);
    }
    void expectTitle(const plat::Screen& s) {
        EXPECT_EQ(s.rowText(9, 32, 15), "< E R R E U R >");
        EXPECT_EQ(s.at(9, 32).attr, 0xF0);  // blinking black on white
    }
};

struct FatalCase {
    ErrorClass cls;
    int bottom;
    int promptRow;
    bool showsIdentifier;
};

TEST_F(ErrorFixture, FatalWindowsNameTheErrorWaitForOneKeyAndEndTheProgram) {
    const std::vector<FatalCase> cases = {
        {ErrorClass::Expr, 17, 16, false},
        {ErrorClass::Undef, 17, 17, true},
        {ErrorClass::Misc, 16, 16, false},
        {ErrorClass::Db, 16, 16, false},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cls));
        SetUp();
        app::ErrorWindows fresh(a);
        p.errors = &fresh;
        p.settings.deviceIsPrinter = true;
        const plat::Screen before = p.screen;
        app::Proc running(a, "voirSoft");
        term.keys({'x', 'y'});
        RuntimeError e{c.cls, "type mismatch", "A + B", "CNOMSOFT"};

        EXPECT_THROW(p.errors->fatal(e), plat::ProgramExit);

        EXPECT_EQ(term.keysLeft(), 1u);  // exactly one key read
        expectFrame(p.screen, 9, c.bottom);
        expectTitle(p.screen);
        EXPECT_EQ(at25(11), padded("Procedure: VOIRSOFT"));
        EXPECT_EQ(at25(12), padded("Ligne    : 0"));
        EXPECT_EQ(at25(13), padded("Type Err : type mismatch"));
        EXPECT_EQ(at25(14), padded("Modele   : A + B"));
        EXPECT_EQ(p.screen.at(14, 25).attr, kBlackOnWhite);
        EXPECT_EQ(at25(15), padded(c.showsIdentifier ? "Info _1  : CNOMSOFT" : ""));
        EXPECT_EQ(p.screen.rowText(c.promptRow, 25, 29), kPressKey);
        // Below a short window the screen is untouched.
        if (c.bottom == 16) {
            EXPECT_EQ(wholeRow(p.screen, 17), wholeRow(before, 17));
        }
        EXPECT_EQ(wholeRow(p.screen, 8), wholeRow(before, 8));

        EXPECT_FALSE(p.settings.deviceIsPrinter);
        EXPECT_EQ(p.screen.row(), 24);
        EXPECT_EQ(p.screen.col(), 0);
        EXPECT_TRUE(p.screen.cursorSetting());
        EXPECT_EQ(p.screen.colourString(), plat::ColourSet::defaults().toString());
        while (term.keysLeft()) p.kbd.inkey(-1);
    }
}

TEST_F(ErrorFixture, StartupNameIsShownWhenNoRoutineRuns) {
    term.keys({'x'});
    EXPECT_THROW(p.errors->fatal({ErrorClass::Db, "index file corrupted", "SET INDEX", ""}),
                 plat::ProgramExit);
    EXPECT_EQ(at25(11), padded("Procedure: <STARTUP>"));
    EXPECT_EQ(at25(13), padded("Type Err : index file corrupted"));
}

RuntimeError openFailure() {
    RuntimeError e{ErrorClass::Open, "open error", "USE", "SOFTBASE.DAT"};
    e.osError = 13;
    return e;
}

TEST_F(ErrorFixture, OpenWindowRetriesOnYesAndPutsTheScreenBack) {
    app::Proc running(a, "voirbal");
    for (int answer : {'o', 'O', 'y', 'Y'}) {
        SCOPED_TRACE(static_cast<char>(answer));
        p.screen.moveCursor(6, 33);
        p.screen.setCursorOn(true);
        plat::Screen expected = p.screen;
        const std::string colours = p.screen.colourString();
        term.frames.clear();
        // Enter, Esc and other letters are no answer.
        term.keys({plat::key::kEnter, plat::key::kEsc, 'x', answer});

        EXPECT_TRUE(p.errors->open(openFailure()));

        EXPECT_EQ(term.keysLeft(), 0u);
        const plat::Screen& shown = shownAtWait();
        expectFrame(shown, 9, 17);
        expectTitle(shown);
        EXPECT_EQ(at25(shown, 11), padded("Procedure : VOIRBAL"));
        EXPECT_EQ(at25(shown, 12), padded("Ligne     : 0"));
        EXPECT_EQ(at25(shown, 13), padded("Type Err  : open error"));
        EXPECT_EQ(at25(shown, 14), padded("Modele    : USE"));
        EXPECT_EQ(at25(shown, 15), padded("Info _1   : SOFTBASE.DAT"));
        // EACCES as DOS says it, and what it means
        EXPECT_EQ(at25(shown, 16), padded("Erreur Dos: 5 (accès refusé)"_cp));
        EXPECT_EQ(shown.rowText(17, 29, 21), kRetry);
        EXPECT_EQ(shown.at(17, 28).ch, 205);  // written over the bottom edge

        // Rows 9-17 and the colours are back; the cursor waits at (0, 0).
        expected.moveCursor(0, 0);
        expected.setCursorOn(false);
        EXPECT_TRUE(p.screen == expected);
        EXPECT_EQ(p.screen.colourString(), colours);
    }
}

// A write that fails says why in words the user can act on: after the
// description while it fits inside the frame, else on the free row 15; an
// error the table has no words for leaves the window as it was.
TEST_F(ErrorFixture, WriteErrorWindowsTellTheReasonInFrench) {
    struct Case {
        ErrorClass cls;
        const char* info;
        int osError;
        std::string row13;
        std::string row15;
    };
    const std::vector<Case> cases = {
        {ErrorClass::Db, "write error", ENOSPC, "Type Err : write error (disque plein)", ""},
        {ErrorClass::Db, "write error", EDQUOT,
         std::string("Type Err : write error (quota disque dépassé)"_cp), ""},
        {ErrorClass::Misc, "write error", EFBIG, "Type Err : write error",
         "Cause    : taille de fichier limite atteinte"},
        {ErrorClass::Db, "write error", 0, "Type Err : write error", ""},
        {ErrorClass::Db, "write error", EDOM, "Type Err : write error", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osError);
        SetUp();
        app::ErrorWindows fresh(a);
        p.errors = &fresh;
        term.keys({'x'});
        RuntimeError e{c.cls, c.info, "APPEND", "SOFTBASE.DAT", c.osError};

        EXPECT_THROW(p.errors->fatal(e), plat::ProgramExit);

        expectFrame(p.screen, 9, 16);
        EXPECT_EQ(at25(13), padded(c.row13));
        EXPECT_EQ(at25(14), padded("Modele   : APPEND"));
        EXPECT_EQ(at25(15), padded(c.row15));
    }
}

TEST(FrenchReason, NamesAFullDiskAndWhatTheUserCanActOn) {
    EXPECT_EQ(plat::frenchReason(ENOSPC), "disque plein");
    EXPECT_EQ(plat::frenchReason(ENXIO), "pas un fichier ordinaire");
    EXPECT_EQ(plat::frenchReason(0), "");
    EXPECT_EQ(plat::frenchReason(EDOM), "");
}

TEST(DosError, SystemErrorsBecomeTheDosCodesOfTheSameMeaning) {
    const std::pair<int, int> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},    {EPERM, 5},
        {EISDIR, 5}, {EROFS, 19},  {ENOSPC, 39}, {EEXIST, 80}, {ELOOP, ELOOP}, {EIO, EIO},
    };
    for (auto [sys, dos] : cases) EXPECT_EQ(app::dosError(sys), dos) << sys;
}

TEST_F(ErrorFixture, OpenWindowDeclinedEndsTheProgramWithTheWindowLeft) {
    term.keys({plat::key::kEsc, 'n', 'z'});
    RuntimeError noCode = openFailure();
    noCode.osError = 0;  // none known: no "Erreur Dos: 0"
    EXPECT_THROW(p.errors->open(noCode), plat::ProgramExit);
    EXPECT_EQ(at25(16), padded(""));
    EXPECT_EQ(term.keysLeft(), 1u);
    expectFrame(p.screen, 9, 17);
    EXPECT_EQ(p.screen.rowText(17, 29, 21), kRetry);
    EXPECT_EQ(p.screen.rowText(15, 25, 24), "Info _1   : SOFTBASE.DAT");
    EXPECT_EQ(p.screen.row(), 24);
    EXPECT_EQ(p.screen.col(), 0);
    EXPECT_TRUE(p.screen.cursorSetting());
    EXPECT_EQ(p.screen.colourString(), plat::ColourSet::defaults().toString());
}

// From the table engine to the window: a table a screen cannot open names
// the screen, the operation and the file, and "o" opens it again.
TEST_F(ErrorFixture, TableThatWillNotOpenIsAskedAgainUnderTheScreensName) {
    namespace fs = std::filesystem;
    const testing_support::ScratchDir dir;
    app::MAKEDBF(a);
    a.alt.close();
    fs::rename("BALBASE.DAT", "BALBASE.OLD");
    term.onNextRead = [] { fs::rename("BALBASE.OLD", "BALBASE.DAT"); };
    term.frames.clear();
    term.keys({'o'});

    app::VOIRBAL(a);

    const plat::Screen* asked = nullptr;
    bool emptyNotice = false;
    for (const plat::Screen& f : term.frames) {
        if (!asked && f.rowText(17, 29, 21) == kRetry) asked = &f;
        emptyNotice |= asked && f.rowText(24, 2, 24) == "Aucun messages en BAL...";
    }
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(at25(*asked, 11), padded("Procedure : VOIRBAL"));
    EXPECT_EQ(at25(*asked, 13), padded("Type Err  : open error"));
    EXPECT_EQ(at25(*asked, 14), padded("Modele    : USE"));
    EXPECT_EQ(at25(*asked, 15), padded("Info _1   : BALBASE.DAT"));
    EXPECT_TRUE(emptyNotice);  // opened on the second try: an empty mailbox
    EXPECT_EQ(a.db.current(), nullptr);
}

// An index file found damaged at open is rebuilt: a notice on row 24
// names it, no window, and the screen goes on.
TEST_F(ErrorFixture, DamagedIndexFileIsRebuiltWithANoticeNamingIt) {
    namespace fs = std::filesystem;
    const testing_support::ScratchDir dir;
    app::MAKEDBF(a);
    a.alt.close();
    fs::resize_file("BALBASE1.DAX", 1177);
    term.frames.clear();
    term.keys({plat::key::kEsc});

    app::VOIRBAL(a);

    bool told = false, window = false, emptyNotice = false;
    for (const plat::Screen& f : term.frames) {
        told |=
            f.rowText(24, 2, 58) == "Index BALBASE1.DAX endommagé : reconstruit depuis sa table"_cp;
        window |= f.rowText(9, 32, 15) == "< E R R E U R >";
        emptyNotice |= told && f.rowText(24, 2, 24) == "Aucun messages en BAL...";
    }
    EXPECT_TRUE(told);
    EXPECT_FALSE(window);
    EXPECT_TRUE(emptyNotice);
    EXPECT_EQ(fs::file_size("BALBASE1.DAX"), 2u * 4096);
}

// A field read that fails shows the field as the model, as the user would
// have written the expression, never a name of the program's own.
TEST_F(ErrorFixture, FieldErrorsNameTheFieldAsTheModel) {
    testing_support::ScratchDir dir;
    app::MAKEDBF(a);
    a.alt.close();
    struct Case {
        std::function<void(plat::db::Area&)> read;
        const char* type;
        const char* model;
        const char* info1;  // "" where the window has no such line
    } cases[] = {
        {[](plat::db::Area& b) { b.getN("NOM_MSG"); }, "type mismatch", "NOM_MSG", ""},
        {[](plat::db::Area& b) { b.getD("FLAGBAL"); }, "type mismatch", "FLAGBAL", ""},
        {[](plat::db::Area& b) { b.getC("PSEUDO"); }, "undefined identifier", "PSEUDO",
         "Info _1  : PSEUDO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        app::ErrorWindows fresh(a);
        p.errors = &fresh;
        plat::db::Area* bal = a.db.use(app::kBalbase);
        ASSERT_NE(bal, nullptr);
        bal->appendBlank();
        term.keys({'x'});
        EXPECT_THROW(c.read(*bal), plat::ProgramExit);
        EXPECT_EQ(at25(13), padded(std::string("Type Err : ") + c.type));
        EXPECT_EQ(at25(14), padded(std::string("Modele   : ") + c.model));
        EXPECT_EQ(at25(15), padded(c.info1));
        a.db.closeAll();
    }
}

TEST_F(ErrorFixture, TableInUseElsewhereGivesUpSilentlyOnlyForUse) {
    const plat::Screen before = p.screen;
    RuntimeError locked = openFailure();
    locked.networkConflict = true;
    term.keys({'o'});
    EXPECT_FALSE(p.errors->open(locked));
    EXPECT_TRUE(p.screen == before);
    EXPECT_EQ(term.keysLeft(), 1u);

    // Any other operation on a locked file still asks.
    locked.model = "SET INDEX";
    EXPECT_TRUE(p.errors->open(locked));
    EXPECT_EQ(term.keysLeft(), 0u);
    EXPECT_EQ(shownAtWait().rowText(14, 25, 21), "Modele    : SET INDEX");
}

TEST_F(ErrorFixture, PrinterWindowRetriesOnAnyKeyAndEscGivesUp) {
    p.screen.setBigCursor();
    p.settings.deviceIsPrinter = true;
    const plat::Screen before = p.screen;
    const std::string colours = p.screen.colourString();
    const RuntimeError e{ErrorClass::Print, "printer error", "", ""};

    term.keys({plat::key::kEnter});
    EXPECT_TRUE(p.errors->print(e));
    const plat::Screen& shown = shownAtWait();
    expectTitle(shown);
    expectFrame(shown, 11, 13);
    EXPECT_EQ(shown.rowText(12, 29, 22), "IMPRIMANTE NON PRETE !");
    EXPECT_EQ(shown.at(12, 28).ch, ' ');
    EXPECT_EQ(shown.rowText(13, 25, 29), kPressKey);
    for (int row : {10, 14, 17})  // outside the window, under the title row
        EXPECT_EQ(wholeRow(shown, row), wholeRow(before, row)) << row;
    EXPECT_TRUE(p.screen == before);
    EXPECT_EQ(p.screen.colourString(), colours);
    EXPECT_FALSE(p.settings.deviceIsPrinter);  // the device stays set to the screen

    // Called again (the printer is still not ready), Esc lets the user out.
    term.keys({plat::key::kEsc});
    EXPECT_FALSE(p.errors->print(e));
    EXPECT_TRUE(p.screen == before);

    // The reason: on the notice row at once, while the window waits for its
    // key (nothing written beside the window); that key is the only one
    // waited for, with no pause after it, and everything comes back.
    const std::string reason = "commande lp absente : paquet cups-client";
    const RuntimeError why{ErrorClass::Print, "printer error", "PRINT", reason};
    for (int answer : {int(' '), plat::key::kEsc}) {
        term.frames.clear();
        p.kbd.setLastKey('x');
        term.keys({answer, plat::key::kEnter});
        EXPECT_EQ(p.errors->print(why), answer != plat::key::kEsc);
        EXPECT_EQ(term.keysLeft(), 1u) << answer;  // the Enter is not the window's
        EXPECT_EQ(p.kbd.lastKey(), 'x');
        ASSERT_FALSE(term.frames.empty());
        const plat::Screen& waiting = term.frames.back();  // the last wait was the window's
        EXPECT_EQ(waiting.rowText(12, 29, 22), "IMPRIMANTE NON PRETE !");
        EXPECT_EQ(waiting.rowText(24, 2, static_cast<int>(reason.size())), reason);
        EXPECT_EQ(waiting.at(24, 2).attr, 0xF4);  // R*/W, as every notice
        EXPECT_EQ(wholeRow(waiting, 14), wholeRow(before, 14));
        EXPECT_TRUE(p.screen == before) << answer;
        EXPECT_EQ(p.screen.colourString(), colours);
        EXPECT_EQ(p.kbd.inkey(0), plat::key::kEnter);
    }
}

TEST_F(ErrorFixture, PrintingGoesOnOnceThePrinterIsBackAndEscLeavesAPrinterThatNeverIs) {
    namespace fs = std::filesystem;
    const testing_support::SavedEnv env{"PLOVBASE_PRINTER"};
    const testing_support::ScratchDir scratch(testing_support::ScratchDir::Enter::No);
    const fs::path dir = scratch / "printer";
    const fs::path prn = dir / "PRN.TXT";  // its directory missing: not ready
    ::setenv("PLOVBASE_PRINTER", prn.c_str(), 1);
    const plat::Screen before = p.screen;

    // Two refusals, each a window and its key, the reason in view; the
    // printer comes back while the second window waits, and the job goes out.
    int waits = 0;
    term.onNextRead = [&] {
        ++waits;  // the first window
        term.onNextRead = [&] {
            ++waits;  // the second window
            fs::create_directory(dir);
        };
    };
    term.keys({'x', ' '});
    a.printer.write("Bonjour\r\n");
    EXPECT_TRUE(a.printer.endJob());
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(term.keysLeft(), 0u);
    EXPECT_EQ(testing_support::readFile(prn), "Bonjour\r\n");
    EXPECT_TRUE(p.screen == before);

    // A printer that never comes back: Esc gives the job up.
    fs::remove_all(dir);
    term.keys({' ', plat::key::kEsc});
    a.printer.write("Perdu");
    EXPECT_FALSE(a.printer.endJob());
    EXPECT_EQ(term.keysLeft(), 0u);
    EXPECT_FALSE(fs::exists(prn));
    EXPECT_TRUE(p.screen == before);
}

TEST_F(ErrorFixture, ErrorInsideAHandlerEndsAtOnceWithMultipleErrors) {
    for (bool fromPrinter : {false, true}) {
        SCOPED_TRACE(fromPrinter ? "printer window" : "open window");
        app::ErrorWindows fresh(a);
        p.errors = &fresh;
        term.frames.clear();
        term.onNextRead = [&] { p.errors->fatal({ErrorClass::Misc, "RUN error", "RUN", ""}); };
        term.keys({'o'});
        if (fromPrinter)
            EXPECT_THROW(p.errors->print({ErrorClass::Print, "printer error", "", ""}),
                         plat::ProgramExit);
        else
            EXPECT_THROW(p.errors->open(openFailure()), plat::ProgramExit);

        EXPECT_EQ(p.screen.rowText(24, 0, 16), "multiple errors ");
        expectTitle(p.screen);               // the first window is left as it was
        for (int row = 9; row <= 17; ++row)  // and no second one drawn over it
            EXPECT_EQ(p.screen.rowText(row).find("RUN error"), std::string::npos);
        EXPECT_EQ(term.keysLeft(), 1u);  // nothing waited for
        while (term.keysLeft()) p.kbd.inkey(-1);
    }
}

}  // namespace
