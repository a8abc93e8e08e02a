/*
 * Tests for the private temporary folder and the files it hands out, and for the WAV writer on
 * real files. The folder is created or tightened to mode 0700 and its files to 0600. Names are
 * never reused or allowed to leave the folder, and planted symlinks and folders of other owners
 * are refused. Listing returns regular files only, and appends keep earlier content. The WAV tests
 * check a written file with Python's wave module and check that a full device's write error
 * surfaces.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Audio/WAVWriter.h"
#include "Linux/Posix/PosixWritableFile.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using tandrel::testing::ScratchFolder;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    // lstat examines a link itself rather than its target. Masking with 07777 keeps the
    // permission, setuid, setgid and sticky bits and drops the file type.
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace

TEST(PrivateTemporaryDirectory, CreatesAnOwnerOnlyFolderAndFiles) {
    ScratchFolder folder;
    PrivateTemporaryDirectory files(folder.path() / "Tandrel");
    auto directory = files.directory();
    EXPECT_EQ(modeOf(directory), 0700u);
    auto file = files.create("recording_X.wav");
    file->write(std::as_bytes(std::span("abc", 3)));
    file->close();
    EXPECT_EQ(modeOf(directory / "recording_X.wav"), 0600u);
    // A second create of the same name throws rather than truncating the existing file.
    EXPECT_THROW(files.create("recording_X.wav"), std::runtime_error);  // never reused
    EXPECT_TRUE(files.remove(directory / "recording_X.wav"));
    // remove reports false once the file is gone.
    EXPECT_FALSE(files.remove(directory / "recording_X.wav"));
}

TEST(PrivateTemporaryDirectory, TightensALooseFolderAndRefusesBadNames) {
    ScratchFolder folder;
    auto location = folder.path() / "Tandrel";
    std::filesystem::create_directory(location);
    // The folder starts wide open, and must be narrowed to 0700 by the time directory() returns.
    chmod(location.c_str(), 0777);
    PrivateTemporaryDirectory files(location);
    EXPECT_EQ(modeOf(files.directory()), 0700u);
    // Empty names, dot entries and anything containing a slash are refused, so no file lands
    // outside the folder.
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_THROW(files.create(name), std::runtime_error) << name;
    }
}

TEST(PrivateTemporaryDirectory, NeverFollowsAPlantedLink) {
    ScratchFolder folder;
    PrivateTemporaryDirectory files(folder.path() / "Tandrel");
    auto target = folder.path() / "victim";
    std::ofstream(target) << "precious";
    // The link sits at the exact name the calls below use and points at a file outside the folder.
    std::filesystem::create_symlink(target, files.directory() / "Tandrel-transcription-diagnostics.log");
    EXPECT_THROW(files.openForAppend("Tandrel-transcription-diagnostics.log"), std::runtime_error);
    EXPECT_THROW(files.create("Tandrel-transcription-diagnostics.log"), std::runtime_error);
    std::ifstream in(target);
    std::string contents;
    in >> contents;
    // operator>> reads one word, enough to show the target still holds its original text.
    EXPECT_EQ(contents, "precious");

    // A folder link in place of the private folder is refused too.
    auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, folder.path() / "Linked");
    PrivateTemporaryDirectory linked(folder.path() / "Linked");
    // The refusal surfaces when directory() is called, not at construction.
    EXPECT_THROW(linked.directory(), std::runtime_error);
}

TEST(PrivateTemporaryDirectory, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ScratchFolder folder;
    auto location = folder.path() / "Tandrel";
    std::filesystem::create_directory(location);
    // Hands the folder to uid and gid 65534, which differ from the running root user, so creating
    // a file inside must fail.
    ASSERT_EQ(chown(location.c_str(), 65534, 65534), 0);
    PrivateTemporaryDirectory files(location);
    EXPECT_THROW(files.create("x"), std::runtime_error);
}

TEST(PrivateTemporaryDirectory, ListsItsRegularFilesOnly) {
    ScratchFolder folder;
    PrivateTemporaryDirectory files(folder.path() / "Tandrel");
    files.create("recording_1.wav")->close();
    files.create("notes.log")->close();
    std::filesystem::create_directory(folder.path() / "Tandrel" / "recording_2.wav");
    // A folder and a symlink carry recording-like names yet must be left out of the listing.
    std::filesystem::create_symlink("/etc/hostname", folder.path() / "Tandrel" / "recording_3.wav");
    auto names = files.fileNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.log", "recording_1.wav"}));
}

TEST(PrivateTemporaryDirectory, AppendsKeepEarlierContent) {
    ScratchFolder folder;
    PrivateTemporaryDirectory files(folder.path() / "Tandrel");
    // Each pass opens, writes four bytes and closes, so the second open must append rather than
    // truncate.
    for (const char* line : {"one\n", "two\n"}) {
        auto log = files.openForAppend("log");
        log->write(std::as_bytes(std::span(line, 4)));
        log->close();
    }
    std::ifstream in(files.directory() / "log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "one\ntwo\n");
}

TEST(WAVWriterOnDisk, ReadsBackSampleExactWithPythonsWaveModule) {
    ScratchFolder folder;
    PrivateTemporaryDirectory files(folder.path() / "Tandrel");
    std::vector<std::int16_t> samples(16000);
    // Multiplying the index by a large constant and keeping high bits gives varied sample values,
    // so a byte-order or offset slip would show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
    WAVWriter writer(files.create("recording_check.wav"));
    auto bytes = std::as_bytes(std::span(samples));
    // Writes go in 3200-byte pieces of 1600 samples, so the 32000 bytes take ten calls.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 3200) {
        writer.write(bytes.subspan(offset, std::min<std::size_t>(3200, bytes.size() - offset)));
    }
    writer.finalize();

    auto raw = folder.path() / "expected.raw";
    // readframes must return these raw samples in memory order, so the WAV data has to match byte
    // for byte.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes.size()));
    std::string script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (1, 2, 16000, 16000), "
        "w.getparams()\n"
        "assert w.readframes(w.getnframes()) == open(sys.argv[2], 'rb').read()\n";
    std::ofstream(folder.path() / "check.py") << script;
    // Each path is single-quoted for the shell; a zero exit status means both Python asserts held.
    std::string command = "python3 '" + (folder.path() / "check.py").string() + "' '" +
                          (files.directory() / "recording_check.wav").string() + "' '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(WAVWriterOnDisk, AWriteFailureIsReported) {
    // Writes to /dev/full fail with ENOSPC, giving a dependable write error.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WAVWriter writer(std::make_unique<PosixWritableFile>(fd, "/dev/full"));
    std::vector<std::byte> audio(3200);
    try {
        writer.write(audio);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        // The message names the file by its last path component in curly quotes, followed by the
        // system's error text.
        EXPECT_EQ(std::string(error.what()), "Could not write to \u201Cfull\u201D: No space left on device");
    }
    // After the failed write, the header is not reported as written.
    EXPECT_FALSE(writer.isHeaderWritten());
}
