// chromaxis-map's outputs handled as carefully as cp handles its targets:
// owners, modes, links, folders it may not write, long and strange names,
// standard output that cannot be written, and every fatal signal. Through
// the real program; the rows about another user's rights run it as "nobody"
// and are skipped, saying why, where this test cannot switch users.
#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "MapToolChild.h"
#include "Noise.h"
#include "TempDir.h"
#include "TestPaths.h"

#include "bmp/WriteBmp.h"
#include "core/TBitmap.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Whether `user` (with the group of the same number, as the runs take it)
// may run the program: a build inside a folder only root may enter, such as
// a clone in a `mktemp -d` folder, keeps every other user out.
bool MayRunProgram(uid_t user)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(2);
        _exit(access(MapProgramPath(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The unprivileged user the permission rows run as, or 0 when there is none
// to switch to or it may not run the program (the rows then say they skip).
uid_t Nobody()
{
    if (geteuid() != 0)
        return 0;
    const passwd* user = getpwnam("nobody");
    if (user == nullptr)
        return 0;
    if (!MayRunProgram(user->pw_uid)) {
        std::cout << "nobody may not run " << MapProgramPath() << " (a folder on its way is closed to it)\n";
        return 0;
    }
    return user->pw_uid;
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const std::string& path)
{
    struct stat s {};
    lstat(path.c_str(), &s);
    return {s.st_uid, s.st_gid, s.st_mode & 07777};
}

std::vector<std::string> HiddenFilesUnder(const fs::path& dir)
{
    std::vector<std::string> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().starts_with("."))
            hidden.push_back(entry.path().string());
    return hidden;
}

// Every file under `dir` with its size and a hash of its bytes (a link as
// where it points), to show that a run wrote nothing.
std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink())
            contents[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
        {
            const std::string bytes = Text(ReadWholeFile(entry.path()));
            contents[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
        }
        else
            contents[name + "/"] = "";
    }
    return contents;
}

class MapToolFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Open to the unprivileged user; each row closes what it needs closed.
        fs::permissions(dir_.Path(), fs::perms::all);
        input_ = dir_ / "in.bmp";
        WriteWholeFile(input_, PlainBmp(5, 3, 24, Noise(16 * 3, 4)).Build());
        chmod(input_.c_str(), 0644);
        old_ = PlainBmp(2, 2, 24, Noise(8 * 2, 5)).Build();
        // What converting the input gives, written where nothing was.
        const std::string fresh = dir_ / "fresh.bmp";
        RunProgram({"--convert", input_, fresh});
        converted_ = ReadWholeFile(fresh);
        fs::remove(fresh);
    }

    // A file holding the old bytes, with its owner and mode.
    std::string Old(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const
    {
        const std::string path = dir_ / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteWholeFile(path, old_);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    TTempDir dir_;
    std::string input_;
    std::vector<std::uint8_t> old_;
    std::vector<std::uint8_t> converted_;
};

TEST_F(MapToolFilesTest, ATargetIsReplacedAsCpWouldWriteIt)
{
    const uid_t nobody = Nobody();
    const gid_t nogroup = nobody;  // setting.user makes the group the same number
    struct Case {
        const char* name;
        bool asNobody;
        std::function<std::string()> target;
        Owner after;  // owner and mode of the file written
        int hardLinks = 1;
    };
    const Case cases[] = {
        // Root replacing another user's file keeps its owner, group and every mode bit.
        {"root over a file of nobody", false, [&] { return Old("a.bmp", nobody, nogroup, 04750); },
         {nobody, nogroup, 04750}},
        {"root over a write-protected file", false, [&] { return Old("b.bmp", nobody, nogroup, 0444); },
         {nobody, nogroup, 0444}},
        // Another owner's file, group-writable: written in place, as it was.
        {"nobody over root's group-writable file", true, [&] { return Old("c.bmp", 0, nogroup, 0664); },
         {0, nogroup, 0664}},
        // A writable file in a folder the user may not write: written in place.
        {"nobody in a folder of root", true,
         [&] {
             const std::string path = Old("locked/d.bmp", nobody, nogroup, 0640);
             chmod((dir_ / "locked").c_str(), 0755);
             return path;
         },
         {nobody, nogroup, 0640}},
        // More names for one file: all of them keep showing the one file.
        {"a file with two names", false,
         [&] {
             const std::string path = Old("e.bmp", 0, 0, 0600);
             fs::create_hard_link(path, dir_ / "e-too.bmp");
             return path;
         },
         {0, 0, 0600}, 2},
        // A name as long as a name can be: the temporary one is cut to fit.
        {"a name of 255 bytes", false, [&] { return Old(std::string(251, 'n') + ".bmp", 0, 0, 0644); }, {0, 0, 0644}},
    };
    for (const Case& c : cases) {
        if (c.asNobody && nobody == 0) {
            std::cout << "skipped \"" << c.name << "\": needs root, and a program nobody may run\n";
            continue;
        }
        if (!c.asNobody && geteuid() != 0 && c.after.uid != geteuid()) {
            std::cout << "skipped \"" << c.name << "\": needs root to give files to other users\n";
            continue;
        }
        const std::string target = c.target();
        const ChildOutcome run = RunProgram({"--convert", input_, target}, {}, 30, {}, {c.asNobody ? nobody : 0});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(ReadWholeFile(target), converted_) << c.name;
        EXPECT_EQ(OwnerOf(target), c.after) << c.name;
        EXPECT_EQ(fs::hard_link_count(target), std::uintmax_t(c.hardLinks)) << c.name;
        EXPECT_EQ(HiddenFilesUnder(dir_.Path()), std::vector<std::string>{}) << c.name;
    }
    if (fs::exists(dir_ / "e-too.bmp")) {
        EXPECT_EQ(ReadWholeFile(dir_ / "e-too.bmp"), converted_);
    }
}

TEST_F(MapToolFilesTest, WhatCpRefusesIsRefusedAndLeftAsItWas)
{
    const uid_t nobody = Nobody();
    struct Case {
        const char* name;
        bool asNobody;
        std::function<std::string()> target;
        std::string says;
    };
    const Case cases[] = {
        {"a write-protected file of one's own", true, [&] { return Old("ro.bmp", nobody, nobody, 0444); },
         ": cannot be replaced: Permission denied\n"},
        {"another's file one may not write", true, [&] { return Old("theirs.bmp", 0, 0, 0644); },
         ": cannot be replaced: Permission denied\n"},
        {"a link to nothing", false,
         [&] {
             fs::create_symlink(dir_ / "nowhere.bmp", dir_ / "dangling.bmp");
             return dir_ / "dangling.bmp";
         },
         ": not writing through dangling symlink\n"},
    };
    for (const Case& c : cases) {
        if (c.asNobody && nobody == 0) {
            std::cout << "skipped \"" << c.name << "\": needs root, and a program nobody may run\n";
            continue;
        }
        const std::string target = c.target();
        const bool link = fs::is_symlink(target);
        const ChildOutcome run = RunProgram({input_, target}, {}, 30, {}, {c.asNobody ? nobody : 0});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, "chromaxis-map: " + target + c.says) << c.name;
        if (link) {
            EXPECT_TRUE(fs::is_symlink(target) && !fs::exists(target)) << c.name << ": the link was replaced";
        } else {
            EXPECT_EQ(ReadWholeFile(target), old_) << c.name;
        }
        EXPECT_EQ(HiddenFilesUnder(dir_.Path()), std::vector<std::string>{}) << c.name;
    }
}

