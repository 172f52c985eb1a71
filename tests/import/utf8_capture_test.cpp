// SPDX-License-Identifier: MIT
// Captures saved in UTF-8 (by a terminal program that converts, or edited
// on Unix) are read as UTF-8 and stored in code page 437, as a capture in
// the PC's own bytes is; every other capture is read as code page 437.
#include <gtest/gtest.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

const std::string kSep(79, '-');

std::string times(std::string_view s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// French news and mail, as the service writes them, in UTF-8 (the source's
// own encoding); cp437() gives the same text in the PC's bytes. Lines of
// accented letters longer in UTF-8 bytes than the 100 a line keeps.
const std::string kNews =
    "\r\n   Les nouveautés de la semaine\r\n"
    "   Sélection réalisée par l'équipe : jeux, éducatif, « utilitaires »\r\n" +
    std::string(30, ' ') +
    "éàèçôûâêîëïü½°éàèçôûâêîëïü½°éàèçôûâêîëïü½°\r\n"
    "PKZ204G.EXE    15/03/94 202574\r\n"
    "               Compacteur très rapide, en français\r\n"
    "               Accès réseau, intégrité vérifiée à 100 %\r\n"
    "FRANCAIS.ZIP   16/03/94 45120\r\n"
    "               Dictionnaire : à â ç è ê ë î ï ô ù û ü\r\n"
    "\x1A";
const std::string kMail = "Votre boîte aux lettres\r\n\r\n" + kSep +
                          "\r\n"
                          "MARIE          15 MAR 94 10:42  Lu : Non\r\n"
                          "Bonjour, voici le récapitulatif de la réunion de février.\r\n"
                          "Où en êtes-vous ? Ça avance, à bientôt.\r\n" +
                          std::string(40, 'e') + times("é", 70) + "\r\n" + kSep + "\r\n\x1A";

std::string cp437(std::string_view utf8) {
    return plat::utf8ToCp437(utf8);
}

// The tables and BAL\ after importing `files` (name, bytes) into a fresh
// directory: FREEBASE.DAT, BALBASE.DAT and every file of BAL\, byte for
// byte; `rows24` the notices shown on row 24.
struct Imported {
    std::map<std::string, std::string> files;
    std::vector<std::string> rows24;
};

Imported importAll(const std::vector<std::pair<std::string, std::string>>& captures) {
    Workdir w;
    for (const auto& [name, bytes] : captures)
        testing_support::writeFile(w.dir.path() / name, bytes);
    app::CHOIXIMP(w.a);
    Imported out;
    for (const auto& f : w.term.frames) {
        const std::string t = rtrim(f.rowText(24, 2, 62));
        if (t.find(" remplac") != std::string::npos &&
            (out.rows24.empty() || out.rows24.back() != t))
            out.rows24.push_back(t);
    }
    for (auto& [name, bytes] : w.bal()) out.files["BAL/" + name] = bytes;
    for (const char* t : {"FREEBASE.DAT", "BALBASE.DAT"})
        out.files[t] = testing_support::readFile(w.dir.path() / t);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
    return out;
}

// The same French text in UTF-8 and in code page 437 gives the same records
// and the same files, byte for byte, and the code page 437 capture keeps its
// own bytes (it is never taken for UTF-8).
TEST(Utf8Capture, TheSameTextInUtf8AndInCodePage437GivesTheSameBytes) {
    const Imported pc = importAll({{"NEWS0315.TXT", cp437(kNews)}, {"BAL0316.TXT", cp437(kMail)}});
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string news, mail;
    } cases[] = {
        {"UTF-8", kNews, kMail},
        {"UTF-8 with a byte-order mark", bom + kNews, bom + kMail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported u = importAll({{"NEWS0315.TXT", c.news}, {"BAL0316.TXT", c.mail}});
        EXPECT_EQ(u.files, pc.files);
        EXPECT_EQ(u.rows24, std::vector<std::string>{});
    }
    // What the code page 437 capture gave: its own bytes.
    Workdir w;
    testing_support::writeFile(w.dir.path() / "NEWS0315.TXT", cp437(kNews));
    testing_support::writeFile(w.dir.path() / "BAL0316.TXT", cp437(kMail));
    app::CHOIXIMP(w.a);
    const auto news = w.news();
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].comments[0], "Compacteur très rapide, en français"_cp);
    EXPECT_EQ(news[1].comments[0], "Dictionnaire : à â ç è ê ë î ï ô ù û ü"_cp);
    const auto bal = w.bal();
    EXPECT_NE(bal.at("NEWS0315.TXT").find("Sélection réalisée par l'équipe"_cp), std::string::npos);
    EXPECT_NE(bal.at("NEWS0315.TXT").find("\r\n" + times("éàèçôûâêîëïü½°"_cp, 3) + "\x1A"),
              std::string::npos);
    EXPECT_NE(bal.at("00000001.BAL").find("réunion de février"_cp), std::string::npos);
    // 100 characters of the line, the first 60 of its 70 "é" among them.
    EXPECT_NE(bal.at("00000001.BAL").find(std::string(40, 'e') + std::string(60, '\x82') + "\x1A"),
              std::string::npos);
}

