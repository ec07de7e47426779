#pragma once

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;

// A captioned group of radio items in one column. Once it has items, one of
// them is always selected: the user can move the selection but not clear
// it. The selected item is the group's only tab stop; the arrow keys move
// the selection within the group.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);

    // The selected item, 0 for the first; -1 only while there are no items.
    int ItemIndex() const;
    // Selects item index; an index that names no item changes nothing.
    void SetItemIndex(int index);

    QRadioButton* Button(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArrangeItems();
    void UpdateTabStop();

    QStringList items_;
    std::vector<QRadioButton*> buttons_;
    QButtonGroup* group_;
};
