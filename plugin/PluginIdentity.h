#pragma once

// What distinguishes the two deliverables at run time. Each module's entry file passes its own
// record to the processor, so one compiled copy of the plug-in serves both modules and tests can
// exercise both behaviours without a second build.
struct PluginIdentity
{
    const char* name;            // plug-in name, as the host lists it
    const char* pluginCode;      // four-character plug-in code

    // In the low-latency mode, report the low-latency chain's latency even while offline export
    // in high quality is switched on.
    bool lowLatencyAlwaysReportsOwnLatency;
};

extern const PluginIdentity tavrinIdentity;
extern const PluginIdentity tavrinCpu0Identity;
