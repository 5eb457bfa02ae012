// tavisto-convert from the command line, and through its Java launcher.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "cvt_help.h"
#include "cvt_kinds.h"
#include "cvt_options.h"
#include "gif_writer.h"
#include "tav_json.h"
#include "temp_dir.h"
#include "test_clips.h"

namespace fs = std::filesystem;

namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

class ConverterCli : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(mHome.file(".Korvane").c_str(), 0755);
        mkdir(mHome.file(".Korvane/Orbisk").c_str(), 0755);
        mkdir(mHome.file(".Korvane/Orbisk/Devices").c_str(), 0755);
        mkdir(mHome.file(".Korvane/Orbisk/Devices/w").c_str(), 0755);
        writeFile(mHome.file(".Korvane/Orbisk/Devices/w/compiler.json"),
                  R"({"deviceId":"watch","displayName":"Watch","worldWidePartNumber":"100-Q1172-00",
                      "bitsPerPixel":8,"resolution":{"width":20,"height":16},
                      "partNumbers":[{"number":"100-Q1172-00","orbiskVersion":"3.1.0"}]})");
        mkdir(mHome.file(".Korvane/Orbisk/Devices/m").c_str(), 0755);
        writeFile(mHome.file(".Korvane/Orbisk/Devices/m/compiler.json"),
                  R"({"deviceId":"mono","displayName":"Mono","worldWidePartNumber":"100-Q1530-00",
                      "bitsPerPixel":1,"resolution":{"width":18,"height":14}})");
        GifFrame f;
        f.width = 8, f.height = 6;
        for (int i = 0; i < 48; i++) {
            f.indices.push_back((uint8_t)(i % 3));
        }
        writeGif(mDir.file("clip.gif"), 8, 6, {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}}, {f, f}, 0);
    }

    CliResult run(const std::string& args, bool viaJava = false, const std::string& env = "") {
        const std::string prefix = viaJava ? "java -classpath '" TAVISTO_JAR
                                             "' com.korvane.velmark.tavisto.Tavisto "
                                           : "'" TAVISTO_CONVERT "' ";
        const std::string cmd = "HOME='" + mHome.path() + "' " + env + " " + prefix + args +
                                " 2>'" + mDir.file("stderr") + "'";
        CliResult r;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
            r.out.append(buf, n);
        }
        const int status = pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readFile(mDir.file("stderr"));
        return r;
    }

    // The converter with these arguments on a terminal (script(1)): what
    // the terminal showed. False when it did not end with exit code 0.
    bool runOnTerminal(const std::string& args, std::string& shown) {
        const std::string convert = "HOME='" + mHome.path() + "' '" TAVISTO_CONVERT "' " + args;
        FILE* p = popen(("script -qec \"" + convert + "\" /dev/null").c_str(), "r");
        if (p == nullptr) {
            return false;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
            shown.append(buf, n);
        }
        return pclose(p) == 0;
    }

    std::string out(const std::string& name) { return mDir.file("out/" + name); }

    TempDir mHome;
    TempDir mDir;
};

TEST_F(ConverterCli, ConvertsForEveryDeviceAndWritesTheManifest) {
    const CliResult r = run("-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") +
                            " -d watch:mono -q 3 -p 5 -e Clip");
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("device 2 of 2 (mono)"));
    EXPECT_TRUE(pathExists(out("clip_watch.bin")));
    EXPECT_TRUE(pathExists(out("clip_mono.bin")));
    const std::string manifest = readFile(out("clip.tvm"));
    EXPECT_NE(std::string::npos, manifest.find("# Output File Path: .\n"));
    EXPECT_NE(std::string::npos, manifest.find("# Image Quality: 3\n"));
    EXPECT_NE(std::string::npos, manifest.find("# Compression Level: 5\n"));
    EXPECT_NE(std::string::npos, manifest.find("# Animation resource id: Clip\n"));
    EXPECT_EQ(std::string::npos, manifest.find("# Resolution:")) << "only with -r";
    EXPECT_NE(std::string::npos, manifest.find("100-Q1172-00=clip_watch.bin\n"));
    EXPECT_NE(std::string::npos, manifest.find("100-Q1530-00=clip_mono.bin\n"));
    EXPECT_NE(std::string::npos, readFile(out("clip_resource.xml")).find("id=\"Clip\""));
    const std::string file = readFile(out("clip_watch.bin"));
    ASSERT_GE(file.size(), 30u);
    EXPECT_EQ(20, (uint8_t)file[8]);
    EXPECT_EQ(16, (uint8_t)file[10]);
}

