// SPDX-License-Identifier: MIT
#include "platform/screen/tty/terminal_answers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/keys.h"

namespace {

using plat::KeyDecoder;
using plat::TerminalAnswers;
using Report = TerminalAnswers::ModeReport;

struct Fed {
    std::string typed;
    std::vector<Report> reports;
};

Fed feedAll(TerminalAnswers& a, const std::vector<std::string>& chunks) {
    Fed r;
    for (const auto& c : chunks) r.typed += a.feed(c);
    while (auto m = a.takeModeReport()) r.reports.push_back(*m);
    return r;
}

// While the attributes are awaited, the answers come out of the stream
// however it is split, a lone ESC held as long as it takes, the terminal's
// name among them; the bytes around them are what was typed, in order (an
// Alt-P too), and the wait ends with the attributes.
TEST(TerminalAnswers, SplitAnywhereWhileAwaited) {
    struct Case {
        std::string stream;
        std::string typed;
        std::vector<Report> reports;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"a\x1b[?69;2$yb\x1b\x1b[?2026;4$y\x1b[Ac\x1b[?62;22cd",
         "ab\x1b\x1b[Acd",
         {{69, 2}, {2026, 4}},
         std::nullopt},
        {"a\x1bPx\x1b[?69;2$y\x1bP>|XTerm(390)\x1b\\b\x1b[?62;22cd",
         "a\x1bPxbd",
         {{69, 2}},
         "XTerm(390)"},
    };
    for (const Case& k : cases) {
        const std::string& stream = k.stream;
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            for (std::size_t cut2 = cut; cut2 <= stream.size(); ++cut2) {
                TerminalAnswers a;
                a.awaitAttributes();
                const Fed r = feedAll(a, {stream.substr(0, cut), stream.substr(cut, cut2 - cut),
                                          stream.substr(cut2)});
                EXPECT_EQ(r.typed, k.typed) << cut << " " << cut2;
                EXPECT_EQ(r.reports, k.reports) << cut << " " << cut2;
                EXPECT_EQ(a.takeVersion(), k.version) << cut << " " << cut2;
                EXPECT_FALSE(a.takeVersion());
                EXPECT_FALSE(a.awaiting());
            }
        }
    }
}

