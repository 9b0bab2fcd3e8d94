// The suite's analysis gives no figure from what did not arrive or is not
// there: figures under the noise, above the band or within the decay of the
// part before are withheld with the reason, and the path's sentences say
// only what the recording shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "SuiteRecordings.h"
#include "measure/ReportHtml.h"
#include "measure/Suite.h"

namespace orv::measure {
namespace {

using Channels = test::SuiteChannels;
using Path = test::SuitePath;

// Every channel through the same device, channel c given seed c + 1.
Path Each(const std::function<std::vector<double>(std::vector<double>, uint32_t)>& device)
{
    return [device](Channels x) {
        for (size_t c = 0; c < x.size(); ++c)
            x[c] = device(std::move(x[c]), static_cast<uint32_t>(c + 1));
        return x;
    };
}

Path Noisy(double dbfs)
{
    return Each([dbfs](std::vector<double> x, uint32_t seed) {
        return test::WithNoise(x, std::pow(10.0, dbfs / 20.0), seed);
    });
}

SuiteResult Measure(const Path& path, int32_t channels = 2)
{
    const SuiteOutcome out =
        AnalyseSuite(SuiteSettings{48000, channels}, test::RecordSuite({48000, channels}, path), {});
    EXPECT_TRUE(out.Result) << out.Error;
    return out.Result ? *out.Result : SuiteResult{};
}

bool Warns(const SuiteResult& r, const std::string& field)
{
    for (const PathCheck& p : r.Path)
        if (p.Field == field)
            return p.Warning;
    return false;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Channels with no crosstalk but noise of their own read a bound, at 1 kHz
// and across the band, never the noise as crosstalk; real crosstalk above
// the noise is still measured.
TEST(SuiteHonesty, CrosstalkUnderTheUndrivenChannelsNoiseIsABound)
{
    struct Case {
        double NoiseDbfs;
        std::optional<double> CrosstalkDb;  // nothing for none
    };
    for (const Case c : {Case{-90, std::nullopt}, Case{-50, std::nullopt}, Case{-120, -70.0}}) {
        SCOPED_TRACE(testing::Message() << c.NoiseDbfs << " dBFS of noise");
        const SuiteResult r = Measure([&](Channels x) {
            const Channels played = x;
            if (c.CrosstalkDb)
                for (size_t i = 0; i < x[0].size(); ++i) {
                    x[1][i] += std::pow(10.0, *c.CrosstalkDb / 20.0) * played[0][i];
                    x[0][i] += std::pow(10.0, *c.CrosstalkDb / 20.0) * played[1][i];
                }
            return Noisy(c.NoiseDbfs)(std::move(x));
        });
        ASSERT_EQ(r.Channels.size(), 2u);
        const std::string json = SuiteJsonText(r);
        for (const char* key : {"crosstalk_db.left_to_right", "crosstalk_db.right_to_left"}) {
            const WithheldFigure* w = FindWithheld(r.Withheld, key);
            EXPECT_EQ(w != nullptr, !c.CrosstalkDb) << key;
            if (w) {
                ASSERT_TRUE(w->BoundDb);
                EXPECT_TRUE(Contains(w->Reason, "noise")) << w->Reason;
            }
        }
        if (c.CrosstalkDb) {
            ASSERT_TRUE(r.CrosstalkLeftToRightDb && r.CrosstalkRightToLeftDb);
            EXPECT_NEAR(*r.CrosstalkLeftToRightDb, *c.CrosstalkDb, 0.5);
            EXPECT_NEAR(*r.CrosstalkRightToLeftDb, *c.CrosstalkDb, 0.5);
        } else {
            EXPECT_FALSE(r.CrosstalkLeftToRightDb || r.CrosstalkRightToLeftDb);
            EXPECT_TRUE(
                Contains(json, "\"crosstalk_db\": {\"left_to_right\": null, \"right_to_left\": null}"));
            EXPECT_TRUE(
                Contains(SuiteSummaryText(r), "1 to 2 withheld: the crosstalk lies below channel 2's noise"));
        }
        ASSERT_GT(r.CrosstalkAcrossBand.size(), 25u);
        size_t measured = 0;
        for (const CrosstalkPoint& p : r.CrosstalkAcrossBand) {
            for (const auto& [db, bound] : {std::pair{p.LeftToRightDb, p.LeftToRightBound},
                                            std::pair{p.RightToLeftDb, p.RightToLeftBound}}) {
                if (!c.CrosstalkDb) {
                    EXPECT_TRUE(bound) << p.Hz << " Hz reads " << db << " dB";
                } else if (!bound) {
                    EXPECT_NEAR(db, *c.CrosstalkDb, 0.5) << p.Hz << " Hz";
                    ++measured;
                } else {
                    EXPECT_GT(db, *c.CrosstalkDb) << p.Hz << " Hz: a bound below the truth";
                }
            }
        }
        if (c.CrosstalkDb) {
            EXPECT_GT(measured, 40u);
        }
        EXPECT_FALSE(Warns(r, "channels_swapped") || Warns(r, "channels_mixed"));
        // The plot draws the bounds apart from the figures.
        const std::vector<std::string> plots = ReportPlots({r});
        const bool dashed = std::any_of(plots.begin(), plots.end(), [](const std::string& p) {
            return Contains(p, "at most (noise)") && Contains(p, "stroke-dasharray");
        });
        EXPECT_EQ(dashed, !c.CrosstalkDb);
    }
}

// Tones above a band limit never arrive: their figures are withheld with
// the reason, while the tones below it are measured as before. At 19.5 kHz
// the CCIF signal loses only its upper tone.
TEST(SuiteHonesty, TonesAboveTheBandGiveNoFigures)
{
    for (const double cutHz : {16000.0, 19500.0}) {
        SCOPED_TRACE(testing::Message() << "low-pass at " << cutHz << " Hz");
        const SuiteResult r =
            Measure(Each([&](std::vector<double> x, uint32_t) { return test::LowPassed(x, cutHz, 48000); }));
        ASSERT_EQ(r.Channels.size(), 2u);
        for (const SuiteChannel& ch : r.Channels) {
            EXPECT_FALSE(ch.ImdCcifDb);
            const WithheldFigure* ccif = FindWithheld(ch.Withheld, "imd_ccif_db");
            ASSERT_TRUE(ccif);
            EXPECT_TRUE(Contains(ccif->Reason, "does not arrive")) << ccif->Reason;
            EXPECT_TRUE(Contains(ccif->Reason, "above the band's end")) << ccif->Reason;
            for (const ToneDistortionPoint& p : ch.Distortion) {
                EXPECT_EQ(p.ThdNDb.has_value(), p.Hz < 0.95 * cutHz) << p.Hz;
                if (p.ThdNDb) {
                    EXPECT_LT(*p.ThdNDb, -120.0) << p.Hz;
                }
                EXPECT_EQ(FindWithheld(ch.Withheld, "tone_distortion", p.Hz) != nullptr,
                          !p.ThdNDb.has_value());
            }
        }
        const std::string json = SuiteJsonText(r);
        EXPECT_TRUE(Contains(json, "\"imd_ccif_db\": null"));
        EXPECT_TRUE(Contains(json, "[20000, null, null]"));
        EXPECT_TRUE(Contains(SuiteSummaryText(r),
                             "IMD CCIF         withheld: a tone of the CCIF signal does not arrive"));
        EXPECT_TRUE(Contains(ReportTablesHtml(ReportHeader{}, {r}), "withheld: a tone of the CCIF signal"));
        EXPECT_TRUE(Warns(r, "band_limit"));
    }
}

// A mono mix leaves each channel the other's signal at its own level: the
// channels are mixed, and nothing tells that they are swapped.
TEST(SuiteHonesty, AMonoMixIsMixedNotSwapped)
{
    const SuiteResult r = Measure([](Channels x) {
        for (size_t i = 0; i < x[0].size(); ++i)
            x[0][i] = x[1][i] = (x[0][i] + x[1][i]) / 2;
        return x;
    });
    EXPECT_TRUE(Warns(r, "channels_mixed"));
    EXPECT_FALSE(Warns(r, "channels_swapped"));
    for (const PathCheck& p : r.Path)
        EXPECT_FALSE(Contains(p.Sentence, "arrive swapped")) << p.Sentence;
    ASSERT_TRUE(r.CrosstalkLeftToRightDb && r.CrosstalkRightToLeftDb);
    EXPECT_NEAR(*r.CrosstalkLeftToRightDb, 0.0, 0.01);
    EXPECT_NEAR(*r.CrosstalkRightToLeftDb, 0.0, 0.01);
}

// Hum and loud noise beside the -1 dBFS tone are no clipping; a hard clip,
// with noise added after it or not, still is.
TEST(SuiteHonesty, HumAndNoiseAreNoClippingWhileAClipIs)
{
    const Path hum = Each([](std::vector<double> x, uint32_t) {
        const double a = std::pow(10.0, -45.0 / 20.0);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = 2 * std::numbers::pi * 50.0 * static_cast<double>(i) / 48000.0;
            x[i] += a * (std::sin(t) + 0.5 * std::sin(3 * t + 0.3) + 0.25 * std::sin(5 * t + 1.1));
        }
        return x;
    });
    const auto clipped = [](std::optional<double> noiseDbfs) {
        return Each([noiseDbfs](std::vector<double> x, uint32_t seed) {
            for (double& v : x)
                v = std::clamp(v, -0.8, 0.8);
            return noiseDbfs ? test::WithNoise(x, std::pow(10.0, *noiseDbfs / 20.0), seed) : x;
        });
    };
    struct Case {
        const char* Name;
        Path Device;
        bool Clipped;
    };
    const Case cases[] = {
        {"hum at -45 dBFS", hum, false},
        {"white noise at -40 dBFS", Noisy(-40), false},
        {"a hard clip at 0.8", clipped(std::nullopt), true},
        {"a clip at 0.8, then noise at -40 dBFS", clipped(-40.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const SuiteOutcome out =
            AnalyseSuite(SuiteSettings{48000, 1}, test::RecordSuite({48000, 1}, c.Device), {});
        EXPECT_EQ(Contains(out.Error, "the recording is clipped"), c.Clipped) << out.Error;
        EXPECT_EQ(!out.Result, c.Clipped) << out.Error;
        if (out.Result) {
            EXPECT_FALSE(Warns(*out.Result, "clipping"));
        }
    }
}

// A linear path in a reverberant room: every figure the decay of the part
// before would make up is withheld, and what is given is the path's own.
TEST(SuiteHonesty, ARoomsReverberationMakesUpNoFigure)
{
    // Decaying by 60 dB in 0.4 s: some 24 dB of the tail is left where a
    // part's stretch starts. Half the level, so that no peak of the room's
    // response reaches full scale.
    const SuiteResult r = Measure(Each([](std::vector<double> x, uint32_t seed) {
        return test::Gain(-6)(test::Reverberant(x, 0.4, -40, 48000, seed));
    }));
    ASSERT_EQ(r.Channels.size(), 2u);
    EXPECT_FALSE(Warns(r, "band_limit")) << *r.BandLimitHz;
    EXPECT_FALSE(Warns(r, "channels_mixed") || Warns(r, "channels_swapped"));
    for (const SuiteChannel& ch : r.Channels) {
        // Noise-free and linear: any THD+N given lies at the floor of 32-bit floats.
        if (!FindWithheld(ch.Withheld, "thd_n_db")) {
            EXPECT_LT(ch.ThdNDb, -120.0);
        }
        size_t withheld = 0;
        for (const ToneDistortionPoint& p : ch.Distortion) {
            withheld += p.ThdNDb ? 0 : 1;
            if (p.ThdNDb) {
                EXPECT_LT(*p.ThdNDb, -120.0) << p.Hz;
            }
        }
        EXPECT_GT(withheld, 0u);
        EXPECT_FALSE(ch.ImdSmptePercent.value_or(0.0) > 1e-5) << *ch.ImdSmptePercent;
        // A linear path's steps all keep one gain.
        std::vector<double> deviations;
        for (const auto& [set, deviation] : ch.LinearityDb)
            if (deviation)
                deviations.push_back(*deviation);
        if (!deviations.empty()) {
            const auto [low, high] = std::minmax_element(deviations.begin(), deviations.end());
            EXPECT_LT(*high - *low, 0.05);
        }
        if (ch.DynamicRangeDb) {
            EXPECT_GT(*ch.DynamicRangeDb, 120.0);
        }
    }
    for (const std::optional<double>& db : {r.CrosstalkLeftToRightDb, r.CrosstalkRightToLeftDb})
        if (db) {
            EXPECT_LT(*db, -120.0);
        }
    EXPECT_TRUE(Contains(SuiteJsonText(r), "has not decayed where it is measured"));
    EXPECT_TRUE(Contains(ReportTablesHtml(ReportHeader{}, {r}), "withheld: the "));
}

// Linearity under noise: each step's uncertainty, from the noise around it,
// covers what the noise does to a perfectly linear path, and is shown.
TEST(SuiteHonesty, LinearityUnderNoiseCarriesAnUncertaintyThatCoversItsError)
{
    for (const double noise : {-70.0, -45.0}) {
        SCOPED_TRACE(testing::Message() << noise << " dBFS of noise");
        const SuiteResult r = Measure(Noisy(noise));
        size_t given = 0;
        for (const SuiteChannel& ch : r.Channels) {
            ASSERT_EQ(ch.LinearityUncertaintyDb.size(), ch.LinearityDb.size());
            for (size_t i = 0; i < ch.LinearityDb.size(); ++i) {
                const auto& [set, deviation] = ch.LinearityDb[i];
                ASSERT_EQ(deviation.has_value(), ch.LinearityUncertaintyDb[i].has_value()) << set;
                if (!deviation)
                    continue;
                ++given;
                EXPECT_LE(std::fabs(*deviation), *ch.LinearityUncertaintyDb[i]) << set << " dBFS";
                // Not so wide that it says nothing: the noise's own share.
                EXPECT_LT(*ch.LinearityUncertaintyDb[i], 6.0) << set << " dBFS";
            }
        }
        EXPECT_GE(given, 2u * 6u);
        EXPECT_TRUE(Contains(SuiteSummaryText(r), " +/- "));
        EXPECT_TRUE(Contains(SuiteJsonText(r), "\"linearity_uncertainty_db\": [[0, "));
        EXPECT_TRUE(Contains(ReportTablesHtml(ReportHeader{}, {r}), " &plusmn; "));
    }
}

// Digital silence lies on the plots' floor and is marked there, not drawn
// at -300 dB.
TEST(SuiteHonesty, DigitalSilenceLiesOnThePlotsFloorMarked)
{
    const SuiteResult r = Measure(Each([](std::vector<double> x, uint32_t) { return x; }));
    size_t marked = 0;
    for (const std::string& plot : ReportPlots({r})) {
        marked += Contains(plot, "On the floor: below -150 (digital silence)") ? 1 : 0;
        EXPECT_FALSE(Contains(plot, ">-300<")) << "an axis reaches -300 dB";
    }
    EXPECT_GE(marked, 2u);
}

}  // namespace
}  // namespace orv::measure
