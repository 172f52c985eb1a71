// SPDX-License-Identifier: MIT
#include "platform/tables/key_expr.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/cp437.h"
#include "platform/tables/dbf_table.h"

namespace plat::db {

// Compiles an index key expression into a tree of nodes and runs that tree on record bytes. The
// parser settles types, widths and field offsets, so evaluation needs neither the table nor an
// error path. compile() also fixes the key's length, and eval() fills exactly that many bytes,
// through evalNum() for a numeric root and evalText() for a text one. Records passed to eval()
// must have the layout of the table compiled against.
struct KeyExpr::Node {
    enum Kind { Field, Concat, Add, Upper, Val, Dtos, Left, Right } kind = Field;
    char type = 'C';  // 'C' text, 'N' number, 'D' date
    int width = 0;    // of a text
    int offset = 0;   // of a field in the record
    int n = 0;        // LEFT / RIGHT count
    std::unique_ptr<Node> a, b;
};

namespace {

using Node = KeyExpr::Node;

// Recursive descent over one shared position i: sum() handles the "+" chains and calls term(),
// which calls sum() again for brackets and function arguments. A null node means failure, with
// error set.
struct Parser {
    std::string_view s;
    std::size_t i = 0;
    const Table& t;
    std::string error;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool eat(char c) {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::string ident() {
        blanks();
        std::size_t b = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        return std::string(s.substr(b, i - b));
    }
    // The first message stays, because callers further up may fail too as the null node passes
    // through them.
    std::unique_ptr<Node> fail(const char* e) {
        if (error.empty()) error = e;
        return nullptr;
    }

    // "+" groups from the left: with text fields A, B and C of widths 3, 4 and 5, A+B becomes a
    // Concat of width 7, then the whole one of width 12. Any pair but two texts or two numbers is
    // a mismatch, so a date needs DTOS before it can be joined to text.
    std::unique_ptr<Node> sum() {
        auto left = term();
        while (left && eat('+')) {
            auto right = term();
            if (!right) return nullptr;
            auto n = std::make_unique<Node>();
            if (left->type == 'C' && right->type == 'C') {
                n->kind = Node::Concat;
                n->type = 'C';
                n->width = left->width + right->width;
            } else if (left->type == 'N' && right->type == 'N') {
                n->kind = Node::Add;
                n->type = 'N';
            } else {
                return fail("type mismatch");
            }
            n->a = std::move(left);
            n->b = std::move(right);
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> term() {
        if (eat('(')) {
            auto n = sum();
            if (!n || !eat(')')) return fail("expression error");
            return n;
        }
        std::string name = upperAZ(ident());
        if (name.empty()) return fail("expression error");
        blanks();
        // An open bracket after the name makes it a function, even where a field has the same
        // name. The argument is parsed before the name is looked at, so an error inside it is the
        // one reported.
        if (i < s.size() && s[i] == '(') {
            ++i;
            auto n = std::make_unique<Node>();
            n->a = sum();
            if (!n->a) return nullptr;
            if (name == "UPPER") {
                if (n->a->type != 'C') return fail("type mismatch");
                n->kind = Node::Upper;
                n->type = 'C';
                n->width = n->a->width;
            } else if (name == "VAL") {
                if (n->a->type != 'C') return fail("type mismatch");
                n->kind = Node::Val;
                n->type = 'N';
            } else if (name == "DTOS") {
                if (n->a->type != 'D') return fail("type mismatch");
                n->kind = Node::Dtos;
                n->type = 'C';
                n->width = 8;
            } else if (name == "LEFT" || name == "RIGHT") {
                if (n->a->type != 'C') return fail("type mismatch");
                if (!eat(',')) return fail("expression error");
                blanks();
                int v = 0;
                std::size_t b = i;
                // Taking digits stops once v reaches 10000, which keeps the int from overflowing.
                // In LEFT(X, 123456) v ends at 12345, and the 6 left over then fails the test for
                // the closing bracket.
                while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 10000)
                    v = v * 10 + (s[i++] - '0');
                if (i == b) return fail("expression error");
                n->kind = name == "LEFT" ? Node::Left : Node::Right;
                n->type = 'C';
                // The count is cut to what the argument has: LEFT(X, 20) on a field of width 8
                // gives 8 bytes. evalText() relies on this when RIGHT subtracts n from the size of
                // the text.
                n->n = std::min(v, n->a->width);
                n->width = n->n;
            } else {
                return fail("undefined identifier");
            }
            if (!eat(')')) return fail("expression error");
            return n;
        }
        int f = t.fieldIndex(name);
        if (f < 0) return fail("undefined identifier");
        auto n = std::make_unique<Node>();
        const FieldDef& fd = t.fields()[static_cast<std::size_t>(f)];
        n->kind = Node::Field;
        n->offset = t.offset(f);
        n->width = fd.width;
        n->type = fd.type == 'N' || fd.type == 'F' ? 'N' : fd.type == 'D' ? 'D' : 'C';
        return n;
    }
};

void evalText(const Node& n, const char* rec, std::string& out);

std::int64_t evalNum(const Node& n, const char* rec) {
    switch (n.kind) {
        case Node::Field:
            return readNumber(std::string_view(rec + n.offset, static_cast<std::size_t>(n.width)));
        case Node::Add:
            return evalNum(*n.a, rec) + evalNum(*n.b, rec);
        case Node::Val: {
            std::string s;
            evalText(*n.a, rec, s);
            return readNumber(s);
        }
        default:
            return 0;
    }
}

// Appends exactly n.width bytes for a text node, the field's padding included, which keeps all
// keys of an index at one length.
void evalText(const Node& n, const char* rec, std::string& out) {
    switch (n.kind) {
        case Node::Field:
            out.append(rec + n.offset, static_cast<std::size_t>(n.width));
            return;
        case Node::Concat:
            evalText(*n.a, rec, out);
            evalText(*n.b, rec, out);
            return;
        case Node::Upper: {
            // out may already hold earlier parts of a Concat: in NAME+UPPER(CODE) the bytes of
            // NAME must keep their case.
            std::size_t from = out.size();
            evalText(*n.a, rec, out);
            for (std::size_t k = from; k < out.size(); ++k)
                if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 32);
            return;
        }
        case Node::Dtos:
            // A date field holds its DTOS text already (blanks when empty);
            // anything else there is normalised to a real date or blanks.
            out += readDate(std::string_view(rec + n.a->offset, 8)).dtos();
            return;
        case Node::Left:
        case Node::Right: {
            std::string s;
            evalText(*n.a, rec, s);
            std::size_t k = static_cast<std::size_t>(n.n);
            out += n.kind == Node::Left ? s.substr(0, k) : s.substr(s.size() - k);
            return;
        }
        default:
            return;
    }
}

}  // namespace

// Defined here because Node is complete only here: the header just declares it, and unique_ptr
// cannot delete an incomplete type.
KeyExpr::~KeyExpr() = default;

std::unique_ptr<KeyExpr> KeyExpr::compile(std::string_view text, const Table& table,
                                          std::string& error) {
    Parser ps{text, 0, table, {}};
    auto root = ps.sum();
    ps.blanks();
    // Text left after a whole expression, such as the second name in "NAME CODE", makes the key
    // invalid.
    if (root && ps.i != text.size()) root = ps.fail("expression error");
    if (!root) {
        error = ps.error;
        return nullptr;
    }
    if (root->kind == Node::Field && root->type == 'D') {
        // A bare date field is keyed by its DTOS text.
        auto d = std::make_unique<Node>();
        d->kind = Node::Dtos;
        d->type = 'C';
        d->width = 8;
        d->a = std::move(root);
        root = std::move(d);
    }
    std::unique_ptr<KeyExpr> k(new KeyExpr());
    k->text_ = std::string(text);
    k->numeric_ = root->type == 'N';
    k->length_ = k->numeric_ ? 8 : root->width;
    k->root_ = std::move(root);
    if (k->length_ <= 0) {
        error = "zero length index key";
        return nullptr;
    }
    if (k->length_ > 240) {
        error = "expression error";
        return nullptr;
    }
    return k;
}

void KeyExpr::encodeNumber(std::int64_t v, unsigned char* out) {
    // Flipping the top bit adds 2^63, so a plain byte comparison puts negative numbers first: -1
    // becomes 7F FF .. FF, 0 becomes 80 00 .. 00 and 1 becomes 80 00 .. 01.
    std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63);
    for (int k = 7; k >= 0; --k) {
        out[k] = static_cast<unsigned char>(u & 0xFF);
        u >>= 8;
    }
}

void KeyExpr::eval(const char* record, unsigned char* out) const {
    if (numeric_) {
        encodeNumber(evalNum(*root_, record), out);
        return;
    }
    std::string s;
    evalText(*root_, record, s);
    std::memcpy(out, s.data(), static_cast<std::size_t>(length_));
}

}  // namespace plat::db
