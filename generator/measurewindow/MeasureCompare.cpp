// The Measure window's measurements kept as files and compared: saving the
// current one, opening others to draw over it, one of them as the reference
// the others are shown against, and the exports that stand alone.
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include "common/FileBytes.h"
#include "generator/measurewindow/MeasureForm.h"
#include "generator/measurewindow/MeasurePlots.h"
#include "measure/Compare.h"
#include "measure/Exports.h"
#include "platform/Dialogs.h"

namespace orv {

namespace {

// Told apart from each other and from the channels' own colours.
const QColor kCompareColours[] = {QColor(44, 150, 60),   QColor(150, 80, 170), QColor(230, 140, 20),
                                  QColor(20, 160, 170),  QColor(120, 90, 40),  QColor(220, 90, 160),
                                  QColor(100, 100, 100), QColor(150, 160, 30)};

// A 12-pixel square of the colour, used as the list item's icon so it matches its overlay's
// colour.
QIcon Swatch(const QColor& colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

}  // namespace

QGroupBox* TMeasureForm::MakeComparison()
{
    CompareGroup = new QGroupBox(QStringLiteral("Compare"), this);
    auto* grid = new QGridLayout(CompareGroup);
    ComparedList = new QListWidget(CompareGroup);
    ComparedList->setToolTip(
        QStringLiteral("Drawn over the current measurement; double-click one to show it in full"));
    // Capped at six text lines high.
    ComparedList->setMaximumHeight(ComparedList->fontMetrics().height() * 6);
    OpenMeasurementButton = new QPushButton(QStringLiteral("Open..."), CompareGroup);
    OpenMeasurementButton->setToolTip(QStringLiteral("Saved measurements to draw over this one"));
    AddCurrentButton = new QPushButton(QStringLiteral("Add current"), CompareGroup);
    RemoveMeasurementButton = new QPushButton(QStringLiteral("Remove"), CompareGroup);
    ReferenceButton = new QPushButton(QStringLiteral("Reference"), CompareGroup);
    ReferenceButton->setCheckable(true);
    ReferenceButton->setToolTip(QStringLiteral("Shows every response relative to the selected measurement"));
    grid->addWidget(ComparedList, 0, 0, 1, 2);
    grid->addWidget(OpenMeasurementButton, 1, 0);
    grid->addWidget(AddCurrentButton, 1, 1);
    grid->addWidget(RemoveMeasurementButton, 2, 0);
    grid->addWidget(ReferenceButton, 2, 1);
    connect(OpenMeasurementButton, &QPushButton::clicked, this, &TMeasureForm::OpenMeasurementButtonClick);
    connect(AddCurrentButton, &QPushButton::clicked, this, &TMeasureForm::AddCurrentButtonClick);
    connect(RemoveMeasurementButton, &QPushButton::clicked, this,
            &TMeasureForm::RemoveMeasurementButtonClick);
    connect(ReferenceButton, &QPushButton::clicked, this, &TMeasureForm::ReferenceButtonClick);
    // Editing an item's text renames its measurement, so the overlay labels and the caption follow
    // the edit. Rows outside compared_ are ignored.
    connect(ComparedList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto row = static_cast<size_t>(ComparedList->row(item));
        if (row >= compared_.size())
            return;
        compared_[row].Measurement.Name = item->text().toStdString();
        UpdatePlots();
    });
    connect(ComparedList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const auto row = static_cast<size_t>(ComparedList->row(item));
        if (row < compared_.size())
            ShowMeasurement(compared_[row].Measurement);
    });
    return CompareGroup;
}

void TMeasureForm::AddCompared(const measure::SavedMeasurement& m)
{
    // Colours cycle by count, so the ninth measurement takes the first colour again. Because the
    // size before adding picks the colour, after a removal a new entry can share a colour with one
    // that is kept.
    const QColor colour = kCompareColours[compared_.size() % std::size(kCompareColours)];
    compared_.push_back({m, colour});
    auto* item = new QListWidgetItem(Swatch(colour), QString::fromStdString(m.Name));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Signals are blocked while the item is added and selected, so the list's handlers do not run
    // for it; the callers redraw afterwards.
    const QSignalBlocker quiet(ComparedList);
    ComparedList->addItem(item);
    ComparedList->setCurrentItem(item);
}

void TMeasureForm::OpenMeasurementButtonClick()
{
    FileDialogRequest request;
    request.Filter = QStringLiteral("Measurements|*.json|All Files|*.*");
    request.DefaultExtension = QStringLiteral("json");
    const std::optional<QString> name = Dialogs::Get().OpenFile(this, request);
    if (!name)
        return;
    // The chosen path is encoded for the file system before it becomes a std::string.
    const measure::SavedRead read = measure::ReadSaved(QFile::encodeName(*name).toStdString());
    if (!read.Measurement) {
        Dialogs::Get().Error(
            this,
            AboutFile(
                QStringLiteral("This file holds no measurement: %1.").arg(QString::fromStdString(read.Error)),
                *name));
        return;
    }
    AddCompared(*read.Measurement);
    UpdatePlots();
}

void TMeasureForm::AddCurrentButtonClick()
{
    // There is nothing to add until a measurement is shown.
    if (!shown_)
        return;
    AddCompared(*shown_);
    UpdatePlots();
}

