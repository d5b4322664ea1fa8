/*
 * Paints a gold rack panel, a pair of valves in a cold and a glowing version, and a studio logo,
 * each into a new JUCE software image returned to the caller. The panel is built from back to
 * front, so the order of the calls is what decides which part covers which. Positions of windows,
 * meters and controls come from the layout tables, while plates, marks and lettering have fixed
 * coordinates here. Grain and brushing use generators started from fixed seeds inside each drawing
 * step, so no state passes from one picture to the next.
 */
#include "Artwork.h"

#include "LayoutTables.h"

#include <cmath>

namespace assets
{
namespace
{
using juce::Colour;
using juce::Rectangle;

// A small deterministic generator for textures (the same bytes on every run and machine).
struct Noise
{
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    float next() // 0..1
    {
        // Wraps at 32 bits on purpose. The low bits of such a generator repeat after few steps, so
        // the next line takes the 16 bits above the lowest 8. Both 0 and 1 can come out.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
    }
};

// The four numbers are x, y, width and height. Taking the array by reference with its size makes a
// table row of another length a compile error.
Rectangle<float> rect4(const double (&r)[4])
{
    return { static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), static_cast<float>(r[3]) };
}

juce::Font faceFont(const FontFile& face, float height) { return juce::Font(face.typeface).withHeight(height); }

// Fine horizontal brushing over an area, clipped to a rounded rectangle.
void brush(juce::Graphics& g, Rectangle<float> area, float corner, uint32_t seed, float strength)
{
    // Restores the clip when the function returns, so the caller can go on drawing outside the
    // area.
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(area, corner);
    g.reduceClipRegion(clip);
    Noise noise(seed);
    // One random value per row of one unit, so a row has the same shade along its full width;
    // panelPhotograph relies on that for the chassis.
    for (float y = area.getY(); y < area.getBottom(); y += 1.0f)
    {
        const float n = noise.next();
        const bool light = n > 0.5f;
        // The distance from 0.5 sets the opacity. With n = 0.75 and strength 0.05 the row is white
        // at 0.025; at n = 0.5 it vanishes.
        const float amount = std::abs(n - 0.5f) * 2.0f * strength;
        g.setColour((light ? Colour(0xffffffff) : Colour(0xff3a2a10)).withAlpha(amount));
        g.fillRect(area.getX(), y, area.getWidth(), 1.0f);
    }
}

void darkGlass(juce::Graphics& g, Rectangle<float> r, float corner, Colour top, Colour bottom, uint32_t seed)
{
    juce::Graphics::ScopedSaveState save(g);
    // Bezel: a darker rim and a light lower lip where the glass sits in the metal.
    g.setColour(Colour(0x66fff4d8));
    // The lip reaches 4.2 units below the glass and the rim, painted next, 2.5, so 1.7 units stay
    // visible. At the top the lip reaches only 1.8 and the rim hides it.
    g.fillRoundedRectangle(r.expanded(3.0f).translated(0.0f, 1.2f), corner + 3.0f);
    g.setColour(Colour(0xff3b2f1c));
    g.fillRoundedRectangle(r.expanded(2.5f), corner + 2.5f);

    // Set after the bezel, which lies outside r and would be cut away by it. Everything from here
    // on stays within the rounded glass.
    juce::Path clip;
    clip.addRoundedRectangle(r, corner);
    g.reduceClipRegion(clip);
    g.setGradientFill(juce::ColourGradient(top, r.getX(), r.getY(), bottom, r.getX() + r.getWidth() * 0.3f, r.getBottom(), false));
    g.fillRect(r);
    // Faint grain of the glass.
    Noise noise(seed);
    // One speck for every 40 square units, so the density is the same in all windows: 200 by 100
    // units get 500 specks.
    for (int i = 0; i < static_cast<int>(r.getWidth() * r.getHeight() / 40.0f); ++i)
    {
        // Position and opacity are drawn in separate statements, which fixes the order in which
        // the generator is used and so the pattern.
        const float x = r.getX() + noise.next() * r.getWidth();
        const float y = r.getY() + noise.next() * r.getHeight();
        g.setColour(Colour(0xffffffff).withAlpha(0.015f + 0.02f * noise.next()));
        g.fillRect(x, y, 1.0f, 1.0f);
    }
    // Inner shadow along the top edge.
    g.setGradientFill(juce::ColourGradient(Colour(0x90000000), r.getX(), r.getY(), Colour(0x00000000), r.getX(), r.getY() + 14.0f, false));
    g.fillRect(r.withHeight(14.0f));
    // A soft diagonal reflection.
    juce::Path sheen;
    // A slanted four-sided shape, wide at the top and narrow at the bottom. Its fill fades to
    // nothing towards the lower right, so no hard edge shows there.
    sheen.startNewSubPath(r.getX(), r.getY());
    sheen.lineTo(r.getX() + r.getWidth() * 0.55f, r.getY());
    sheen.lineTo(r.getX() + r.getWidth() * 0.18f, r.getBottom());
    sheen.lineTo(r.getX(), r.getBottom());
    sheen.closeSubPath();
    g.setGradientFill(juce::ColourGradient(Colour(0x14ffffff), r.getX(), r.getY(), Colour(0x00ffffff), r.getX() + r.getWidth() * 0.4f, r.getY() + r.getHeight() * 0.6f, false));
    g.fillPath(sheen);
}

void meterScale(juce::Graphics& g, const FontFile& regular)
{
    const Colour ink(0xffa9b0b8);
    for (const auto& c : layout::meterColumns)
    {
        const auto col = rect4(c);
        // Forty cells share the column height. Against the 60 dB of the figures, one step is 1.5
        // dB.
        const float step = col.getHeight() / 40.0f;
        // Unlit cells.
        for (int j = 0; j < 40; ++j)
        {
            // Counts from the bottom, so cell 0 is the lowest. The cell is 5.2 units high whatever
            // the step, and the rest of the step is the gap.
            const float yj = col.getBottom() - static_cast<float>(j + 1) * step;
            g.setColour(Colour(0xff1a1f24));
            g.fillRoundedRectangle(col.getX(), yj, col.getWidth(), 5.2f, 1.3f);
            g.setColour(Colour(0x10ffffff));
            // Inset by half the line width, so the 0.5 unit outline stays inside the cell: 5.2
            // less 0.5 gives the height of 4.7.
            g.drawRoundedRectangle(col.getX() + 0.25f, yj + 0.25f, col.getWidth() - 0.5f, 4.7f, 1.3f, 0.5f);
        }
        // Fine scale beside the column: every segment, longer every 6 dB.
        for (int j = 0; j <= 40; ++j)
        {
            // A tick lies halfway between the centres of two neighbouring cells, which are 5.2
            // high and so have their centre at 2.6. That takes 41 ticks for 40 cells.
            const float y = col.getBottom() - static_cast<float>(j) * step + 2.6f - step / 2.0f;
            const bool major = j % 4 == 0;
            g.setColour(ink.withAlpha(major ? 0.75f : 0.35f));
            // Both lengths end 1.5 units short of the column: 6.0 less 4.5, and 3.5 less 2.0. Only
            // the left end moves.
            g.fillRect(col.getX() - (major ? 6.0f : 3.5f), y - 0.35f, major ? 4.5f : 2.0f, 0.7f);
        }
    }
    // dB figures in the left strip, 0 at the top to 60 at the bottom.
    const auto first = rect4(layout::meterColumns[0]);
    g.setFont(faceFont(regular, 9.5f));
    for (int db = 0; db <= 60; db += 6)
    {
        // Linear in dB over the height of the first column, so 30 dB lies halfway down.
        const float y = first.getY() + first.getHeight() * static_cast<float>(db) / 60.0f;
        g.setColour(ink.withAlpha(db % 12 == 0 ? 0.9f : 0.6f));
        // The left edge is a fixed number, not taken from the column. If the meters move in the
        // layout tables, this and the "dB" label below have to move by hand.
        g.drawText(db == 0 ? "0" : "-" + juce::String(db), Rectangle<float>(1842.0f, y - 6.0f, 22.0f, 12.0f), juce::Justification::centredRight, false);
    }
    g.setFont(faceFont(regular, 10.5f));
    const char* names[3] = { "IN", "CAL", "OUT" };
    for (int i = 0; i < 3; ++i)
    {
        // Pairs the names with the first three columns by index, so the table needs at least three
        // rows in this order.
        const auto col = rect4(layout::meterColumns[i]);
        g.setColour(ink.withAlpha(0.85f));
        g.drawText(names[i], Rectangle<float>(col.getX() - 8.0f, col.getBottom() + 4.0f, col.getWidth() + 16.0f, 13.0f), juce::Justification::centred, false);
    }
    g.setColour(ink.withAlpha(0.7f));
    g.setFont(faceFont(regular, 9.5f));
    g.drawText("dB", Rectangle<float>(1842.0f, 203.0f, 22.0f, 12.0f), juce::Justification::centredRight, false);
}

void screenGrid(juce::Graphics& g, Rectangle<float> r, int columns, int rows, Colour colour)
{
    g.setColour(colour);
    // Starts at 1 and stops before the count, so only inner lines are drawn: 7 columns give 6
    // lines and the border stays free.
    for (int i = 1; i < columns; ++i)
        g.fillRect(r.getX() + r.getWidth() * static_cast<float>(i) / static_cast<float>(columns), r.getY(), 0.8f, r.getHeight());
    for (int i = 1; i < rows; ++i)
        g.fillRect(r.getX(), r.getY() + r.getHeight() * static_cast<float>(i) / static_cast<float>(rows), r.getWidth(), 0.8f);
}

void dial(juce::Graphics& g, const layout::Control& c)
{
    const float cx = static_cast<float>(c.x) + static_cast<float>(c.w) / 2.0f;
    const float cy = static_cast<float>(c.y) + static_cast<float>(c.h) / 2.0f;
    // The knob's radius follows the width alone; the height only places the centre. A control 100
    // units wide gets a radius of 46 and a dark cap of about 35.9.
    const float r = 0.46f * static_cast<float>(c.w);
    g.setColour(Colour(0x38000000));
    g.fillEllipse(cx - r + 3.0f, cy - r + 9.0f, 2 * r, 2 * r);
    g.setGradientFill(juce::ColourGradient(Colour(0xfff4e6c2), cx - r, cy - r, Colour(0xff8a7142), cx + r, cy + r, false));
    g.fillEllipse(cx - r, cy - r, 2 * r, 2 * r);
    const float r2 = r * 0.78f;
    g.setGradientFill(juce::ColourGradient(Colour(0xff2b2620), cx - r2, cy - r2, Colour(0xff0e0c0a), cx + r2, cy + r2, false));
    g.fillEllipse(cx - r2, cy - r2, 2 * r2, 2 * r2);
    g.setColour(Colour(0xffe9d7a8));
    // The pointer points straight up, from 4 units inside the edge of the cap to 45 percent of its
    // radius from the centre.
    g.drawLine(cx, cy - r2 + 4.0f, cx, cy - r2 * 0.45f, 3.0f);
}

void keyFace(juce::Graphics& g, const layout::Control& c)
{
    // The face is smaller than the control's rectangle, by insets and shrinkage from the layout
    // tables, so the shadow below has room inside the control.
    const Rectangle<float> face(static_cast<float>(c.x + layout::faceInsetX), static_cast<float>(c.y + layout::faceInsetY),
                                static_cast<float>(c.w - layout::faceShrinkW), static_cast<float>(c.h - layout::faceShrinkH));
    g.setColour(Colour(0x30000000));
    g.fillRoundedRectangle(face.translated(0.0f, 2.0f), 4.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xfffbf4e2), face.getX(), face.getY(), Colour(0xffd8c79f), face.getRight(), face.getBottom(), false));
    g.fillRoundedRectangle(face, 4.0f);
    g.setColour(Colour(0x553a2a10));
    g.drawRoundedRectangle(face, 4.0f, 0.9f);
}
} // namespace

