// Which of ALSA's PCM hints a device list shows: those of its direction,
// and of those each card's device once, never a plug-in or a second route
// to a device already listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generator/soundsystem/PcmHints.h"

namespace orv {
namespace {

// What snd_device_name_hint gives on a machine with PipeWire's ALSA plug-in,
// a laptop's card (analogue both ways, HDMI playing only) and a USB
// microphone: descriptions of one or two lines, IOID only where a PCM
// serves one direction.
const std::vector<PcmHint> kHints = {
    {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
    {"lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library", ""},
    {"samplerate", "Rate Converter Plugin Using Samplerate Library", ""},
    {"jack", "JACK Audio Connection Kit", ""},
    {"pipewire", "PipeWire Sound Server", ""},
    {"pulse", "PulseAudio Sound Server", ""},
    {"upmix", "Plugin for channel upmix (4,6,8)", ""},
    {"vdownmix", "Plugin for channel downmix (stereo) with a simple spacialization", ""},
    {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
    {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device without any conversions",
     ""},
    {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nHardware device with all software conversions",
     ""},
    {"default:CARD=PCH", "HDA Intel PCH, ALC3246 Analog\nDefault Audio Device", ""},
    {"sysdefault:CARD=PCH", "HDA Intel PCH, ALC3246 Analog\nDefault Audio Device", ""},
    {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nFront output / input", ""},
    {"surround51:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\n5.1 Surround output to Front, Center, Rear",
     "Output"},
    {"dmix:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample mixing device", "Output"},
    {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample snooping device", "Input"},
    {"hdmi:CARD=PCH,DEV=0", "HDA Intel PCH, HDMI 0\nHDMI Audio Output", "Output"},
    {"plughw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nHardware device with all software conversions",
     "Output"},
    {"hw:CARD=Mic,DEV=0", "USB Microphone, USB Audio\nDirect hardware device without any conversions",
     "Input"},
    {"plughw:CARD=Mic,DEV=0", "USB Microphone, USB Audio\nHardware device with all software conversions",
     "Input"},
    {"usbstream:CARD=Mic", "USB Microphone\nUSB Stream Output", "Output"},
    {"", "A hint without a name", ""},
};

struct Shown {
    std::vector<std::string> All;     // every PCM of the direction
    std::vector<std::string> Listed;  // the devices among them, as "NAME: DESCRIPTION"
};

Shown ListOf(bool capture)
{
    Shown shown;
    for (const PcmHint& pcm : PcmsOf(kHints, capture)) {
        shown.All.push_back(pcm.Name);
        if (IsDevicePcm(pcm.Name))
            shown.Listed.push_back(pcm.Name + ": " + ShortDescription(pcm));
    }
    return shown;
}

TEST(PcmHints, EachDirectionListsItsCardsDevicesOnceAndNoPlugIn)
{
    struct Case {
        bool Capture;
        std::vector<std::string> Listed;
        std::vector<std::string> Left;  // of the other direction only
    };
    const Case cases[] = {
        {false,
         {"plughw:CARD=PCH,DEV=0: HDA Intel PCH, ALC3246 Analog",
          "plughw:CARD=PCH,DEV=3: HDA Intel PCH, HDMI 0"},
         {"dsnoop:CARD=PCH,DEV=0", "hw:CARD=Mic,DEV=0", "plughw:CARD=Mic,DEV=0"}},
        {true,
         {"plughw:CARD=PCH,DEV=0: HDA Intel PCH, ALC3246 Analog",
          "plughw:CARD=Mic,DEV=0: USB Microphone, USB Audio"},
         {"surround51:CARD=PCH,DEV=0", "dmix:CARD=PCH,DEV=0", "hdmi:CARD=PCH,DEV=0", "plughw:CARD=PCH,DEV=3",
          "usbstream:CARD=Mic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Capture ? "input" : "output");
        const Shown shown = ListOf(c.Capture);
        EXPECT_EQ(shown.Listed, c.Listed);
        // Every named hint of both directions or of this one is there, in
        // ALSA's order: a plug-in is still taken by name.
        std::vector<std::string> expected;
        for (const PcmHint& hint : kHints)
            if (!hint.Name.empty() && std::find(c.Left.begin(), c.Left.end(), hint.Name) == c.Left.end())
                expected.push_back(hint.Name);
        EXPECT_EQ(shown.All, expected);
    }
}

TEST(PcmHints, OnlyACardsDeviceWithEveryConversionIsADevice)
{
    struct Case {
        const char* Name;
        bool Device;
    };
    const Case cases[] = {
        {"plughw:CARD=PCH,DEV=0", true},
        {"plughw:CARD=Headset,DEV=1", true},
        {"plughw:1,0", true},
        {"plughw:", false},
        {"plughw", false},
        {"hw:CARD=PCH,DEV=0", false},
        {"default", false},
        {"sysdefault", false},
        {"sysdefault:CARD=PCH", false},
        {"dmix", false},
        {"dsnoop:CARD=PCH,DEV=0", false},
        {"plug", false},
        {"route", false},
        {"softvol", false},
        {"null", false},
        {"speexrate", false},
        {"pipewire", false},
        {"iec958:CARD=PCH,DEV=0", false},
        {"xplughw:CARD=PCH", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDevicePcm(c.Name), c.Device) << c.Name;
}

TEST(PcmHints, ADescriptionShowsItsFirstLineOrTheNameWhereItHasNone)
{
    struct Case {
        PcmHint Hint;
        const char* Shown;
    };
    const Case cases[] = {
        {{"plughw:CARD=PCH,DEV=0",
          "HDA Intel PCH, ALC3246 Analog\nHardware device with all software conversions", ""},
         "HDA Intel PCH, ALC3246 Analog"},
        {{"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
         "Discard all samples (playback) or generate zero samples (capture)"},
        {{"bluealsa", "", ""}, "bluealsa"},
        {{"odd", "\nsecond line only", ""}, "odd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortDescription(c.Hint), c.Shown) << c.Hint.Name;
}

}  // namespace
}  // namespace orv