// A file not made yet, reached through a linked folder, is still the map.
TEST_F(MapToolFilesTest, OutputsAreComparedByTheirRealFolders)
{
    fs::create_directories(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "alias");
    const ChildOutcome run = RunProgram({"--counts", dir_ / "alias/x.bmp", input_, dir_ / "real/x.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "chromaxis-map: " + dir_ / "alias/x.bmp" + ": the counts would replace the map; nothing was written\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "real"));

    // In a batch: a map that would land on an input named through the link.
    const std::string linked = dir_ / "real/pic.bmp";
    WriteWholeFile(linked, ReadWholeFile(input_));
    const ChildOutcome batch = RunProgram({"--out-dir", dir_ / "alias", dir_ / "alias/pic.map.bmp", linked});
    EXPECT_EQ(batch.status, 1) << batch.err;
}

TEST_F(MapToolFilesTest, StandardOutputThatCannotBeWrittenIsAFailure)
{
    const std::string out = dir_ / "out.bmp";
    const std::vector<std::string> commands[] = {
        {"--help"}, {"--version"}, {"--stats", input_, out}, {"--counts", "-", input_, out}, {input_, "-"},
    };
    const std::pair<const char*, std::string> outputs[] = {
        {"/dev/full", "No space left on device"},
        {"", "Bad file descriptor"},
    };
    for (const auto& args : commands)
        for (const auto& [where, reason] : outputs) {
            const ChildOutcome run = RunProgram(args, {}, 30, {}, {0, where});
            EXPECT_EQ(run.status, 1) << args.front() << " into " << (*where ? where : "a closed descriptor");
            EXPECT_NE(run.err.find("standard output: write error: " + reason + "\n"), std::string::npos)
                << args.front() << ": " << run.err;
        }
    // Closed, standard output is never taken by a file the tool opens.
    const ChildOutcome closed = RunProgram({"--stats", input_, out}, {}, 30, {}, {0, ""});
    EXPECT_EQ(ReadWholeFile(out).size(), 54u + 256 * 256 * 3) << "the map holds what was meant for standard output";
}

