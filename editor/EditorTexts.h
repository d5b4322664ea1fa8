#pragma once

// Every fixed bilingual text that the editor's code draws (the layout documents hold the rest:
// button labels, captions, page texts). UTF-8; English first, Chinese second. The asset
// generator reads the same tables to make the CJK font subset and the phrases, so a text added
// here is covered by the embedded faces.

namespace editorTexts
{
struct Bilingual
{
    const char* en;
    const char* zh;
};

// The product name drawn on the chassis and put in place of the page documents' placeholder.
constexpr const char* productName = "Tavrin";

// Captions of the tone buttons by "toneMode" index.
constexpr Bilingual toneCaptions[4] = {
    { "Bright Air", u8"明亮通透" },
    { "Soft Balance", u8"柔和平衡" },
    { "Warm Body", u8"温暖醇厚" },
    { "Upfront", u8"清晰靠前" },
};

// English short captions of two header switches whose labels do not fit their faces.
constexpr const char* lowCutShortCaption = "CUT";
constexpr const char* stabilizerShortCaption = "STAB";

// The settings menu: headers, sub-menu titles and items (menu ids), in menu order.
namespace menu
{
constexpr Bilingual processingHeader { "PROCESSING & EXPORT", u8"音质与导出" };
constexpr Bilingual qualityMenu { "QUALITY", u8"音质" };
constexpr Bilingual lowLatency { "LOW LATENCY", u8"低延迟模式" };    // 3001
constexpr Bilingual standard { "STANDARD", u8"标准" };               // 3000
constexpr Bilingual highQuality { "HIGH QUALITY", u8"高音质" };      // 3002
constexpr Bilingual offlineExport { "HIGH QUALITY OFFLINE EXPORT", u8"离线导出时使用高音质" }; // 5011
constexpr Bilingual interfaceHeader { "INTERFACE", u8"界面" };
constexpr Bilingual colourMenu { "INTERFACE COLOUR", u8"界面颜色" };
constexpr Bilingual light { "LIGHT", u8"浅色" };                     // 5020
constexpr Bilingual black { "BLACK", u8"黑色" };                     // 5021
constexpr Bilingual sizeMenu { "INTERFACE SIZE", u8"界面大小" };
constexpr const char* sizeLabels[4] = { "75%", "100%", "125%", "150%" }; // 2001..2004, both languages
constexpr Bilingual helpHeader { "HELP & INFORMATION", u8"帮助与信息" };
constexpr Bilingual gettingStarted { "GETTING STARTED", u8"操作指导" }; // 5004
constexpr Bilingual userManual { "USER MANUAL (PDF)", u8"说明书 (PDF)" }; // 5001
constexpr Bilingual pluginDetails { "PLUGIN DETAILS", u8"插件详情" };    // 5003
} // namespace menu

// Live values and the close button of the settings overlay.
namespace overlay
{
constexpr Bilingual close { "Close", u8"关闭" };
constexpr Bilingual qualityStandard { "Standard", u8"标准" };
constexpr Bilingual qualityLowLatency { "Low latency", u8"低延迟模式" };
constexpr Bilingual qualityHigh { "High quality", u8"高音质" };
constexpr Bilingual exportHighQuality { "High quality", u8"高音质" };
constexpr Bilingual exportCurrentQuality { "Current quality", u8"当前音质" };
constexpr Bilingual latencyUnit { " samples", u8" 采样" }; // after the whole number of samples
} // namespace overlay
} // namespace editorTexts
