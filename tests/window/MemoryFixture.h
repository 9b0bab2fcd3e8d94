/*
 * Gives the memory and preset file tests a fixture, built on GeneratorTest, that drives the
 * generator window's controls directly. A test calls SetStereoSweep, then stores the state,
 * changes or resets the window, and recalls it. It then checks the controls with
 * ExpectStereoSweepShown, or with ExpectStartValuesShown for a fresh window. ExpectSameSynthesis
 * compares two SynthState values with non-fatal EXPECT_EQ, so every field that differs is reported
 * rather than only the first.
 */
#pragma once
// The window fixture with a stereo sweep to store and the checks of what a
// recall shows, for the memory and preset file tests.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "generator/synth/SynthState.h"
#include "generator/window/Generator.h"
#include "tests/window/WindowFixture.h"

namespace orv {

// The numbers the controls describe, without the running position.
inline void ExpectSameSynthesis(const SynthState& a, const SynthState& b)
{
    // Each field, the floating ones included, must match exactly, so two states built from the
    // same control text have to give identical numbers.
    EXPECT_EQ(a.SweepLength, b.SweepLength);
    EXPECT_EQ(a.PhaseStep, b.PhaseStep);
    EXPECT_EQ(a.StartFreqNorm, b.StartFreqNorm);
    EXPECT_EQ(a.FinalFreqNorm, b.FinalFreqNorm);
    EXPECT_EQ(a.StepAdd, b.StepAdd);
    EXPECT_EQ(a.StepFactor, b.StepFactor);
    EXPECT_EQ(a.AmplitudeScale, b.AmplitudeScale);
    EXPECT_EQ(a.LeftModDepth, b.LeftModDepth);
    EXPECT_EQ(a.RightModDepth, b.RightModDepth);
    EXPECT_EQ(a.LeftModPeriod, b.LeftModPeriod);
    EXPECT_EQ(a.RightModPeriod, b.RightModPeriod);
    EXPECT_EQ(a.LeftModPhase, b.LeftModPhase);
    EXPECT_EQ(a.RightModPhase, b.RightModPhase);
    EXPECT_EQ(a.ChannelPhase, b.ChannelPhase);
    EXPECT_EQ(a.LeftOn, b.LeftOn);
    EXPECT_EQ(a.RightOn, b.RightOn);
}

class MemoryTest : public GeneratorTest {
protected:
    // A stereo sweep with every field away from its start value.
    void SetStereoSweep()
    {
        // gen_ is the window that GeneratorTest holds.
        TGenerator& g = *gen_;
        g.SignalType->setCurrentWidget(g.Sweep);
        g.fEdit->setText("440.5");
        g.fInit->setText("20");
        g.fFinal->setText("10000");
        g.Duration->setText("2.5");
        g.Amplitude->setText("-12");
        // Indexes 2 here and 2 and 3 below differ from the 0 and 1 that ExpectStartValuesShown
        // expects, so a recall that falls back to start values fails.
        g.WaveForm->setCurrentIndex(2);
        // With mono off and only the right channel unticked, the left and right fields below can
        // only come back right if both channels are stored separately.
        g.mono->setChecked(false);
        g.RightTick->setChecked(false);
        g.PhaseEdit->setText("90");
        g.Logarithmic->setChecked(true);
        g.Bidirectional->setChecked(true);
        g.ModulationOn->setChecked(true);
        g.ModPeriodLeftEdit->setText("0.5");
        g.ModPeriodRightEdit->setText("2");
        g.ModDepthLeftEdit->setText("50");
        g.ModDepthRightEdit->setText("75");
        g.ModFunctionLeft->setCurrentIndex(2);
        g.ModFunctionRight->setCurrentIndex(3);
        g.ModPhaseLeftEdit->setText("45");
        g.ModPhaseRightEdit->setText("180");
        // Called once every field is set, so it runs on the complete set of values.
        g.fEditChange();
    }

    void ExpectStereoSweepShown()
    {
        const TGenerator& g = *gen_;
        EXPECT_EQ(g.SignalType->currentWidget(), g.Sweep);
        EXPECT_EQ(g.fEdit->text(), "440.5");
        EXPECT_EQ(g.fInit->text(), "20");
        EXPECT_EQ(g.fFinal->text(), "10000");
        EXPECT_EQ(g.Duration->text(), "2.5");
        EXPECT_EQ(g.Amplitude->text(), "-12");
        EXPECT_EQ(g.WaveForm->currentIndex(), 2);
        // Loop and Lefttick are never set by SetStereoSweep, so these checks need them to keep
        // their start state through a store and recall.
        EXPECT_TRUE(g.Loop->isChecked());
        EXPECT_FALSE(g.mono->isChecked());
        EXPECT_TRUE(g.Lefttick->isChecked());
        EXPECT_FALSE(g.RightTick->isChecked());
        EXPECT_EQ(g.PhaseEdit->text(), "90");
        EXPECT_TRUE(g.Logarithmic->isChecked());
        EXPECT_TRUE(g.Bidirectional->isChecked());
        EXPECT_TRUE(g.ModulationOn->isChecked());
        // Shows that recalling ModulationOn also brought back the enabled state of the modulation
        // edits.
        EXPECT_TRUE(g.ModPeriodLeftEdit->isEnabled());
        EXPECT_EQ(g.ModPeriodLeftEdit->text(), "0.5");
        EXPECT_EQ(g.ModPeriodRightEdit->text(), "2");
        EXPECT_EQ(g.ModDepthLeftEdit->text(), "50");
        EXPECT_EQ(g.ModDepthRightEdit->text(), "75");
        EXPECT_EQ(g.ModFunctionLeft->currentIndex(), 2);
        EXPECT_EQ(g.ModFunctionRight->currentIndex(), 3);
        EXPECT_EQ(g.ModPhaseLeftEdit->text(), "45");
        EXPECT_EQ(g.ModPhaseRightEdit->text(), "180");
    }

    // A fresh window shows a constant 1000 signal for 3 at amplitude 0. It is mono with modulation
    // off, the left period edit is disabled and the right one is hidden.
    void ExpectStartValuesShown()
    {
        const TGenerator& g = *gen_;
        EXPECT_EQ(g.SignalType->currentWidget(), g.Constant);
        EXPECT_EQ(g.fEdit->text(), "1000");
        EXPECT_EQ(g.Duration->text(), "3");
        EXPECT_EQ(g.Amplitude->text(), "0");
        EXPECT_EQ(g.WaveForm->currentIndex(), 0);
        EXPECT_TRUE(g.Loop->isChecked());
        EXPECT_TRUE(g.mono->isChecked());
        EXPECT_FALSE(g.ModulationOn->isChecked());
        EXPECT_FALSE(g.ModPeriodLeftEdit->isEnabled());
        EXPECT_EQ(g.ModFunctionLeft->currentIndex(), 1);
        EXPECT_EQ(g.ModFunctionRight->currentIndex(), 1);
        EXPECT_FALSE(g.ModPeriodRightEdit->isVisible());
    }
};

}  // namespace orv
