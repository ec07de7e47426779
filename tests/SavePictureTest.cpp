/*
 * Drives the form's save command on files in a temporary folder and compares what lands on disk.
 * The bytes written follow the view: the loaded picture before an analysis, the map after one, and
 * an empty file when nothing was loaded. Load, Save and CancelSave return a text of problems,
 * empty when the steps went as expected; the program's own error message is kept apart in
 * errorBox, so a refused save can still return an empty text.
 */
#include "MainformTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using SavePictureTest = PictureCommand;

// Two rows of three 0xRRGGBB pixels. No two share the same blue and green, so each lands in a map
// cell of its own with a count of 1.
const std::vector<std::vector<std::uint32_t>> kPicture = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x010203}};

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The expected map file of kPicture analysed with the default axes (X blue,
// Y green, Z red), worked out here from the file layout alone.
std::vector<std::uint8_t> ExpectedMapFile(const std::vector<std::vector<std::uint32_t>>& picture)
{
    std::vector<std::uint8_t> file = {
        'B', 'M', 0x36, 0x00, 0x03, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: 196,662 bytes, pixels at 54
        40, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 24, 0,          // 40-byte header, 256 x 256, 1 plane, 24 bits
        0, 0, 0, 0, 0x00, 0x00, 0x03, 0x00,                         // no compression, 196,608 bytes of pixels
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // resolutions, colours used and important
    };
    file.resize(54 + 196608, 0);
    for (const auto& row : picture)
        for (std::uint32_t rgb : row) {
            const int blue = rgb & 0xFF;
            const int green = (rgb >> 8) & 0xFF;
            // Rows are stored bottom-up, 768 bytes each (256 cells of 3 bytes), so green 0 is the
            // last row in the file; within a cell the red byte comes third. For 0x102030, blue is
            // 48 and green 32: 54 + 223 * 768 + 144 + 2 = 171464.
            std::uint8_t& red = file[54 + (255 - green) * 768 + 3 * blue + 2];
            // The count stops at 255, as one more would wrap the byte to 0.
            if (red < 255)
                ++red;
        }
    return file;
}

TEST_F(SavePictureTest, MapAfterAnalysisIsWrittenAsA196662ByteFile)
{
    WriteWholeFile(dir / "picture.bmp", Bmp24(kPicture).Build());
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    Analyse();

    ASSERT_EQ(Save(dir / "map.bmp"), "");
    const std::vector<std::uint8_t> written = ReadWholeFile(dir / "map.bmp");
    EXPECT_EQ(written.size(), 196662u);
    EXPECT_TRUE(written == ExpectedMapFile(kPicture)) << "the map file differs from the expected layout";

    // Saving the same view again, elsewhere, gives the same bytes.
    ASSERT_EQ(Save(dir / "again.bmp"), "");
    EXPECT_TRUE(ReadWholeFile(dir / "again.bmp") == written) << "two saves of one view differ";
}

TEST_F(SavePictureTest, LoadedPictureIsWrittenBackByteForByte)
{
    // A 24-bit file in the writer's own layout, top-down and with resolutions,
    // comes back exactly; so does a later load after an analysis.
    BmpBuilder file = Bmp24(kPicture, true);
    // Nonzero resolutions, so that a save that dropped them would fail the byte comparison.
    file.biXPelsPerMeter = 2835;
    file.biYPelsPerMeter = 2835;
    WriteWholeFile(dir / "picture.bmp", file.Build());
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    ASSERT_EQ(Save(dir / "out.bmp"), "");
    EXPECT_TRUE(ReadWholeFile(dir / "out.bmp") == file.Build()) << "the saved picture differs from its file";

    // The analysis puts the map in view; the load after it must bring the picture back, or the
    // save would write the map.
    Analyse();
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    ASSERT_EQ(Save(dir / "after-analysis.bmp"), "");
    EXPECT_TRUE(ReadWholeFile(dir / "after-analysis.bmp") == file.Build()) << "save after a load wrote the map";
}

TEST_F(SavePictureTest, SaveBeforeAnyLoadGivesAnEmptyFile)
{
    // One name is new and the other already holds 11 bytes, so a size of 0 also shows that old
    // content is cut away.
    WriteWholeFile(dir / "existing.bmp", Bytes("old content"));
    for (const char* name : {"new.bmp", "existing.bmp"}) {
        ASSERT_EQ(Save(dir / name), "") << name;
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name << " was not created";
        EXPECT_EQ(std::filesystem::file_size(dir / name), 0u) << name;
    }
    EXPECT_TRUE(View().Empty());
    EXPECT_EQ(ImageSize(), QSize(105, 105));
    EXPECT_TRUE(Source().Empty());
}

TEST_F(SavePictureTest, AnyNameOrEntryStillGetsABmpFile)
{
    WriteWholeFile(dir / "picture.bmp", Bmp24(kPicture).Build());
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    // The loaded file is in the writer's own layout, so its bytes serve as the expected result for
    // every name below.
    const std::vector<std::uint8_t> expected = ReadWholeFile(dir / "picture.bmp");
    WriteWholeFile(dir / "existing.wmf", Bytes("a metafile that is replaced without a question"));

    struct Case {
        const char* name;
        int entry;
    };
    // Names without an extension, with another format's extension, and with different filter
    // entries: neither the name nor the entry may change the format written.
    const Case cases[] = {
        {"no-extension", 0}, {"named.ico", 0}, {"entry-three.ico", 3}, {"entry-five", 5}, {"existing.wmf", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Save(dir / c.name, c.entry), "") << c.name;
        EXPECT_TRUE(ReadWholeFile(dir / c.name) == expected) << c.name << " does not hold the picture as a BMP file";
    }
    // Nothing was added to the names as typed.
    EXPECT_FALSE(std::filesystem::exists(dir / "no-extension.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "entry-five.wmf"));
}

TEST_F(SavePictureTest, CancelCreatesNoFileAndChangesNothing)
{
    WriteWholeFile(dir / "picture.bmp", Bmp24(kPicture).Build());
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    ASSERT_EQ(CancelSave(), "");
    // The folder holds picture.bmp alone, so a count of 1 means that cancelling added nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a file was created";
    EXPECT_TRUE(View().SharesPixelsWith(Source()));
    EXPECT_EQ(Form().SavePictureDialog->FileName(), "");
}

// Root may write any file, so the test takes an ordinary user's rights
// while the program tries to write.
class TOrdinaryUser {
public:
    TOrdinaryUser()
    {
        // Only the effective user changes; the real one stays root, which is what lets the
        // destructor switch back. When the test is not run by root, or the switch fails, switched_
        // stays false and nothing is undone.
        if (geteuid() == 0)
            switched_ = seteuid(65534) == 0;
    }
    ~TOrdinaryUser()
    {
        if (switched_)
            (void)seteuid(0);
    }

private:
    bool switched_ = false;
};

TEST_F(SavePictureTest, FileThatCannotBeCreatedIsReportedAndKept)
{
    WriteWholeFile(dir / "picture.bmp", Bmp24(kPicture).Build());
    ASSERT_EQ(Load(dir / "picture.bmp"), "");
    // Others may list and enter the folder but not write in it, so the switched user reaches
    // read-only.bmp and is stopped by the file's own mode.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    const std::string readOnly = dir / "read-only.bmp";
    WriteWholeFile(readOnly, Bytes("kept"));
    // Mode 0444 denies writing to the owner too, which covers a run by an ordinary user, where no
    // switch takes place.
    chmod(readOnly.c_str(), 0444);

    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {{readOnly, true}, {dir / "no-such-folder/out.bmp", false}};
    for (const Case& c : cases) {
        // Cleared for each case, so that the message of the one before cannot satisfy the check.
        errorBox.clear();
        std::string problems;
        {
            // The rights return at the end of this block, before the files are checked and the
            // last save is made.
            TOrdinaryUser user;
            problems = Save(c.path, 0, true);
        }
        EXPECT_EQ(problems, "") << c.path;
        EXPECT_EQ(errorBox, "Chromaxis: ファイル " + c.path + " を作成できません.");
        EXPECT_EQ(std::filesystem::exists(c.path), c.exists);
        if (c.exists) {
            EXPECT_TRUE(ReadWholeFile(c.path) == Bytes("kept")) << "the read-only file lost its content";
        }
    }
    // The program goes on: the same view saves elsewhere.
    ASSERT_EQ(Save(dir / "fine.bmp"), "");
    EXPECT_TRUE(ReadWholeFile(dir / "fine.bmp") == ReadWholeFile(dir / "picture.bmp"));
}

TEST_F(SavePictureTest, DialogRemembersTheLastConfirmedNameAndEntry)
{
    ASSERT_EQ(Save(dir / "first.bmp", 3), "");
    EXPECT_EQ(Form().SavePictureDialog->FileName(), dir / "first.bmp");
    EXPECT_EQ(Form().SavePictureDialog->FilterIndex(), 3);

    // Cancelling must leave the confirmed name and entry 3 in place, whatever was changed while
    // the dialog was open.
    const TShownDialog shown = OpenChangeAndCancel(*Form().SaveButton, 1);
    ASSERT_EQ(shown.problems, "");
    EXPECT_EQ(shown.name, dir / "first.bmp") << "expected the full path last chosen";
    EXPECT_EQ(shown.folder, dir.Path().string()) << "expected the folder of the path last chosen";
    EXPECT_EQ(shown.entry, "アイコン (*.ico)");
    EXPECT_EQ(Form().SavePictureDialog->FileName(), dir / "first.bmp");
    EXPECT_EQ(Form().SavePictureDialog->FilterIndex(), 3);

    // Confirming the path as shown saves there again.
    std::filesystem::remove(dir / "first.bmp");
    TModalScript again;
    again.Then<QFileDialog>(ConfirmAsShown);
    // The file was removed just before, so finding it after the click proves that this save wrote
    // it.
    ASSERT_EQ(again.Run([&] { Form().SaveButton->click(); }), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "first.bmp")) << "nothing was saved at the path shown";
    EXPECT_EQ(Form().SavePictureDialog->FileName(), dir / "first.bmp");
}

}  // namespace
