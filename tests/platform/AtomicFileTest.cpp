/*
 * Tests `replaceFile`, which writes a text to a path with the permissions asked for, creates
 * missing folders on the way, and returns an empty optional on success or a `FileReplaceFailure`
 * naming the failed step, the path and the error. Each test gets a fresh temporary folder from
 * `SetUp`, which `TearDown` removes. The checks count folder entries and open descriptors to show
 * that no temporary file or descriptor outlives a call, whether it succeeds, fails at a step, or
 * ends in `std::bad_alloc`.
 */
#include "platform/AtomicFile.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ThreadWatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Counts this process's open descriptors by listing /proc/self/fd; the listing itself holds one
// while it runs, so only two counts taken the same way can be compared.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        root = newTemporaryFolder("corvane-replace");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { fs::remove_all(root); }

    // Counts only the folder's direct entries, so a temporary file left beside the target shows as
    // one entry too many.
    std::size_t entries(const fs::path& folder) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path root;
};

TEST_F(AtomicFileTest, ReplacesTheFileWithTheModeAskedForAndLeavesNothingElse) {
    const fs::path file = root / "new" / "folder" / "entry.txt";
    // The folders new/folder do not exist yet, so this first call must create them; a false result
    // means success.
    ASSERT_FALSE(replaceFile(file, "first", fs::perms::owner_read | fs::perms::owner_write));
    ASSERT_FALSE(replaceFile(file, "second\n", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read));
    EXPECT_EQ(readFile(file), "second\n");
    // 0644 is the second call's mode, so a replace applies the mode asked for even when the file
    // already exists with the first call's 0600.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    EXPECT_EQ(entries(file.parent_path()), 1u) << "no temporary file is left";
}

TEST_F(AtomicFileTest, AFailedReplaceSaysWhichStepAndLeavesTheOldFileAndNoTemporary) {
    // A folder in the file's place cannot be renamed over.
    const fs::path file = root / "taken";
    // The folder is given a child so that it is not empty, which makes renaming a file over it
    // fail.
    fs::create_directories(file / "inside");
    auto failure = replaceFile(file, "text", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileReplaceFailure::Step::replace);
    EXPECT_EQ(failure->path, file);
    EXPECT_TRUE(failure->error);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    // Only "taken" remains in root, so the temporary file written before the failed rename was
    // removed.
    EXPECT_EQ(entries(root), 1u) << "no temporary file is left";

    // A file where the folder should be.
    std::ofstream(root / "plain") << "x";
    // "plain" is a regular file, so its subfolder "below" cannot be created and the failure comes
    // before any temporary file is made.
    failure = replaceFile(root / "plain" / "below" / "entry", "text", fs::perms::owner_read);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileReplaceFailure::Step::createFolder);
    EXPECT_EQ(readFile(root / "plain"), "x");
}

TEST_F(AtomicFileTest, RunningOutOfMemoryAnywhereLeavesNoTemporaryFileNorDescriptor) {
    if (!ThreadWatch::available()) GTEST_SKIP() << ThreadWatch::unavailable;
    // The temporary file is made, then the write fails (past a limit on file size of 0 bytes),
    // or the replace (a folder stands in the file's place).
    const fs::path file = root / "entry";
    // The current limits are kept so the file-size limit can be lifted again after each call.
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit noBytes = unlimited;
    noBytes.rlim_cur = 0;
    // A process that writes past RLIMIT_FSIZE is sent SIGXFSZ, which by default ends it; ignored,
    // the write instead fails with an error that `replaceFile` reports.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    // Sets or lifts the zero-byte limit; the limit covers every file the process writes, so it is
    // lifted before any check.
    const auto writeFails = [&](bool fails) {
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, fails ? &noBytes : &unlimited), 0);
    };
    const std::size_t descriptors = openDescriptors();
    // In the write pass the limit makes the write fail; in the replace pass a folder stands at the
    // path and writing succeeds.
    for (const auto step : {FileReplaceFailure::Step::write, FileReplaceFailure::Step::replace}) {
        const bool writing = step == FileReplaceFailure::Step::write;
        // The folder made here stays for the rest of the test, which the final check confirms.
        if (!writing) fs::create_directories(file / "inside");
        writeFails(writing);
        // A first, unbroken run counts the allocations a failing call makes and confirms it fails
        // at the expected step.
        std::size_t allocations = 0;
        std::optional<FileReplaceFailure> failure;
        {
            ThreadWatch watch;
            failure = replaceFile(file, "text", fs::perms::owner_read);
            allocations = watch.allocations();
        }
        writeFails(false);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, step);
        // Each allocation of that count is failed in turn, from the first to the last, so every
        // point where memory can run out is tried once.
        for (std::size_t failing = 0; failing < allocations; ++failing) {
            writeFails(writing);
            try {
                ThreadWatch watch;
                watch.failAllocationAfter(failing);
                // The call may throw `std::bad_alloc` or return a failure; either way, only what
                // is left behind is checked.
                replaceFile(file, "text", fs::perms::owner_read);
            } catch (const std::bad_alloc&) {
            }
            writeFails(false);
            const std::string where =
                "allocation " + std::to_string(failing + 1) + " of " + std::to_string(allocations);
            EXPECT_EQ(openDescriptors(), descriptors) << where;
            // In the write pass nothing may remain in root; in the replace pass only the folder
            // standing at the path.
            EXPECT_EQ(entries(root), writing ? 0u : 1u) << where;
        }
    }
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
}

}  // namespace
}  // namespace corvane
