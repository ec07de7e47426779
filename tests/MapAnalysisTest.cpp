// The window's analysis counted off the interface thread: the message loop
// goes on while a large picture is counted, Analyse is greyed and ignored
// meanwhile, and a close or a load during the count drops it.

#include "MainformTestSupport.h"
#include "analysis/MapSide.h"
#include "analysis/PrepareDistributionMap.h"
#include "ui/TPopupMenu.h"

#include <QAction>
#include <QMenu>

#include <chrono>
#include <functional>

namespace {

// Counts the events of one type that reach a widget while it lives.
class TEventCounter : public QObject {
public:
    TEventCounter(QObject* watched, QEvent::Type type, int& count) : type_(type), count_(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_)
            ++count_;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    int& count_;
};

class MapAnalysisTest : public PictureCommand {
protected:
    void SetUp() override
    {
        PictureCommand::SetUp();
        small = dir / "small.bmp";
        WriteWholeFile(small, Bmp24({{0x000000, 0x000000}}).Build());
        Form().LoadFile(small);
        // 24 megapixels of black, counted in the lab planes, the dearest:
        // long enough that the message loop runs many times meanwhile.
        Source().Create(TPixelFormat::pf24bit, 6000, 4000);
        Form().Image->SetPicture(Source());
        TForm1Access::Analysis(Form()).SetPatience(std::chrono::milliseconds(0));
        for (QAction* action : Form().ScrollBox1->PopupMenu->actions())
            if (QMenu* planes = action->menu())
                for (QAction* item : planes->actions())
                    if (item->text() == QStringLiteral("CIELAB (a*, b*)"))
                        item->trigger();
    }

    // Runs `during` from the message loop for as long as Analyse runs.
    int AnalyseWhile(const std::function<void()>& during)
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            during();
        });
        timer.start();
        Analyse();
        timer.stop();
        return ticks;
    }

    std::string small;
};

TEST_F(MapAnalysisTest, TheWindowRepaintsWhileAnalyseIsGreyedAndTheMapComesWhole)
{
    Form().Analyse_Button->setFocus();
    int paints = 0;
    bool greyed = true;
    TEventCounter counter(Form().Image, QEvent::Paint, paints);
    const int ticks = AnalyseWhile([&] {
        greyed = greyed && !Form().Analyse_Button->isEnabled() && !Form().AnalyseButton->isEnabled() &&
                 !Form().BRButton->isEnabled();
        Form().Image->update();
    });

    EXPECT_GT(ticks, 0) << "the message loop did not run during the count";
    EXPECT_GT(paints, 0) << "the view was not repainted during the count";
    EXPECT_TRUE(greyed) << "the Analyse buttons were not greyed throughout the count";
    EXPECT_TRUE(Form().Analyse_Button->isEnabled());
    EXPECT_TRUE(Form().AnalyseButton->isEnabled());
    EXPECT_EQ(Form().focusWidget(), Form().Analyse_Button) << "Analyse gets its focus back";
    // Black is a* 0, b* 0: every pixel in the cell (128, 128).
    EXPECT_EQ(View().Width(), kMapSide);
    EXPECT_EQ(Form().Image->HintAt(128, 128), "a* 128, b* 128: 24000000");
}

TEST_F(MapAnalysisTest, AnalyseDuringACountIsIgnored)
{
    bool viewKeptThePicture = true;
    AnalyseWhile([&] {
        Form().Analyse_Button->click();
        Form().Analyse_ButtonClick(&Form());
        viewKeptThePicture = viewKeptThePicture && View().SharesPixelsWith(Source());
    });
    EXPECT_TRUE(viewKeptThePicture) << "a second analysis ran during the first";
    EXPECT_EQ(Form().Image->HintAt(128, 128), "a* 128, b* 128: 24000000");
}

TEST_F(MapAnalysisTest, ClosingTheWindowDuringACountDropsItQuietly)
{
    const TBitmap shown = View();
    ErrorBoxWatcher watcher;
    int ticksAfterClose = -1;
    AnalyseWhile([&] {
        if (ticksAfterClose >= 0)
            ++ticksAfterClose;
        if (Form().isVisible()) {
            Form().close();
            ticksAfterClose = 0;
        }
    });
    EXPECT_EQ(TForm1Access::Source(Form()), nullptr) << "FormClose did not run";
    // The count stops at once rather than running on to its end.
    EXPECT_LE(ticksAfterClose, 2) << "the message loop went on after the close";
    EXPECT_TRUE(View().SharesPixelsWith(shown)) << "the closed window's view changed";
    EXPECT_TRUE(watcher.Boxes().empty()) << Describe(watcher.Boxes());
}

TEST_F(MapAnalysisTest, LoadingDuringACountDropsIt)
{
    bool loaded = false;
    AnalyseWhile([&] {
        if (!loaded)
            Form().LoadFile(small);
        loaded = true;
    });
    EXPECT_EQ(Source().Width(), 2);
    EXPECT_TRUE(View().SharesPixelsWith(Source())) << "the count of the picture before replaced the one loaded";
    EXPECT_EQ(Map().Width(), kMapSide);
    EXPECT_EQ(Map().ScanLine(0)[0], 255) << "the map the load made ready was changed";

    Analyse();
    EXPECT_EQ(Form().Image->HintAt(128, 128), "a* 128, b* 128: 2") << "the next analysis counts the picture loaded";
}

}  // namespace
