/*
 * Draws the rows of a simulation run as two stacked line charts on one cairo surface and writes it
 * as SVG or PNG. WritePlot picks the surface from the file's extension, scales both panels from
 * the largest values in the rows, and passes the stretches from FindStalls to DrawPanel as
 * shading. Panel turns values into picture coordinates, and NiceStep sets the distance between
 * axis labels. The cairo objects are released in a fixed order, and the font caches go last.
 */
#include "sim/Plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

namespace bh {

namespace {

constexpr double WIDTH = 900;
constexpr double HEIGHT = 620;
constexpr double LEFT = 80;
constexpr double RIGHT = 30;
constexpr double TOP = 50;
constexpr double PANEL_GAP = 60;
constexpr double BOTTOM = 50;

// Only the characters of `s` are lowered, so `tail` must be given in lower case.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), s.rbegin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

// A round step for about `ticks` divisions of `span`.
double NiceStep(double span, int ticks) {
    // The floor of 1e-9 keeps the logarithm finite for an empty span. For a span of 41 and 5
    // ticks, raw is 8.2 and magnitude is 1; 1, 2 and 5 are too small, so the step is 10 and the
    // axis gets fewer divisions than asked for.
    const double raw = std::max(span, 1e-9) / ticks;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    // Reached only if rounding in the logarithm leaves raw just above ten magnitudes.
    return 10 * magnitude;
}

struct Panel {
    double x, y, w, h;  // drawing area in picture units, y from the top
    double maxX, maxY;
    // maxX and maxY must be above zero because both conversions divide by them; WritePlot starts
    // its maxima at 1 for that reason.
    double X(double v) const { return x + w * v / maxX; }
    // Picture y grows downwards, so the value is subtracted from the lower edge: 0 lands on the
    // bottom of the frame and maxY on its top.
    double Y(double v) const { return y + h - h * v / maxY; }
};

void Label(cairo_t* cr, double x, double y, const std::string& text, double alignX = 0) {
    // The width is measured with the context's current font, so the font size must be set before
    // the call. An alignX of 0 starts the text at x, 0.5 centres it there and 1 ends it there.
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_move_to(cr, x - ext.width * alignX, y);
    cairo_show_text(cr, text.c_str());
}

// Paint order matters: shading first, then grid, frame and curve, so that each stays visible over
// what was drawn before it. Times in rows and stalls are seconds while the x axis is in hours,
// hence the divisions by 3600.
void DrawPanel(cairo_t* cr, const Panel& p, const std::vector<SimulationRow>& rows, const std::vector<PlotStall>& stalls,
               const std::function<double(const SimulationRow&)>& value, const std::string& name, double r, double g,
               double b) {
    cairo_set_source_rgb(cr, 1, 0.85, 0.85);
    for (const PlotStall& s : stalls) {
        cairo_rectangle(cr, p.X(s.from / 3600), p.y, p.X(s.to / 3600) - p.X(s.from / 3600), p.h);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 12);
    const double stepY = NiceStep(p.maxY, 5);
    // The small tolerance keeps the last line when repeated adding of the step overshoots the end
    // by a rounding error.
    for (double v = 0; v <= p.maxY + 1e-9; v += stepY) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, p.x, p.Y(v));
        cairo_line_to(cr, p.x + p.w, p.Y(v));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", v);
        Label(cr, p.x - 8, p.Y(v) + 4, text, 1);
    }
    const double stepX = NiceStep(p.maxX, 8);
    for (double v = 0; v <= p.maxX + 1e-9; v += stepX) {
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        char text[32];
        // WritePlot makes the axis at least one hour long, so the smallest step is 0.2 (1 / 8 =
        // 0.125, rounded up) and one decimal is enough to tell the labels apart.
        std::snprintf(text, sizeof text, stepX < 1 ? "%.1f" : "%.0f", v);
        Label(cr, p.X(v), p.y + p.h + 16, text, 0.5);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, p.x, p.y, p.w, p.h);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_set_line_width(cr, 2);
    bool first = true;
    for (const SimulationRow& row : rows) {
        const double px = p.X(row.time / 3600), py = p.Y(value(row));
        if (first)
            cairo_move_to(cr, px, py), first = false;
        else
            cairo_line_to(cr, px, py);
    }
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14);
    Label(cr, p.x + 8, p.y + 18, name);
}

// cairo keeps its fonts in process-wide caches, its own and fontconfig's; they are let go after each
// picture so that a leak checker finds the process clean. fontconfig is reached through cairo's own
// link to it.
void ReleaseFontCaches() {
    // cairo requires that none of its objects are alive at this call, and it must drop its own
    // font data before fontconfig is shut down beneath it. If the symbol is not found, the second
    // step is skipped.
    cairo_debug_reset_static_data();
    using Fini = void (*)();
    if (void* fini = dlsym(RTLD_DEFAULT, "FcFini")) reinterpret_cast<Fini>(fini)();
}

}  // namespace

