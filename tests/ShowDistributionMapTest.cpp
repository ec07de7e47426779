// The map's scales, chosen in the view's menu, against the batch tool's maps
// of the same picture; the map as analysed when the menu is never used.

#include "MainformTestSupport.h"
#include "MapToolChild.h"
#include "analysis/Channel.h"
#include "ui/TPopupMenu.h"

#include <QContextMenuEvent>

namespace {

// A picture of crowded and sparse colours: a flat patch whose cell passes
// 255 many times over, blocks of a few dozen pixels, and a gradient of ones.
std::vector<std::vector<std::uint32_t>> PhotoRows()
{
    std::vector<std::vector<std::uint32_t>> rows(90, std::vector<std::uint32_t>(120));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            std::uint32_t rgb = std::uint32_t((x + 2 * y) % 256) << 16 | std::uint32_t(y / 6 * 16) << 8 | std::uint32_t(x / 8 * 16);
            if (x < 40 && y < 30)
                rgb = 0x3C6E96;
            rows[std::size_t(y)][std::size_t(x)] = rgb;
        }
    return rows;
}

struct ScaleItem {
    const char* caption;
    const char* toolName;
};
const ScaleItem kScales[] = {{"Clip at 255", "clip"}, {"Peak", "peak"}, {"Square root", "sqrt"}, {"Log", "log"}};

class ShowDistributionMapTest : public PictureCommand {
protected:
    void SetUp() override
    {
        PictureCommand::SetUp();
        picture = dir / "photo.bmp";
        WriteWholeFile(picture, Bmp24(PhotoRows()).Build());
        Form().LoadFile(picture);
    }

    TPopupMenu& Menu() { return *Form().ScrollBox1->PopupMenu; }

    TMenuItem* Item(const std::string& caption)
    {
        for (QAction* action : Menu().actions())
            if (action->text().toStdString() == caption)
                return qobject_cast<TMenuItem*>(action);
        ADD_FAILURE() << "no menu item " << caption;
        return nullptr;
    }

    // Picks the item as the user does: the menu opened on the view by a
    // right click, the item clicked.
    void Choose(const std::string& caption)
    {
        QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(5, 5), Form().Image->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(Form().Image, &ask);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &Menu(); }, 5000))
            << "the menu did not open";
        TMenuItem* item = Item(caption);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(&Menu(), Qt::LeftButton, Qt::NoModifier, Menu().actionGeometry(item).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Menu().isVisible(); }, 5000)) << "the menu stayed open";
        EXPECT_TRUE(item->Checked()) << caption;
    }

    void SetAxes(Channel x, Channel y, Channel z)
    {
        Form().XRadioGroup->SetItemIndex(IndexOf(x));
        Form().YRadioGroup->SetItemIndex(IndexOf(y));
        Form().ZRadioGroup->SetItemIndex(IndexOf(z));
    }

    // What Save writes now.
    std::vector<std::uint8_t> Saved()
    {
        const std::string path = dir / "saved.bmp";
        EXPECT_EQ(Save(path), "");
        return ReadWholeFile(path);
    }

    // What chromaxis-map writes for the picture.
    std::vector<std::uint8_t> ToolMap(const char* scale, Channel x, Channel y, Channel z)
    {
        const std::string out = dir / "tool.bmp";
        const ChildOutcome run = RunProgram(
            {"--scale", scale, "--x", ChannelName(x), "--y", ChannelName(y), "--z", ChannelName(z), picture, out});
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadWholeFile(out);
    }

    std::string picture;
};

TEST_F(ShowDistributionMapTest, MenuOffersTheFourScalesWithClipCheckedAndOneCheckedAtATime)
{
    // The scales are the menu's one choice; the planes, the counts and the view's items follow them.
    std::vector<std::string> captions;
    for (QAction* action : Menu().actions())
        captions.push_back(action->text().toStdString() + (action->isChecked() ? " (checked)" : ""));
    EXPECT_EQ(captions, (std::vector<std::string>{"Clip at 255 (checked)", "Peak", "Square root", "Log", "", "Planes", "",
                                                  "Save counts...", "", "Fit to window", "Natural size", "",
                                                  "Show picture", "Show map", "Side by side"}));

    Choose("Square root");
    Choose("Log");
    int checked = 0;
    for (QAction* action : Menu().actions())
        checked += action->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(Item("Log")->Checked());
}

