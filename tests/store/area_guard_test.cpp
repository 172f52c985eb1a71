// SPDX-License-Identifier: MIT
#include "store/area_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "platform/core/core.h"
#include "platform/core/io.h"
#include "platform/tables/workareas.h"
#include "support/disk_faults.h"
#include "support/scratch_dir.h"

using testing_support::ScratchDir;

namespace {

// Checks that a guard closes the table it was given on normal exit, early close or exception, even
// with another area current, and leaves other tables open. Each test gets two newly created
// tables; db is declared after core because it is built on it.
struct AreaGuardTest : testing::Test {
    ScratchDir dir;
    plat::Core core;
    plat::db::WorkAreas db{core};

    void SetUp() override {
        for (const char* t : {"ONE.DBF", "TWO.DBF"}) db.create(t, {{"NAME", 'C', 8, 0}});
    }
};

TEST_F(AreaGuardTest, ClosesItsOwnTableOnEveryWayOut) {
    enum class Out { End, EarlyClose, Error };
    for (Out out : {Out::End, Out::EarlyClose, Out::Error}) {
        plat::db::Area* two = db.use("TWO.DBF");
        ASSERT_NE(two, nullptr);
        try {
            app::AreaGuard guard(db, db.use("ONE.DBF"));
            ASSERT_NE(db.area("ONE"), nullptr);
            db.select("TWO");  // another area current when the scope ends
            if (out == Out::EarlyClose) {
                guard.close();
                EXPECT_EQ(db.area("ONE"), nullptr);
            }
            if (out == Out::Error) throw std::runtime_error("fatal window");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(db.area("ONE"), nullptr) << static_cast<int>(out);
        EXPECT_EQ(db.area("TWO"), two) << static_cast<int>(out);  // the other stays open
        EXPECT_EQ(db.current(), two) << static_cast<int>(out);    // and current
        db.closeAll();
    }
}

TEST_F(AreaGuardTest, AnOpenGivenUpLeavesNothingToClose) {
    plat::db::Area* two = db.use("TWO.DBF");
    { app::AreaGuard guard(db, nullptr); }
    EXPECT_EQ(db.area("TWO"), two);
    EXPECT_EQ(db.current(), two);
}

}  // namespace

// Records gathered in the guarded table, on a disk that refuses them when
// the guard closes it at the end of its scope: the destructor cannot throw,
// and owes the write error to the program, which raises it next.
TEST_F(AreaGuardTest, AWriteItsCloseCannotMakeIsOwedToTheProgram) {
    testing_support::FullDisk full(true);
    {
        app::AreaGuard guard(db, db.use("ONE.DBF"));
        db.area("ONE")->appendBlank();
        plat::io::install(&full);
    }
    plat::io::install(nullptr);
    EXPECT_EQ(db.area("ONE"), nullptr);
    try {
        core.raiseOwed();
        ADD_FAILURE() << "nothing owed";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.info, "write error");
        EXPECT_EQ(e.error.osError, ENOSPC);
    }
}
