// SPDX-License-Identifier: MIT
// Key expressions of index files: the text an index keeps in its header,
// compiled once into a function of a record's bytes.
//
// The language is what the catalogue's keys need and no more: field names,
// "+", UPPER, VAL, DTOS, LEFT(x, n), RIGHT(x, n), case ignored. Character
// keys are their bytes; numeric keys (VAL, N fields) are 8 bytes big-endian
// of the value + 2^63, so byte order is numeric order. A bare date field is
// keyed by its DTOS text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::db {

class Table;

class KeyExpr {
  public:
    struct Node;
    // nullptr with `error` set ("undefined identifier", "type mismatch",
    // "expression error", "zero length index key") when the text is not a
    // key of this table.
    static std::unique_ptr<KeyExpr> compile(std::string_view text, const Table& table,
                                            std::string& error);
    ~KeyExpr();
    const std::string& text() const { return text_; }
    int length() const { return length_; }
    bool numeric() const { return numeric_; }
    // Writes length() bytes.
    void eval(const char* record, unsigned char* out) const;
    // The key bytes of a number, for seeking a numeric key.
    static void encodeNumber(std::int64_t v, unsigned char* out);

  private:
    KeyExpr() = default;
    std::string text_;
    int length_ = 0;
    bool numeric_ = false;
    std::unique_ptr<Node> root_;
};

}  // namespace plat::db