TEST_F(ConverterCli, BadInputGivesClearErrorsAndNoFiles) {
    writeFile(mDir.file("notes.txt"), "not an animation");
    const std::string gif = mDir.file("clip.gif");
    const std::string o = " -o " + mDir.file("out");
    const std::pair<std::string, std::string> cases[] = {
        {o, "ERROR: no source file given (-v)"},
        {"-v " + gif + o, "ERROR: no device given (-d)"},
        {"-v " + gif + o + " -d watch -e intro anim", "unexpected word \"anim\""},
        {"-w -v " + gif + o + " -d watch -e 'my id'",
         "-e my id: a resource id is one word, without spaces, tabs or line breaks"},
        {"-w -v " + gif + o + " -d watch -e \"$(printf 'id\\n100-Q1530-00=x.bin')\"",
         "a resource id is one word"},
        {"-v " + gif + o + " -d watch -e Clip",
         "-e needs -w: the resource file names the animation manifest"},
        {"-v " + gif + o + " -d watch:nosuch", "unknown device id \"nosuch\""},
        {"-v " + mDir.file("missing.gif") + o + " -d watch", "missing.gif: no such file"},
        {"-v " + mDir.file("notes.txt") + o + " -d watch",
         "not a kind of file Tavisto reads (GIF, APNG"},
        {"-v " + gif + o + " -d watch -q 4", "-q 4: the image quality is 1, 2 or 3"},
        {"-v " + gif + o + " -d watch -p 0", "-p 0: the compression level is 1 to 7"},
        {"-v " + gif + o + " -d watch -r 20", "-r 20: the size is WxH"},
        {"-v " + gif + o + " -d watch -r 4096x4096",
         "-r 4096x4096: the size is WxH, each 1 to 2048"},
        {"-v " + gif + " -o " + gif + "/sub -d watch", "the output folder cannot be created"},
        {"-v " + mDir.file("clip_320x240.yuv") + o + " -d watch", "no such file"},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.first);
        EXPECT_EQ(1, r.exitCode) << c.first;
        EXPECT_NE(std::string::npos, r.err.find(c.second)) << c.first << "\n" << r.err;
        EXPECT_EQ(0u, r.err.rfind("ERROR: ", 0)) << r.err;
    }
    EXPECT_FALSE(pathExists(mDir.file("out/clip.tvm")));
}

// Without arguments: how it is used, and where to look, as command-line
// tools do; after a mistyped command line's errors, where to look.
TEST_F(ConverterCli, WithoutArgumentsItSaysHowItIsUsed) {
    const CliResult bare = run("");
    EXPECT_EQ(2, bare.exitCode);
    EXPECT_EQ("", bare.out);
    EXPECT_EQ("Usage: tavisto-convert -v SOURCE -o FOLDER -d ID[:ID...] [options]\n"
              "Try \"tavisto-convert --help\" for every switch and an example of each use.\n",
              bare.err);

    const CliResult typo =
        run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch -q 4");
    EXPECT_EQ(1, typo.exitCode);
    EXPECT_EQ("ERROR: -q 4: the image quality is 1, 2 or 3\n"
              "Try \"tavisto-convert --help\" for every switch and an example of each use.\n",
              typo.err);
    // A failure of the conversion itself is not the command line's.
    const CliResult missing =
        run("-v " + mDir.file("none.gif") + " -o " + mDir.file("out") + " -d watch");
    EXPECT_EQ("ERROR: " + mDir.file("none.gif") + ": no such file\n", missing.err);
}

// "-d all" is every device --list-devices lists, in its order.
TEST_F(ConverterCli, AllIsEveryDeviceItLists) {
    const CliResult r =
        run("-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d all");
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(pathExists(out("clip_watch.bin")));
    EXPECT_TRUE(pathExists(out("clip_mono.bin")));
    EXPECT_NE(std::string::npos, r.out.find("wrote 2 animation files")) << r.out;
    EXPECT_LT(r.out.find("device 1 of 2 (mono)"), r.out.find("device 2 of 2 (watch)")) << r.out;

    // An SDK with nothing to convert for says so.
    const std::string sdk = mDir.file("sdk");
    fs::create_directories(sdk + "/Devices/deep");
    writeFile(sdk + "/Devices/deep/compiler.json",
              R"({"deviceId":"deep","displayName":"Deep","worldWidePartNumber":"P-9",
                  "bitsPerPixel":24,"resolution":{"width":24,"height":20},
                  "partNumbers":[{"number":"P-9","orbiskVersion":"3.1.0"}]})");
    const CliResult none =
        run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("none") + " -d all --sdk " + sdk);
    EXPECT_EQ(1, none.exitCode);
    EXPECT_NE(std::string::npos, none.err.find("ERROR: -d all: no device in ")) << none.err;
    EXPECT_FALSE(pathExists(mDir.file("none")));
}

TEST_F(ConverterCli, AFailedConversionLeavesTheFolderAsItWas) {
    fs::create_directories(mDir.file("out"));
    writeFile(out("clip.tvm"), "earlier manifest");
    writeFile(out("clip_watch.bin"), "earlier animation");
    const std::string bytes = readFile(mDir.file("clip.gif"));
    writeFile(mDir.file("clip.gif"), bytes.substr(0, bytes.size() / 2));
    const CliResult r =
        run("-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch");
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("corrupt or truncated GIF")) << r.err;
    EXPECT_EQ("earlier manifest", readFile(out("clip.tvm")));
    EXPECT_EQ("earlier animation", readFile(out("clip_watch.bin")));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(mDir.file("out"))) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(2u, entries) << "no temporary file is left behind";

    // The last name to be written is blocked: nothing else changes either.
    writeFile(mDir.file("clip.gif"), bytes);
    fs::create_directories(out("clip_resource.xml/inside"));
    const CliResult blocked =
        run("-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch -e Clip");
    EXPECT_EQ(1, blocked.exitCode);
    EXPECT_NE(std::string::npos, blocked.err.find("clip_resource.xml: cannot be written"))
        << blocked.err;
    EXPECT_EQ("earlier manifest", readFile(out("clip.tvm")));
    EXPECT_EQ("earlier animation", readFile(out("clip_watch.bin")));
    entries = 0;
    for (const auto& e : fs::directory_iterator(mDir.file("out"))) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(3u, entries);
}

