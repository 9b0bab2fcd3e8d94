// The editor window's controls, their arrangement and its menus.
#include "editor/MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

#include "platform/Widgets.h"

namespace orv {

namespace {

// Label text is read as UTF-8, which the degree sign of the phase label needs.
QLabel* NewLabel(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

QCheckBox* NewCheck(const char* caption, bool checked, QWidget* parent)
{
    // Check captions are read as Latin-1.
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setChecked(checked);
    return box;
}

}  // namespace

// Lays out a column of the tab bar over one framed panel. The panel's grid holds Command,
// Frequency, Period and Channels in row 0; below them, Amplitude in column 0 and Modulation over
// columns 1 and 2 each span rows 1 and 2, with Wave Function at row 1, column 3.
void TMainForm::BuildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(6, 6, 6, 6);
    // No spacing between the tab bar and the panel, so the tabs sit on the panel's edge.
    column->setSpacing(0);

    TabControl1 = new UserTabBar(central);
    // A hundred tabs scroll within the window's fixed width.
    TabControl1->setUsesScrollButtons(true);
    TabControl1->setExpanding(false);
    TabControl1->setElideMode(Qt::ElideNone);
    TabControl1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(TabControl1);
    // The controls sit on one panel below the tabs, shared by every line.
    auto* panel = new QFrame(central);
    panel->setFrameShape(QFrame::StyledPanel);
    column->addWidget(panel);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);

    GroupBox4 = new QGroupBox(QStringLiteral("Command"), panel);
    {
        auto* layout = new QVBoxLayout(GroupBox4);
        Command = NewList({QStringLiteral("Tone"), QStringLiteral("Sweep"), QStringLiteral("Delay"),
                           QStringLiteral("Pause"), QStringLiteral("Repeat"), QStringLiteral("End")},
                          GroupBox4);
        layout->addWidget(Command);
        // The stretch keeps the command list at the top of its box.
        layout->addStretch();
    }
    grid->addWidget(GroupBox4, 0, 0);

    FreqBox = Reserved(new QGroupBox(QStringLiteral("Frequency "), panel));
    {
        auto* layout = new QGridLayout(FreqBox);
        Label11 = NewLabel("Initial", FreqBox);
        // The label reads "Constant" for a tone; the window does not resize.
        const QFontMetrics metrics(Label11->font());
        // The minimum width is the wider of the two words, so the edit beside the label stays put
        // when its text changes.
        Label11->setMinimumWidth(std::max(metrics.horizontalAdvance(QStringLiteral("Initial")),
                                          metrics.horizontalAdvance(QStringLiteral("Constant"))));
        fInit = NewEdit("100", 11, FreqBox);
        Label12 = NewLabel("Hz", FreqBox);
        Label13 = Reserved(NewLabel("Final ", FreqBox));
        fFinal = Reserved(NewEdit("1000", 11, FreqBox));
        Label14 = Reserved(NewLabel("Hz", FreqBox));
        Logarithmic = Reserved(NewCheck("Logarithmic", false, FreqBox));
        layout->addWidget(Label11, 0, 0);
        layout->addWidget(fInit, 0, 1);
        layout->addWidget(Label12, 0, 2);
        layout->addWidget(Label13, 1, 0);
        layout->addWidget(fFinal, 1, 1);
        layout->addWidget(Label14, 1, 2);
        // Logarithmic spans all three columns. The stretch on row 3 takes spare height so the rows
        // stay at the top; the period and channel boxes do the same.
        layout->addWidget(Logarithmic, 2, 0, 1, 3);
        layout->setRowStretch(3, 1);
    }
    grid->addWidget(FreqBox, 0, 1);

    PeriodBox = Reserved(new QGroupBox(QStringLiteral(" Period "), panel));
    {
        auto* layout = new QGridLayout(PeriodBox);
        Duration = NewEdit("3", 8, PeriodBox);
        Label17 = NewLabel("s", PeriodBox);
        layout->addWidget(Duration, 0, 0);
        layout->addWidget(Label17, 0, 1);
        layout->setRowStretch(1, 1);
    }
    grid->addWidget(PeriodBox, 0, 2);

