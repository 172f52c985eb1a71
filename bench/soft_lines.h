// SPDX-License-Identifier: MIT
//
// Software records for the benchmarks, as fixed-width text lines that an
// append from text takes field by field (SOFTBASE's layout), from a seeded
// generator so that every run builds the same table.
#pragma once

#include <cctype>
#include <cstdio>
#include <random>
#include <string>

namespace benchsoft {

inline std::string pad(std::string s, std::size_t w) {
    s.resize(w, ' ');
    return s;
}

inline std::string word(std::mt19937& rng, int minLen, int maxLen) {
    int n = minLen + static_cast<int>(rng() % static_cast<unsigned>(maxLen - minLen + 1));
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>((rng() % 4 ? 'a' : 'A') + static_cast<int>(rng() % 26));
    return s;
}

// One record's line, CR LF ended; `name` gets its NOM_SOFT when given.
inline std::string softLine(std::mt19937& rng, std::string* name = nullptr) {
    static const char* types[] = {"UTIL", "JEU",    "EDUCATIF", "GRAPHISME", "SON",
                                  "COMM", "DISQUE", "LANGAGE",  "TABLEUR",   "TEXTE"};
    std::string l;
    std::string arc = word(rng, 3, 8);
    for (char& c : arc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    l += pad(arc + ".ZIP", 12);
    std::string soft = word(rng, 3, 15);
    l += pad(soft, 15);
    if (name) *name = soft;
    char num[32];
    std::snprintf(num, sizeof num, "%4u", static_cast<unsigned>(rng() % 1000));
    l += num;
    l += "10000";
    l += pad(types[rng() % 10], 15);
    std::snprintf(num, sizeof num, "%10u", static_cast<unsigned>(rng() % 5000000));
    l += num;
    std::snprintf(num, sizeof num, "%04u%02u%02u", 1990 + static_cast<unsigned>(rng() % 8),
                  1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
    l += num;
    for (int i = 0; i < 6; ++i) l += pad(word(rng, 10, 40), 40);
    return l + "\r\n";
}

}  // namespace benchsoft
