#include "TPopupMenu.h"

#include <QActionGroup>

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent), radioItems_(new QActionGroup(this))
{
    radioItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // A menu is a window of its own, which Qt gives the platform's menu font;
    // it reads like the rest of its window instead.
    if (parent)
        setFont(parent->font());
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

TMenuItem* TPopupMenu::AddCheckItem(const std::string& caption, bool checked)
{
    auto* item = new TMenuItem(caption, this);
    item->setCheckable(true);
    item->setChecked(checked);
    addAction(item);
    return item;
}

TMenuItem* TPopupMenu::AddItem(const std::string& caption, bool separated)
{
    if (separated)
        addSeparator();
    auto* item = new TMenuItem(caption, this);
    addAction(item);
    return item;
}

TPopupMenu* TPopupMenu::AddSubMenu(const std::string& caption)
{
    auto* menu = new TPopupMenu(this);
    menu->setTitle(QString::fromStdString(caption));
    addMenu(menu);
    return menu;
}