    ChannelBox = Reserved(new QGroupBox(QStringLiteral(" Channels "), panel));
    {
        auto* layout = new QGridLayout(ChannelBox);
        // mono starts checked, so the per-channel ticks and the phase edit start disabled.
        mono = NewCheck("mono", true, ChannelBox);
        Lefttick = NewCheck("Left", true, ChannelBox);
        Lefttick->setEnabled(false);
        RightTick = NewCheck("Right", true, ChannelBox);
        RightTick->setEnabled(false);
        Label34 = NewLabel("Phase", ChannelBox);
        PhaseEdit = NewEdit("0", 8, ChannelBox);
        PhaseEdit->setEnabled(false);
        Label20 = NewLabel("\u00B0", ChannelBox);
        // mono spans the box, and Left spans two columns so that Right lines up with the unit
        // column.
        layout->addWidget(mono, 0, 0, 1, 3);
        layout->addWidget(Lefttick, 1, 0, 1, 2);
        layout->addWidget(RightTick, 1, 2);
        layout->addWidget(Label34, 2, 0);
        layout->addWidget(PhaseEdit, 2, 1);
        layout->addWidget(Label20, 2, 2);
        layout->setRowStretch(3, 1);
    }
    grid->addWidget(ChannelBox, 0, 3);

    AmplitudeBox = Reserved(new QGroupBox(QStringLiteral(" Amplitude "), panel));
    {
        auto* layout = new QVBoxLayout(AmplitudeBox);
        barAmplitude = new QSlider(Qt::Vertical, AmplitudeBox);
        // 0 to 100 with a tick every 10 gives 11 ticks; the slider and the amplitude edit both
        // start at 0.
        barAmplitude->setRange(0, 100);
        barAmplitude->setValue(0);
        barAmplitude->setTickInterval(10);
        barAmplitude->setTickPosition(QSlider::TicksBothSides);
        // Position 0 (0 dBFS) stands at the top.
        barAmplitude->setInvertedAppearance(true);
        // Inverted controls make the keys and the wheel move the handle in the direction the
        // inverted appearance shows.
        barAmplitude->setInvertedControls(true);
        Amplitude = NewEdit("0", 5, AmplitudeBox);
        // The slider takes the box's spare height, centred, and the edit sits below it.
        layout->addWidget(barAmplitude, 1, Qt::AlignHCenter);
        layout->addWidget(Amplitude);
    }
    grid->addWidget(AmplitudeBox, 1, 0, 2, 1);

