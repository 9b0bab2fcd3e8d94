/*
 * Builds line edits and drop-down lists the same way for every window, and gives the waveform
 * names as list items. FreshList reruns its refill callback just before each popup opens.
 */
#include "platform/Widgets.h"

#include <QFontMetrics>

#include <string_view>

#include "scriptfile/WaveForms.h"

namespace orv {

QLineEdit* NewEdit(const char* text, int digits, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    const QFontMetrics metrics(edit->font());
    // The width of digits zeros in the edit's own font, plus a fixed 14 pixels; for example, 4
    // digits at 7 px each give 28 + 14 = 42.
    edit->setFixedWidth(metrics.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 14);
    return edit;
}

QComboBox* NewList(const QStringList& items, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->addItems(items);
    return list;
}

namespace {

class FreshList : public QComboBox {
public:
    FreshList(std::function<void()> refill, QWidget* parent) : QComboBox(parent), refill_(std::move(refill))
    {
    }
    void showPopup() override
    {
        // Refill runs before the base class opens the popup, so the popup shows the items just put
        // in.
        refill_();
        QComboBox::showPopup();
    }

private:
    const std::function<void()> refill_;
};

}  // namespace

QComboBox* NewFreshList(std::function<void()> refill, QWidget* parent)
{
    return new FreshList(std::move(refill), parent);
}

QStringList WaveFormItems()
{
    QStringList items;
    for (const std::string_view name : script::kWaveFormNames)
        items << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    return items;
}

void SelectListIndex(QComboBox* list, int index)
{
    // Index 5 in a three-item list, or -1, selects nothing rather than keeping the old selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

}  // namespace orv