// A name with a line break would add a line of its own to the manifest (a
// device line, say): the source's name, the folder's, a device's part
// number. Refused before anything is written, naming the switch.
TEST_F(ConverterCli, NamesThatWouldBreakAManifestLineAreRefused) {
    const std::string broken = mDir.file("a\n100-Q1530-00=x.gif");
    writeFile(broken, readFile(mDir.file("clip.gif")));
    mkdir(mHome.file(".Korvane/Orbisk/Devices/b").c_str(), 0755);
    writeFile(mHome.file(".Korvane/Orbisk/Devices/b/compiler.json"),
              R"({"deviceId":"broken","displayName":"Broken","worldWidePartNumber":"100-Q1\n",
                  "bitsPerPixel":8,"resolution":{"width":20,"height":16},
                  "partNumbers":[{"number":"100-Q1\n","orbiskVersion":"3.1.0"}]})");
    const std::pair<std::string, std::string> cases[] = {
        {"-w -v '" + broken + "' -o " + mDir.file("out") + " -d watch",
         "-v: the source file's name holds a line break"},
        {"-w -v " + mDir.file("clip.gif") + " -o '" + mDir.file("o\nut") + "' -d watch",
         "-o: the output folder's name holds a line break"},
        {"-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d broken",
         "-d: the device id or part number of"},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.first);
        EXPECT_EQ(1, r.exitCode) << c.first;
        EXPECT_NE(std::string::npos, r.err.find(c.second)) << r.err;
        EXPECT_FALSE(pathExists(out("clip_watch.bin")));
    }
}

// A device named twice, into a folder that holds a conversion: one file
// for it, one manifest line, and the run succeeds.
TEST_F(ConverterCli, ADeviceNamedTwiceIsConvertedOnce) {
    const std::string common = "-w -v " + mDir.file("clip.gif") + " -o " + mDir.file("out");
    ASSERT_EQ(0, run(common + " -d watch:mono").exitCode);
    const CliResult r = run(common + " -d watch:watch:mono");
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::string manifest = readFile(out("clip.tvm"));
    EXPECT_EQ(manifest.find("100-Q1172-00="), manifest.rfind("100-Q1172-00="));
    EXPECT_NE(std::string::npos, manifest.find("100-Q1530-00=clip_mono.bin\n"));
    EXPECT_GE(readFile(out("clip_watch.bin")).size(), 30u);
    EXPECT_NE(std::string::npos, r.out.find("wrote 2 animation files"));
}

TEST_F(ConverterCli, TheJavaLauncherGivesTheSameResult) {
    const std::string args =
        "-w -v " + mDir.file("clip.gif") + " -d watch -p 7 -o " + mDir.file("out");
    ASSERT_EQ(0, run(args).exitCode);
    const std::string direct = readFile(out("clip_watch.bin"));
    fs::remove_all(mDir.file("out"));
    const CliResult viaJava = run(args, true);
    ASSERT_EQ(0, viaJava.exitCode) << viaJava.err;
    EXPECT_EQ(direct, readFile(out("clip_watch.bin")));
    EXPECT_NE(std::string::npos, viaJava.out.find("device 1 of 1 (watch)"));

    const CliResult failing = run("-v nothing.gif -o x -d watch", true);
    EXPECT_EQ(1, failing.exitCode);
    EXPECT_NE(std::string::npos, failing.err.find("ERROR: nothing.gif: no such file"));
}

// Under LANG=C the JVM reads each non-ASCII byte of an argument as a
// character it cannot pass on; the launcher hands the converter the bytes
// the system gave it, so an accented path is still that path.
TEST_F(ConverterCli, TheLauncherPassesNonAsciiPathsUnderTheCLocale) {
    const std::string accented = mDir.file("sp\xC3\xAFnner \xC3\xA9.gif");
    fs::copy_file(mDir.file("clip.gif"), accented);
    const CliResult r = run("-v '" + accented + "' -d watch -o '" + mDir.file("out") + "'", true,
                            "LC_ALL=C LANG=C");
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(fs::exists(out("sp\xC3\xAFnner \xC3\xA9_watch.bin"))) << r.err;
}

TEST(LauncherArguments, OnlyTheLaunchersOwnChildTakesThem) {
    const struct {
        const char* value;
        long parent;
        size_t count;
        std::vector<std::string> args; // empty: not taken
    } cases[] = {
        {"42 2d76,c3a92e676966", 42, 2, {"-v", "\xC3\xA9.gif"}},
        {"42 ,41", 42, 2, {"", "A"}},
        {"42 2d76,c3a92e676966", 43, 2, {}}, // another process's
        {"42 2d76,c3a92e676966", 42, 3, {}}, // not our arguments
        {"42 2d7", 42, 1, {}},
        {"42 2x76", 42, 1, {}},
        {"42", 42, 1, {}},
        {"-1 41", -1, 1, {}},
        {nullptr, 42, 1, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        EXPECT_EQ(!c.args.empty(), cvt::launcherArguments(c.value, c.parent, c.count, args))
            << (c.value ? c.value : "null");
        EXPECT_EQ(c.args, args) << (c.value ? c.value : "null");
    }
}

// A stop (the window's Cancel sends SIGTERM) ends the run at the next
// frame with the folder as it was, directly and through the launcher,
// which passes the stop on to the converter it started.
TEST_F(ConverterCli, AStoppedConversionLeavesTheFolderAsItWas) {
    writeMovingDotGif(mDir.file("long.gif"), 8, 6, 40);
    fs::create_directories(mDir.file("out"));
    writeFile(out("long_watch.bin"), "the previous conversion");
    writeFile(out("notes.txt"), "mine");
    for (bool viaJava : {false, true}) {
        SCOPED_TRACE(viaJava ? "through the launcher" : "directly");
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const std::string cmd =
            std::string("exec ") +
            (viaJava ? "java -classpath '" TAVISTO_JAR "' com.korvane.velmark.tavisto.Tavisto"
                     : "'" TAVISTO_CONVERT "'") +
            " -w -v " + mDir.file("long.gif") + " -d watch -p 7 -r 2048x2048 -o " +
            mDir.file("out") + " 2>'" + mDir.file("stderr") + "'";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            setenv("HOME", mHome.path().c_str(), 1);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Stopped once it is under way: after its first progress line.
        std::string seen;
        char c;
        while (seen.find("frame 1 of") == std::string::npos && read(fds[0], &c, 1) == 1) {
            seen += c;
        }
        kill(pid, SIGTERM);
        while (read(fds[0], &c, 1) == 1) {
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "it ends by itself, not by the signal";
        EXPECT_EQ(1, WEXITSTATUS(status));
        EXPECT_NE(std::string::npos,
                  readFile(mDir.file("stderr")).find("ERROR: the conversion was cancelled"))
            << readFile(mDir.file("stderr"));
        EXPECT_TRUE(readFile(out("long_watch.bin")) == "the previous conversion");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir.file("out"))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"long_watch.bin", "notes.txt"}), names);
    }
}