void TMeasureForm::RemoveMeasurementButtonClick()
{
    const int row = ComparedList->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= compared_.size())
        return;
    const auto index = static_cast<size_t>(row);
    // compared_ and the list stay row for row, so both lose the same row. A reference after that
    // row moves up one: a reference at 3 becomes 2 when row 1 goes. A removed reference is cleared
    // and its button unchecked.
    compared_.erase(compared_.begin() + row);
    delete ComparedList->takeItem(row);
    if (reference_ && *reference_ == index) {
        reference_.reset();
        ReferenceButton->setChecked(false);
    } else if (reference_ && *reference_ > index) {
        --*reference_;
    }
    UpdatePlots();
}

void TMeasureForm::ReferenceButtonClick()
{
    // A check picks the row that is current at the click, and an uncheck clears the reference.
    // With no row selected, the button is unchecked again and a message asks for a selection.
    reference_.reset();
    if (ReferenceButton->isChecked()) {
        const int row = ComparedList->currentRow();
        if (row < 0) {
            ReferenceButton->setChecked(false);
            Dialogs::Get().Information(
                this, QStringLiteral("Select the measurement the others are to be shown against."));
        } else {
            reference_ = static_cast<size_t>(row);
        }
    }
    // Bold marks the reference. Blocking signals keeps setFont's itemChanged from running the
    // rename handler.
    for (int i = 0; i < ComparedList->count(); ++i) {
        QFont font = ComparedList->item(i)->font();
        font.setBold(reference_ && *reference_ == static_cast<size_t>(i));
        const QSignalBlocker quiet(ComparedList);
        ComparedList->item(i)->setFont(font);
    }
    UpdatePlots();
}

void TMeasureForm::UpdatePlots()
{
    // With a reference, the current result and every other compared one are drawn relative to it,
    // and the reference itself is left out of the overlays.
    const measure::Analysis* reference = reference_ ? &compared_[*reference_].Measurement.Result : nullptr;
    shownCurrent_.reset();
    if (result_)
        shownCurrent_ = reference ? measure::RelativeTo(*result_, *reference) : *result_;
    shownOverlays_.clear();
    // Reserved to the full count so push_back never reallocates, because the plot input keeps
    // pointers into these elements.
    shownOverlays_.reserve(compared_.size());
    TPlotInput relative;
    relative.Current = shownCurrent_ ? &*shownCurrent_ : nullptr;
    for (size_t i = 0; i < compared_.size(); ++i) {
        if (reference_ && *reference_ == i)
            continue;
        const measure::Analysis& a = compared_[i].Measurement.Result;
        shownOverlays_.push_back(reference ? measure::RelativeTo(a, *reference) : a);
        relative.Overlays.push_back({QString::fromStdString(compared_[i].Measurement.Name),
                                     compared_[i].Colour, &shownOverlays_.back()});
    }
    if (reference_)
        relative.Reference = QString::fromStdString(compared_[*reference_].Measurement.Name);
    // Only these plots get the relative view. The impulse, harmonics and distortion plots keep the
    // current result as it is.
    for (TPlot* plot : {static_cast<TPlot*>(ResponsePlot), PhasePlot, UnwrappedPhasePlot, GroupDelayPlot})
        plot->SetInput(relative);
    for (TPlot* plot : {ImpulsePlot, HarmonicsPlot, DistortionPlot})
        plot->SetAnalysis(result_ ? &*result_ : nullptr);
}

// Empty until a measurement is shown. After its own lines come the reference's name and the names
// of the others, as in "Compared with a, b".
QStringList TMeasureForm::Caption() const
{
    QStringList lines;
    if (!shown_)
        return lines;
    for (const std::string& line : measure::CaptionLines(*shown_))
        lines << QString::fromStdString(line);
    if (reference_)
        lines << QStringLiteral("Responses relative to %1")
                     .arg(QString::fromStdString(compared_[*reference_].Measurement.Name));
    QStringList others;
    for (size_t i = 0; i < compared_.size(); ++i)
        if (!reference_ || *reference_ != i)
            others << QString::fromStdString(compared_[i].Measurement.Name);
    if (!others.isEmpty())
        lines << QStringLiteral("Compared with %1").arg(others.join(QStringLiteral(", ")));
    return lines;
}

void TMeasureForm::ExportWaveButtonClick()
{
    // The impulse is taken from the current result itself, not from the relative view. When
    // ImpulseWave gives nothing, the result is an empty byte array.
    Export(QStringLiteral("WAVE files|*.wav"), QStringLiteral("wav"), [this](const QString&) {
        const std::optional<std::string> bytes = measure::ImpulseWave(*result_);
        return bytes ? QByteArray::fromStdString(*bytes) : QByteArray();
    });
}

void TMeasureForm::SaveMeasurementButtonClick()
{
    // Kept under the file's name, as the command line keeps it.
    Export(QStringLiteral("Measurements|*.json"), QStringLiteral("json"), [this](const QString& name) {
        // The shown measurement takes the file's complete base name, so room.v2.json gives
        // "room.v2".
        shown_->Name = QFileInfo(name).completeBaseName().toStdString();
        return QByteArray::fromStdString(measure::SavedText(*shown_));
    });
}

}  // namespace orv