// Only a capture that is UTF-8 from end to end, with a character of more
// than one byte, is read as UTF-8: the rest keep their bytes as code page
// 437, as the import always read them.
TEST(Utf8Capture, AnyOtherCaptureIsReadAsCodePage437) {
    struct Case {
        const char* what;
        std::string description;  // the first description line's bytes
        std::string stored;       // the comment it gives
    } cases[] = {
        {"French in code page 437", std::string("Compacteur très rapide, français"_cp),
         std::string("Compacteur très rapide, français"_cp)},
        {"ASCII", "Compacteur rapide", "Compacteur rapide"},
        {"UTF-8", "Compacteur très rapide", std::string("Compacteur très rapide"_cp)},
        // A byte that UTF-8 cannot hold anywhere in the file: all of it is
        // code page 437, the UTF-8 pairs as two characters each.
        {"UTF-8 with one stray byte", "tr\xC3\xA8s \x82", "tr\xC3\xA8s \x82"},
        {"an overlong form", "tr\xC3\xA8s \xC0\xA9", "tr\xC3\xA8s \xC0\xA9"},
        {"a surrogate", "tr\xC3\xA8s \xED\xA0\x80", "tr\xC3\xA8s \xED\xA0\x80"},
        {"a sequence cut short", "tr\xC3\xA8s \xE2\x82", "tr\xC3\xA8s \xE2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workdir w;
        testing_support::writeFile(
            w.dir.path() / "NEWS0315.TXT",
            "PKZ204G.EXE    15/03/94 202574\r\n               " + c.description + "\r\n");
        app::CHOIXIMP(w.a);
        const auto news = w.news();
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].comments[0], c.stored);
    }
}

// Characters code page 437 has no glyph for become "?", counted and told on
// row 24 once the capture is imported, in each file they were found in.
TEST(Utf8Capture, CharactersWithoutAGlyphBecomeQuestionMarksAndAreTold) {
    const Imported u = importAll(
        {{"NEWS0315.TXT",
          "\r\n   Œuvres complètes à 10 €\r\n"
          "PKZ204G.EXE    15/03/94 202574\r\n"
          "               L’éditeur\r\n"},
         {"BAL0316.TXT", "\r\n" + kSep + "\r\nMARIE          15 MAR 94 10:42  Lu : Non\r\n" +
                             "Voilà ✓\r\n" + kSep + "\r\n"}});
    EXPECT_NE(u.files.at("BAL/NEWS0315.TXT").find("?uvres complètes à 10 ?"_cp), std::string::npos);
    EXPECT_NE(u.files.at("BAL/00000001.BAL").find("Voilà ?"_cp), std::string::npos);
    EXPECT_NE(u.files.at("FREEBASE.DAT").find("L?éditeur"_cp), std::string::npos);
    EXPECT_EQ(u.rows24,
              (std::vector<std::string>{
                  std::string("NEWS0315.TXT : 3 caractères non affichables remplacés par ?"_cp),
                  std::string("BAL0316.TXT : 1 caractère non affichable remplacé par ?"_cp)}));
}

}  // namespace
