// The view menu's planes, matrix, graticule and "Save counts...", chosen as
// a user chooses them, against what the batch tool writes for the same
// picture and choices.

#include "MainformTestSupport.h"
#include "MapToolChild.h"
#include "analysis/Channel.h"
#include "analysis/Plane.h"
#include "ui/TPopupMenu.h"

#include <QContextMenuEvent>

namespace {

// Colours all over the chroma, hue and lab planes, and a flat patch of
// 1,200 pixels whose cell passes 255.
constexpr std::uint32_t kPatch = 0x3C6E96;

std::vector<std::vector<std::uint32_t>> ColourfulRows()
{
    std::vector<std::vector<std::uint32_t>> rows(90, std::vector<std::uint32_t>(120));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            std::uint32_t rgb = std::uint32_t(x * 2 % 256) << 16 | std::uint32_t(y * 3 % 256) << 8 |
                                std::uint32_t((x + y) * 5 % 256);
            if (x < 40 && y < 30)
                rgb = kPatch;
            rows[std::size_t(y)][std::size_t(x)] = rgb;
        }
    return rows;
}

QAction* FindAction(QMenu& menu, const std::string& caption)
{
    for (QAction* action : menu.actions())
        if (action->text().toStdString() == caption)
            return action;
    ADD_FAILURE() << "no menu item " << caption;
    return nullptr;
}

class MapMenuTest : public PictureCommand {
protected:
    void SetUp() override
    {
        PictureCommand::SetUp();
        picture = dir / "colours.bmp";
        WriteWholeFile(picture, Bmp24(ColourfulRows()).Build());
        Form().LoadFile(picture);
    }

    TPopupMenu& Menu() { return *Form().ScrollBox1->PopupMenu; }
    TPopupMenu& PlanesMenu()
    {
        QAction* planes = FindAction(Menu(), "Planes");
        EXPECT_NE(planes, nullptr);
        return *qobject_cast<TPopupMenu*>(planes->menu());
    }

    // Picks an item of the view's menu or of its "Planes" menu, as the
    // menu's own click does.
    void Trigger(const std::string& caption)
    {
        QAction* action = nullptr;
        for (QMenu* menu : {static_cast<QMenu*>(&Menu()), static_cast<QMenu*>(&PlanesMenu())})
            for (QAction* candidate : menu->actions())
                if (candidate->text().toStdString() == caption)
                    action = candidate;
        ASSERT_NE(action, nullptr) << caption;
        action->trigger();
    }

    // Opens the menu over the view by a right click, as the user does.
    void OpenMenu()
    {
        QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(5, 5), Form().Image->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(Form().Image, &ask);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &Menu(); }, 5000))
            << "the menu did not open";
    }

    bool SaveCountsEnabled()
    {
        OpenMenu();
        const bool enabled = FindAction(Menu(), "Save counts...")->isEnabled();
        Menu().close();
        return enabled;
    }

    // Clicks "Save counts..." in the open menu and answers its dialog.
    std::string SaveCounts(const std::string& path, int entry = 0)
    {
        OpenMenu();
        QAction* item = FindAction(Menu(), "Save counts...");
        return AnswerFileDialog(path, entry, expectError, [&] {
            QTest::mouseClick(&Menu(), Qt::LeftButton, Qt::NoModifier, Menu().actionGeometry(item).center());
        });
    }

    // What Save writes now.
    std::vector<std::uint8_t> Saved()
    {
        const std::string path = dir / "saved.bmp";
        EXPECT_EQ(Save(path), "");
        return ReadWholeFile(path);
    }

    // What chromaxis-map writes for the picture with these options.
    std::vector<std::uint8_t> ToolOutput(std::vector<std::string> options, const std::string& countsName = "")
    {
        const std::string out = dir / "tool.bmp";
        const std::string counts = dir / countsName;
        if (!countsName.empty())
            options.insert(options.end(), {"--counts", counts});
        options.insert(options.end(), {picture, out});
        const ChildOutcome run = RunProgram(options);
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadWholeFile(countsName.empty() ? out : counts);
    }

    std::string picture;
    bool expectError = false;
};

