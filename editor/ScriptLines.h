#pragma once
// The editor's script as a row of line records and the clipboard, and which
// groups of controls each command shows. No Qt: the window copies between
// its controls and these records.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "scriptfile/ScriptWriter.h"

namespace orv::editor {

// One line as the editor's controls hold it (the generator's memory record
// is a different one).
using MemoryRecord = script::MemoryRecord;

// The clipboard's command until the first copy.
inline constexpr int32_t kEmptyClipboard = 6;
inline constexpr int kMaxLines = 100;

// Lines are addressed by their zero-based tab index; -1 is the clipboard.
// Records are never cleared: a record keeps what was last stored in it after
// its line is gone, and a line added again under that number shows it.
class ScriptLines {
public:
    MemoryRecord& operator[](int line) { return entries_.at(static_cast<size_t>(line + 1)); }
    const MemoryRecord& operator[](int line) const { return entries_.at(static_cast<size_t>(line + 1)); }

    // Every record, the clipboard included.
    void Fill(const MemoryRecord& record) { entries_.fill(record); }

    int Count() const { return count_; }
    // The script's lines in order.
    std::span<const MemoryRecord> Lines() const
    {
        return std::span<const MemoryRecord>(entries_).subspan(1, static_cast<size_t>(count_));
    }
    // One more line at the end; false when the script already has 100.
    bool Add();
    // No lines; the records stay.
    void Clear() { count_ = 0; }
    // Removes line n (counted from 1): every later record moves up one
    // place, the record after the last line included, so the last line
    // afterwards shows what followed it. False for a number that is no line.
    bool Delete(int n);

private:
    // The clipboard, 100 lines, and the record after the last line that a
    // deletion moves up.
    std::array<MemoryRecord, kMaxLines + 2> entries_{};
    int count_ = 0;
};

// The groups a command shows. The frequency group's inner controls are set
// only for a tone or a sweep; other commands leave them as they are.
struct CommandGroups {
    bool frequency = false;  // FreqBox
    bool period = false;     // PeriodBox
    bool signal = false;     // ChannelBox, WaveBox, AmplitudeBox, ModulationBox
    bool setsSweepControls = false;
    bool sweepControls = false;  // Label13, fFinal, Label14, Logarithmic; Label11 "Initial"
};

CommandGroups GroupsFor(int32_t command);

// "Line " and the number counted from 1: a tab's label and the caption of
// its entry under "Delete...".
std::string LineLabel(int number);

// ".ovs" appended unless the name ends in exactly ".ovs" (case counts, so
// "test.OVS" becomes "test.OVS.ovs").
std::string WithScriptExtension(const std::string& fileName);

}  // namespace orv::editor
