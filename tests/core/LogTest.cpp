/*
 * These tests cover a file log that writes time-stamped, labelled lines into a folder it creates
 * on the first write. When a line would take the file past its byte cap, the log moves it to
 * numbered copies and keeps a set number of files. When the file cannot be used, lines go to
 * standard error only. Each test gets a fresh temporary folder from the fixture and a log with
 * echo off. Helpers split a file into lines, point standard error at a file, and stop rotation by
 * taking write access from the folder or by setting the append-only attribute.
 */
#include "core/IgnoreSIGPIPE.h"
#include "core/Log.h"
#include "tests/support/Bounded.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ThreadWatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Level = Log::Level;

// Every line written at INFO with an empty message is this long: time stamp, blank, label, blank,
// line feed.
constexpr std::int64_t emptyInfoLine = 23 + 1 + 4 + 1 + 1;

// getline drops each line feed, so a final line feed adds no empty element; tests match whole
// lines or their endings.
std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> result;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Standard error redirected into a file for the lifetime of the object.
class CapturedStderr {
public:
    // The old standard error is duplicated first so the destructor can put it back; O_TRUNC makes
    // every capture start empty, and closing fd leaves descriptor 2 as the only way into the file.
    explicit CapturedStderr(const fs::path& path) : saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Restores the saved descriptor; tests read the captured file only after this scope has ended.
    ~CapturedStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    // The descriptor standard error had before the redirect.
    int saved_;
};

// The log file cannot be moved or removed while this lives. Root is not stopped by permissions,
// but nobody renames an append-only file; others just lose write access to the folder.
class Unrotatable {
public:
    // Takes one of two holds: a non-root user loses write access to the folder, so renames in it
    // fail; root sets the append-only attribute on the file itself.
    Unrotatable(const fs::path& file, const fs::path& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            held_ = true;
            return;
        }
        // The descriptor is kept open so release() can clear the same attribute later.
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        // Read, change and write back the flags so the file's other attributes stay as they were.
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_APPEND_FL;
            held_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
        // errno here comes from whichever open or ioctl failed; the test reports this text when it
        // skips.
        if (!held_) why_ = std::string("cannot make the log append-only here: ") + std::strerror(errno);
    }
    ~Unrotatable() { release(); }
    // Undoes whichever hold was taken (fd_ < 0 with held_ means the folder route) and resets, so
    // the destructor's second call does nothing; giving the folder back its rights also lets
    // TearDown remove it.
    void release() {
        if (held_ && fd_ < 0) fs::permissions(folder_, fs::perms::owner_all);
        int flags = 0;
        if (held_ && fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        held_ = false;
    }
    bool held() const { return held_; }
    const std::string& why() const { return why_; }

private:
    // Kept so release() can restore its permissions.
    fs::path folder_;
    int fd_ = -1;
    // True only while a hold is in force.
    bool held_ = false;
    std::string why_;
};

class LogTest : public ::testing::Test {
protected:
    // The log folder is two levels below the new root and is not created here, so tests can check
    // that the log makes it; the test stops if no folder path came back.
    void SetUp() override {
        root = newTemporaryFolder("corvane-log");
        ASSERT_FALSE(root.empty());
        folder = root / "state" / "corvane";
    }
    // Removes rotated copies, FIFOs and captured output along with the log.
    void TearDown() override { fs::remove_all(root); }

    // Echo is turned off so that only tests which switch it on write to standard error.
    std::unique_ptr<Log> makeLog(std::int64_t maxBytes = 1'000'000, int keepFiles = 3) {
        auto log = std::make_unique<Log>(folder, maxBytes, keepFiles);
        log->setEchoToStderr(false);
        return log;
    }
    // Rotated copies use the same name with ".1", ".2" and so on after it.
    fs::path file(const char* name = "bridge.log") const { return folder / name; }

    fs::path root;
    fs::path folder;
};

