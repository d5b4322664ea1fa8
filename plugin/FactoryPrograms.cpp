/*
 * Holds the built-in programs as constant data and turns them from the layout that is easy to edit
 * into the one that is easy to load. The table keeps a parameter's values for all programs side by
 * side, and a compile-time transpose turns each column into one complete snapshot in parameter
 * order. Names and snapshots are two separate arrays tied only by position, so index p must mean
 * the same program in both. Nothing here changes after initialisation, so readers on different
 * threads need no lock.
 */
#include "FactoryPrograms.h"

#include <cstddef>

namespace
{

// One row per parameter, one column per program (01 to 12), as the sound designer keeps them.
constexpr float valuesByParameter[parameterCount][factoryProgramCount] = {
    /* toneMode                 */ {     2,     1,     0,     3,     2,     1,     2,     0,     1,     3,     1,     0 },
    /* toneStyle                */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* preEnabled               */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* preColourEnabled         */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     0,     1 },
    /* preCompressionEnabled    */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     0,     1 },
    /* preDynamicEqEnabled      */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* compression              */ {    50,    35,    40,    40,    62,    25,    42,    48,    42,    68,    50,    28 },
    /* dynamicsEnabled          */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     0,     1 },
    /* gentleOperatingLevel     */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* autoEqEnabled            */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* autoLevelEnabled         */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* stabilizerEnabled        */ {     1,     1,     1,     1,     1,     0,     1,     1,     1,     1,     0,     0 },
    /* toneEnabled              */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* polishEnabled            */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* air                      */ {     0,     4,    18,    -6,     8,    12,   -12,    22,   -18,     6,     8,     6 },
    /* body                     */ {     0,     8,    -6,    24,    -8,     6,    18,   -12,     8,    20,    -6,    -4 },
    /* smartEnabled             */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     0,     1 },
    /* smartProfile             */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* smartRange               */ {     3,  1.5f,     2,     2,  2.5f,     1,  1.5f,  3.5f,  2.5f,     3,     1,     1 },
    /* smartFlowEnabled         */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* deEssMode                */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* deEssMaxReduction        */ {     3,     2,  3.5f,  2.5f,     3,  1.5f,  2.5f,     5,     6,  3.5f,     0,     1 },
    /* deEssAfterIntelligence   */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* hqForwardEnabled         */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* smoothTransientEnabled   */ {     1,     1,     1,     1,     1,     0,     1,     1,     1,     1,     0,     0 },
    /* pluginEnabled            */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* masterTone               */ {     0,     0,    12,   -12,    10,     8,   -24,    20,   -16,    -6,     6,     4 },
    /* legacyToneDefinitions    */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* toneSmoothEnabled        */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* toneSmoothFrequency      */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* toneSmoothDepth          */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* mix                      */ {   100,   100,   100,   100,   100,   100,   100,   100,   100,    70,   100,    80 },
    /* output                   */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* midBoostEnabled          */ {     1,     0,     0,     0,     1,     0,     0,     1,     0,     1,     0,     0 },
    /* analogLowCutEnabled      */ {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 },
    /* curveAmount              */ {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 },
    /* smartRangeV2             */ {     3,  1.5f,     2,     2,  2.5f,     1,  1.5f,  3.5f,  2.5f,     3,     0,     1 },
};

// Transposes the table. The row labels are only comments, so a value reaches its parameter purely
// by row position: adding, removing or moving a parameter in the parameter table needs the same
// change to the rows here. A surplus row fails to compile, but a missing one is filled with zeros
// without an error.
constexpr std::array<ValueSnapshot, factoryProgramCount> byProgram()
{
    // The empty braces zero every element; before C++20 a constexpr function may not declare a
    // variable without initialising it.
    std::array<ValueSnapshot, factoryProgramCount> programs {};
    // The indices swap sides: column p of row i becomes element i of snapshot p. For example, the
    // mix row is i = 31 and its tenth column is p = 9, so programs[9][31] becomes 70.
    for (size_t p = 0; p < factoryProgramCount; ++p)
        for (size_t i = 0; i < parameterCount; ++i)
            programs[p][i] = valuesByParameter[i][p];
    return programs;
}

} // namespace

// Indices start at 0 while the printed numbers start at 1, so "10 Brass Parallel" is element 9.
// The number is part of the text and has to be edited by hand when programs are reordered,
// together with the table's columns. A name left out at the end would leave a null pointer, not an
// empty string.
const std::array<const char*, factoryProgramCount> factoryProgramNames { {
    "01 Gold Default", "02 Pearl Gentle", "03 Silver Air", "04 Brass Body", "05 Gold Forward", "06 Pearl Open",
    "07 Warm Close", "08 Bright Control", "09 Sibilance Soft", "10 Brass Parallel", "11 Clean Shape", "12 Dry Detail",
} };

// The initialiser is a constant expression, so the snapshots are in place before any dynamic
// initialisation runs, and static objects in other source files can read them while they are being
// constructed. The extern declaration in the header gives this const array external linkage;
// without it the array would be local to this source file.
const std::array<ValueSnapshot, factoryProgramCount> factoryProgramValues = byProgram();
