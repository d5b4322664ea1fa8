/*
 * Defines the identity records of the two modules, which differ in low-latency reporting.
 */
#include "PluginIdentity.h"

const PluginIdentity tavrinIdentity { "Tavrin", "Wqz1", false };
const PluginIdentity tavrinCpu0Identity { "Tavrin-cpu-0", "Wqz3", true };