// ffprobe or ffmpeg waiting on something when the converter is killed
// outright: the child goes with it, though it runs in a group of its own.
TEST_F(ConverterCli, AKilledConverterTakesItsChildWithIt) {
    mkdir(mDir.file("bin").c_str(), 0755);
    writeFile(mDir.file("bin/ffprobe"),
              "#!/bin/sh\necho $$ > '" + mDir.file("child") + "'\nexec sleep 300\n");
    chmod(mDir.file("bin/ffprobe").c_str(), 0755);
    writeFile(mDir.file("clip.mp4"), "not looked at");
    const std::string cmd = "exec '" TAVISTO_CONVERT "' -v '" + mDir.file("clip.mp4") +
                            "' -d watch -o '" + mDir.file("out") + "' 2>/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", mHome.path().c_str(), 1);
        setenv("PATH", (mDir.file("bin") + ":/bin:/usr/bin").c_str(), 1);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Its child has started and waits.
    std::string child;
    for (int i = 0; i < 200 && child.empty(); i++) {
        usleep(50000);
        child = readFile(mDir.file("child"));
    }
    ASSERT_FALSE(child.empty()) << "ffprobe was never started";
    const pid_t waiting = (pid_t)atol(child.c_str());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Gone, or a zombie no one has reaped yet.
    auto alive = [&] {
        std::istringstream stat(readFile("/proc/" + std::to_string(waiting) + "/stat"));
        std::string id, name, state;
        return (bool)(stat >> id >> name >> state) && state != "Z";
    };
    for (int i = 0; i < 100 && alive(); i++) {
        usleep(50000);
    }
    const bool orphaned = alive();
    if (orphaned) {
        kill(waiting, SIGKILL);
    }
    EXPECT_FALSE(orphaned) << "ffprobe outlived the converter";
}

// A stop signal while rlottie is inside a frame that takes minutes: the
// converter ends at once, as it does between frames. (At once is well
// under a second; the bound leaves room for a sanitizer build on a busy
// machine, and still tells it from the minutes the frame would take.)
TEST_F(ConverterCli, AStopEndsTheRunWhileAFrameIsDrawn) {
    writeFile(mDir.file("slow.json"), testclips::slowLottie());
    const std::string cmd = "exec '" TAVISTO_CONVERT "' -v '" + mDir.file("slow.json") +
                            "' -d watch -r 260x260 -o '" + mDir.file("out") + "' --quiet 2>'" +
                            mDir.file("stderr") + "'";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", mHome.path().c_str(), 1);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    usleep(1500000); // well into the first frame
    const auto stopped = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(std::string::npos,
              readFile(mDir.file("stderr")).find("ERROR: the conversion was cancelled"))
        << readFile(mDir.file("stderr"));
}

TEST_F(ConverterCli, VersionAndTheDevicesItSees) {
    const CliResult version = run("--version");
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ(std::string("tavisto-convert ") + TAVISTO_VERSION_EXPECTED + "\n", version.out);

    // An SDK of its own, named by --sdk (the SDK folder or its device
    // folder) or by TAVISTO_SDK, in place of the one in HOME.
    const std::string sdk = mDir.file("sdk");
    fs::create_directories(sdk + "/Devices/a");
    fs::create_directories(sdk + "/Devices/b");
    writeFile(sdk + "/Devices/a/compiler.json",
              R"({"deviceId":"round","displayName":"Round Ē","worldWidePartNumber":"P-1",
                  "bitsPerPixel":16,"resolution":{"width":24,"height":20},
                  "partNumbers":[{"number":"P-1","orbiskVersion":"3.1.0"},
                                 {"number":"P-2","orbiskVersion":"4.0.0"}]})");
    writeFile(sdk + "/Devices/b/compiler.json",
              R"({"deviceId":"old","displayName":"Old","worldWidePartNumber":"P-3",
                  "bitsPerPixel":8,"resolution":{"width":24,"height":20},
                  "partNumbers":[{"number":"P-3","orbiskVersion":"2.0.0"}]})");
    for (const std::string& how :
         {"--sdk " + sdk, "--sdk " + sdk + "/Devices", "TAVISTO_SDK=" + sdk}) {
        SCOPED_TRACE(how);
        const bool env = how.rfind("TAVISTO_SDK", 0) == 0;
        const CliResult list =
            run(env ? "--list-devices" : "--list-devices " + how, false, env ? how : "");
        EXPECT_EQ(0, list.exitCode) << list.err;
        EXPECT_EQ("round            Round \xC4\x92                  24x20     16-bit   P-1,P-2\n",
                  list.out);
    }
    const CliResult all = run("--list-devices --all --sdk " + sdk);
    EXPECT_NE(std::string::npos,
              all.out.find("old              Old                      left out of the device "
                           "list: its part number P-3 is supported from SDK version \"2.0.0\""))
        << all.out;
    // The devices of HOME's SDK are not in it, and a conversion uses it.
    EXPECT_EQ(std::string::npos, all.out.find("watch"));
    const CliResult converted =
        run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d round --sdk " + sdk);
    EXPECT_EQ(0, converted.exitCode) << converted.err;
    EXPECT_TRUE(pathExists(out("clip_round.bin")));
    const CliResult missing = run("--list-devices --sdk " + mDir.file("nowhere"));
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("does not exist")) << missing.err;
}

