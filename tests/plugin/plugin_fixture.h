#pragma once

#include "TavrinProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavrin::test
{

// A processor of the main module, as the framework's client creates it.
class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<TavrinProcessor> processor = std::make_unique<TavrinProcessor>(tavrinIdentity);
    VocalParameterModel& model = processor->getModel();

    VocalParameter& parameter(const char* paramID)
    {
        auto* p = model.findParameter(paramID);
        EXPECT_NE(p, nullptr) << paramID;
        return *p;
    }

    float plain(const char* paramID) { return parameter(paramID).getPlainValue(); }

    // The saved-state XML of the whole model, on one line.
    juce::String stateText() const
    {
        return model.createState().toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
};

} // namespace tavrin::test