TEST_F(ShowDistributionMapTest, MenuKeyOpensTheMenuOverTheView)
{
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QTest::keyClick(&Form(), Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &Menu(); }, 5000));
    Menu().close();
}

TEST_F(ShowDistributionMapTest, EachScaleSavesWhatTheBatchToolWritesChosenBeforeOrAfterTheAnalysis)
{
    const Channel axes[][3] = {{Channel::Blue, Channel::Green, Channel::Red}, {Channel::Red, Channel::Blue, Channel::Green}};
    for (const auto& [x, y, z] : axes)
        for (const ScaleItem& scale : kScales) {
            SCOPED_TRACE(std::string(scale.caption) + ", X " + ChannelName(x) + " Y " + ChannelName(y) + " Z " + ChannelName(z));
            const std::vector<std::uint8_t> reference = ToolMap(scale.toolName, x, y, z);
            ASSERT_EQ(reference.size(), 196662u);
            SetAxes(x, y, z);

            // Chosen with the picture in view: it waits for the analysis.
            Form().LoadFile(picture);
            Choose(scale.caption);
            EXPECT_EQ(PictureText(View()), PictureText(Source())) << "the picture stays in view";
            Analyse();
            EXPECT_TRUE(Saved() == reference) << "chosen before the analysis";

            // Chosen with another scale's map in view: it is redrawn at once.
            Choose(scale.toolName == std::string("log") ? "Peak" : "Log");
            Analyse();
            Choose(scale.caption);
            EXPECT_TRUE(Saved() == reference) << "chosen after the analysis";
        }
}

TEST_F(ShowDistributionMapTest, QuickAnalyseButtonsDrawOnTheChosenScale)
{
    Choose("Square root");
    Form().AnalyseButton->click();  // hidden, but its handler runs the same way
    EXPECT_TRUE(Saved() == ToolMap("sqrt", Channel::Green, Channel::Red, Channel::Blue)) << "Analyse G-R";
    Form().BRButton->click();
    EXPECT_TRUE(Saved() == ToolMap("sqrt", Channel::Blue, Channel::Red, Channel::Blue)) << "Analyse B-R";
}

TEST_F(ShowDistributionMapTest, ClipIsTheMapAsAnalysedAndTheMapItselfNeverChangesScale)
{
    // Never touching the menu: the analysis's own map, as today.
    Analyse();
    const std::vector<std::uint8_t> analysed = PixelBytes(Map());
    EXPECT_TRUE(PixelBytes(View()) == analysed);
    const std::vector<std::uint8_t> untouched = Saved();
    EXPECT_TRUE(untouched == ToolMap("clip", Channel::Blue, Channel::Green, Channel::Red));

    Choose("Log");
    EXPECT_FALSE(PixelBytes(View()) == analysed) << "the view is redrawn";
    EXPECT_TRUE(PixelBytes(Map()) == analysed) << "MapBitmap keeps the clipped counts";
    Analyse();
    EXPECT_TRUE(PixelBytes(Map()) == analysed) << "an analysis on log still leaves the clipped map in MapBitmap";

    Choose("Clip at 255");
    EXPECT_TRUE(PixelBytes(View()) == analysed);
    EXPECT_TRUE(Saved() == untouched) << "back on clip, byte for byte";
}

TEST_F(ShowDistributionMapTest, TooltipGivesTheExactCountOnEveryScale)
{
    // The flat patch: 1,200 pixels of blue 0x96, green 0x6E.
    for (const ScaleItem& scale : kScales) {
        SCOPED_TRACE(scale.caption);
        Choose(scale.caption);
        Analyse();
        EXPECT_EQ(Form().Image->HintAt(0x96, 0x6E), "X Blue 150, Y Green 110: 1200");
        EXPECT_EQ(Form().Image->HintAt(0, 0), "X Blue 0, Y Green 0: 0");
    }
}

}  // namespace