TEST_F(MapToolFilesTest, EveryFatalSignalRemovesTheTemporaryFile)
{
    TBitmap large;
    large.Create(TPixelFormat::pf24bit, 6000, 4000);
    WriteBmpFile(large, dir_ / "large.bmp");
    fs::create_directories(dir_ / "out");
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM};
    for (const int signal : signals) {
        bool sent = false;
        const ChildOutcome run = RunProgram({"--convert", dir_ / "large.bmp", dir_ / "out/large.png"}, {}, 60, [&](pid_t pid) {
            if (!sent && WritesIn(pid, dir_ / "out")) {
                kill(pid, signal);
                sent = true;
            }
        });
        ASSERT_TRUE(sent) << strsignal(signal) << ": the file being written was never seen";
        EXPECT_EQ(run.status, 128 + signal) << strsignal(signal) << ": " << run.err;
        EXPECT_EQ(HiddenFilesUnder(dir_ / "out"), std::vector<std::string>{}) << strsignal(signal);
        EXPECT_FALSE(fs::exists(dir_ / "out/large.png")) << strsignal(signal);
    }

    // A file past `ulimit -f` is a write error, cleaned up as any.
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    const ChildOutcome limited = RunProgram({"--convert", dir_ / "large.bmp", dir_ / "out/large.bmp"});
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "chromaxis-map: " + dir_ / "out/large.bmp" + ": write error: File too large\n");
    EXPECT_EQ(HiddenFilesUnder(dir_ / "out"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir_ / "out/large.bmp"));
}

TEST_F(MapToolFilesTest, NamesThatWouldActOnTheTerminalAreQuoted)
{
    const std::pair<std::string, std::string> names[] = {
        {"ctl\x1b[2Jx.bmp", "$'ctl\\e[2Jx.bmp'"},
        {"two\nlines.bmp", "$'two\\nlines.bmp'"},
        {"latin\xe9.bmp", "$'latin\\351.bmp'"},
        {"it's \xc3\xa9t\xc3\xa9.bmp", "it's \xc3\xa9t\xc3\xa9.bmp"},  // printable UTF-8 stays as it is
        {"tab\there's.bmp", "$'tab\\there\\'s.bmp'"},
    };
    for (const auto& [name, shown] : names) {
        const std::string path = dir_ / name;
        const ChildOutcome run = RunProgram({path, dir_ / "out.bmp"});
        // The whole path is quoted when any of it must be.
        const std::string folder = dir_ / "";
        const std::string expected = shown.starts_with("$'") ? "$'" + folder + shown.substr(2) : folder + shown;
        EXPECT_EQ(run.err, "chromaxis-map: " + expected + ": cannot be opened: No such file or directory\n") << shown;
    }
}

// Killed outright, a run has no chance to clean up: what it was writing must
// have had no name yet.
TEST_F(MapToolFilesTest, ARunKilledOutrightLeavesNothingBehind)
{
    TBitmap large;
    large.Create(TPixelFormat::pf24bit, 6000, 4000);
    WriteBmpFile(large, dir_ / "large.bmp");
    fs::create_directories(dir_ / "out");
    bool sent = false;
    const ChildOutcome run = RunProgram({"--convert", dir_ / "large.bmp", dir_ / "out/large.png"}, {}, 60, [&](pid_t pid) {
        if (!sent && WritesIn(pid, dir_ / "out")) {
            kill(pid, SIGKILL);
            sent = true;
        }
    });
    ASSERT_TRUE(sent) << "the file being written was never seen";
    EXPECT_EQ(run.status, 128 + SIGKILL);
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << HiddenFilesUnder(dir_ / "out").size() << " hidden files left";
}

