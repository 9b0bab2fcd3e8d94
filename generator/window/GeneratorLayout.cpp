// The generator window's controls and their arrangement.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <array>

#include "platform/Widgets.h"

namespace orv {

namespace {

// One hint shared by the tooltips of all three frequency steppers.
constexpr const char* kFrequencyHint = "Change the Frequency in 100Hz Steps";
constexpr const char* kWaveFormHint = "Choose the Waveform of the Signal here";

// The label is owned by its parent, so no caller keeps or deletes it.
QLabel* NewLabel(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

}  // namespace

void TGenerator::BuildControls()
{
    // Every control hangs under this central widget. The grid runs four rows by five columns, with
    // groups spanning cells as placed below.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    // Signal type: constant frequency or sweep.
    SignalType = new TPageControl(central);
    Constant = new QWidget;
    Constant->setObjectName(QStringLiteral("Constant"));
    Sweep = new QWidget;
    Sweep->setObjectName(QStringLiteral("Sweep"));
    SignalType->addTab(Constant, QStringLiteral("Constant Frequency"));
    SignalType->addTab(Sweep, QStringLiteral("Frequency Sweep"));

    {
        auto* page = new QVBoxLayout(Constant);
        auto* group = new QGroupBox(QStringLiteral("Frequency "), Constant);
        auto* row = new QHBoxLayout(group);
        fEdit = NewEdit("1000", 11, group);
        fEdit->setToolTip(QStringLiteral("Set the Signal Frequency here"));
        // The constant page's stepper is built with 20000 where both sweep steppers use 22050.
        UpDown2 = new TUpDown(fEdit, 10, 20000, 1000, DecimalSeparator, group);
        UpDown2->setToolTip(QString::fromLatin1(kFrequencyHint));
        row->addWidget(fEdit);
        row->addWidget(UpDown2);
        row->addWidget(NewLabel(QStringLiteral("Hz"), group));
        row->addStretch();
        page->addWidget(group);
        auto* buttons = new QHBoxLayout;
        // Both semitone buttons lead to SemiUpClick, which tells them apart only by comparing the
        // sender with SemiUp.
        SemiUp = new QPushButton(QStringLiteral("Semi tone up"), Constant);
        SemiUp->setToolTip(QStringLiteral("Raise the Frequency by one Semitone"));
        SemiDown = new QPushButton(QStringLiteral("Semi tone down"), Constant);
        SemiDown->setToolTip(QStringLiteral("Lower the Frequency by one Semitone"));
        buttons->addWidget(SemiUp);
        buttons->addWidget(SemiDown);
        page->addLayout(buttons);
        page->addStretch();
    }
    {
        auto* page = new QGridLayout(Sweep);
        // The sweep starts at 100 and ends at 1000. On exit, fFinal is rounded to 3 decimals and
        // fInit to 4.
        fInit = NewEdit("100", 11, Sweep);
        fInit->setToolTip(QStringLiteral("Set the Sweep Start Frequency here"));
        UpDown3 = new TUpDown(fInit, 10, 22050, 100, DecimalSeparator, Sweep);
        UpDown3->setToolTip(QString::fromLatin1(kFrequencyHint));
        fFinal = NewEdit("1000", 11, Sweep);
        fFinal->setToolTip(QStringLiteral("Set the Sweep End Frequency here"));
        UpDown4 = new TUpDown(fFinal, 10, 22050, 1000, DecimalSeparator, Sweep);
        UpDown4->setToolTip(QString::fromLatin1(kFrequencyHint));
        page->addWidget(NewLabel(QStringLiteral("Initial"), Sweep), 0, 0);
        page->addWidget(fInit, 0, 1);
        page->addWidget(UpDown3, 0, 2);
        page->addWidget(NewLabel(QStringLiteral("Hz"), Sweep), 0, 3);
        page->addWidget(NewLabel(QStringLiteral("Final "), Sweep), 1, 0);
        page->addWidget(fFinal, 1, 1);
        page->addWidget(UpDown4, 1, 2);
        page->addWidget(NewLabel(QStringLiteral("Hz"), Sweep), 1, 3);
        Logarithmic = new QCheckBox(QStringLiteral("Logarithmic"), Sweep);
        // Its enabled state is driven by LoopClick from the Loop box, which starts checked, so it
        // starts enabled.
        Bidirectional = new QCheckBox(QStringLiteral("Bi-directional"), Sweep);
        page->addWidget(Logarithmic, 2, 0, 1, 4);
        page->addWidget(Bidirectional, 3, 0, 1, 4);
        page->setColumnStretch(4, 1);
        page->setRowStretch(4, 1);
    }
    grid->addWidget(SignalType, 0, 0, 1, 2);

    // Period.
    auto* period = new QGroupBox(QStringLiteral(" Period "), central);
    {
        auto* layout = new QGridLayout(period);
        Duration = NewEdit("3", 8, period);
        Duration->setToolTip(QStringLiteral("Sweep Duration"));
        layout->addWidget(Duration, 0, 0);
        layout->addWidget(NewLabel(QStringLiteral("s"), period), 0, 1);
        Loop = new QCheckBox(QStringLiteral("Loop"), period);
        // Starts checked, which matches Bidirectional being left enabled at construction.
        Loop->setChecked(true);
        Loop->setToolTip(QStringLiteral("Switches the Sweep Loop On or Off"));
        layout->addWidget(Loop, 1, 0, 1, 2);
        layout->setRowStretch(2, 1);
    }
    grid->addWidget(period, 0, 2, Qt::AlignBottom);

    // Channels.
    auto* channels = new QGroupBox(QStringLiteral(" Channels "), central);
    {
        auto* layout = new QGridLayout(channels);
        // The group starts in exactly the state monoClick produces for a checked mono box: both
        // ticks checked and disabled, and the phase "0" and disabled.
        mono = new QCheckBox(QStringLiteral("mono"), channels);
        mono->setChecked(true);
        mono->setToolTip(QStringLiteral("Play the same Signal on both Channels"));
        Lefttick = new QCheckBox(QStringLiteral("Left"), channels);
        Lefttick->setChecked(true);
        Lefttick->setEnabled(false);
        RightTick = new QCheckBox(QStringLiteral("Right"), channels);
        RightTick->setChecked(true);
        RightTick->setEnabled(false);
        PhaseEdit = NewEdit("0", 8, channels);
        PhaseEdit->setEnabled(false);
        layout->addWidget(mono, 0, 0, 1, 3);
        layout->addWidget(Lefttick, 1, 0, 1, 2);
        layout->addWidget(RightTick, 1, 2);
        layout->addWidget(NewLabel(QStringLiteral("Phase"), channels), 2, 0);
        layout->addWidget(PhaseEdit, 2, 1);
        layout->addWidget(NewLabel(QStringLiteral("\u00B0"), channels), 2, 2);
        layout->setRowStretch(3, 1);
    }
    grid->addWidget(channels, 0, 3, 1, 2, Qt::AlignBottom);

    // Amplitude.
    auto* amplitude = new QGroupBox(QStringLiteral(" Amplitude "), central);
    {
        auto* layout = new QGridLayout(amplitude);
        // The starting text "0" matches slider position 0, as EnterField keeps them negatives of
        // each other.
        Amplitude = NewEdit("0", 5, amplitude);
        Amplitude->setToolTip(QStringLiteral("Sets the Amplitude of the generated Signal"));
        barAmplitude = new QSlider(Qt::Vertical, amplitude);
        // Positions 0..100 stand for 0 down to -100 dBFS through the negation in
        // barAmplitudeChange.
        barAmplitude->setRange(0, 100);
        barAmplitude->setValue(0);
        barAmplitude->setTickInterval(10);
        barAmplitude->setTickPosition(QSlider::TicksBothSides);
        // Position 0 stands at the top.
        barAmplitude->setInvertedAppearance(true);
        // Keyboard and wheel steps follow the flipped appearance, so moving down lowers the level.
        barAmplitude->setInvertedControls(true);
        layout->addWidget(Amplitude, 0, 0);
        layout->addWidget(NewLabel(QStringLiteral("dBFS"), amplitude), 0, 1);
        layout->addWidget(barAmplitude, 1, 0, 1, 2, Qt::AlignHCenter);
    }
    grid->addWidget(amplitude, 1, 0, 2, 1);

    // Modulation.
    auto* modulation = new QGroupBox(QStringLiteral(" Modulation "), central);
    {
        auto* layout = new QGridLayout(modulation);
        ModulationOn = new QCheckBox(QStringLiteral("Amplitude Modulation"), modulation);
        layout->addWidget(ModulationOn, 0, 0, 1, 5);
        label22 = Reserved(NewLabel(QStringLiteral("Left"), modulation));
        Label11 = Reserved(NewLabel(QStringLiteral("Right"), modulation));
        layout->addWidget(label22, 1, 1);
        layout->addWidget(Label11, 1, 3);
        // These four row labels are switched by ModulationOnClick along with the edits. The
        // unnamed unit labels of the left column are never toggled by it.
        Label1 = NewLabel(QStringLiteral("Period"), modulation);
        Label13 = NewLabel(QStringLiteral("Depth"), modulation);
        Label10 = NewLabel(QStringLiteral("Function"), modulation);
        Label14 = NewLabel(QStringLiteral("Phase"), modulation);
        ModPeriodLeftEdit = NewEdit("1", 6, modulation);
        ModPeriodRightEdit = Reserved(NewEdit("1", 6, modulation));
        ModDepthLeftEdit = NewEdit("100", 6, modulation);
        ModDepthRightEdit = Reserved(NewEdit("100", 6, modulation));
        // The order matters: the selected index of each list goes into Switches as ModFunctionLeft
        // or ModFunctionRight.
        const QStringList functions{QStringLiteral("Sine"), QStringLiteral("Cosine"),
                                    QStringLiteral("Square"), QStringLiteral("Triangular")};
        ModFunctionLeft = NewList(functions, modulation);
        ModFunctionRight = Reserved(NewList(functions, modulation));
        ModFunctionLeft->setToolTip(QString::fromLatin1(kWaveFormHint));
        ModFunctionRight->setToolTip(QString::fromLatin1(kWaveFormHint));
        ModPhaseLeftEdit = NewEdit("0", 6, modulation);
        ModPhaseRightEdit = Reserved(NewEdit("0", 6, modulation));
        Label15 = Reserved(NewLabel(QStringLiteral("s"), modulation));
        Label3 = Reserved(NewLabel(QStringLiteral("%"), modulation));
        layout->addWidget(Label1, 2, 0);
        layout->addWidget(ModPeriodLeftEdit, 2, 1);
        layout->addWidget(NewLabel(QStringLiteral("s"), modulation), 2, 2);
        layout->addWidget(ModPeriodRightEdit, 2, 3);
        layout->addWidget(Label15, 2, 4);
        layout->addWidget(Label13, 3, 0);
        layout->addWidget(ModDepthLeftEdit, 3, 1);
        layout->addWidget(NewLabel(QStringLiteral("%"), modulation), 3, 2);
        layout->addWidget(ModDepthRightEdit, 3, 3);
        layout->addWidget(Label3, 3, 4);
        layout->addWidget(Label10, 4, 0);
        layout->addWidget(ModFunctionLeft, 4, 1, 1, 2);
        layout->addWidget(ModFunctionRight, 4, 3, 1, 2);
        layout->addWidget(Label14, 5, 0);
        layout->addWidget(ModPhaseLeftEdit, 5, 1);
        layout->addWidget(ModPhaseRightEdit, 5, 3);
        // Hidden to match mono starting checked; monoClick shows these same eight again when mono
        // is cleared.
        for (QWidget* w :
             std::initializer_list<QWidget*>{label22, Label11, Label15, Label3, ModPeriodRightEdit,
                                             ModDepthRightEdit, ModFunctionRight, ModPhaseRightEdit})
            w->setVisible(false);
        layout->setRowStretch(6, 1);
    }
    grid->addWidget(modulation, 1, 1, 2, 2);

    // Wave function and output device.
    auto* waveFunction = new QGroupBox(QStringLiteral(" Wave Function "), central);
    {
        auto* layout = new QVBoxLayout(waveFunction);
        // Its index is what IsNoise tests and what Switches passes on as the waveform.
        WaveForm = NewList(WaveFormItems(), waveFunction);
        WaveForm->setToolTip(QString::fromLatin1(kWaveFormHint));
        layout->addWidget(WaveForm);
    }
    grid->addWidget(waveFunction, 1, 3, 1, 2);
    auto* outputDevice = new QGroupBox(QStringLiteral(" Output Device "), central);
    {
        auto* layout = new QVBoxLayout(outputDevice);
        // Starts empty here. WaveDeviceChange maps its index to SetWaveDevice by subtracting one.
        WaveDevice = new QComboBox(outputDevice);
        WaveDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        WaveDevice->setMinimumContentsLength(16);
        WaveDevice->setToolTip(
            QStringLiteral("If you have more than one sound card, select your output device here"));
        layout->addWidget(WaveDevice);
    }
    grid->addWidget(outputDevice, 2, 3, 1, 2, Qt::AlignTop);

    // Memory presets.
    auto* memories = new QGroupBox(QStringLiteral("Memory Presets"), central);
    {
        auto* layout = new QHBoxLayout(memories);
        Mem1 = new TMemoryButton(QStringLiteral("Memory 1"), memories);
        Mem2 = new TMemoryButton(QStringLiteral("Memory 2"), memories);
        Memory3 = new TMemoryButton(QStringLiteral("Memory 3"), memories);
        Memory4 = new TMemoryButton(QStringLiteral("Memory 4"), memories);
        // Pointers to the four member fields let one loop create each edit and store it in its own
        // member.
        std::array<QLineEdit**, 4> edits{&Mem1Edit, &Mem2Edit, &Mem3Edit, &Mem4Edit};
        std::array<QPushButton*, 4> buttons{Mem1, Mem2, Memory3, Memory4};
        for (size_t i = 0; i < buttons.size(); ++i) {
            buttons[i]->setToolTip(QStringLiteral("Recall Stored Sweep Settings (Right-click to Store)"));
            layout->addWidget(buttons[i]);
            // Each edit is a child of its button and starts hidden and disabled. Its base colour
            // is set to the button face, so it blends into the button when shown.
            QLineEdit* edit = new QLineEdit(buttons[i]);
            *edits[i] = edit;
            edit->setFrame(false);
            edit->setAlignment(Qt::AlignCenter);
            QPalette face = edit->palette();
            face.setColor(QPalette::Base, buttons[i]->palette().color(QPalette::Button));
            edit->setPalette(face);
            edit->setVisible(false);
            edit->setEnabled(false);
        }
    }
    grid->addWidget(memories, 3, 0, 1, 3);

    // Sync and the three buttons framed by the indicator.
    auto* playback = new QVBoxLayout;
    // Its tooltip describes starting and stopping every open generator window together.
    chkSync = new QCheckBox(QStringLiteral("Sync all Generators"), central);
    chkSync->setToolTip(QStringLiteral(
        "If you have more than one ORV window open, all generators start and stop at the same time."));
    playback->addWidget(chkSync);
    // The indicator shape is the parent and layout of OFF, Pause and ON, so the three buttons sit
    // inside it. It starts in the stopped colour.
    LED = new TShape(kStoppedColor, central);
    {
        auto* row = new QHBoxLayout(LED);
        row->setContentsMargins(4, 3, 2, 3);
        row->setSpacing(2);
        btnOFF = new QPushButton(QStringLiteral("OFF"), LED);
        btnPause = new QPushButton(QStringLiteral("Pause"), LED);
        btnON = new QPushButton(QStringLiteral("ON"), LED);
        btnON->setToolTip(QStringLiteral("ON/OFF Switch"));
        btnOFF->setToolTip(QStringLiteral("ON/OFF Switch"));
        row->addWidget(btnOFF);
        row->addWidget(btnPause);
        row->addWidget(btnON);
        btnON->setDefault(true);
    }
    playback->addWidget(LED);
    playback->addStretch();
    // Sync and the indicator fill the bottom row under the wave function and device groups,
    // spanning columns 3 and 4.
    grid->addLayout(playback, 3, 3, 1, 2);
    // The groups that span the middle column (the pages, the modulation, the
    // memories) share their extra width there, so the window is no wider than
    // its groups need and fits a screen 800 pixels wide.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

}  // namespace orv