bool IsPlotFileName(const std::string& file) { return EndsWith(file, ".svg") || EndsWith(file, ".png"); }

std::vector<PlotStall> FindStalls(const std::vector<SimulationRow>& rows, double minSeconds) {
    std::vector<PlotStall> stalls;
    if (rows.empty()) return stalls;
    // Row granularity: a rise is seen at the row after it happened, so a stretch is counted from
    // the row that showed the last rise to the last row before the next one.
    double since = rows.front().time;
    // These hold the highest values so far, not those of the previous row, so a fall followed by a
    // return to the old height does not count as a rise.
    int32_t stage = rows.front().stage, power = rows.front().power;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].stage <= stage && rows[i].power <= power) continue;
        // With rows every 300 s and a minimum of 1800, a first rise seen at 2400 closes the
        // stretch 0 to 2100, which is kept; one seen at 1800 closes 0 to 1500, which is dropped.
        if (rows[i - 1].time - since >= minSeconds) stalls.push_back({since, rows[i - 1].time});
        since = rows[i].time;
        stage = std::max(stage, rows[i].stage);
        power = std::max(power, rows[i].power);
    }
    // The stretch still open at the last row has no later rise to close it, so it is tested here.
    if (rows.back().time - since >= minSeconds) stalls.push_back({since, rows.back().time});
    return stalls;
}

bool WritePlot(const std::vector<SimulationRow>& rows, const std::string& title, const std::string& file,
               std::string& error, double stallSeconds) {
    const bool svg = EndsWith(file, ".svg");
    if (!svg && !EndsWith(file, ".png")) {
        error = "the picture " + file + " must end in .svg or .png";
        return false;
    }
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(file.c_str(), WIDTH, HEIGHT)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(WIDTH), static_cast<int>(HEIGHT));
    // cairo reports failure through the surface's status rather than a null pointer, and such a
    // surface may still be passed to destroy.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + file + ": " + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    // Starting at 1 keeps the scales above zero when there are no rows or all values are zero.
    double maxTime = 1, maxStage = 1, maxPower = 1;
    for (const SimulationRow& r : rows) {
        maxTime = std::max(maxTime, r.time / 3600);
        maxStage = std::max<double>(maxStage, r.stage);
        maxPower = std::max<double>(maxPower, r.power);
    }
    // Two equal panels share what the margins and the gap leave: (620 - 50 - 50 - 60) / 2 = 230
    // high and 900 - 80 - 30 = 790 wide.
    const double panelH = (HEIGHT - TOP - BOTTOM - PANEL_GAP) / 2;
    const double panelW = WIDTH - LEFT - RIGHT;
    const std::vector<PlotStall> stalls = FindStalls(rows, stallSeconds);
    // A tenth of headroom keeps the curve off the top frame: a highest stage of 37 gives
    // ceil(40.7) = 41.
    const Panel stagePanel{LEFT, TOP, panelW, panelH, maxTime, std::ceil(maxStage * 1.1)};
    const Panel powerPanel{LEFT, TOP + panelH + PANEL_GAP, panelW, panelH, maxTime, std::ceil(maxPower * 1.1)};
    DrawPanel(cr, stagePanel, rows, stalls, [](const SimulationRow& r) { return r.stage; }, "stage", 0.1, 0.3, 0.8);
    DrawPanel(cr, powerPanel, rows, stalls, [](const SimulationRow& r) { return r.power; }, "Power level", 0.8, 0.4, 0.1);

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 16);
    Label(cr, WIDTH / 2, 28, title, 0.5);
    cairo_set_font_size(cr, 12);
    Label(cr, WIDTH / 2, HEIGHT - 12, "simulated hours (shaded: 30 minutes or more without a new stage or Power level)", 0.5);

    cairo_destroy(cr);
    bool ok = true;
    // The PNG has to be written before the surface is finished, since a finished surface can no
    // longer be used as a source.
    if (!svg && cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + file;
        ok = false;
    }
    // Finishing makes cairo write out the rest of an SVG, so an error in writing it may show only
    // in the status read afterwards.
    cairo_surface_finish(surface);
    if (ok && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + file + ": " + cairo_status_to_string(cairo_surface_status(surface));
        ok = false;
    }
    cairo_surface_destroy(surface);
    // Must stay behind the destruction of the context and the surface, the last cairo objects held
    // here.
    ReleaseFontCaches();
    return ok;
}

}  // namespace bh