// Where the file system makes no unnamed files, a hidden one beside the
// target is written instead, and a signal still removes it.
TEST_F(MapToolFilesTest, WhereNoUnnamedFileCanBeMadeAHiddenOneIsUsed)
{
    ChildSetting setting;
    setting.noUnnamedFiles = true;
    const std::string target = dir_ / "out.bmp";
    const ChildOutcome run = RunProgram({"--convert", input_, target}, {}, 30, {}, setting);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWholeFile(target), converted_);
    EXPECT_EQ(HiddenFilesUnder(dir_.Path()), std::vector<std::string>{});

    TBitmap large;
    large.Create(TPixelFormat::pf24bit, 6000, 4000);
    WriteBmpFile(large, dir_ / "large.bmp");
    fs::create_directories(dir_ / "out");
    for (const int signal : {SIGINT, SIGTERM}) {
        bool sent = false;
        const ChildOutcome stopped = RunProgram({"--convert", dir_ / "large.bmp", dir_ / "out/large.png"}, {}, 60,
                                                [&](pid_t pid) {
                                                    if (!sent && !HiddenFilesUnder(dir_ / "out").empty()) {
                                                        kill(pid, signal);
                                                        sent = true;
                                                    }
                                                },
                                                setting);
        ASSERT_TRUE(sent) << strsignal(signal) << ": no hidden file was seen";
        EXPECT_EQ(stopped.status, 128 + signal) << strsignal(signal) << ": " << stopped.err;
        EXPECT_TRUE(fs::is_empty(dir_ / "out")) << strsignal(signal);
    }
}

// The sum, the counts and the inputs' own maps are compared as outputs are
// with inputs: by inode, or by real folder and name for files not made yet.
TEST_F(MapToolFilesTest, AnOutputNamedTwiceIsRefusedBeforeAnythingIsWritten)
{
    const std::string s = dir_ / "s.bmp";
    const std::string pal = dir_ / "pal.bmp";
    fs::copy_file(input_, s);
    WriteWholeFile(pal, PlainBmp(3, 2, 24, Noise(12 * 2, 6)).Build());
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const std::string& od)> args;
        std::function<std::string(const std::string& od)> says;
    };
    const Case cases[] = {
        {"the sum on a map",
         [&](const std::string& od) { return std::vector<std::string>{"--out-dir", od, "--sum", od + "/s.map.bmp", s, pal}; },
         [&](const std::string& od) { return od + "/s.map.bmp: the sum would replace the map of " + s; }},
        {"the counts on a map",
         [&](const std::string& od) {
             return std::vector<std::string>{"--out-dir", od, "--counts", od + "/pal.map.bmp", "--sum", od + "-sum.bmp", s, pal};
         },
         [&](const std::string& od) { return od + "/pal.map.bmp: the counts would replace the map of " + pal; }},
        {"the sum on a map through a linked folder",
         [&](const std::string& od) {
             fs::create_directories(od);
             fs::create_directory_symlink(od, od + "-alias");
             return std::vector<std::string>{"--out-dir", od, "--sum", od + "-alias/pal.map.bmp", s, pal};
         },
         [&](const std::string& od) { return od + "-alias/pal.map.bmp: the sum would replace the map of " + pal; }},
        {"the sum on another name of a map",
         [&](const std::string& od) {
             fs::create_directories(od);
             WriteWholeFile(od + "/s.map.bmp", old_);
             fs::create_hard_link(od + "/s.map.bmp", od + "-sum.bmp");
             return std::vector<std::string>{"--out-dir", od, "--sum", od + "-sum.bmp", s, pal};
         },
         [&](const std::string& od) { return od + "-sum.bmp: the sum would replace the map of " + s; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string od = dir_ / ("od" + std::to_string(++n));
        const std::vector<std::string> args = c.args(od);
        const auto before = Contents(dir_.Path());
        const ChildOutcome run = RunProgram(args);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, "chromaxis-map: " + c.says(od) + "; nothing was written\n") << c.name;
        EXPECT_EQ(Contents(dir_.Path()), before) << c.name << ": something was written";
    }
    // Apart, each is written.
    const ChildOutcome apart = RunProgram({"--out-dir", dir_ / "apart", "--counts", dir_ / "apart/sum.csv", "--sum", dir_ / "apart/sum.bmp", s, pal});
    EXPECT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(Contents(dir_ / "apart").size(), 4u);
}