// level() maps the raw values 0 to 3 and gives an empty result for anything else, such as -1 or 4.
TEST_F(LogTest, LevelsHaveTheirRawValuesAndLabels) {
    EXPECT_EQ(Log::level(0), Level::debug);
    EXPECT_EQ(Log::level(3), Level::error);
    EXPECT_FALSE(Log::level(-1));
    EXPECT_FALSE(Log::level(4));
    EXPECT_EQ(Log::label(Level::debug), "DEBUG");
    EXPECT_EQ(Log::label(Level::info), "INFO");
    EXPECT_EQ(Log::label(Level::warning), "WARN");
    EXPECT_EQ(Log::label(Level::error), "ERROR");
}

// Building a log and flushing it with nothing written must not create the folder; it appears only
// on the first write.
TEST_F(LogTest, StartsWithItsDefaultsAndOpensNothingYet) {
    Log log(folder, 100, 3);
    EXPECT_EQ(log.minimumLevel(), Level::info);
    EXPECT_TRUE(log.echoToStderr());
    EXPECT_FALSE(log.logMIDI());
    EXPECT_EQ(log.fileURL(), folder / "bridge.log");
    log.flush();
    EXPECT_FALSE(fs::exists(folder));
}

// Messages come from callables that return either std::string or a C string; substr(23) cuts off
// the 23-character stamp and leaves the blank before the label.
TEST_F(LogTest, WritesTimeLabelAndMessageIntoAFolderItCreates) {
    auto log = makeLog();
    log->info([] { return std::string("bridge started"); });
    log->error([] { return "port gone"; });
    log->flush();
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    const auto written = lines(file());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(std::regex_search(written[0], stamp));
    EXPECT_EQ(written[0].substr(23), " INFO bridge started");
    EXPECT_EQ(written[1].substr(23), " ERROR port gone");
}

// calls counts how many messages were composed: callables below the minimum level must never run.
TEST_F(LogTest, TheGateSkipsTheMessageBelowTheMinimumLevel) {
    auto log = makeLog();
    log->setMinimumLevel(Level::warning);
    int calls = 0;
    log->info([&] { ++calls; return std::string("hidden"); });
    log->debug([&] { ++calls; return std::string("hidden"); });
    EXPECT_EQ(calls, 0);
    log->warning([&] { ++calls; return std::string("careful"); });
    log->error([&] { ++calls; return std::string("broken"); });
    EXPECT_EQ(calls, 2);
    log->flush();
    const auto written = lines(file());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_THAT(written[0], ::testing::EndsWith(" WARN careful"));
    EXPECT_THAT(written[1], ::testing::EndsWith(" ERROR broken"));
}

// MIDI lines follow only setLogMIDI: with the switch off, even DEBUG level composes nothing; with
// it on, a minimum of ERROR still lets the line through, labelled DEBUG.
TEST_F(LogTest, MIDILinesFollowTheirOwnSwitch) {
    auto log = makeLog();
    log->setMinimumLevel(Level::debug);
    int calls = 0;
    log->midi([&] { ++calls; return std::string("push → control: B0 47 01"); });
    EXPECT_EQ(calls, 0);
    log->setLogMIDI(true);
    log->setMinimumLevel(Level::error);
    log->midi([&] { ++calls; return std::string("push → control: B0 47 01"); });
    EXPECT_EQ(calls, 1);
    log->flush();
    const auto written = lines(file());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_THAT(written[0], ::testing::EndsWith(" DEBUG push → control: B0 47 01"));
}

// The cap is 70 + 30 = 100. The empty line brings the existing 70 bytes to exactly 100, so nothing
// rotates. Adding "next" would make 134, so the 100-byte file becomes .1.
TEST_F(LogTest, AppendsToAnExistingFileAndCountsItTowardsTheCap) {
    fs::create_directories(folder);
    std::ofstream(file()) << std::string(70, 'x');
    auto log = makeLog(70 + emptyInfoLine);
    log->info([] { return ""; });  // exactly at the cap: no rotation
    log->flush();
    EXPECT_FALSE(fs::exists(file("bridge.log.1")));
    EXPECT_EQ(fs::file_size(file()), static_cast<std::uintmax_t>(70 + emptyInfoLine));
    EXPECT_EQ(readFile(file()).substr(0, 70), std::string(70, 'x'));

    log->info([] { return "next"; });  // one past it: the full file becomes number 1
    log->flush();
    EXPECT_EQ(fs::file_size(file("bridge.log.1")), static_cast<std::uintmax_t>(70 + emptyInfoLine));
    const auto written = lines(file());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_THAT(written[0], ::testing::EndsWith(" INFO next"));
}

