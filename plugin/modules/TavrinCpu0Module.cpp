// Entry of the "Tavrin-cpu-0" module.
#include "../TavrinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavrinProcessor(tavrinCpu0Identity);
}