TEST_F(MapMenuTest, MenuOffersThePlanesWithChannelsCheckedAndTheirSwitchesClear)
{
    std::vector<std::string> captions;
    for (QAction* action : PlanesMenu().actions())
        captions.push_back(action->text().toStdString() + (action->isChecked() ? " (checked)" : ""));
    EXPECT_EQ(captions, (std::vector<std::string>{"Channels (checked)", "Chroma (Cb, Cr)", "Hue, saturation",
                                                  "CIELAB (a*, b*)", "", "BT.709", "Graticule"}));

    Trigger("Hue, saturation");
    Trigger("CIELAB (a*, b*)");
    Trigger("BT.709");
    Trigger("Graticule");
    std::vector<std::string> checked;
    for (QAction* action : PlanesMenu().actions())
        if (action->isChecked())
            checked.push_back(action->text().toStdString());
    EXPECT_EQ(checked, (std::vector<std::string>{"CIELAB (a*, b*)", "BT.709", "Graticule"}))
        << "one planes item at a time; the switches apart";
    Trigger("BT.709");
    EXPECT_FALSE(FindAction(PlanesMenu(), "BT.709")->isChecked()) << "a second click clears it";
}

struct PlanesCase {
    const char* label;
    std::vector<const char*> items;  // picked in the Planes menu, in order
    const char* scale;               // the view menu's caption
    Channel z;
    std::vector<std::string> tool;  // chromaxis-map's options for the same map
};

void PrintTo(const PlanesCase& c, std::ostream* os) { *os << c.label; }

class MapMenuPlanes : public MapMenuTest, public ::testing::WithParamInterface<PlanesCase> {};

TEST_P(MapMenuPlanes, AnalyseSavesWhatTheBatchToolWrites)
{
    const PlanesCase& c = GetParam();
    const std::vector<std::uint8_t> reference = ToolOutput(c.tool);
    ASSERT_EQ(reference.size(), 196662u);
    Form().ZRadioGroup->SetItemIndex(IndexOf(c.z));
    Trigger(c.scale);
    for (const char* item : c.items)
        Trigger(item);
    EXPECT_EQ(PictureText(View()), PictureText(Source())) << "the choices wait for the analysis";
    Analyse();
    EXPECT_TRUE(Saved() == reference) << "chosen before the analysis";

    // The scale and the graticule redraw the map in view at once.
    Trigger("Graticule");
    Trigger(c.scale == std::string("Log") ? "Peak" : "Log");
    Trigger("Graticule");
    Trigger(c.scale);
    EXPECT_TRUE(Saved() == reference) << "switched away and back after the analysis";
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MapMenuPlanes,
    ::testing::Values(
        PlanesCase{"ChromaBt709GraticuleLog", {"Chroma (Cb, Cr)", "BT.709", "Graticule"}, "Log", Channel::Red,
                   {"--x", "cb", "--y", "cr", "--z", "red", "--matrix", "bt709", "--graticule", "--scale", "log"}},
        PlanesCase{"ChromaBt601Clip", {"Chroma (Cb, Cr)"}, "Clip at 255", Channel::Green,
                   {"--x", "cb", "--y", "cr", "--z", "green"}},
        PlanesCase{"HueSaturationGraticuleSqrt", {"Hue, saturation", "Graticule"}, "Square root", Channel::Blue,
                   {"--x", "hue", "--y", "saturation", "--z", "blue", "--graticule", "--scale", "sqrt"}},
        PlanesCase{"LabPeak", {"CIELAB (a*, b*)", "BT.709"}, "Peak", Channel::Red,
                   {"--x", "lab-a", "--y", "lab-b", "--z", "red", "--scale", "peak"}},
        // Channels have no graticule and no matrix: the map as it always was.
        PlanesCase{"ChannelsUntouchedBySwitches", {"Chroma (Cb, Cr)", "Channels", "BT.709", "Graticule"}, "Log",
                   Channel::Red, {"--x", "blue", "--y", "green", "--z", "red", "--scale", "log"}}),
    [](const ::testing::TestParamInfo<PlanesCase>& info) { return std::string(info.param.label); });

