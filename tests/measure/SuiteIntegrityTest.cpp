// A suite recording that lost, repeated or gained sound on the way: in the
// sweep, which places every later part, the analysis refuses it; in a later
// part, that part's figures are withheld with the reason and the rest stand.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "SuiteRecordings.h"
#include "measure/Suite.h"

namespace orv::measure {
namespace {

constexpr int64_t kLead = 300;
const SuiteSettings kSuite{48000, 2};

enum class Fault { None, Dropout, Lost, Repeated, Burst };

// The recording of channel 1 at frame `at` of the suite, spoilt.
test::SuitePath Spoilt(Fault fault, int64_t at)
{
    return [fault, at](test::SuiteChannels x) {
        for (size_t c = 0; c < x.size(); ++c)
            x[c] = test::WithNoise(x[c], 1e-5, static_cast<uint32_t>(c + 1));
        std::vector<double>& y = x[0];
        const auto from = y.begin() + kLead + at;
        // Not a whole number of the 1 kHz tone's periods, which would join seamlessly.
        const int64_t block = 494;
        switch (fault) {
            case Fault::None:
                break;
            case Fault::Dropout:
                std::fill(from, from + block, 0.0);
                break;
            case Fault::Lost:
                y.erase(from, from + block);
                y.resize(x[1].size(), 0.0);
                break;
            case Fault::Repeated: {
                const std::vector<double> copy(from - block, from);
                y.insert(from, copy.begin(), copy.end());
                y.resize(x[1].size());
                break;
            }
            case Fault::Burst: {
                const std::vector<double> noise =
                    test::WithNoise(std::vector<double>(static_cast<size_t>(5 * block), 0.0), 0.01, 9);
                for (size_t i = 0; i < noise.size(); ++i)
                    *(from + static_cast<int64_t>(i)) += noise[i];
                break;
            }
        }
        return x;
    };
}

// The middle of the first part of the kind (at the level, for a step; at
// the frequency, for a tone across the band).
int64_t MiddleOf(PartKind kind, double levelOrHz = 0.0)
{
    for (const SuitePart& p : SuiteLayoutOf(kSuite).Parts)
        if (p.Kind == kind && (levelOrHz == 0.0 || p.LevelDbfs == levelOrHz || p.Hz == levelOrHz))
            return p.At + p.Frames / 2;
    ADD_FAILURE() << "no such part";
    return 0;
}

int64_t MiddleOfTheSweep()
{
    const SignalLayout l = LayoutOf(SuiteSweep(kSuite));
    return l.SweepAt[0] + l.SweepFrames / 2;
}

TEST(SuiteIntegrity, ASpoiltSweepIsRefused)
{
    const struct {
        const char* Name;
        Fault F;
    } cases[] = {
        {"a dropout", Fault::Dropout},
        {"a block lost", Fault::Lost},
        {"a block repeated", Fault::Repeated},
        {"a burst of another sound", Fault::Burst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const SuiteOutcome out =
            AnalyseSuite(kSuite, test::RecordSuite(kSuite, Spoilt(c.F, MiddleOfTheSweep()), kLead), {});
        ASSERT_FALSE(out.Result);
        EXPECT_EQ(out.Error.rfind("the suite's sweep: ", 0), 0u) << out.Error;
        EXPECT_NE(out.Error.find("lost"), std::string::npos) << out.Error;
    }
}

TEST(SuiteIntegrity, ASpoiltPartWithholdsItsFiguresAndTheRestStand)
{
    const struct {
        const char* Name;
        Fault F;
        int64_t At;
        const char* Figure;
        double FigureAt;
    } cases[] = {
        {"a dropout in the -1 dBFS tone", Fault::Dropout, MiddleOf(PartKind::Tone), "thd_n_db", 0.0},
        {"a block repeated in the -1 dBFS tone", Fault::Repeated, MiddleOf(PartKind::Tone), "thd_n_db", 0.0},
        {"a burst in the silence", Fault::Burst, MiddleOf(PartKind::Silence), "noise_dbfs_a", 0.0},
        {"a dropout in the SMPTE signal", Fault::Dropout, MiddleOf(PartKind::Smpte), "imd_smpte_percent",
         0.0},
        {"a dropout in the 5 kHz tone", Fault::Dropout, MiddleOf(PartKind::Distortion, 5000.0),
         "tone_distortion", 5000.0},
        {"a burst in the -20 dBFS step", Fault::Burst, MiddleOf(PartKind::Step, -20.0), "linearity_db",
         -20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const SuiteOutcome out =
            AnalyseSuite(kSuite, test::RecordSuite(kSuite, Spoilt(c.F, c.At), kLead), {});
        ASSERT_TRUE(out.Result) << out.Error;
        const SuiteResult& r = *out.Result;
        EXPECT_TRUE(r.Spoilt);
        const WithheldFigure* w = FindWithheld(r.Channels[0].Withheld, c.Figure, c.FigureAt);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w->Reason.find("a block was lost, repeated or joined by another sound"), std::string::npos)
            << w->Reason;
        // The other channel arrived whole.
        EXPECT_EQ(FindWithheld(r.Channels[1].Withheld, c.Figure, c.FigureAt), nullptr);
    }
    const SuiteOutcome whole =
        AnalyseSuite(kSuite, test::RecordSuite(kSuite, Spoilt(Fault::None, 0), kLead), {});
    ASSERT_TRUE(whole.Result) << whole.Error;
    EXPECT_FALSE(whole.Result->Spoilt);
    for (const SuiteChannel& ch : whole.Result->Channels)
        for (const WithheldFigure& w : ch.Withheld)
            ADD_FAILURE() << w.Figure << ": " << w.Reason;
}

}  // namespace
}  // namespace orv::measure
