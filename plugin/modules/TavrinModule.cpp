// Entry of the "Tavrin" module.
#include "../TavrinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavrinProcessor(tavrinIdentity);
}