// Devices side by side or one after another: the same files.
TEST_F(ConverterCli, OneJobOrManyGiveTheSameFiles) {
    const std::string args = "-v " + mDir.file("clip.gif") + " -d watch:mono -p 7 -o ";
    ASSERT_EQ(0, run(args + mDir.file("one") + " -j 1").exitCode);
    ASSERT_EQ(0, run(args + mDir.file("many")).exitCode);
    for (const char* name : {"clip_watch.bin", "clip_mono.bin"}) {
        EXPECT_TRUE(readFile(mDir.file(std::string("one/") + name)) ==
                    readFile(mDir.file(std::string("many/") + name)))
            << name;
    }
    const CliResult bad = run(args + mDir.file("x") + " -j 0");
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_NE(std::string::npos,
              bad.err.find("-j 0: the number of devices side by side is 1 to 256"))
        << bad.err;
}

// What a run says: a table on standard output, the same as JSON with
// --report, nothing but errors with --quiet; a report that cannot be
// written stops the run before anything is converted.
TEST_F(ConverterCli, ARunEndsWithATableAndItsReport) {
    const std::string args = "-v " + mDir.file("clip.gif") + " -d watch:mono -p 4 -o ";
    const CliResult r = run(args + mDir.file("out") + " --report " + mDir.file("run.json"));
    ASSERT_EQ(0, r.exitCode) << r.err;
    const size_t watchBytes = fs::file_size(out("clip_watch.bin"));
    const size_t monoBytes = fs::file_size(out("clip_mono.bin"));
    const size_t table = r.out.find(
        "device  file            frames  bytes  B/frame  seen dB  PSNR dB  banding  pack\n");
    ASSERT_NE(std::string::npos, table) << r.out;
    const std::string watchRow = "watch   clip_watch.bin       3  " +
                                 std::string(5 - std::to_string(watchBytes).size(), ' ') +
                                 std::to_string(watchBytes) + "  ";
    EXPECT_NE(std::string::npos, r.out.find(watchRow, table)) << r.out;

    Json::Value report;
    ASSERT_TRUE(tav::readJsonFile(mDir.file("run.json"), report));
    EXPECT_EQ(TAVISTO_VERSION_EXPECTED, report["version"].asString());
    EXPECT_EQ(fs::absolute(mDir.file("clip.gif")).string(), report["source"]["path"].asString());
    EXPECT_EQ(2, report["source"]["pictures"].asInt());
    EXPECT_EQ(4, report["settings"]["compression"].asInt());
    ASSERT_EQ(2u, report["devices"].size());
    const Json::Value& watch = report["devices"][0];
    EXPECT_EQ("watch", watch["id"].asString());
    EXPECT_EQ("100-Q1172-00", watch["partNumbers"][0].asString());
    EXPECT_EQ("clip_watch.bin", watch["file"].asString());
    EXPECT_EQ(watchBytes, watch["bytes"].asUInt64());
    EXPECT_EQ(monoBytes, report["devices"][1]["bytes"].asUInt64());
    EXPECT_EQ(3, watch["frames"].asInt());    // two pictures and the loop's close
    EXPECT_EQ(5, watch["packLevel"].asInt()); // -p 4 packs at level 5
    EXPECT_GT(watch["psnr"].asDouble(), 10.0);
    EXPECT_GT(watch["seenPsnr"].asDouble(), watch["psnr"].asDouble());
    EXPECT_TRUE(watch["banding"].isDouble());
    EXPECT_EQ((watchBytes + 1) / 3, watch["bytesPerFrame"].asUInt64());
    // Two pictures of 100 ms: two records of 100 ms, the source's own time.
    const Json::Value& timing = report["timing"];
    EXPECT_EQ(100, timing["periodMs"].asInt());
    EXPECT_EQ(2, timing["records"].asInt());
    EXPECT_EQ(200, timing["fileMs"].asInt());
    EXPECT_EQ(200, timing["sourceMs"].asInt());
    EXPECT_NE(std::string::npos, timing["note"].asString().find("the source's own time"))
        << timing["note"].asString();

    const CliResult quiet = run(args + mDir.file("quiet") + " --quiet");
    EXPECT_EQ(0, quiet.exitCode) << quiet.err;
    EXPECT_EQ("", quiet.out);
    EXPECT_EQ("", quiet.err);
    EXPECT_TRUE(pathExists(mDir.file("quiet/clip_mono.bin")));

    // A report's folder is made, like the output folder; a report that
    // cannot be written (under a file) is found out before the conversion.
    const CliResult nested =
        run(args + mDir.file("nested") + " --quiet --report " + mDir.file("nested/run.json"));
    EXPECT_EQ(0, nested.exitCode) << nested.err;
    EXPECT_TRUE(pathExists(mDir.file("nested/run.json")));
    const std::string underAFile = mDir.file("clip.gif") + "/run.json";
    const CliResult unwritable = run(args + mDir.file("never") + " --quiet --report " + underAFile);
    EXPECT_EQ(1, unwritable.exitCode);
    EXPECT_EQ("ERROR: " + underAFile + ": the report cannot be written\n", unwritable.err);
    EXPECT_FALSE(pathExists(mDir.file("never")));
}