// Each one-letter line is 31 bytes, equal to the cap, so every line after the first rotates. With
// three files kept, a and b are dropped; the count includes the live file.
TEST_F(LogTest, RotationKeepsOnlyKeepFilesFilesNewestFirst) {
    auto log = makeLog(emptyInfoLine + 1, 3);
    for (char c : std::string("abcde")) log->info([c] { return std::string(1, c); });
    log->flush();
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(::testing::EndsWith(" e")));
    EXPECT_THAT(lines(file("bridge.log.1")), ::testing::ElementsAre(::testing::EndsWith(" d")));
    EXPECT_THAT(lines(file("bridge.log.2")), ::testing::ElementsAre(::testing::EndsWith(" c")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// Two empty lines fill the 60-byte cap. With one file kept there is no numbered copy, so the third
// line replaces the full file.
TEST_F(LogTest, KeepFilesOneDeletesTheFullFile) {
    auto log = makeLog(2 * emptyInfoLine, 1);
    log->info([] { return ""; });
    log->info([] { return ""; });
    log->info([] { return "third"; });
    log->flush();
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(::testing::EndsWith(" INFO third")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The 10-byte cap is smaller than any line, so the first line goes into the empty file anyway;
// only the second line rotates, which is why no .2 exists.
TEST_F(LogTest, ALineLongerThanTheCapStillLandsWithoutRotatingAnEmptyFile) {
    auto log = makeLog(10, 3);
    log->info([] { return "far too long for the cap"; });
    log->info([] { return "again"; });
    log->flush();
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(::testing::EndsWith(" again")));
    EXPECT_THAT(lines(file("bridge.log.1")), ::testing::ElementsAre(::testing::EndsWith(" far too long for the cap")));
    EXPECT_FALSE(fs::exists(file("bridge.log.2")));
}

// The file gets both lines whatever the echo setting; only the line written with echo on reaches
// the capture.
TEST_F(LogTest, EchoGoesToStandardErrorOnlyWhenOn) {
    const fs::path captured = root / "stderr";
    auto log = makeLog();
    {
        CapturedStderr redirect(captured);
        log->info([] { return "quiet"; });
        log->flush();
        log->setEchoToStderr(true);
        log->info([] { return "loud"; });
        log->flush();
    }
    EXPECT_THAT(lines(captured), ::testing::ElementsAre(::testing::EndsWith(" INFO loud")));
    EXPECT_EQ(lines(file()).size(), 2u);
}

// With its read end closed, writing to the pipe fails; ignoreSIGPIPE keeps the resulting signal
// from ending the test process, and the file line must still be written.
TEST_F(LogTest, AClosedStandardErrorNeitherStopsTheProcessNorTheFile) {
    ignoreSIGPIPE();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    auto log = makeLog();
    log->setEchoToStderr(true);
    log->info([] { return "nobody reads this"; });
    log->flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(lines(file()).size(), 1u);
}

// A regular file sits where the folder should be, so creating it fails; the error is dropped and
// the file is left untouched.
TEST_F(LogTest, AFolderThatCannotBeCreatedOnlyLosesLines) {
    fs::create_directories(root / "state");
    std::ofstream(folder) << "a file where the folder should be";
    auto log = makeLog();
    log->error([] { return "lost"; });
    log->flush();
    EXPECT_TRUE(fs::is_regular_file(folder));
}

// Opening a FIFO for writing with no reader could block. The ten-second bound catches that, and
// the capture shows the echoed first line, then the notice once, then the second line.
TEST_F(LogTest, AFIFOInPlaceOfTheFileIsNeverWaitedOnAndStandardErrorHearsWhyOnce) {
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    const fs::path captured = root / "stderr";
    auto log = makeLog();
    {
        CapturedStderr redirect(captured);
        withinBounds(std::chrono::seconds(10), 64, [&] {
            log->setEchoToStderr(true);
            log->info([] { return "first"; });
            log->info([] { return "second"; });
            log->flush();
        });
    }
    EXPECT_THAT(lines(captured),
                ::testing::ElementsAre(::testing::EndsWith(" INFO first"),
                                       "corvane: not logging to " + file().string() +
                                           " (not a regular file); lines go to standard error only",
                                       ::testing::EndsWith(" INFO second")));
    EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::fifo);
}

// Every line rotates here, but rotation skips a name that holds a FIFO or a directory. Those stay,
// and the regular copies move around them.
TEST_F(LogTest, RotationMovesOnlyItsOwnFilesAndLeavesWhatTheUserPutThere) {
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file("bridge.log.2").c_str(), 0600), 0);
    auto log = makeLog(emptyInfoLine + 1, 3);
    withinBounds(std::chrono::seconds(10), 64, [&] {
        for (char c : std::string("abcd")) log->info([c] { return std::string(1, c); });
        log->flush();
    });
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(::testing::EndsWith(" d")));
    EXPECT_THAT(lines(file("bridge.log.1")), ::testing::ElementsAre(::testing::EndsWith(" c")));
    EXPECT_EQ(fs::symlink_status(file("bridge.log.2")).type(), fs::file_type::fifo);

    fs::remove(file("bridge.log.1"));
    fs::create_directories(file("bridge.log.1") / "notes");
    withinBounds(std::chrono::seconds(10), 64, [&] {
        for (char c : std::string("ef")) log->info([c] { return std::string(1, c); });
        log->flush();
    });
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(::testing::EndsWith(" f")));
    EXPECT_TRUE(fs::is_directory(file("bridge.log.1") / "notes"));
    EXPECT_EQ(fs::symlink_status(file("bridge.log.2")).type(), fs::file_type::fifo);
}

