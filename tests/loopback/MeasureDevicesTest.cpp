// The devices a measurement offers and how a name picks one: PipeWire's
// nodes with their node names, ALSA's default and cards otherwise, and
// devices described alike told apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/loopback/MeasureDevices.h"

namespace orv::measure {
namespace {

// Three PipeWire nodes, two of them sinks described alike, and three ALSA names with their
// descriptions at the same places.
DeviceSources WithPipeWire()
{
    DeviceSources s;
    s.Nodes = std::vector<PipeWireNode>{{"usb-a", kAudioSink, "USB Audio"},
                                        {"mic", kAudioSource, "Microphone"},
                                        {"usb-b", kAudioSink, "USB Audio"}};
    s.AlsaNames = {"null", "pulse", "plughw:CARD=PCH,DEV=0"};
    s.AlsaDescriptions = {"Discard all samples", "PulseAudio Sound Server", "HDA Intel PCH, ALC3246 Analog"};
    return s;
}

// Each listed device as Shown() and its Id; unlisted ones are left out.
std::vector<std::string> Listed(const std::vector<MeasureDevice>& devices)
{
    std::vector<std::string> shown;
    for (const MeasureDevice& d : devices)
        if (d.Listed)
            shown.push_back(d.Shown() + " " + std::to_string(d.Id));
    return shown;
}

// With nodes, outputs are the sinks and inputs are the source followed by a monitor per sink, ids
// counted in that order.
TEST(MeasureDevices, PipeWireNodesWhenADaemonAnswersElseAlsasDefaultAndCards)
{
    EXPECT_EQ(Listed(MeasureOutputs(WithPipeWire())),
              (std::vector<std::string>{"USB Audio (usb-a) 0", "USB Audio (usb-b) 1"}));
    EXPECT_EQ(Listed(MeasureInputs(WithPipeWire())),
              (std::vector<std::string>{"Microphone (mic) 0", "Monitor of USB Audio (usb-a.monitor) 1",
                                        "Monitor of USB Audio (usb-b.monitor) 2"}));
    DeviceSources alsa = WithPipeWire();
    // Without nodes, ALSA: the default with id -1, then the card; null and pulse are not listed,
    // yet keep ids 0 and 1, so the card is 2.
    alsa.Nodes.reset();
    // ALSA's plug-ins are no devices of their own.
    const std::vector<std::string> expected{"Default (default) -1",
                                            "HDA Intel PCH, ALC3246 Analog (plughw:CARD=PCH,DEV=0) 2"};
    EXPECT_EQ(Listed(MeasureOutputs(alsa)), expected);
    EXPECT_EQ(Listed(MeasureInputs(alsa)), expected);
}

TEST(MeasureDevices, ANamePicksItsDeviceAndAlikeDescriptionsAreToldApart)
{
    struct Case {
        bool Input;
        std::string Given;
        int Id;
        std::string Error;
    };
    // Ids run on past the nodes into ALSA's names: outputs usb-a 0, usb-b 1, null 2, pulse 3, the
    // card 4; inputs mic 0, the two monitors 1 and 2, null 3, pulse 4. A description shared by two
    // devices is refused, naming both, and a sink's node name is no input.
    const Case cases[] = {
        {false, "USB Audio (usb-b)", 1, ""},
        {false, "usb-a", 0, ""},
        {false, "USB Audio", 0,
         "2 output devices are described as \"USB Audio\": give its name, as usb-a or usb-b"},
        {true, "Microphone", 0, ""},
        {true, "usb-b.monitor", 2, ""},
        {true, "Monitor of USB Audio (usb-a.monitor)", 1, ""},
        {false, "PulseAudio Sound Server", 3, ""},
        {false, "plughw:CARD=PCH,DEV=0", 4, ""},
        {true, "pulse", 4, ""},
        {false, "Speakers", 0, "no output device is named \"Speakers\" (see orv-measure devices)"},
        {true, "usb-a", 0, "no input device is named \"usb-a\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        const DevicePick pick = c.Input ? PickDevice(MeasureInputs(WithPipeWire()), c.Given, "input")
                                        : PickDevice(MeasureOutputs(WithPipeWire()), c.Given, "output");
        if (!c.Error.empty()) {
            EXPECT_FALSE(pick.Device);
            // Only the start of the error is fixed.
            EXPECT_EQ(pick.Error.rfind(c.Error, 0), 0u) << pick.Error;
            continue;
        }
        ASSERT_TRUE(pick.Device) << pick.Error;
        EXPECT_EQ(pick.Device->Id, c.Id);
    }
}

// A name is whatever a device's driver or a client chose: none may clear the
// terminal or put a device on two lines of the list.
TEST(MeasureDevices, TheListShowsEachDeviceOnOneLineWithItsControlCharactersVisible)
{
    // Names with escape sequences, control characters and a carriage return, beside a valid
    // two-byte UTF-8 letter.
    DeviceSources pipeWire;
    pipeWire.Nodes = std::vector<PipeWireNode>{{"evil\nsink", kAudioSink, "\x1b[2JClear"},
                                               {"mic", kAudioSource, "Mic\r\x07 \xc3\xa9"}};
    DeviceSources alsa;
    alsa.AlsaNames = {"plughw:CARD=X,DEV=0"};
    alsa.AlsaDescriptions = {"Card\x9b\x7f\t"};
    // Control characters come out escaped, as \e, \n, \r, \x07, \t, and \x9B and \x7F in capitals,
    // while the UTF-8 letter is kept as it is; a sink's monitor carries the escaped description
    // too.
    EXPECT_EQ(DeviceListText(pipeWire, pipeWire),
              "output: \\e[2JClear (evil\\nsink)\n"
              "input: Mic\\r\\x07 \xc3\xa9 (mic)\n"
              "input: Monitor of \\e[2JClear (evil\\nsink.monitor)\n");
    // ALSA alone lists a Default for each direction; the PipeWire list has none.
    EXPECT_EQ(DeviceListText(alsa, alsa),
              "output: Default (default)\n"
              "output: Card\\x9B\\x7F\\t (plughw:CARD=X,DEV=0)\n"
              "input: Default (default)\n"
              "input: Card\\x9B\\x7F\\t (plughw:CARD=X,DEV=0)\n");
}

// Asked for all, the list adds what is taken by name only: ALSA's plug-ins,
// and its cards' devices while PipeWire holds them.
TEST(MeasureDevices, AllListsWhatIsTakenByNameToo)
{
    DeviceSources alsa = WithPipeWire();
    alsa.Nodes.reset();
    // All adds ALSA's null and pulse between the default and the card, for both directions.
    EXPECT_EQ(DeviceListText(alsa, alsa, true),
              "output: Default (default)\n"
              "output: Discard all samples (null)\n"
              "output: PulseAudio Sound Server (pulse)\n"
              "output: HDA Intel PCH, ALC3246 Analog (plughw:CARD=PCH,DEV=0)\n"
              "input: Default (default)\n"
              "input: Discard all samples (null)\n"
              "input: PulseAudio Sound Server (pulse)\n"
              "input: HDA Intel PCH, ALC3246 Analog (plughw:CARD=PCH,DEV=0)\n");
    const std::string withPipeWire = DeviceListText(WithPipeWire(), WithPipeWire(), true);
    // With PipeWire, ALSA's plug-ins follow the nodes, and the card, which is not listed while
    // nodes exist, is shown among the inputs too.
    EXPECT_NE(withPipeWire.find("output: USB Audio (usb-a)\noutput: USB Audio (usb-b)\n"
                                "output: Discard all samples (null)\n"),
              std::string::npos)
        << withPipeWire;
    EXPECT_NE(withPipeWire.find("input: HDA Intel PCH, ALC3246 Analog (plughw:CARD=PCH,DEV=0)\n"),
              std::string::npos)
        << withPipeWire;
}

}  // namespace
}  // namespace orv::measure
