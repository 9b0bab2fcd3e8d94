/*
 * Builds the compatibility settings window and keeps its choices in a QSettings store as item
 * positions, not values. The constructor lays out the lists, wires signals that fire only on the
 * user's own choices, and registers the form with the generator before FormCreate reads the stored
 * positions, sets the generator's sample rate and recomputes it. FsListChange pushes a new rate
 * into the generator and pulls the three frequency fields back under half of it. Every way of
 * closing goes through closeEvent, which saves first and only then re-enables and recomputes the
 * generator; a failed save keeps the window open.
 */
#include "generator/window/SettingsForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>

#include <cstdio>
#include <iterator>

#include "common/NumberText.h"
#include "generator/synth/SynthState.h"
#include "generator/window/FreqPopup.h"
#include "generator/window/Generator.h"
#include "platform/StoredSettings.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"

namespace orv {

namespace {

// The default rate is a position in kSampleRates, the same array that fills FsList in order, so
// that index and rate agree.
constexpr int kDefaultFs = kDefaultRatePosition;
constexpr int kDefaultBuffers = 2;     // 4 buffers
constexpr int kDefaultBufferSize = 2;  // 16384 bytes

// SampleFormatList in item order.
constexpr SampleFormat kFormats[] = {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32};

// A value outside the three enumerators falls through the switch and is shown as 16 bit.
QString FormatText(SampleFormat f)
{
    switch (f) {
        case SampleFormat::Int16:
            return QStringLiteral("16 bit");
        case SampleFormat::Int24:
            return QStringLiteral("24 bit");
        case SampleFormat::Float32:
            return QStringLiteral("32 bit float");
    }
    return QStringLiteral("16 bit");
}

// The rate the list shows; a list without a selection gives the default.
int32_t RateOf(const QComboBox* list)
{
    return TextToInt(list->currentText().toStdString()).value_or(kSampleRates[kDefaultRatePosition]);
}

// Each call opens the same per-user store by organisation and application name, so every reader
// and writer here shares one set of keys.
QSettings Store()
{
    return QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
}

}  // namespace

TSettingsForm::TSettingsForm(TGenerator& generator) : QWidget(nullptr, Qt::Dialog), generator_(generator)
{
    setWindowTitle(QStringLiteral("Compatibility Settings"));
    auto* layout = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Sampling Frequency( Hz)"), this);
    FsList = new QComboBox(this);
    for (const int32_t rate : kSampleRates)
        FsList->addItem(QString::number(rate));
    Label2 = new QLabel(QStringLiteral("Buffer Size:"), this);
    BufferSize = new QComboBox(this);
    BufferSize->addItems({QStringLiteral("4096"), QStringLiteral("8192"), QStringLiteral("16384"),
                          QStringLiteral("32768"), QStringLiteral("64536")});
    Label3 = new QLabel(QStringLiteral("Buffers:"), this);
    Buffers = new QComboBox(this);
    Buffers->addItems({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    Label4 = new QLabel(QStringLiteral("Sample Format:"), this);
    SampleFormatList = new QComboBox(this);
    for (const SampleFormat f : kFormats)
        SampleFormatList->addItem(FormatText(f));
    DitherBox = new QCheckBox(QStringLiteral("TPDF dither"), this);
    DitherBox->setToolTip(QStringLiteral("Triangular dither before rounding to 16 or 24 bits"));
    PlayedFormatLabel = new QLabel(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(FsList, 1, 0);
    layout->addWidget(Label2, 2, 0);
    layout->addWidget(BufferSize, 3, 0);
    layout->addWidget(Label3, 2, 1);
    layout->addWidget(Buffers, 3, 1);
    layout->addWidget(Label4, 4, 0);
    layout->addWidget(SampleFormatList, 5, 0);
    layout->addWidget(DitherBox, 5, 1);
    layout->addWidget(PlayedFormatLabel, 6, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setToolTip(QStringLiteral("Save settings and close"));
    HelpButton = new QPushButton(QStringLiteral("Help"), this);
    buttons->addWidget(CloseButton);
    buttons->addWidget(HelpButton);
    layout->addLayout(buttons, 7, 0, 1, 2);
    SavedNote = new QLabel(QStringLiteral("Closing this window in any way saves these settings."), this);
    SavedNote->setEnabled(false);
    layout->addWidget(SavedNote, 8, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated is emitted only for the user's choices, not for setCurrentIndex, so FormCreate's
    // restoring runs no handler and has to call the ones it needs itself.
    connect(FsList, &QComboBox::activated, this, &TSettingsForm::FsListChange);
    connect(SampleFormatList, &QComboBox::activated, this, &TSettingsForm::SampleFormatListChange);
    connect(CloseButton, &QPushButton::clicked, this, &TSettingsForm::CloseButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TSettingsForm::HelpButtonClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &TSettingsForm::HelpButtonClick);
    // Esc goes through close and so through closeEvent, which saves exactly like the Close button.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

    // The pointer is in place before FormCreate, so the form is already registered with the
    // generator when FormCreate starts the recomputation.
    generator_.SettingsForm = this;
    FormCreate();
}

TSettingsForm::~TSettingsForm()
{
    // Clears the generator's pointer only while it still names this form, so a form registered
    // later is not forgotten.
    if (generator_.SettingsForm == this)
        generator_.SettingsForm = nullptr;
}

// Every failure (a missing key, text that is not an integer after trimming, or a position outside
// 0 to count-1) shows an error and falls back to the default, so the list always ends with a valid
// selection. Example: a stored 7 for the five buffer sizes gives "Invalid value 7" and selects
// defaultPosition.
void TSettingsForm::ReadPosition(const char* name, QComboBox* list, int defaultPosition)
{
    const QSettings store = Store();
    const QString key = QString::fromLatin1(name);
    int position = defaultPosition;
    if (!store.contains(key)) {
        Dialogs::Get().Error(this, QStringLiteral("Failed to get data for '%1'").arg(key));
    } else {
        bool ok = false;
        // Reads through toString and trims, so a value stored as text with blanks, such as " 2",
        // still parses.
        const int stored = store.value(key).toString().trimmed().toInt(&ok);
        if (!ok)
            Dialogs::Get().Error(this, QStringLiteral("Invalid data type for '%1'").arg(key));
        else if (stored < 0 || stored >= list->count())
            Dialogs::Get().Error(this, QStringLiteral("Invalid value %1 for '%2'").arg(stored).arg(key));
        else
            position = stored;
    }
    list->setCurrentIndex(position);
}

void TSettingsForm::FormCreate()
{
    // No Fs key means nothing was ever saved: the defaults are taken silently instead of three
    // error dialogs.
    if (Store().contains(QStringLiteral("Fs"))) {
        ReadPosition("Fs", FsList, kDefaultFs);
        ReadPosition("Buffers", Buffers, kDefaultBuffers);
        ReadPosition("BufferSize", BufferSize, kDefaultBufferSize);
    } else {
        FsList->setCurrentIndex(kDefaultFs);
        Buffers->setCurrentIndex(kDefaultBuffers);
        BufferSize->setCurrentIndex(kDefaultBufferSize);
    }
    // Settings stored before the sample format existed play 16 bit.
    const QSettings store = Store();
    SampleFormatList->setCurrentIndex(0);
    if (store.contains(QStringLiteral("SampleFormat")))
        ReadPosition("SampleFormat", SampleFormatList, 0);
    // StoredChoice is given 0 and 1 as the only allowed values; without a result the box stays
    // unchecked.
    constexpr int32_t kDitherChoices[] = {0, 1};
    DitherBox->setChecked(StoredChoice(store, QStringLiteral("Dither"), kDitherChoices).value_or(0) != 0);
    // Called by hand because setCurrentIndex emits no activated; otherwise the dither box would
    // keep an enabled state that does not match the restored format.
    SampleFormatListChange();
    RestoreDevice();
    // The rate is set after the device and before fEditChange, so the recomputation uses the
    // restored rate.
    generator_.State.SampleRate = RateOf(FsList);
    generator_.fEditChange();
}

SampleFormat TSettingsForm::ChosenFormat() const
{
    const int i = SampleFormatList->currentIndex();
    // Index -1 (no selection) or one past kFormats gives Int16, the same fallback as FormatText.
    return i >= 0 && i < static_cast<int>(std::size(kFormats)) ? kFormats[i] : SampleFormat::Int16;
}

void TSettingsForm::SampleFormatListChange()
{
    DitherBox->setEnabled(CanDither(ChosenFormat()));
}

void TSettingsForm::ShowPlayedFormat(SampleFormat played)
{
    // Example: with 24 bit chosen and 16 bit played, the label reads "The device refused 24 bit
    // and plays 16 bit."
    PlayedFormatLabel->setText(played == ChosenFormat()
                                   ? QStringLiteral("The device plays %1.").arg(FormatText(played))
                                   : QStringLiteral("The device refused %1 and plays %2.")
                                         .arg(FormatText(ChosenFormat()), FormatText(played)));
}

void TSettingsForm::FsListChange()
{
    // The rate reaches the generator and the frequency popup before any field is checked.
    const int32_t rate = RateOf(FsList);
    generator_.State.SampleRate = rate;
    if (generator_.FreqPopup)
        generator_.FreqPopup->FollowRate(rate);
    const int32_t half = rate / 2;
    QStringList notices;
    // Notices are gathered across the three fields and reported together once.
    for (QLineEdit* edit : {generator_.fEdit, generator_.fInit, generator_.fFinal}) {
        const QString text = edit->text();
        const auto value = TextToFloat(text.toStdString(), generator_.DecimalSeparator);
        // The first field that is not a number ends the loop with an error: fields already cut
        // keep their new text, and no notice is reported.
        if (!value) {
            Dialogs::Get().Error(this, QStringLiteral("'%1' is not a valid floating point value").arg(text));
            return;
        }
        // Half an even rate is refused by the recomputation: there the field
        // gets the largest value below it that it can show.
        const bool halfPlays = half < rate * 0.5;
        // Example at 11025: 5512.3 is cut to "5512" without a notice, while 5513 is cut and
        // reported. At 44100 any value from 22050 up is replaced by TopFrequencyText's text and
        // reported.
        if (*value > half || *value >= rate * 0.5) {
            const std::string played = halfPlays ? IntToText(half)
                                                 : TopFrequencyText(rate, generator_.FrequencyDecimals(edit),
                                                                    generator_.DecimalSeparator);
            edit->setText(QString::fromStdString(played));
            // Only a value the rate cannot play is news; one cut to whole
            // hertz below an odd rate's half is the rule's rounding.
            if (*value >= rate * 0.5)
                notices << QString::fromStdString(UnplayableFrequencyText(generator_.FrequencyName(edit),
                                                                          text.toStdString(), rate, played,
                                                                          generator_.DecimalSeparator));
        }
    }
    // Called once for all three fields, also when no notice was collected.
    generator_.ReportUnplayable(notices);
}

void TSettingsForm::CloseButtonClick()
{
    close();
}

// A device that is not there now may come back: the choice is kept, and the
// default device plays meanwhile.
void TSettingsForm::RestoreDevice()
{
    // An absent key reads as an empty string and leaves the current device untouched.
    const QString device = Store().value(QStringLiteral("Device")).toString();
    if (device.isEmpty())
        return;
    QComboBox* list = generator_.WaveDevice;
    const int item = list->findText(device, Qt::MatchExactly);
    // Only a match past the first item is applied. The handler is called directly because setting
    // the index emits no activated.
    if (item > 0) {
        list->setCurrentIndex(item);
        generator_.WaveDeviceChange();
        return;
    }
    const QString text =
        QStringLiteral("The output device \"%1\" is not present; the default device plays instead.")
            .arg(ShownName(device));
    // The notice goes to stderr as well as to the dialog.
    std::fprintf(stderr, "orv: %s\n", qPrintable(text));
    Dialogs::Get().Information(this, text);
}

bool TSettingsForm::StoreDevice(const QString& device)
{
    QSettings store = Store();
    if (device.isEmpty())
        store.remove(QStringLiteral("Device"));
    else
        store.setValue(QStringLiteral("Device"), device);
    // sync writes at once, so status reports a failed write to the caller now.
    store.sync();
    return store.status() == QSettings::NoError;
}

bool TSettingsForm::SaveSettings()
{
    QSettings store = Store();
    // Positions are stored, not values: reordering or inserting list items changes what a stored
    // number means.
    store.setValue(QStringLiteral("Fs"), FsList->currentIndex());
    store.setValue(QStringLiteral("Buffers"), Buffers->currentIndex());
    store.setValue(QStringLiteral("BufferSize"), BufferSize->currentIndex());
    store.setValue(QStringLiteral("SampleFormat"), SampleFormatList->currentIndex());
    // Dither is stored as 1 or 0, the two values FormCreate accepts.
    store.setValue(QStringLiteral("Dither"), DitherBox->isChecked() ? 1 : 0);
    store.sync();
    if (store.status() != QSettings::NoError) {
        Dialogs::Get().Error(this, QStringLiteral("Failed to set data for 'Fs'"));
        return false;
    }
    return true;
}

void TSettingsForm::HelpButtonClick()
{
    ShowHelpTopic(generator_.HelpFilePath, QStringLiteral("IDH_2"));
}

// The close box and Esc do what the Close button does, so no way out loses
// the choices; a failed save keeps the window open. A window never shown
// has nothing to save.
void TSettingsForm::closeEvent(QCloseEvent* event)
{
    if (isVisible() && !SaveSettings()) {
        event->ignore();
        return;
    }
    // Reached after a successful save, or for a window never shown. The generator is enabled again
    // and recomputed from the settings now in the lists.
    generator_.setEnabled(true);
    generator_.fEditChange();
    event->accept();
}

}  // namespace orv
