// SPDX-License-Identifier: MIT
#include "store/tables.h"

namespace app {

using plat::db::FieldDef;

namespace {

// The six description lines end both FREEBASE and SOFTBASE.
void addComments(std::vector<FieldDef>& fields) {
    // Numbering starts at 1, giving COMMENTAI1 to COMMENTAI6, 240 characters in all.
    for (int i = 1; i <= 6; ++i) fields.push_back({"COMMENTAI" + std::to_string(i), 'C', 40, 0});
}

std::vector<FieldDef> freebase() {
    std::vector<FieldDef> f = {
        {"NOM_ARCHIV", 'C', 12, 0},
        {"TAILLE_ARC", 'N', 10, 0},
        {"DATE_ARC", 'D', 8, 0},
        {"FLAG_SOFT", 'C', 5, 0},
    };
    addComments(f);
    return f;
}

// The fields shared with freebase() stand in another order here, so the two lists match by name
// and not by position. A type or width changed in one must be changed in the other.
std::vector<FieldDef> softbase() {
    std::vector<FieldDef> f = {
        {"NOM_ARCHIV", 'C', 12, 0}, {"NOM_SOFT", 'C', 15, 0},  {"VER_SOFT", 'N', 4, 0},
        {"FLAG_SOFT", 'C', 5, 0},   {"TYPE_SOFT", 'C', 15, 0}, {"TAILLE_ARC", 'N', 10, 0},
        {"DATE_ARC", 'D', 8, 0},
    };
    addComments(f);
    return f;
}

}  // namespace

const std::string kFreebase = "FREEBASE.DAT";
// Built at run time before main by a function that reads no other global; an initialiser in
// another source file cannot count on it being filled yet.
const std::vector<FieldDef> kFreebaseFields = freebase();

const std::string kSoftbase = "SOFTBASE.DAT";
const std::vector<FieldDef> kSoftbaseFields = softbase();
// Paired by position with kSoftbaseKeys and with the kSoftOrder numbers: SOFTBAS2.DAX is order 2,
// UPPER(NOM_ARCHIV).
const std::vector<std::string> kSoftbaseIndexes = {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"};
const std::vector<std::string> kSoftbaseKeys = {"UPPER(NOM_SOFT)", "UPPER(NOM_ARCHIV)",
                                                "UPPER(TYPE_SOFT)"};

const std::string kBalbase = "BALBASE.DAT";
const std::vector<FieldDef> kBalbaseFields = {
    {"NOM_MSG", 'C', 10, 0}, {"DATE_MSG", 'D', 8, 0}, {"HEURE_MSG", 'C', 5, 0},
    {"FIC_MSG", 'C', 12, 0}, {"FLAGBAL", 'N', 3, 0},
};
// Same pairing by position. In the date key, LEFT and RIGHT skip the middle character of the hour:
// 19940305 with 14:30 gives 199403051430.
const std::vector<std::string> kBalbaseIndexes = {"BALBASE1.DAX", "BALBASE2.DAX"};
// The date key is a number: yyyymmdd then hhmm, so an undated message sorts
// before every dated one.
const std::vector<std::string> kBalbaseKeys = {
    "VAL(DtoS(DATE_MSG)+LEFT(HEURE_MSG,2)+RIGHT(HEURE_MSG,2))", "UPPER(NOM_MSG)"};

const std::string kImport = "IMPORT.DAT";
const std::vector<FieldDef> kImportFields = {{"LIGNE", 'C', 100, 0}};

}  // namespace app