juce::Image panelPhotograph(const FontFile& regular, const FontFile& bold)
{
    // Cleared to transparent, so the area around the chassis holds nothing but the soft shadow.
    // The software type keeps the drawing off the platform's own renderer.
    juce::Image image(juce::Image::ARGB, 2095, 779, true, juce::SoftwareImageType());
    juce::Graphics g(image);

    // Chassis in brushed champagne gold, with its drop shadow.
    const Rectangle<float> chassis(11.0f, 62.0f, 2074.0f, 642.0f);
    // Twelve faint layers, each 0.6 units larger and 1.2 lower than the last. They overlap near
    // the chassis and build up to about 38 percent black there, thinning out to one layer at the
    // edge.
    for (int i = 1; i <= 12; ++i)
    {
        g.setColour(Colour(0x0a000000));
        g.fillRoundedRectangle(chassis.expanded(0.6f * static_cast<float>(i)).translated(0.0f, 1.2f * static_cast<float>(i)), 10.0f + 0.5f * static_cast<float>(i));
    }
    // Shaded top to bottom only, and brushed along whole rows: a row of the chassis is the same
    // metal all along, which is what lets the retouching copy plain metal from beside the marks.
    g.setGradientFill(juce::ColourGradient(Colour(0xffe8d8b2), 0.0f, chassis.getY(), Colour(0xffb49a66), 0.0f, chassis.getBottom(), false));
    g.fillRoundedRectangle(chassis, 10.0f);
    brush(g, chassis, 10.0f, 0x5eed1u, 0.05f);
    g.setColour(Colour(0xaafff6dc));
    g.drawRoundedRectangle(chassis.reduced(0.7f), 10.0f, 1.4f);

    // Rack ears' mounting slots.
    for (const float x : { 44.0f, 2052.0f })
        for (const float y : { 132.0f, 641.0f })
        {
            g.setColour(Colour(0xfff7ecd0));
            // The light shape is drawn first and reaches 2 units lower than the dark slot, so a
            // bright lip remains along the bottom edge.
            g.fillRoundedRectangle(x - 19.0f, y - 11.0f, 38.0f, 25.0f, 12.0f);
            g.setGradientFill(juce::ColourGradient(Colour(0xff4a3c22), x - 18.0f, y - 12.0f, Colour(0xff8c774c), x + 18.0f, y + 12.0f, false));
            g.fillRoundedRectangle(x - 18.0f, y - 12.0f, 36.0f, 24.0f, 12.0f);
        }

    // The module bay and the plates.
    g.setColour(Colour(0xff8b7547));
    // A darker ground that shows as seams. The first two plates lie 2 units apart and each is
    // reduced by 1.6 at the sides, which leaves 5.2 units of it visible.
    g.fillRect(83.0f, 133.0f, 1933.0f, 567.0f);
    const Rectangle<float> plates[] = { { 84, 133, 256, 567 }, { 342, 133, 296, 567 }, { 639, 133, 311, 567 },
                                        { 951, 133, 269, 567 }, { 1221, 133, 429, 567 }, { 1652, 133, 363, 567 } };
    // Goes up by one per plate, so neighbours do not share the same brushing. Inserting a plate
    // early in the list changes the texture of all those after it.
    uint32_t seed = 17;
    for (const auto& p : plates)
    {
        const auto piece = p.reduced(1.6f, 3.5f);
        g.setGradientFill(juce::ColourGradient(Colour(0xffefe0bb), piece.getX(), piece.getY(), Colour(0xffc4ab78), piece.getRight(), piece.getBottom(), false));
        g.fillRoundedRectangle(piece, 11.0f);
        brush(g, piece, 11.0f, seed++, 0.045f);
        g.setColour(Colour(0x99fff9e6));
        g.drawRoundedRectangle(piece, 11.0f, 1.1f);
        g.setColour(Colour(0x30402c0c));
        g.drawLine(piece.getX() + 19.0f, 197.0f, piece.getRight() - 18.0f, 197.0f, 1.0f);
    }

    // Printed knobs and key faces where the widgets sit.
    for (const auto& c : layout::controls)
    {
        // Kinds other than these two get no artwork here, so their place shows the bare plate.
        const juce::String kind(c.kind);
        if (kind == "rotary")
            dial(g, c);
        else if (kind == "button")
            keyFace(g, c);
    }

    // The maker's marks in the two places the loader retouches: the engraved product name at the
    // top left and a badge at the top right. The chassis 250 units to the right of the name and
    // 150 units to the left of the badge stays plain, which is what the retouching copies in.
    g.setColour(Colour(0xff3b2c12));
    g.setFont(faceFont(bold, 34.0f).withExtraKerningFactor(0.04f));
    // Moved 250 units to the right, this box covers x 362 to 496. Anything drawn there at the same
    // height would be copied over the name.
    g.drawText("TAVRIN", Rectangle<float>(112.0f, 78.0f, 134.0f, 40.0f), juce::Justification::centredLeft, false);
    {
        // Moved 150 units to the left, the badge covers x 1242 to 1342, which has to stay as plain
        // as the strip beside the name.
        const Rectangle<float> badge(1392.0f, 85.0f, 100.0f, 28.0f);
        g.setGradientFill(juce::ColourGradient(Colour(0xff3d2f17), badge.getX(), badge.getY(), Colour(0xff1d160a), badge.getRight(), badge.getBottom(), false));
        g.fillRoundedRectangle(badge, 6.0f);
        g.setColour(Colour(0xffd9c28a));
        g.drawRoundedRectangle(badge.reduced(2.0f), 4.5f, 1.0f);
        g.setFont(faceFont(bold, 15.0f).withExtraKerningFactor(0.12f));
        g.drawText("GOLD", badge, juce::Justification::centred, false);
    }

    // The three windows: the meter window and the two screens, in dark glass.
    darkGlass(g, rect4(layout::meterWindow), 11.0f, Colour(0xff101317), Colour(0xff06080a), 101);
    // Has to follow the glass, whose opaque fill would otherwise cover the cells and ticks.
    meterScale(g, regular);

    const auto control = rect4(layout::controlScreen);
    darkGlass(g, control, 6.0f, Colour(0xff1a2117), Colour(0xff0b0f09), 202);
    screenGrid(g, control.reduced(5.6f, 7.3f), 7, 4, Colour(0x149da972));

    const auto smart = rect4(layout::smartScreen);
    // The glass is inset unevenly: about 8.12 units at the left and right, 10.46 at the top and
    // 8.37 at the bottom. The rim of darkGlass then extends 3 units back into that margin.
    const Rectangle<float> inner(smart.getX() + 8.12109f, smart.getY() + 10.45638f, smart.getWidth() - 16.24219f, smart.getHeight() - 18.82148f);
    darkGlass(g, inner, 3.0f, Colour(0xff12201f), Colour(0xff081110), 303);
    screenGrid(g, inner, 9, 5, Colour(0x1474adb0));

    // The tube window's recess (the tube pictures cover it).
    darkGlass(g, rect4(layout::tubeWindow), 11.0f, Colour(0xff15110c), Colour(0xff080604), 404);
    return image;
}