TEST_F(MapMenuTest, TooltipNamesThePlanesAndGivesTheExactCount)
{
    const std::uint8_t red = kPatch >> 16, green = kPatch >> 8 & 255, blue = kPatch & 255;
    struct {
        const char* item;
        Plane x, y;
        const char* words;
    } const cases[] = {{"Chroma (Cb, Cr)", Plane::Cb, Plane::Cr, "Cb %d, Cr %d: %d"},
                       {"Hue, saturation", Plane::Hue, Plane::Saturation, "Hue %d, Saturation %d: %d"},
                       {"CIELAB (a*, b*)", Plane::LabA, Plane::LabB, "a* %d, b* %d: %d"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Trigger(c.item);
        Analyse();
        // The patch's cell, and every pixel of the picture that falls in it
        // by the formula, one pixel at a time.
        const int column = PlaneValue(c.x, ColourMatrix::Bt601, blue, green, red);
        const int row = PlaneValue(c.y, ColourMatrix::Bt601, blue, green, red);
        int count = 0;
        for (const auto& pixels : ColourfulRows())
            for (const std::uint32_t rgb : pixels) {
                const std::uint8_t r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
                count += PlaneValue(c.x, ColourMatrix::Bt601, b, g, r) == column &&
                         PlaneValue(c.y, ColourMatrix::Bt601, b, g, r) == row;
            }
        ASSERT_GE(count, 1200);
        EXPECT_EQ(Form().Image->HintAt(column, row), QString::asprintf(c.words, column, row, count).toStdString());
    }
    Trigger("Channels");
    Analyse();
    EXPECT_EQ(Form().Image->HintAt(blue, green), "X Blue 150, Y Green 110: 1200") << "channels keep their words";
}

TEST_F(MapMenuTest, SaveCountsWritesWhatTheBatchToolsCountsAre)
{
    struct {
        const char* label;
        std::vector<const char*> items;
        std::vector<std::string> tool;
    } const cases[] = {
        {"channels", {}, {"--x", "blue", "--y", "green"}},
        {"chroma bt709", {"Chroma (Cb, Cr)", "BT.709"}, {"--x", "cb", "--y", "cr", "--matrix", "bt709"}},
        {"lab", {"CIELAB (a*, b*)", "BT.709"}, {"--x", "lab-a", "--y", "lab-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Form().LoadFile(picture);
        EXPECT_FALSE(SaveCountsEnabled()) << "a picture in view has no counts to save";
        for (const char* item : c.items)
            Trigger(item);
        Analyse();
        Trigger("Log");  // the scale changes the map, never the counts
        ASSERT_TRUE(SaveCountsEnabled());
        for (const char* name : {"counts.csv", "counts.npy"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(SaveCounts(dir / name), "");
            const std::vector<std::uint8_t> reference = ToolOutput(c.tool, std::string("tool-") + name);
            ASSERT_FALSE(reference.empty());
            EXPECT_TRUE(ReadWholeFile(dir / name) == reference);
        }
        // A bare name takes the chosen file type's extension.
        ASSERT_EQ(SaveCounts(dir / "bare", 2), "");
        EXPECT_TRUE(ReadWholeFile(dir / "bare.npy") == ToolOutput(c.tool, "tool-bare.npy"));
        Trigger("Channels");
        if (FindAction(PlanesMenu(), "BT.709")->isChecked())
            Trigger("BT.709");
        Trigger("Clip at 255");
    }
}

TEST_F(MapMenuTest, SaveCountsThatCannotBeWrittenShowsTheErrorBox)
{
    Analyse();
    expectError = true;
    const std::string path = dir / "no such folder/counts.csv";
    ASSERT_EQ(SaveCounts(path), "");
    EXPECT_EQ(errorBox, "Chromaxis: ファイル " + path + " を作成できません.");
}

}  // namespace
