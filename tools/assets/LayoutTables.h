/*
 * Describes the panel and the two overlay pages as constexpr tables, with no functions of its own.
 * The tables are tied together by their id strings: the rows of buttons, knobs and knobParameters
 * name rows of controls, "value-" plus a knob id names its readout, and a knob caption carries the
 * knob's id after "knob-". The compiler checks none of these links, so an id has to be renamed in
 * each table that uses it. The page texts double as lookup keys for the outlined phrases, so
 * changing a text also means generating the phrase documents again.
 */
#pragma once

// The panel's layout as the asset generator writes it into controls.json, native/manifest.json
// and settings_pages.json. Panel units (2095 x 779); overlay page units (1510 wide, y from the
// top of the 562-unit page design).

namespace layout
{
// Bounds are whole panel units with the origin at the panel's top left, and they may overlap:
// outputMatch (y 561 to 592) lies inside the output knob (y 483 to 633).
struct Control
{
    const char* kind;
    const char* id;
    int x, y, w, h;
};

// Every widget and handle of the panel, in document order.
constexpr Control controls[] = {
    { "other", "handle-pre", 104, 162, 19, 21 },
    { "button", "preLowCut", 191, 151, 83, 41 },
    { "button", "preOn", 277, 151, 44, 41 },
    { "button", "preColor", 102, 573, 218, 55 },
    { "button", "preComp", 102, 627, 218, 54 },
    { "other", "handle-dynamics", 362, 162, 19, 21 },
    { "rotary", "calibrate", 387, 248, 196, 203 },
    { "value", "value-calibrate", 437, 466, 97, 25 },
    { "button", "dynStabilizer", 486, 151, 88, 41 },
    { "button", "dynOn", 576, 151, 41, 41 },
    { "other", "handle-character", 653, 162, 20, 21 },
    { "rotary", "tone", 691, 248, 196, 203 },
    { "value", "value-tone", 743, 466, 97, 25 },
    { "button", "toneWarm", 806, 151, 77, 41 },
    { "button", "toneOn", 884, 151, 45, 41 },
    { "button", "toneGold", 656, 568, 132, 55 },
    { "button", "toneSilver", 794, 568, 134, 55 },
    { "button", "tonePearl", 656, 624, 132, 54 },
    { "button", "toneBrass", 794, 624, 134, 54 },
    { "other", "handle-polish", 966, 162, 19, 21 },
    { "rotary", "air", 1004, 249, 154, 159 },
    { "value", "value-air", 1032, 410, 97, 27 },
    { "rotary", "body", 1003, 471, 156, 159 },
    { "value", "value-body", 1033, 632, 96, 28 },
    { "button", "polishForward", 1064, 151, 88, 41 },
    { "button", "polishOn", 1155, 151, 44, 41 },
    { "other", "handle-intelligence", 1233, 150, 30, 30 },
    { "rotary", "stability", 1258, 249, 158, 162 },
    { "value", "value-stability", 1284, 419, 108, 29 },
    { "rotary", "deess", 1450, 249, 157, 162 },
    { "value", "value-deess", 1475, 419, 108, 29 },
    { "button", "smartSoft", 1500, 143, 83, 45 },
    { "button", "smartOn", 1588, 143, 44, 45 },
    { "rotary", "mix", 1674, 259, 144, 152 },
    { "value", "value-mix", 1703, 409, 91, 30 },
    { "rotary", "output", 1673, 483, 146, 150 },
    { "other", "outputMatch", 1706, 561, 75, 31 },
    { "value", "value-output", 1702, 632, 92, 30 },
    { "button", "abA", 1528, 78, 51, 47 },
    { "button", "abCopy", 1582, 78, 72, 47 },
    { "button", "abB", 1659, 78, 50, 47 },
    { "button", "undo", 1721, 78, 49, 47 },
    { "button", "redo", 1778, 78, 48, 47 },
    { "button", "power", 1840, 78, 49, 47 },
    { "button", "language", 1895, 78, 49, 47 },
    { "button", "menu", 1952, 78, 52, 49 },
};

// Knob id -> the host parameter whose range the rotary item carries.
struct KnobParameter
{
    const char* knob;
    // Differs from the knob id in four of the eight rows, for example tone and masterTone, so a
    // knob id cannot stand in for a parameter id.
    const char* parameter;
};

constexpr KnobParameter knobParameters[] = {
    { "calibrate", "compression" }, { "tone", "masterTone" },  { "air", "air" },   { "body", "body" },
    { "stability", "smartRangeV2" }, { "deess", "deEssMaxReduction" }, { "mix", "mix" }, { "output", "output" },
};

// Caption and section of a button. Its widget bounds are in controls under the same id, and the
// face constants below shrink these to the drawn face: preOn, 44 wide at x 277, gets a face at x
// 279.89 that is 38.15 wide.
struct Button
{
    const char* id;
    const char* module;
    // UTF-8 bytes, so they have to be read with juce::String::fromUTF8. Assigning u8 literals to
    // const char* needs a language mode before C++20 or one without char8_t.
    const char* en;
    const char* zh;
    bool drawsCaption; // false: the face draws a symbol of its own and never its label
};

// The language button carries the mark of the other language: its en text is 中 and its zh text is
// EN. The four rows with drawsCaption false hold a symbol as text, the same in both languages.
constexpr Button buttons[] = {
    { "preLowCut", "pre", "LOW CUT", u8"低切", true },
    { "preOn", "pre", "ON", u8"开", true },
    { "preColor", "pre", "COLOR", u8"染色", true },
    { "preComp", "pre", "COMP", u8"压缩", true },
    { "dynStabilizer", "dynamics", "STABILIZER", u8"稳幅", true },
    { "dynOn", "dynamics", "ON", u8"开", true },
    { "toneWarm", "character", "WARM", u8"温暖", true },
    { "toneOn", "character", "ON", u8"开", true },
    { "toneGold", "character", "GOLD", u8"金色", true },
    { "toneSilver", "character", "SILVER", u8"银色", true },
    { "tonePearl", "character", "PEARL", u8"珍珠", true },
    { "toneBrass", "character", "BRASS", u8"黄铜", true },
    { "polishForward", "polish", "MID", u8"靠前", true },
    { "polishOn", "polish", "ON", u8"开", true },
    { "smartSoft", "intelligence", "SOFT", u8"柔化", true },
    { "smartOn", "intelligence", "ON", u8"开", true },
    { "abA", "toolbar", "A", "A", true },
    { "abCopy", "toolbar", "COPY", u8"复制", true },
    { "abB", "toolbar", "B", "B", true },
    { "undo", "toolbar", u8"←", u8"←", false },
    { "redo", "toolbar", u8"→", u8"→", false },
    { "power", "toolbar", u8"⏻", u8"⏻", false },
    { "language", "toolbar", u8"中", "EN", true },
    { "menu", "toolbar", u8"≡", u8"≡", false },
};

// The drawn face of a button inside its widget bounds.
constexpr double faceInsetX = 2.89, faceInsetY = 2.54, faceShrinkW = 5.85, faceShrinkH = 6.79;

// The angle is stored for each knob and does not follow from the default value alone: tone, air,
// body and output all default to 0, yet their angles are 2.65, 2.45, 2.40 and 3.19.
struct Knob
{
    const char* id;
    double defaultValue;
    double defaultAngle;
};

constexpr Knob knobs[] = {
    { "calibrate", 50, 2.8810559675088547 }, { "tone", 0, 2.651737785485829 },
    { "air", 0, 2.449010929425412 },         { "body", 0, 2.395542203858132 },
    { "stability", 3, -55.33210759720793 },  { "deess", 3, -30.368009135705975 },
    { "mix", 100, 134.34599124790347 },      { "output", 0, 3.186886019771805 },
};

// The meter window of the MASTER section and the three level columns inside it (input,
// calibrated, output). 40 segments of 10.4 units per column, -60 dB at the bottom, 0 dB at the top.
constexpr double meterWindow[4] = { 1840, 199, 152, 459 };
// Each column is x, y, width, height. 40 segments of 10.4 units give the height of 416, and 60 dB
// over 40 segments makes 1.5 dB a segment. The columns start 38 units apart, which leaves gaps of
// 10 between them.
constexpr double meterColumns[3][4] = {
    { 1872, 221, 28, 416 },
    { 1910, 221, 28, 416 },
    { 1948, 221, 28, 416 },
};
constexpr double controlScreen[4] = { 361.0333557, 508.3367004, 253.5811462, 106.7595978 };
constexpr double smartScreen[4] = { 1240.7388916, 472.5843201, 391.8487549, 187.6212006 };
// Ends at y 564, above preColor at 573. The tube sheet draws the pictures at this size, 215 x 352,
// with its own copy of the numbers.
constexpr double tubeWindow[4] = { 103, 212, 215, 352 };

struct Caption
{
    // The prefix selects the placement rule in the layout sheet: "module-", "knob-" or "legend-".
    // What follows "knob-" has to be a control id, because the caption is centred on that
    // control's width.
    const char* id;
    const char* module;
    const char* en;
    const char* zh;
    double x, y, w, h; // "rect": decides the section; for knob captions also the caption's centre line
    const char* align;
    // Text height: 16 for titles, 18 for knob captions, 13.5 for legends. The sheets choose the
    // same three numbers from the id prefix instead of reading this field, so both places have to
    // change together.
    double height;
};

// Module titles (drawn at y 154..187 from the section's left to its first header switch), knob
// captions (centred on the knob's width, on the rect's centre line) and the legends of the
// ADAPTIVE screen.
constexpr Caption captions[] = {
    { "module-pre", "pre", "PRE", u8"前级", 129, 155.5, 60, 33, "left", 16 },
    { "module-dynamics", "dynamics", "DYNAMICS", u8"动态", 387, 155.5, 97, 33, "left", 16 },
    { "module-character", "character", "CHARACTER", u8"音色", 684, 155.5, 115, 33, "left", 16 },
    { "module-polish", "polish", "POLISH", u8"润色", 996, 155.5, 66, 33, "left", 16 },
    { "module-intelligence", "intelligence", "ADAPTIVE", u8"智能均衡", 1266, 155.5, 232, 33, "left", 16 },
    { "module-master", "master", "MASTER", u8"总输出", 1675, 155.5, 160, 33, "left", 16 },
    { "knob-calibrate", "dynamics", "CALIBRATE", u8"输入校准", 387, 209, 196, 28, "center", 18 },
    { "knob-tone", "character", "TONE", u8"音色", 691, 209, 196, 28, "center", 18 },
    { "knob-air", "polish", "AIR", u8"空气感", 1004, 210, 154, 28, "center", 18 },
    { "knob-body", "polish", "BODY", u8"厚度", 1003, 439, 156, 28, "center", 18 },
    { "knob-stability", "intelligence", "STABILITY", u8"稳定度", 1258, 210, 158, 28, "center", 18 },
    { "knob-deess", "intelligence", "DE-ESS", u8"去齿音", 1450, 210, 157, 28, "center", 18 },
    { "knob-mix", "master", "MIX", u8"干湿比", 1674, 218, 144, 28, "center", 18 },
    { "knob-output", "master", "OUTPUT", u8"输出", 1673, 445, 146, 28, "center", 18 },
    { "legend-vocal", "intelligence", "VOCAL", u8"人声", 1241, 660, 110, 25, "center", 13.5 },
    { "legend-dynamics", "intelligence", "DYN EQ", u8"动态均衡", 1399, 660, 110, 25, "center", 13.5 },
    { "legend-deess", "intelligence", "DE-ESS", u8"齿音", 1557, 660, 92, 25, "center", 13.5 },
};

// The overlay's pages: English and Chinese share ids, bounds and justification. The product
// name is written out (the overlay's own substitution of the name then changes nothing).
struct PageItem
{
    // Empty in several rows of both pages, so it cannot serve as a unique key.
    const char* id;
    int x, y, w, h;
    double heightEn, heightZh;
    // JUCE justification flags: 36 is centred, 33 centred left, 34 centred right and 9 top left.
    int justification;
    // A true flag makes the phrase generator add a bold outline next to the regular one, under the
    // "bold:" key.
    bool boldEn, boldZh;
    // Also the key of the phrase, so a lookup has to match it character for character. A \n starts
    // a new line, which the outline places 24.14 units lower in its em-17 frame.
    const char* en;
    const char* zh;
};

constexpr PageItem guidePage[] = {
    { "", 288, 64, 934, 32, 26, 26, 36, true, false, u8"Tavrin · Quick guide", u8"Tavrin · 操作指导" },
    { "", 288, 101, 934, 26, 18, 18, 36, false, false, "Start with input level, then shape the vocal and compare.",
      u8"先校准输入，再塑造人声，随时对比效果" },
    { "guide-heading-0", 310, 158, 417, 25, 20, 20, 9, true, false, "01  Set the input", u8"01  校准输入" },
    { "guide-copy-0", 310, 191, 417, 83, 17.5, 18, 9, false, false,
      "Play your vocal and adjust CALIBRATE.\n50% is 0 dB. Aim for the white working range.\nThe spectrum brightens where compression acts.",
      u8"播放人声，调整校准旋钮\n50% 为 0 dB，让电平落在白色工作框内\n频谱越亮，对应频率的压缩越重" },
    { "guide-heading-1", 783, 158, 417, 25, 20, 20, 9, true, false, "02  Shape the tone", u8"02  塑造音色" },
    { "guide-copy-1", 783, 191, 417, 83, 17.5, 18, 9, false, false,
      u8"Choose SILVER, PEARL, GOLD or BRASS.\nNew TONE runs from −100% dark to +100% bright.\n0% preserves the character; compare with module switches.",
      u8"选择光银、珍珠、黄金或黄铜\n新版音色从 −100% 暗端到 +100% 亮端\n0% 保留基础音色，通过模块开关对比" },
    { "guide-heading-2", 310, 316, 417, 25, 20, 20, 9, true, false, "03  Compare and arrange", u8"03  对比与排序" },
    { "guide-copy-2", 310, 349, 417, 83, 17.5, 18, 9, false, false,
      "Use A/B to compare; COPY copies the active side.\nUndo and redo step through sound changes.\nDrag module headers to change processing order.",
      u8"A/B 对比声音，COPY 复制当前一侧的设置\n撤回与重做可逐步回顾声音调整\n拖动模块标题，改变实际信号处理顺序" },
    { "guide-heading-3", 783, 316, 417, 25, 20, 20, 9, true, false, "04  More settings", u8"04  更多设置" },
    { "guide-copy-3", 783, 349, 417, 83, 17.5, 18, 9, false, false,
      u8"Open ≡ for quality, export and UI mode.\nLoad factory presets from your DAW.\nUse OUTPUT AUTO for a one-time loudness match.",
      u8"点击 ≡ 设置音质、导出和界面模式\n在 DAW 的预设列表中调用工厂预设\n输出 AUTO 可一次性匹配响度" },
};

// The labels fill x 541 to 755 aligned left and the values x 755 to 969 aligned right, in rows 28
// units apart from y 238. The page sheet recognises the dim rows by x 541 and y 238 or more, so
// moving the label column means changing that test too. The plugin-details-flow row at y 357 meets
// it as well.
constexpr PageItem detailsPage[] = {
    { "plugin-details-title", 541, 109, 428, 28, 20, 20, 36, false, false, "Plugin details", u8"插件详情" },
    { "", 541, 152, 428, 28, 23, 23, 36, false, false, "Tavrin", "Tavrin" },
    { "plugin-details-version", 541, 185, 428, 20, 13, 13, 36, false, false, "Version 1.0.6", u8"版本 1.0.6" },
    { "plugin-details-flow", 541, 357, 428, 42, 12, 12, 36, false, false,
      "Reload this plug-in to apply the quality and latency settings.", u8"重新加载插件以应用音质与延迟设置" },
    { "", 541, 238, 214, 24, 14, 14, 33, false, false, "Quality", u8"音质" },
    { "plugin-details-quality", 755, 238, 214, 24, 14, 14, 34, false, false, "Standard", u8"标准" },
    { "", 541, 266, 214, 24, 14, 14, 33, false, false, "Sample rate", u8"采样率" },
    { "plugin-details-sample-rate", 755, 266, 214, 24, 14, 14, 34, false, false, "44.1 kHz", "44.1 kHz" },
    { "", 541, 294, 214, 24, 14, 14, 33, false, false, "Latency", u8"延迟" },
    { "plugin-details-latency", 755, 294, 214, 24, 14, 14, 34, false, false, "0 samples", u8"0 采样" },
    { "", 541, 322, 214, 24, 14, 14, 33, false, false, "Offline export", u8"离线导出" },
    { "", 755, 322, 214, 24, 14, 14, 34, false, false, "High quality", u8"高音质" },
};

// The sample rates the details page can show from a phrase.
constexpr const char* sampleRateTexts[] = { "8.0 kHz",  "11.0 kHz", "22.1 kHz", "32.0 kHz",  "44.1 kHz", "48.0 kHz",
                                            "88.2 kHz", "96.0 kHz", "176.4 kHz", "192.0 kHz", "384.0 kHz" };
// Inclusive: the generator makes the phrases 0 to 512, that is 513 numbers in each language.
constexpr int maxLatencyPhrase = 512;
} // namespace layout