namespace
{
// One valve in a 131 x 436 column, heat 0 (cold) to 1 (glowing).
void valve(juce::Graphics& g, float cx, float heat, uint32_t seed)
{
    // Heights are absolute in the 436 unit picture; only cx moves the valve sideways. The base
    // covers the lower end of the parts above it, so it is painted late.
    const float top = 34.0f, shoulder = 92.0f, baseTop = 364.0f, halfWidth = 50.0f;
    juce::Path envelope;
    envelope.startNewSubPath(cx - halfWidth, baseTop);
    envelope.lineTo(cx - halfWidth, shoulder);
    envelope.cubicTo(cx - halfWidth, top + 10.0f, cx - 18.0f, top, cx, top);
    envelope.cubicTo(cx + 18.0f, top, cx + halfWidth, top + 10.0f, cx + halfWidth, shoulder);
    envelope.lineTo(cx + halfWidth, baseTop);
    envelope.closeSubPath();

    // Glow behind the glass when hot.
    if (heat > 0.0f)
    {
        // A radial fade that reaches zero at 105 units. The opaque body painted next hides the
        // middle 100 units, so what remains is a halo on both sides of the glass.
        g.setGradientFill(juce::ColourGradient(Colour(0xffff8a2a).withAlpha(0.55f * heat), cx, 235.0f,
                                               Colour(0xffff8a2a).withAlpha(0.0f), cx + 105.0f, 235.0f, true));
        g.fillEllipse(cx - 105.0f, 100.0f, 210.0f, 270.0f);
    }

    // Glass body: dark smoked glass with a warm tint when hot.
    g.setGradientFill(juce::ColourGradient(Colour(0xff2a2f33).interpolatedWith(Colour(0xff5a3a22), 0.6f * heat), cx - halfWidth, 0.0f,
                                           Colour(0xff121517).interpolatedWith(Colour(0xff2e1c10), 0.6f * heat), cx + halfWidth, 0.0f, false));
    g.fillPath(envelope);

    // Getter flash in the dome.
    g.setGradientFill(juce::ColourGradient(Colour(0xff6b6e70), cx - 30.0f, top, Colour(0xff1e2022), cx + 30.0f, top + 50.0f, false));
    g.fillEllipse(cx - 36.0f, top + 4.0f, 72.0f, 46.0f);

    // Mica spacers.
    for (const float y : { 128.0f, 318.0f })
    {
        g.setColour(Colour(0xff8f8a80).interpolatedWith(Colour(0xffd9a066), 0.4f * heat));
        g.fillRect(cx - 42.0f, y, 84.0f, 4.0f);
    }

    // Support rods.
    g.setColour(Colour(0xff777b80));
    // The rods stand 34 units from the centre, clear of the plate's half width of 27. They end at
    // 366, two units below the top of the base, so no gap appears.
    for (const float dx : { -34.0f, 34.0f })
        g.fillRect(cx + dx - 1.2f, 120.0f, 2.4f, 246.0f);

    // The plate (anode): grey metal box with a window onto the heater.
    const Rectangle<float> plate(cx - 27.0f, 142.0f, 54.0f, 168.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xff5d6166).interpolatedWith(Colour(0xff8a5a3a), 0.5f * heat), plate.getX(), 0.0f,
                                           Colour(0xff2b2e31).interpolatedWith(Colour(0xff4a2a18), 0.5f * heat), plate.getRight(), 0.0f, false));
    g.fillRect(plate);
    g.setColour(Colour(0xff1a1c1e));
    g.drawRect(plate, 1.0f);
    // Ribs.
    for (int i = 1; i < 4; ++i)
    {
        // Ribs at a quarter, half and three quarters of the width. The slot is drawn over the
        // middle one, which stays visible only above and below it.
        g.setColour(Colour(0x40000000));
        g.fillRect(plate.getX() + plate.getWidth() * static_cast<float>(i) / 4.0f, plate.getY() + 4.0f, 1.2f, plate.getHeight() - 8.0f);
    }
    // The slot and the heater behind it.
    const Rectangle<float> slot(cx - 6.0f, 156.0f, 12.0f, 140.0f);
    g.setColour(Colour(0xff0c0d0e));
    g.fillRect(slot);
    if (heat > 0.0f)
    {
        // Painted over the slot and the metal around it, so the light spills onto the plate. The
        // filament follows, so that it stays sharp on top of its own glow.
        g.setGradientFill(juce::ColourGradient(Colour(0xffffd27a).withAlpha(heat), cx, 226.0f, Colour(0xffff5a12).withAlpha(0.0f), cx + 34.0f, 226.0f, true));
        g.fillRect(slot.expanded(20.0f, 6.0f));
        g.setColour(Colour(0xffffe3a0).withAlpha(heat));
        juce::Path filament;
        filament.startNewSubPath(cx - 2.0f, slot.getY() + 4.0f);
        // Eight strokes of 16 units swing from side to side, starting to the right. They run from
        // 160 to 288, inside the slot, which ends at 296.
        for (int k = 0; k < 8; ++k)
            filament.lineTo(cx + ((k % 2) ? -2.5f : 2.5f), slot.getY() + 4.0f + static_cast<float>(k + 1) * 16.0f);
        g.strokePath(filament, juce::PathStrokeType(1.6f));
        // A faint blue fluorescence at the plate's edges, as real valves show.
        g.setColour(Colour(0xff5a8cff).withAlpha(0.16f * heat));
        g.fillRect(plate.getX() - 3.0f, plate.getY() + 10.0f, 3.0f, plate.getHeight() - 20.0f);
        g.fillRect(plate.getRight(), plate.getY() + 10.0f, 3.0f, plate.getHeight() - 20.0f);
    }

    // Glass highlights on top of everything inside.
    g.setGradientFill(juce::ColourGradient(Colour(0x50ffffff), cx - halfWidth + 8.0f, 0.0f, Colour(0x00ffffff), cx - halfWidth + 26.0f, 0.0f, false));
    g.fillRoundedRectangle(cx - halfWidth + 6.0f, shoulder - 20.0f, 18.0f, baseTop - shoulder - 10.0f, 9.0f);
    g.setColour(Colour(0x22ffffff));
    g.fillRoundedRectangle(cx + halfWidth - 14.0f, shoulder, 6.0f, baseTop - shoulder - 40.0f, 3.0f);
    g.setColour(Colour(0x40ffffff));
    g.strokePath(envelope, juce::PathStrokeType(1.0f));

    // Bakelite base and pins.
    const Rectangle<float> base(cx - halfWidth - 4.0f, baseTop, 2.0f * halfWidth + 8.0f, 46.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xff2c2520), base.getX(), base.getY(), Colour(0xff0e0b09), base.getRight(), base.getBottom(), false));
    g.fillRoundedRectangle(base, 6.0f);
    // The seed is used for this grain alone, so two valves of equal heat differ only in their
    // base.
    Noise noise(seed);
    for (int i = 0; i < 180; ++i)
    {
        g.setColour(Colour(0xffffffff).withAlpha(0.03f * noise.next()));
        g.fillRect(base.getX() + noise.next() * base.getWidth(), base.getY() + noise.next() * base.getHeight(), 1.0f, 1.0f);
    }
    g.setColour(Colour(0xff9a9ea3));
    for (int i = 0; i < 5; ++i)
        g.fillRect(cx - 32.0f + 16.0f * static_cast<float>(i), base.getBottom(), 3.0f, 10.0f);
}

