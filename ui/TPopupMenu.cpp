#include "TPopupMenu.h"

#include <QActionGroup>

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent), radioItems_(new QActionGroup(this))
{
    radioItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

TMenuItem* TPopupMenu::AddRadioItem(const std::string& caption, bool checked)
{
    auto* item = new TMenuItem(caption, this);
    item->setCheckable(true);
    item->setChecked(checked);
    radioItems_->addAction(item);
    addAction(item);
    return item;
}