// Three empty lines fill the 90-byte cap. Once the file cannot move, the next four lines are
// echoed only, with the notice once after the first, and the file keeps its size.
TEST_F(LogTest, AFullLogThatCannotBeRotatedStopsGrowingAndStandardErrorHearsWhyOnce) {
    auto log = makeLog(3 * emptyInfoLine, 3);
    for (int i = 0; i < 3; ++i) log->info([] { return ""; });
    log->flush();
    Unrotatable unrotatable(file(), folder);
    if (!unrotatable.held()) GTEST_SKIP() << unrotatable.why();
    const fs::path captured = root / "stderr";
    {
        CapturedStderr redirect(captured);
        log->setEchoToStderr(true);
        for (int i = 0; i < 4; ++i) log->info([] { return "more"; });
        log->flush();
        log->setEchoToStderr(false);
    }
    EXPECT_EQ(fs::file_size(file()), static_cast<std::uintmax_t>(3 * emptyInfoLine));
    using ::testing::EndsWith;
    EXPECT_THAT(lines(captured),
                ::testing::ElementsAre(EndsWith(" INFO more"),
                                       ::testing::AllOf(::testing::StartsWith("corvane: not logging to " +
                                                                              file().string() +
                                                                              " (full, and it could not be rotated: "),
                                                        EndsWith("); lines go to standard error only")),
                                       EndsWith(" INFO more"), EndsWith(" INFO more"), EndsWith(" INFO more")));

    // Once it can, it rotates as ever.
    unrotatable.release();
    // After release, this line rotates the full file to .1 with its three empty lines.
    log->info([] { return "again"; });
    log->flush();
    EXPECT_THAT(lines(file()), ::testing::ElementsAre(EndsWith(" INFO again")));
    EXPECT_EQ(lines(file("bridge.log.1")).size(), 3u);
}

