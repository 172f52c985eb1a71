// SPDX-License-Identifier: MIT
// Fixed-width texts for the list screens and the import window, and the
// blank trimming that reading such fields back needs. Pure functions on
// CP437 bytes: no table, screen or global is touched.
#pragma once

#include <string>
#include <string_view>

namespace app {

// TXT without its leading and trailing blanks (code 32 only: a field's
// padding, never a tab or a CP437 non-breaking blank).
std::string_view trimBlanks(std::string_view txt);

// TXT cut to L characters, or blank-filled on the right up to L.
std::string CFILL(std::string_view txt, int l);
// A DOS file name laid out in two columns: the name part in 8, then the
// point and extension in 4 ('README.TXT' -> 'README  .TXT').
std::string FORMTAB(std::string_view t);
// A list item back to a plain file name: the mark column dropped and every
// blank (code 32 only) left out ('√ PKZ110  .EXE' -> 'PKZ110.EXE').
std::string FILTREBLAN(std::string_view t);

}  // namespace app
