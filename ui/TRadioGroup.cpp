/*
 * Builds a column of radio buttons from a list of captions and keeps selection, tab stop and
 * placement in step. A button's id in group_ equals its index in buttons_, so the checked id
 * serves directly as the item index. A newly checked button, whether by click, arrow key or
 * SetItemIndex, fires idToggled and so moves the tab stop. ArrangeItems places the buttons by
 * hand, after the items are replaced and on each resize.
 */
#include "TRadioGroup.h"

#include <QButtonGroup>
#include <algorithm>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace {

// Room left of the items, as the classic radio group leaves it; it shrinks
// down to the minimum before any caption would be cut.
constexpr int kItemIndent = 8;
constexpr int kMinItemIndent = 2;
constexpr int kRightMargin = 1;

}  // namespace

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    setFocusPolicy(Qt::NoFocus);
    // A switch toggles two buttons, one off and one on; only the second needs handling.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            UpdateTabStop();
    });
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // Deleting a button also takes it out of group_, so the new ids can start again at 0.
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    items_ = items;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QRadioButton(items_[i], this);
        button->installEventFilter(this);
        group_->addButton(button, i);
        buttons_.push_back(button);
        // A child added to a parent that is already visible stays hidden until shown.
        button->show();
    }
    // The earlier selection is not carried over; a new list starts at its first item.
    if (!buttons_.empty())
        buttons_.front()->setChecked(true);
    UpdateTabStop();
    ArrangeItems();
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return;
    buttons_[index]->setChecked(true);
    UpdateTabStop();
}

QRadioButton* TRadioGroup::Button(int index) const
{
    if (index < 0 || index >= static_cast<int>(buttons_.size()))
        return nullptr;
    return buttons_[index];
}

void TRadioGroup::UpdateTabStop()
{
    const int selected = ItemIndex();
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[i]->setFocusPolicy(i == selected ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    ArrangeItems();
}

// The items share the height below the caption evenly, each as wide as the
// group allows, so short captions are not cut by a layout's wide margins.
void TRadioGroup::ArrangeItems()
{
    if (buttons_.empty())
        return;
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int count = static_cast<int>(buttons_.size());
    int widest = 0;
    for (const QRadioButton* button : buttons_)
        widest = std::max(widest, button->sizeHint().width());
    // In a group 100 wide, a widest item of 80 gets the full indent of 8, one of 95 gets 4, and
    // one of 120 gets the minimum of 2 and is cut.
    const int left = std::clamp(this->width() - kRightMargin - widest, kMinItemIndent, kItemIndent);
    const int width = std::max(0, this->width() - left - kRightMargin);
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing spreads the rounding: 100 pixels for 3 items give edges at
        // 0, 33, 66 and 100, with no gap or overlap.
        const int top = contents.top() + contents.height() * i / count;
        const int bottom = contents.top() + contents.height() * (i + 1) / count;
        const int height = std::min(buttons_[i]->sizeHint().height(), bottom - top);
        buttons_[i]->setGeometry(left, top + (bottom - top - height) / 2, width, height);
    }
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    int step = 0;
    if (key == Qt::Key_Up || key == Qt::Key_Left)
        step = -1;
    else if (key == Qt::Key_Down || key == Qt::Key_Right)
        step = 1;
    if (step == 0)
        return QGroupBox::eventFilter(watched, event);
    const int count = static_cast<int>(buttons_.size());
    // Adding count keeps the sum from going negative, so the selection wraps: of 3 items, Up from
    // 0 gives 2 and Down from 2 gives 0. The filter is installed on the buttons, so count is at
    // least 1 here.
    const int next = (ItemIndex() + step + count) % count;
    SetItemIndex(next);
    buttons_[next]->setFocus(Qt::TabFocusReason);
    // Consumes the key, or the button's own arrow handling would act on it as well.
    return true;
}