// A budgeted run tries several codings; through a pipe its progress is
// still one count per device, a line per step, that never goes back.
TEST_F(ConverterCli, ABudgetedRunCountsUpOnce) {
    const std::string args = "-w -v " + mDir.file("clip.gif") + " -d watch:mono -o ";
    ASSERT_EQ(0, run(args + mDir.file("free") + " --quiet").exitCode);
    const uint64_t watchBytes = fs::file_size(mDir.file("free/clip_watch.bin"));
    const CliResult r =
        run(args + mDir.file("out") + " --max-bytes " + std::to_string(watchBytes * 3 / 4));
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::map<std::string, std::vector<int>> seen; // device: each frame shown
    int frames = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        char device[64];
        int frame = 0;
        if (sscanf(line.c_str(), "device %*d of 2 (%63[^)]): frame %d of %d", device, &frame,
                   &frames) == 3) {
            seen[device].push_back(frame);
        }
    }
    ASSERT_EQ(2u, seen.size()) << r.out;
    for (const auto& [device, shown] : seen) {
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << device << "\n" << r.out;
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << device;
        EXPECT_LE(shown.size(), (size_t)frames) << device;
        EXPECT_EQ(frames, shown.back()) << device << ": the count ends full";
    }
}

// --max-bytes: every file fits, the table, report and manifest say so; a
// budget one device cannot meet names it and converts nothing.
TEST_F(ConverterCli, ABudgetFitsEveryFileOrStopsTheRun) {
    const std::string args = "-w -v " + mDir.file("clip.gif") + " -d watch:mono -o ";
    ASSERT_EQ(0, run(args + mDir.file("free") + " --quiet").exitCode);
    const uint64_t watchBytes = fs::file_size(mDir.file("free/clip_watch.bin"));
    const uint64_t budget = watchBytes - 1;
    const CliResult r = run(args + mDir.file("out") + " --max-bytes " + std::to_string(budget) +
                            " --report " + mDir.file("run.json"));
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_LE(fs::file_size(out("clip_watch.bin")), budget);
    EXPECT_LE(fs::file_size(out("clip_mono.bin")), budget);
    EXPECT_NE(std::string::npos, r.out.find("  bytes  budget  B/frame")) << r.out;
    Json::Value report;
    ASSERT_TRUE(tav::readJsonFile(mDir.file("run.json"), report));
    EXPECT_EQ(budget, report["settings"]["maxBytes"].asUInt64());
    EXPECT_EQ(budget, report["devices"][0]["budget"].asUInt64());
    EXPECT_EQ(fs::file_size(out("clip_watch.bin")), report["devices"][0]["bytes"].asUInt64());
    EXPECT_NE(
        std::string::npos,
        readFile(out("clip.tvm")).find("# Byte budget per device: " + std::to_string(budget)));

    const CliResult tooSmall = run(args + mDir.file("never") + " --max-bytes 10");
    EXPECT_EQ(1, tooSmall.exitCode);
    EXPECT_EQ(0u, tooSmall.err.rfind("ERROR: ", 0)) << tooSmall.err;
    // Every device that cannot fit is named in the one run, each with the
    // smallest file it can have.
    for (const char* id : {"watch", "mono"}) {
        EXPECT_NE(std::string::npos,
                  tooSmall.err.find(std::string("ERROR: ") + id +
                                    ": no coding fits the budget of 10 bytes; the smallest file "
                                    "it can have is "))
            << id << "\n"
            << tooSmall.err;
    }
    EXPECT_FALSE(pathExists(mDir.file("never/clip.tvm")));
    EXPECT_FALSE(pathExists(mDir.file("never/clip_watch.bin")));

    for (const char* bad : {"0", "12X", "5000M", "-1"}) {
        const CliResult r = run(args + mDir.file("x") + " --max-bytes " + bad);
        EXPECT_EQ(1, r.exitCode) << bad;
        EXPECT_EQ("ERROR: --max-bytes " + std::string(bad) +
                      ": the byte budget is 1 to 4294967295 bytes, with K or M for 1024 or 1024 x "
                      "1024\nTry \"tavisto-convert --help\" for every switch and an example of "
                      "each use.\n",
                  r.err)
            << bad;
    }
}

// On a terminal the progress is one line redrawn in place; the window,
// reading a pipe, still gets a line per step.
TEST_F(ConverterCli, OnATerminalProgressIsOneLineRedrawn) {
    if (system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    CliResult r;
    ASSERT_TRUE(runOnTerminal(
        "-v " + mDir.file("clip.gif") + " -d watch:mono -o " + mDir.file("tty"), r.out))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\r")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\x1b[K")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("): frame ")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("\ndevice 1 of 2")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("clip_watch.bin")) << r.out;

    // The device list names its columns for a person, never for a pipe
    // (which VersionAndTheDevicesItSees reads line for line).
    std::string list;
    ASSERT_TRUE(runOnTerminal("--list-devices", list)) << list;
    EXPECT_EQ(0u, list.find("ID               NAME                     SCREEN    PIXELS   "
                            "PART NUMBERS\r\n"))
        << list;
    EXPECT_NE(std::string::npos, list.find("\r\nwatch            Watch")) << list;
}

