/*
 * Steps the integer in an attached line edit by 100 per click with two stacked, auto-repeating
 * arrows, kept within min, max and an optional Ceiling that can change. The edit's text is read on
 * each click; position_ serves only as the fallback when that text cannot be read.
 */
#include "generator/window/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "common/NumberText.h"

namespace orv {

TUpDown::TUpDown(QLineEdit* associate, int32_t min, int32_t max, int32_t position, char decimalSeparator,
                 QWidget* parent)
    : QWidget(parent),
      associate_(associate),
      min_(min),
      max_(max),
      position_(position),
      sep_(decimalSeparator)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    UpButton = new QToolButton(this);
    DownButton = new QToolButton(this);
    for (QToolButton* b : {UpButton, DownButton}) {
        b->setAutoRepeat(true);
        // NoFocus keeps the caret in the edit while the arrows are pressed.
        b->setFocusPolicy(Qt::NoFocus);
        // Both arrows together are as high as the edit, so they do not
        // make its row taller.
        b->setFixedSize(16, (associate->sizeHint().height() + 1) / 2);
        layout->addWidget(b);
    }
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    connect(UpButton, &QToolButton::clicked, this, [this] { Click(true); });
    connect(DownButton, &QToolButton::clicked, this, [this] { Click(false); });
}

int32_t TUpDown::ReadPosition() const
{
    // Unreadable text, or a value RoundToInt cannot turn into an int32, gives the last position
    // written.
    const auto value = TextToFloat(associate_->text().toStdString(), sep_);
    if (!value)
        return position_;
    return RoundToInt(*value).value_or(position_);
}

void TUpDown::Click(bool up)
{
    // 64-bit, so adding the step near the int32 limits cannot overflow.
    const int64_t current = ReadPosition();
    const int64_t wanted = current + (up ? increment_ : -increment_);
    const int64_t top = Ceiling ? std::min<int64_t>(max_, Ceiling()) : max_;
    // The upper bound is never below min_, which keeps clamp's range valid when the Ceiling drops
    // under min_. Example with a Ceiling of 20000: 19950 up gives 20000; 25000 up gives 20000,
    // which is less than 25000, so nothing changes; 25000 down gives 20000.
    const int32_t next =
        static_cast<int32_t>(std::clamp<int64_t>(wanted, min_, std::max<int64_t>(top, min_)));
    // A number beyond the range must not be pulled back against the arrow.
    if (up ? next < current : next > current)
        return;
    position_ = next;
    associate_->setText(QString::fromStdString(IntToText(next)));
}

}  // namespace orv
