#include "MapAnalysis.h"

#include "analysis/BuildDistributionMap.h"
#include "ui/TImage.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

// One count: what it counts, what it leaves, and how its end is told.
struct TMapAnalysis::TCount {
    TBitmap source;  // shares the form's pixels, which is how a later load shows
    std::optional<PictureRegion> region;
    TBitmap map;
    std::shared_ptr<TExactCounts> counts;
    MapPlanes planes;
    Channel z = Channel::Blue;
    std::exception_ptr failure;

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    QPointer<QEventLoop> loop;  // told to quit when the count ends, once it runs
    bool stopped = false;       // interface thread only
    std::jthread thread;        // last, so it is joined before the rest goes
};

namespace {

// Greys the buttons for as long as it lives. Greying the focused button
// moves the focus on; it comes back unless the user moved it meanwhile.
class TGreyedButtons {
public:
    explicit TGreyedButtons(const std::vector<QWidget*>& buttons) :
        window_(buttons.empty() || !buttons.front() ? nullptr : buttons.front()->window()),
        focused_(window_ ? window_->focusWidget() : nullptr)
    {
        for (QWidget* button : buttons)
            if (button && button->isEnabled()) {
                button->setEnabled(false);
                greyed_.emplace_back(button);
            }
        movedTo_ = window_ ? window_->focusWidget() : nullptr;
    }
    ~TGreyedButtons()
    {
        bool focusWasGreyed = false;
        for (const QPointer<QWidget>& button : greyed_)
            if (button) {
                button->setEnabled(true);
                focusWasGreyed = focusWasGreyed || button == focused_;
            }
        if (focusWasGreyed && window_ && window_->focusWidget() == movedTo_)
            focused_->setFocus();
    }
    TGreyedButtons(const TGreyedButtons&) = delete;
    TGreyedButtons& operator=(const TGreyedButtons&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focused_;
    QPointer<QWidget> movedTo_;
    std::vector<QPointer<QWidget>> greyed_;
};

}  // namespace

TMapAnalysis::TMapAnalysis(std::vector<QWidget*> buttons) : buttons_(std::move(buttons))
{
}

TMapAnalysis::~TMapAnalysis()
{
    Stop();
}

void TMapAnalysis::Stop() noexcept
{
    if (!running_)
        return;
    running_->stopped = true;
    running_->thread.request_stop();
    if (running_->loop)
        running_->loop->quit();
}

void TMapAnalysis::Run(TBitmap* const& source, TBitmap* const& map, const MapPlanes& planes, Channel z,
                       TMapCounts& kept, TImage& view, const std::optional<PictureRegion>& region)
{
    if (running_ || !source || !map)
        return;
    auto count = std::make_shared<TCount>();
    count->source = *source;
    count->map = *map;
    // Made here, so that planes it cannot count fail before anything starts.
    count->counts = std::make_shared<TExactCounts>(planes);
    count->planes = planes;
    count->z = z;
    count->region = region;
    count->thread = std::jthread([count = count.get()](std::stop_token stop) {
        try {
            const TBitmap counted = count->region ? CropToRegion(count->source, *count->region) : count->source;
            BuildDistributionMap(counted, count->map, count->planes, count->z, *count->counts, std::move(stop));
        } catch (...) {
            count->failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> hold(count->lock);
        count->done = true;
        count->ended.notify_all();
        if (count->loop)
            QMetaObject::invokeMethod(count->loop.data(), &QEventLoop::quit, Qt::QueuedConnection);
    });
    running_ = count;

    std::unique_lock<std::mutex> wait(count->lock);
    if (!count->ended.wait_for(wait, patience_, [&] { return count->done; })) {
        // A long count: the message loop runs until it ends, or the window
        // closes, or the application ends (which quits every loop).
        QEventLoop loop;
        count->loop = &loop;
        wait.unlock();
        {
            TGreyedButtons greyed(buttons_);
            loop.exec();
        }
        wait.lock();
        count->loop = nullptr;
    }
    wait.unlock();
    count->thread.request_stop();
    count->thread.join();
    running_.reset();

    const bool sameSource =
        source && (count->source.SharesPixelsWith(*source) || (count->source.Empty() && source->Empty()));
    if (count->stopped || !map || !sameSource)
        return;
    // What the analysis left, as when it counted into the form's own map.
    *map = count->map;
    if (count->failure)
        std::rethrow_exception(count->failure);
    ShowCountedMap(*map, std::move(count->counts), z, kept, view);
}