// The manual page gives each switch's range and an EXAMPLES section, from
// the same pieces as --help.
TEST(ManualPage, GivesRangesAndExamples) {
    const std::string page = cvt::manPage("December 2026");
    EXPECT_NE(std::string::npos, page.find("(N: 1 to 100)")) << page;
    EXPECT_NE(std::string::npos, page.find("(W and H: 1 to 2048 each)")) << page;
    const size_t examples = page.find(".SH EXAMPLES\n");
    ASSERT_NE(std::string::npos, examples) << page;
    EXPECT_NE(std::string::npos, page.find("\\-d all \\-\\-max\\-bytes 40K", examples)) << page;
}

// The package's description and its AppStream text say what Tavisto is
// from one paragraph, which names every kind of source the converter
// reads (as its own error for an unknown kind lists them).
TEST(PackageText, NamesEveryKindTheConverterReads) {
    std::string text = readFile(TAVISTO_DESCRIPTION_FILE);
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string kinds = cvt::sourceKindsText();
    size_t named = 0;
    for (size_t at = 0; at < kinds.size();) {
        const size_t end = std::min(kinds.find_first_of(" ,()", at), kinds.size());
        const std::string word = kinds.substr(at, end - at);
        // Kinds' names are capitalised (GIF, WebP, MP4, Y4M); their
        // extensions and the joining words are not.
        if (!word.empty() && isupper((unsigned char)word[0])) {
            EXPECT_NE(std::string::npos, text.find(word)) << word << " in " << text;
            named++;
        }
        at = end + 1;
    }
    EXPECT_GE(named, 12u) << kinds;
}

// The bash completion offers the switches, the short ranges of numbers,
// and after -d the ids the converter lists, one after each ':'.
TEST_F(ConverterCli, BashCompletesSwitchesAndDeviceIds) {
    const std::string sdk = mDir.file("sdk");
    fs::create_directories(sdk + "/Devices/a");
    writeFile(sdk + "/Devices/a/compiler.json",
              R"({"deviceId":"round","displayName":"Round","worldWidePartNumber":"P-1",
                  "bitsPerPixel":16,"resolution":{"width":24,"height":20},
                  "partNumbers":[{"number":"P-1","orbiskVersion":"3.1.0"}]})");
    // Each case: the words so far (the last one being written), the offers.
    const std::pair<std::string, std::string> cases[] = {
        {"--li", "--list-devices"},
        {"--r", "--render --report"},
        {"--rep", "--report"},
        {"-p ''", "1 2 3 4 5 6 7"},
        {"-q 2 -s ''", "1 2 3"},
        {"-f ''", ""},
        {"-d ''", "all mono watch"},
        {"-d w", "watch"},
        {"-d a", "all"},
        {"-v clip.gif -d watch : ''", "mono watch"},
        {"-d watch : m", "mono"},
        {"--sdk '" + sdk + "' -d ''", "all round"},
        // As bash hands it over, the folder still in its quotes.
        {"--sdk \"'" + sdk + "'\" -d r", "round"},
    };
    for (const auto& c : cases) {
        const std::string script =
            "HOME='" + mHome.path() +
            "'; source '" TAVISTO_COMPLETION "'; COMP_WORDS=('" TAVISTO_CONVERT "' " + c.first +
            "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tavisto_convert; "
            "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd' '";
        writeFile(mDir.file("complete.sh"), script);
        FILE* p = popen(("bash '" + mDir.file("complete.sh") + "'").c_str(), "r");
        ASSERT_NE(nullptr, p);
        std::string offers;
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
            offers.append(buf, n);
        }
        EXPECT_EQ(0, pclose(p)) << c.first;
        EXPECT_EQ(c.second + "\n", offers) << c.first;
    }
}

// --render writes what a converted file shows (the preview's tests check
// the pictures); what it needs and what it refuses are one clear line.
TEST_F(ConverterCli, RenderNeedsOneDeviceAFileForItAndAPictureName) {
    ASSERT_EQ(
        0, run("--quiet -v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch:mono")
               .exitCode);
    const std::string file = out("clip_watch.bin");
    const CliResult ok = run("--render " + file + " -d watch -o " + mDir.file("shown.apng"));
    EXPECT_EQ(0, ok.exitCode) << ok.err;
    EXPECT_NE(std::string::npos, ok.out.find("wrote 3 records of")) << ok.out;
    EXPECT_TRUE(pathExists(mDir.file("shown.apng")));
    const std::pair<std::string, std::string> cases[] = {
        {"--render " + file + " -d watch", "--render needs -o FILE"},
        {"--render " + file + " -o x.apng", "--render needs one device (-d ID)"},
        {"--render " + file + " -d watch:mono -o x.apng", "--render needs one device"},
        {"--render " + file + " -d mono -o x.apng",
         "made for a screen of 8 bits a pixel; mono has 1"},
        {"--render " + mDir.file("clip.gif") + " -d watch -o x.apng",
         "not an animation file (or a damaged one)"},
        {"--render " + mDir.file("none.bin") + " -d watch -o x.apng", "no such animation file"},
        {"--render " + file + " -d watch -o " + mDir.file("x.gif"),
         "writes an APNG (.apng) or a contact sheet (.png)"},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.first);
        EXPECT_EQ(1, r.exitCode) << c.first;
        EXPECT_NE(std::string::npos, r.err.find(c.second)) << c.first << "\n" << r.err;
        EXPECT_EQ(0u, r.err.rfind("ERROR: ", 0)) << r.err;
    }
    // A file cut short is damaged, not a shorter clip.
    const std::string bytes = readFile(file);
    writeFile(mDir.file("cut.bin"), bytes.substr(0, bytes.size() - 5));
    const CliResult cut = run("--render " + mDir.file("cut.bin") + " -d watch -o x.apng");
    EXPECT_EQ(1, cut.exitCode);
    EXPECT_NE(std::string::npos, cut.err.find("cut.bin: ")) << cut.err;
}