    ModulationBox = Reserved(new QGroupBox(QStringLiteral(" Modulation "), panel));
    {
        auto* layout = new QGridLayout(ModulationBox);
        ModulationOn = NewCheck("Modulation", false, ModulationBox);
        // Columns: 0 captions, 1 left value, 2 left unit, 3 right value, 4 right unit.
        layout->addWidget(ModulationOn, 0, 0, 1, 5);
        label22 = Reserved(NewLabel("Left", ModulationBox));
        Label6 = Reserved(NewLabel("Right", ModulationBox));
        layout->addWidget(label22, 1, 1);
        layout->addWidget(Label6, 1, 3);
        Label3 = NewLabel("Period", ModulationBox);
        Label7 = NewLabel("Depth", ModulationBox);
        Label10 = NewLabel("Function", ModulationBox);
        Label8 = NewLabel("Phase", ModulationBox);
        ModPeriodLeftEdit = NewEdit("1", 6, ModulationBox);
        ModPeriodRightEdit = Reserved(NewEdit("1", 6, ModulationBox));
        ModDepthLeftEdit = NewEdit("100", 6, ModulationBox);
        ModDepthRightEdit = Reserved(NewEdit("100", 6, ModulationBox));
        // One list of names fills both function lists.
        const QStringList functions{QStringLiteral("Sine"), QStringLiteral("Cosine"),
                                    QStringLiteral("Square"), QStringLiteral("Triangular")};
        ModFunctionLeft = NewList(functions, ModulationBox);
        ModFunctionRight = Reserved(NewList(functions, ModulationBox));
        ModPhaseLeftEdit = NewEdit("0", 6, ModulationBox);
        ModPhaseRightEdit = Reserved(NewEdit("0", 6, ModulationBox));
        Label21 = Reserved(NewLabel("s", ModulationBox));
        Label5 = Reserved(NewLabel("%", ModulationBox));
        layout->addWidget(Label3, 2, 0);
        layout->addWidget(ModPeriodLeftEdit, 2, 1);
        // The left unit labels have no member; only the right column's units, Label21 and Label5,
        // can be hidden later.
        layout->addWidget(NewLabel("s", ModulationBox), 2, 2);
        layout->addWidget(ModPeriodRightEdit, 2, 3);
        layout->addWidget(Label21, 2, 4);
        layout->addWidget(Label7, 3, 0);
        layout->addWidget(ModDepthLeftEdit, 3, 1);
        layout->addWidget(NewLabel("%", ModulationBox), 3, 2);
        layout->addWidget(ModDepthRightEdit, 3, 3);
        layout->addWidget(Label5, 3, 4);
        layout->addWidget(Label10, 4, 0);
        // Each function list spans its value and unit columns; the phase row has no unit labels.
        layout->addWidget(ModFunctionLeft, 4, 1, 1, 2);
        layout->addWidget(ModFunctionRight, 4, 3, 1, 2);
        layout->addWidget(Label8, 5, 0);
        layout->addWidget(ModPhaseLeftEdit, 5, 1);
        layout->addWidget(ModPhaseRightEdit, 5, 3);
        layout->setRowStretch(6, 1);
        // A new line is mono without modulation: one column, disabled.
        for (QWidget* w :
             std::initializer_list<QWidget*>{label22, Label6, Label21, Label5, ModPeriodRightEdit,
                                             ModDepthRightEdit, ModFunctionRight, ModPhaseRightEdit})
            w->setVisible(false);
    }
    grid->addWidget(ModulationBox, 1, 1, 2, 2);

    WaveBox = Reserved(new QGroupBox(QStringLiteral(" Wave Function "), panel));
    {
        auto* layout = new QVBoxLayout(WaveBox);
        WaveForm = NewList(WaveFormItems(), WaveBox);
        layout->addWidget(WaveForm);
    }
    // Aligned to the top, the wave box keeps its own height instead of filling its cell.
    grid->addWidget(WaveBox, 1, 3, Qt::AlignTop);
}

void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    // Adds an action with a caption and a shortcut; the empty default leaves About without one.
    const auto item = [](QMenu* menu, const char* caption, QKeySequence key = {}) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setShortcut(key);
        return action;
    };

    File1 = bar->addMenu(QStringLiteral("&File"));
    // The & marks each caption's mnemonic letter.
    NewScript1 = item(File1, "&New Script", Qt::CTRL | Qt::Key_N);
    File1->addSeparator();
    OpenScript1 = item(File1, "&Open Script", Qt::CTRL | Qt::Key_O);
    AppendScript1 = item(File1, "&Append Script", Qt::CTRL | Qt::Key_A);
    SaveScript1 = item(File1, "&Save Script", Qt::CTRL | Qt::Key_S);
    File1->addSeparator();
    Exit1 = item(File1, "E&xit", Qt::CTRL | Qt::Key_X);

    Edit1 = bar->addMenu(QStringLiteral("&Edit"));
    Copy1 = item(Edit1, "&Copy", Qt::CTRL | Qt::Key_C);
    Paste1 = item(Edit1, "&Paste", Qt::CTRL | Qt::Key_V);
    Edit1->addSeparator();
    AddLine1 = item(Edit1, "&Add Line", Qt::Key_F3);
    // Delete... is a submenu, not an action; RemoveAllLines empties it.
    DeleteLine1 = Edit1->addMenu(QStringLiteral("&Delete..."));
    // An action with no caption, hidden from the start.
    Dummy = Edit1->addAction(QString());
    Dummy->setVisible(false);

    Help2 = bar->addMenu(QStringLiteral("&Help"));
    // F1 and F3 work without a modifier.
    Help1 = item(Help2, "&Help", Qt::Key_F1);
    About2 = item(Help2, "&About this program...");
}

}  // namespace orv
