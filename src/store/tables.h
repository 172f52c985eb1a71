// SPDX-License-Identifier: MIT
// The four tables of the program and their index files: the one place where
// their files, fields and keys are written down. Every screen opens
// SOFTBASE and BALBASE with all of their indexes in the order given here, so
// that a sort order is chosen by its number (1, 2, 3).
#pragma once

#include <string>
#include <vector>

#include "platform/tables/workareas.h"

namespace app {

// News: archives announced as new, not yet moved into the catalogue. No index.
extern const std::string kFreebase;  // "FREEBASE.DAT"
extern const std::vector<plat::db::FieldDef> kFreebaseFields;

// The catalogue. Every FREEBASE field exists here under the same name, type
// and width, so the move of the news copies records field by field.
extern const std::string kSoftbase;  // "SOFTBASE.DAT"
extern const std::vector<plat::db::FieldDef> kSoftbaseFields;
extern const std::vector<std::string> kSoftbaseIndexes;  // SOFTBAS1..3.DAX
extern const std::vector<std::string> kSoftbaseKeys;     // their key expressions

// The mailbox: one record per message, its text in BAL\<FIC_MSG>.
extern const std::string kBalbase;  // "BALBASE.DAT"
extern const std::vector<plat::db::FieldDef> kBalbaseFields;
extern const std::vector<std::string> kBalbaseIndexes;  // BALBASE1..2.DAX
extern const std::vector<std::string> kBalbaseKeys;

// Work table: one line of a text file per record, 100 characters.
extern const std::string kImport;  // "IMPORT.DAT"
extern const std::vector<plat::db::FieldDef> kImportFields;

// Sort orders, as numbers of the open index files.
inline constexpr int kSoftOrderName = 1;     // UPPER(NOM_SOFT)
inline constexpr int kSoftOrderArchive = 2;  // UPPER(NOM_ARCHIV)
inline constexpr int kSoftOrderType = 3;     // UPPER(TYPE_SOFT)
inline constexpr int kBalOrderDate = 1;      // date and time, oldest first
inline constexpr int kBalOrderSender = 2;    // UPPER(NOM_MSG)

// The directory of the message files and editorial copies, and the batch
// file that starts the communication program.
inline constexpr const char* kBalDir = "BAL";
inline constexpr const char* kLogcomm = "LOGCOMM.BAT";

}  // namespace app