juce::Image tubes(float heat)
{
    // Without an alpha channel: the gradient fills the whole picture, so nothing behind it can
    // show through.
    juce::Image image(juce::Image::RGB, 262, 436, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(Colour(0xff17130e), 0.0f, 0.0f, Colour(0xff070605), 0.0f, 436.0f, false));
    g.fillAll();
    // The socket plate.
    g.setColour(Colour(0xff2a241b));
    g.fillRect(0.0f, 400.0f, 262.0f, 36.0f);
    g.setColour(Colour(0x30ffffff));
    g.fillRect(0.0f, 400.0f, 262.0f, 1.0f);
    valve(g, 68.0f, heat, 11);
    // Painted second, so when lit its halo reaches back to x 89 and falls faintly on the right
    // side of the first valve, which ends at 118.
    valve(g, 194.0f, heat, 23);
    return image;
}
} // namespace

// Both pictures use the same positions and seeds, so they match wherever heat has no influence,
// and parts do not shift between them.
juce::Image tubeIdleImage() { return tubes(0.0f); }
juce::Image tubeLitImage() { return tubes(1.0f); }

juce::Image studioLogo(const FontFile& regular, const FontFile& bold)
{
    juce::Image image(juce::Image::ARGB, 2079, 704, true, juce::SoftwareImageType());
    juce::Graphics g(image);

    // The mark: a rounded square ring holding three rising bars (a level meter), every part
    // apart from the others, so that the dark scheme's one-colour fill keeps the drawing.
    const Rectangle<float> mark(40.0f, 112.0f, 480.0f, 480.0f);
    const Colour ink(0xff26272c), accent(0xff4c82fc);
    g.setColour(ink);
    juce::Path ring;
    ring.addRoundedRectangle(mark, 96.0f);
    ring.addRoundedRectangle(mark.reduced(34.0f), 64.0f);
    // Even-odd filling turns the inner rectangle into a hole and leaves a frame 34 units wide.
    // Filled by winding number, the mark could come out as a solid block.
    ring.setUsingNonZeroWinding(false);
    g.fillPath(ring);
    const float barWidth = 78.0f, gap = 40.0f;
    const float heights[3] = { 140.0f, 215.0f, 290.0f };
    for (int i = 0; i < 3; ++i)
    {
        // The three bars and two gaps take 3 x 78 + 2 x 40 = 314 units, and 83 on each side
        // centres them in the 480 of the mark. Changing a width means working out the 83 again.
        const float x = mark.getX() + 83.0f + static_cast<float>(i) * (barWidth + gap);
        g.setColour(i == 2 ? accent : ink);
        g.fillRoundedRectangle(x, mark.getBottom() - 92.0f - heights[i], barWidth, heights[i], 16.0f);
    }

    // The words: the name in bold, the kind of house spaced out beneath a rule.
    g.setColour(ink);
    g.setFont(faceFont(bold, 330.0f).withExtraKerningFactor(0.02f));
    g.drawText("Brannock", Rectangle<float>(590.0f, 50.0f, 1480.0f, 380.0f), juce::Justification::centredLeft, false);
    g.setColour(accent);
    // The rule fills y 430 to 446, between the box of the name, which ends at 430, and that of the
    // second word, which starts at 452.
    g.fillRect(600.0f, 430.0f, 1280.0f, 16.0f);
    g.setColour(ink);
    g.setFont(faceFont(bold, 180.0f).withExtraKerningFactor(0.36f));
    g.drawText("STUDIO", Rectangle<float>(600.0f, 452.0f, 1460.0f, 200.0f), juce::Justification::centredLeft, false);
    return image;
}
} // namespace assets