// What is held and what goes on at once.
TEST(TerminalAnswers, WhatIsHeld) {
    struct Case {
        const char* name;
        bool awaiting;
        std::string bytes;
        std::string typed;      // handed on at once
        std::string afterStop;  // handed on once the wait is given up
    };
    const Case cases[] = {
        {"esc_awaited", true, "x\x1b", "x", "\x1b"},
        {"csi_awaited", true, "\x1b[", "", "\x1b["},
        {"esc_past_the_wait", false, "x\x1b", "x\x1b", ""},
        {"csi_past_the_wait", false, "\x1b[", "\x1b[", ""},
        // No key begins with CSI ?: held in either case, and kept.
        {"report_begun", false, "\x1b[?6", "", ""},
        {"report_begun_awaited", true, "\x1b[?69;", "", ""},
        {"esc_then_letter", true, "\x1bx", "\x1bx", ""},
        {"key_sequence", true, "\x1b[1;5D", "\x1b[1;5D", ""},
        // Not an answer after all: handed on whole (the decoder drops it).
        {"other_private", true, "\x1b[?1;2x", "\x1b[?1;2x", ""},
        {"dollar_not_y", false, "\x1b[?69$pq", "\x1b[?69$pq", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TerminalAnswers a;
        if (k.awaiting) a.awaitAttributes();
        EXPECT_EQ(a.feed(k.bytes), k.typed);
        EXPECT_EQ(a.stopAwaiting(), k.afterStop);
        EXPECT_FALSE(a.takeModeReport());
    }
    // A report begun past the wait completes whole.
    TerminalAnswers a;
    EXPECT_EQ(a.feed("k\x1b[?6"), "k");
    EXPECT_EQ(a.feed("9;1$yz"), "z");
    EXPECT_EQ(a.takeModeReport(), (Report{69, 1}));
}

// Version answers that are not whole: cut by another sequence, dropped up
// to it with no version; longer than any name, dropped to their ST as they
// come, no byte of them a key. Past the wait, ESC P > is held as CSI ? is,
// a bare ESC P goes on as Alt-P.
TEST(TerminalAnswers, VersionAnswersCutOrTooLongAreNoKeys) {
    {
        TerminalAnswers a;
        a.awaitAttributes();
        EXPECT_EQ(a.feed("\x1bP>|XTe\x1b[?62;22cz"), "z");
        EXPECT_FALSE(a.takeVersion());
        EXPECT_FALSE(a.awaiting());
    }
    {
        TerminalAnswers a;
        a.awaitAttributes();
        std::string typed = a.feed("\x1bP>|" + std::string(300, 'n'));
        typed += a.feed(std::string(300, 'n'));
        typed += a.feed("\x1b");
        typed += a.feed("\\k\x1b[?62;22c");
        EXPECT_EQ(typed, "k");
        EXPECT_FALSE(a.takeVersion());
        EXPECT_FALSE(a.awaiting());
    }
    {
        TerminalAnswers a;
        EXPECT_EQ(a.feed("\x1bP>"), "");
        EXPECT_EQ(a.feed("|tmux 3.3a\x1b\\q"), "q");
        EXPECT_EQ(a.takeVersion(), "tmux 3.3a");
        EXPECT_EQ(a.feed("\x1bP"), "\x1bP");
    }
}

// Reports that are not mode and value are dropped with no report.
TEST(TerminalAnswers, MalformedReportsAreDroppedWhole) {
    for (const char* bad : {"\x1b[?69$y", "\x1b[?;2$y", "\x1b[?69;$y", "\x1b[?1;2;3$y"}) {
        TerminalAnswers a;
        EXPECT_EQ(a.feed(std::string(bad) + "q"), "q") << bad + 1;
        EXPECT_FALSE(a.takeModeReport()) << bad + 1;
    }
}

// The answers and the decoder behind them, as the terminal feeds them, on
// a clock that stands still between the pieces.
struct Pipeline {
    std::int64_t now = 1000;
    TerminalAnswers answers;
    KeyDecoder decoder{[this] { return now; }};
    std::vector<int> keys;
    std::vector<Report> reports;
    std::optional<std::string> version;

    void feed(const std::string& bytes) {
        plat::feedTerminal(answers, decoder, bytes);
        drain();
    }
    // Time enough for anything held to be judged.
    void wait() {
        now += 1000;
        drain();
    }
    void drain() {
        while (auto k = decoder.next()) keys.push_back(*k);
        while (auto r = answers.takeModeReport()) reports.push_back(*r);
        if (auto v = answers.takeVersion()) version = v;
    }
};

// Past the wait a lone ESC, CSI or ESC P goes on to the decoder at once, as
// a key would; an answer cut there, with no time between the pieces, is
// still taken whole, never keys, and so is one cut inside a key or a
// character (no terminal sends that, but nothing of the answer is a key
// then either). Esc then P typed alone is Esc and P once the delay is over.
TEST(TerminalAnswers, AnswerCutAfterItsFirstBytesPastTheWaitIsTakenWhole) {
    struct Case {
        std::string before, answer, after;
        std::vector<int> keys;
        std::vector<Report> reports;
        std::optional<std::string> version;
    };
    const std::string name = "\x1bP>|XTerm(390)\x1b\\";
    const Case cases[] = {
        {"", name, "", {}, {}, "XTerm(390)"},
        {"a", name, "b", {'a', 'b'}, {}, "XTerm(390)"},
        {"", "\x1b[?2004;1$y", "", {}, {{2004, 1}}, std::nullopt},
        {"\x1b[A", "\x1b[?69;2$y", "\x1b", {5, 27}, {{69, 2}}, std::nullopt},
        {"\x1b[1;5", "\x1b[?69;2$y", "C", {2}, {{69, 2}}, std::nullopt},
        {"\xe2\x94", "\x1b[?2026;1$y", "\x80", {0xC4}, {{2026, 1}}, std::nullopt},
    };
    for (const Case& k : cases) {
        for (std::size_t cut = 1; cut <= 2; ++cut) {
            SCOPED_TRACE(k.answer.substr(1) + " cut at " + std::to_string(cut));
            Pipeline p;
            p.feed(k.before + k.answer.substr(0, cut));
            p.feed(k.answer.substr(cut) + k.after);
            p.wait();
            EXPECT_EQ(p.keys, k.keys);
            EXPECT_EQ(p.reports, k.reports);
            EXPECT_EQ(p.version, k.version);
        }
    }
    Pipeline p;
    p.feed("\x1bP");
    EXPECT_TRUE(p.keys.empty());
    p.wait();
    EXPECT_EQ(p.keys, (std::vector<int>{27, 'P'}));
}

// What the user pasted is pasted text, answer-shaped or not: it sets no
// mode and no name, however the reads cut it. Past the paste's end mark,
// answers are answers again.
TEST(TerminalAnswers, NothingPastedIsAnAnswer) {
    const std::string pasted = "\x1bP>|XTerm(390)\x1b\\\x1b[?2026;1$y\x1b[?1006;1$yok";
    const std::string stream =
        "\x1b[200~" + pasted + "\x1b[201~" + "\x1b[?2004;1$y" + "\x1bP>|tmux 3.3a\x1b\\";
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Pipeline p;
        for (std::size_t at = 0; at < stream.size(); at += piece) p.feed(stream.substr(at, piece));
        p.wait();
        EXPECT_EQ(p.reports, (std::vector<Report>{{2004, 1}}));
        EXPECT_EQ(p.version, std::optional<std::string>("tmux 3.3a"));
        std::string text;
        for (int k : p.keys) {
            EXPECT_TRUE(plat::key::isPaste(k)) << k;
            text += static_cast<char>(plat::key::pastedChar(k));
        }
        EXPECT_EQ(text, "P>|XTerm(390)\\[?2026;1$y[?1006;1$yok");
        EXPECT_FALSE(p.answers.inPaste());
    }
    // An answer's first bytes go on to the decoder and come back with its
    // rest: they are no start of a paste's mark with the bytes after it.
    Pipeline p;
    p.feed("x\x1b[");
    p.feed("?69;2$y200~ab");
    p.wait();
    EXPECT_EQ(p.reports, (std::vector<Report>{{69, 2}}));
    EXPECT_EQ(p.keys, (std::vector<int>{'x', '2', '0', '0', '~', 'a', 'b'}));
    EXPECT_FALSE(p.answers.inPaste());
}

}  // namespace