TEST_F(ConverterCli, HelpDocumentsTheSwitches) {
    const CliResult r = run("--help");
    EXPECT_EQ(0, r.exitCode);
    for (const char* sw : {"-v FILE", "-o DIR", "-d IDS", "-w", "-e ID", "-a FILE", "-q 1..3",
                           "-s 1..3", "-f N", "-c 1..6", "-p 1..7", "-r WxH"}) {
        EXPECT_NE(std::string::npos, r.out.find(sw)) << sw;
    }
    // Each switch's range, where its value does not show it.
    for (const char* range : {"N: 1 to 100", "W and H: 1 to 2048 each", "N: 1 to 256",
                              "N: 1 to 4294967295 bytes", "\"all\""}) {
        EXPECT_NE(std::string::npos, r.out.find(range)) << range << "\n" << r.out;
    }
    EXPECT_NE(std::string::npos, r.out.find("Examples:\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("-d all --max-bytes 40K")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("at most 2048x2048")) << r.out;
}

TEST_F(ConverterCli, HostileDeviceFilesAreSkippedAndTheRestStillWorks) {
    // Nesting that makes the JSON reader throw aborted every run.
    const std::string devices = mHome.file(".Korvane/Orbisk/Devices/");
    fs::create_directories(devices + "deep/x");
    writeFile(devices + "deep/x/compiler.json", std::string(1001, '[') + std::string(1001, ']'));
    fs::create_directories(devices + "wide");
    writeFile(devices + "wide/compiler.json",
              R"({"deviceId":"wide","displayName":"Wide","worldWidePartNumber":"100-Q1172-01",
                  "bitsPerPixel":8,"resolution":{"width":62451,"height":62451},
                  "partNumbers":[{"number":"100-Q1172-01","orbiskVersion":"3.1.0"}]})");
    const CliResult r =
        run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch");
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(pathExists(out("clip_watch.bin")));
    const CliResult wide =
        run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d wide");
    EXPECT_EQ(1, wide.exitCode);
    EXPECT_NE(std::string::npos, wide.err.find("device \"wide\" cannot be converted: its screen "
                                               "(62451x62451) is larger than an animation may be"))
        << wide.err;
}

// The command line takes its devices from the window's catalogue, so a
// device the window leaves out is refused, and the error says why.
TEST_F(ConverterCli, ADeviceTheWindowLeavesOutIsRefusedWithTheReason) {
    const std::string devices = mHome.file(".Korvane/Orbisk/Devices/");
    const struct {
        const char* id;
        const char* json;
        const char* why;
    } cases[] = {
        {"old",
         R"({"deviceId":"old","displayName":"Old","worldWidePartNumber":"P-1","bitsPerPixel":16,
             "resolution":{"width":20,"height":20},
             "partNumbers":[{"number":"P-1","orbiskVersion":"3.0.12"}]})",
         "device \"old\" is left out of the device list: its part number P-1 is supported from "
         "SDK version \"3.0.12\"; animations need 3.1.0 or later"},
        {"grey",
         R"({"deviceId":"grey","displayName":"Grey","worldWidePartNumber":"P-2","bitsPerPixel":4,
             "resolution":{"width":20,"height":20},
             "partNumbers":[{"number":"P-2","orbiskVersion":"3.3.0"}]})",
         "device \"grey\" is left out of the device list: its screen has 4 bits per pixel; "
         "animations need at least 8"},
        {"unlisted",
         R"({"deviceId":"unlisted","displayName":"U","worldWidePartNumber":"P-3","bitsPerPixel":8,
             "resolution":{"width":20,"height":20}})",
         "device \"unlisted\" is left out of the device list: its part number \"P-3\" is not "
         "among its \"partNumbers\""},
        {"nosize",
         R"({"deviceId":"nosize","displayName":"N","worldWidePartNumber":"100-Q1530-00",
             "bitsPerPixel":1})",
         "device \"nosize\" cannot be converted: its description gives no screen \"resolution\""},
        {"fourbit",
         R"({"deviceId":"fourbit","displayName":"F","worldWidePartNumber":"100-Q1530-00",
             "bitsPerPixel":4,"resolution":{"width":20,"height":20}})",
         "device \"fourbit\" cannot be converted: its screen has 4 bits per pixel; animation "
         "files have 1, 8 or 16"},
    };
    for (const auto& c : cases) {
        fs::create_directories(devices + c.id);
        writeFile(devices + c.id + "/compiler.json", c.json);
    }
    for (const auto& c : cases) {
        const CliResult r =
            run("-v " + mDir.file("clip.gif") + " -o " + mDir.file("out") + " -d watch:" + c.id);
        EXPECT_EQ(1, r.exitCode) << c.id;
        EXPECT_NE(std::string::npos, r.err.find(c.why)) << r.err;
        EXPECT_FALSE(pathExists(mDir.file("out"))) << c.id;
    }
}

} // namespace