// For each key the first warning is written at once, the second is held with its text already
// composed, and the other 9,998 in the second are only counted. flush writes the held line with
// that count.
TEST_F(LogTest, AFloodOfOneKindOfWarningCostsALineASecondAndCountsTheRest) {
    auto log = makeLog();
    for (int i = 0; i < 10'000; ++i) {
        log->summarisedWarning("dropped", [i] { return "dropped send " + std::to_string(i); });
        log->summarisedWarning("bad", [] { return "bad frame"; });
    }
    log->flush();
    EXPECT_THAT(lines(file()), ::testing::UnorderedElementsAre(
                                   ::testing::EndsWith(" WARN dropped send 0"), ::testing::EndsWith(" WARN bad frame"),
                                   ::testing::EndsWith(" WARN dropped send 1 (and 9998 more like this in the last second)"),
                                   ::testing::EndsWith(" WARN bad frame (and 9998 more like this in the last second)")));

    // Held back, a lone one is written a second after the last line of its kind, as it was.
    log->summarisedWarning("dropped", [] { return "late"; });
    // Within a second of "late" being held, this one is only counted and its callable never runs;
    // after the 1.5 s wait the held line has been written without a flush.
    log->summarisedWarning("dropped", [] { return "not composed"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_THAT(lines(file()).back(), ::testing::EndsWith(" WARN late (and 1 more like this in the last second)"));
    EXPECT_EQ(lines(file()).size(), 5u);
}

// The real-time note-repeat thread may warn: whether the line is written, held back or only
// counted, every lock taken inherits priority.
TEST_F(LogTest, ASummarisedWarningTakesOnlyLocksThatInheritPriority) {
    // Three calls cover written, held and counted; plainLocks counts the locks that do not inherit
    // priority and must stay at zero.
    if (!ThreadWatch::available()) GTEST_SKIP() << ThreadWatch::unavailable;
    auto log = makeLog();
    std::size_t locks = 0, plainLocks = 0;
    std::thread([&] {
        ThreadWatch watch;
        for (int i = 0; i < 3; ++i) log->summarisedWarning("dropped", [] { return "dropped send"; });
        locks = watch.locks();
        plainLocks = watch.plainLocks();
    }).join();
    EXPECT_GE(locks, 3u);
    EXPECT_EQ(plainLocks, 0u);
}

// The log's destructor writes the held warning along with its count of the one only counted.
TEST_F(LogTest, WarningsHeldBackAreWrittenWhenTheLogGoesAway) {
    {
        auto log = makeLog();
        log->summarisedWarning("dropped", [] { return "first"; });
        log->summarisedWarning("dropped", [] { return "held"; });
        log->summarisedWarning("dropped", [] { return "counted"; });
    }
    EXPECT_THAT(
        lines(file()),
        ::testing::ElementsAre(::testing::EndsWith(" WARN first"),
                               ::testing::EndsWith(" WARN held (and 1 more like this in the last second)")));
}

// A 100-million-byte cap keeps rotation out of the way; a full-line regex_match fails if any two
// lines ran together.
TEST_F(LogTest, ManyThreadsLoseNoLineAndInterleaveNone) {
    constexpr int threads = 8;
    constexpr int perThread = 400;
    auto log = makeLog(100'000'000, 3);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i)
                log->info([t, i] { return "thread " + std::to_string(t) + " line " + std::to_string(i) + " end"; });
        });
    }
    for (auto& w : workers) w.join();
    log->flush();
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO thread (\d) line (\d+) end)");
    std::vector<int> next(threads, 0);
    const auto written = lines(file());
    ASSERT_EQ(written.size(), static_cast<std::size_t>(threads * perThread));
    for (const auto& line : written) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[t]++);  // each thread's lines in the order it logged them
    }
}

// shared() has to return the same instance on each call.
TEST(LogShared, IsOneObject) { EXPECT_EQ(&Log::shared(), &Log::shared()); }

}  // namespace
}  // namespace corvane