// In a batch, an input whose map would land on what an input before it
// writes, here its counts through a link, is skipped; the others go on.
TEST_F(MapToolFilesTest, InABatchAnOutputNamedTwiceIsWrittenOnce)
{
    const std::string a = dir_ / "a.bmp";
    const std::string b = dir_ / "b.bmp";
    fs::copy_file(input_, a);
    WriteWholeFile(b, PlainBmp(3, 2, 24, Noise(12 * 2, 6)).Build());
    const std::string od = dir_ / "od";
    fs::create_directories(od);
    WriteWholeFile(od + "/a.counts.csv", old_);
    fs::create_symlink(od + "/a.counts.csv", od + "/b.map.bmp");
    const ChildOutcome run = RunProgram({"--out-dir", od, "--counts", od, a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "chromaxis-map: " + b + ": its map " + od + "/b.map.bmp would replace the counts of " + a + "\n");
    EXPECT_TRUE(Text(ReadWholeFile(od + "/a.counts.csv")).starts_with("blue,green,count\n")) << "a's counts were replaced";
    EXPECT_TRUE(fs::exists(od + "/a.map.bmp"));
    EXPECT_FALSE(fs::exists(od + "/b.counts.csv"));
}

// Two runs writing one file in place at once: the one that comes second
// waits, so the file ends as one of the two, whole.
TEST_F(MapToolFilesTest, TwoRunsWritingOneFileInPlaceNeverInterleave)
{
    const std::string big = dir_ / "big.bmp";
    const std::string small = dir_ / "small.bmp";
    WriteWholeFile(big, PlainBmp(1000, 800, 24, Noise(3000 * 800, 7)).Build());
    WriteWholeFile(small, PlainBmp(600, 400, 24, Noise(1800 * 400, 8)).Build());
    std::vector<std::uint8_t> wanted[2];
    for (int i = 0; i < 2; ++i) {
        const std::string fresh = dir_ / "fresh.bmp";
        RunProgram({"--convert", i == 0 ? big : small, fresh});
        wanted[i] = ReadWholeFile(fresh);
        fs::remove(fresh);
    }
    ASSERT_NE(wanted[0].size(), 0u);
    const std::string target = Old("linked.bmp", 0, 0, 0644);
    fs::create_hard_link(target, dir_ / "linked-too.bmp");
    for (int round = 0; round < 8; ++round) {
        ChildOutcome runs[2];
        std::thread other([&] { runs[1] = RunProgram({"--convert", small, target}, {}, 30); });
        runs[0] = RunProgram({"--convert", big, target}, {}, 30);
        other.join();
        EXPECT_EQ(runs[0].status, 0) << runs[0].err;
        EXPECT_EQ(runs[1].status, 0) << runs[1].err;
        const std::vector<std::uint8_t> written = ReadWholeFile(target);
        ASSERT_TRUE(written == wanted[0] || written == wanted[1])
            << "round " << round << ": " << written.size() << " bytes, neither run's output whole";
        EXPECT_EQ(fs::hard_link_count(target), 2u);
    }
}

// A link someone else put in a folder that everyone shares (as /tmp) may
// send the output anywhere: not followed, as the kernel's protected_symlinks
// refuses it, whoever runs the tool. Any other link is followed.
TEST_F(MapToolFilesTest, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    const passwd* user = getpwnam("nobody");
    if (geteuid() != 0 || user == nullptr)
        GTEST_SKIP() << "needs root, and a user nobody to give links to";
    const uid_t nobody = user->pw_uid;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"nobody's link in root's shared folder", 01777, 0, nobody, false},
        {"one's own link in nobody's shared folder", 01777, nobody, 0, true},
        {"the folder owner's link", 01777, nobody, nobody, true},
        {"a folder that is not sticky", 0777, 0, nobody, true},
        {"a sticky folder only its owner writes", 01775, 0, nobody, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir_ / ("shared" + std::to_string(++n));
        const std::string target = Old("real" + std::to_string(n) + ".bmp", 0, 0, 0644);
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const std::string link = folder + "/map.bmp";
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const ChildOutcome run = RunProgram({"--convert", input_, link});
        if (c.followed) {
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
            EXPECT_EQ(ReadWholeFile(target), converted_) << c.name;
        } else {
            EXPECT_EQ(run.status, 1) << c.name;
            EXPECT_EQ(run.err, "chromaxis-map: " + link + ": not following another user's link in a shared folder\n") << c.name;
            EXPECT_EQ(ReadWholeFile(target), old_) << c.name;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.name << ": the link was replaced";
        EXPECT_EQ(HiddenFilesUnder(dir_.Path()), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
