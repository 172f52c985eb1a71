// SPDX-License-Identifier: MIT
// The locale's character set, as nl_langinfo(CODESET) names it ("UTF-8",
// "ISO-8859-1", "ANSI_X3.4-1968" and so on), and conversions into and out
// of it one character at a time.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// "UTF-8", "utf8", "UTF_8": the same set, however the system spells it.
bool isUtf8Codeset(std::string_view codeset);

// One direction of conversion between UTF-32LE and a character set. A set
// that iconv does not know converts nothing.
class CodesetConverter {
  public:
    CodesetConverter(std::string_view to, std::string_view from);
    ~CodesetConverter();
    CodesetConverter(const CodesetConverter&) = delete;
    CodesetConverter& operator=(const CodesetConverter&) = delete;

    bool usable() const { return cd_ != kNone; }
    // The converted bytes; empty when the target lacks the character.
    std::string convert(std::string_view in) const;

  private:
    static inline void* const kNone = reinterpret_cast<void*>(-1);
    void* cd_ = kNone;
};

// A code point as the four bytes of UTF-32LE, and back.
std::string utf32le(char32_t u);
char32_t fromUtf32le(std::string_view four);

}  // namespace plat
