#include "platform/core/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/core/core.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

class PrintAnswers : public plat::ErrorHandlers {
  public:
    bool open(const plat::RuntimeError&) override { return false; }
    bool print(const plat::RuntimeError& e) override {
        seen.push_back(e);
        return answer(static_cast<int>(seen.size()));
    }
    [[noreturn]] void fatal(const plat::RuntimeError& e) override { throw plat::FatalError(e); }

    std::function<bool(int call)> answer = [](int) { return false; };
    std::vector<plat::RuntimeError> seen;
};

// A scratch directory and the environment of one test, put back after it.
class PrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"PATH", "PLOVBASE_PRINTER"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        p.errors = &answers;
    }
    void TearDown() override {
        for (auto& [name, v] : saved) {
            if (v)
                setenv(name.c_str(), v->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // An `lp` of our own, first on PATH.
    void fakeSpooler(const std::string& body) {
        fs::path lp = dir / "lp";
        std::ofstream(lp) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(lp, fs::perms::owner_all);
        setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("PLOVBASE_PRINTER");
    }

    testing_support::ScratchDir scratch{testing_support::ScratchDir::Enter::No};
    const fs::path dir = scratch.path();
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    plat::Core p;
    PrintAnswers answers;
    plat::Printer printer{p};
};

TEST_F(PrinterTest, FileNamedInTheEnvironmentCollectsTheJobs) {
    fs::path out = dir / "prn.txt";
    setenv("PLOVBASE_PRINTER", out.c_str(), 1);
    EXPECT_TRUE(printer.endJob());  // nothing written: nothing sent
    EXPECT_FALSE(fs::exists(out));
    printer.write("\r\n====\r\n");
    printer.write(" Message de: ABC\x82");
    EXPECT_TRUE(printer.endJob());
    printer.write("\r\nsecond");
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(readFile(out), "\r\n====\r\n Message de: ABC\x82\r\nsecond");
    EXPECT_TRUE(answers.seen.empty());

    setenv("PLOVBASE_PRINTER", dir.c_str(), 1);  // a file that cannot be written
    printer.write("lost");
    EXPECT_FALSE(printer.endJob());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].arg1, dir.string());
}

TEST_F(PrinterTest, SpoolerGetsTheJobOnItsInputWithFixedArguments) {
    fakeSpooler("d=$(dirname \"$0\"); printf '%s|' \"$@\" > \"$d/args\"; cat > \"$d/job\"");
    std::string job = "\r\nline '$(touch x)' `y`; \"z\"\r\n\x1A\x82";
    printer.write(job);
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(readFile(dir / "args"), "-s|");
    EXPECT_EQ(readFile(dir / "job"), job);
}

TEST_F(PrinterTest, MissingSpoolerRaisesThePrintErrorUntilTheUserGivesUp) {
    fs::create_directories(dir / "empty");
    setenv("PATH", (dir / "empty").c_str(), 1);
    unsetenv("PLOVBASE_PRINTER");
    answers.answer = [](int call) { return call < 3; };
    printer.write("text");
    EXPECT_FALSE(printer.endJob());
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].cls, plat::ErrorClass::Print);
    EXPECT_EQ(answers.seen[0].info, "printer error");
    EXPECT_TRUE(printer.endJob());  // the job given up was dropped
    EXPECT_EQ(answers.seen.size(), 3u);
}

TEST_F(PrinterTest, RefusedJobIsSentAgainOnceThePrinterIsReady) {
    fakeSpooler("d=$(dirname \"$0\"); [ -e \"$d/ready\" ] || exit 1; cat > \"$d/job\"");
    answers.answer = [&](int call) {
        if (call == 2) std::ofstream(dir / "ready") << "";
        return true;
    };
    printer.write("whole job");
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(readFile(dir / "job"), "whole job");
}

}  // namespace
