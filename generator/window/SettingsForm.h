#pragma once
// The compatibility settings: sample rate, buffer size and buffer count,
// and the sample format with its dither, remembered between runs as the
// positions of the selected items.
#include <QWidget>

#include <optional>

#include "generator/synth/SampleFormat.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orv {

class TGenerator;

class TSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Reads the stored configuration, sets the generator's sample rate and
    // recomputes it.
    explicit TSettingsForm(TGenerator& generator);
    ~TSettingsForm() override;

    QLabel* Label1;
    QComboBox* FsList;
    QLabel* Label2;
    QComboBox* BufferSize;
    QLabel* Label3;
    QComboBox* Buffers;
    QLabel* Label4;
    QComboBox* SampleFormatList;
    QCheckBox* DitherBox;
    QLabel* PlayedFormatLabel;
    QPushButton* CloseButton;
    QPushButton* HelpButton;
    // Says that every way of closing saves.
    QLabel* SavedNote;

    void FormCreate();
    void FsListChange();
    void CloseButtonClick();
    void HelpButtonClick();
    void SampleFormatListChange();

    // The format chosen for the output and the export.
    SampleFormat ChosenFormat() const;
    // Says what the device plays after a start, and whether it is the
    // format chosen.
    void ShowPlayedFormat(SampleFormat played);
    // Remembers the output device the user chose, by its name in the device
    // list; an empty name (the default device) forgets the choice. False
    // when it could not be stored.
    [[nodiscard]] bool StoreDevice(const QString& device);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    [[nodiscard]] bool SaveSettings();
    void ReadPosition(const char* name, QComboBox* list, int defaultPosition);
    void RestoreDevice();

    TGenerator& generator_;
};

}  // namespace orv
