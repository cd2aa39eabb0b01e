// A picture of a simulation run for people who would rather look than read: the stage and the
// Power level against simulated time, one panel each, with the stretches where neither rose for
// `stallSeconds` or more shaded. Drawn with cairo into an SVG or a PNG (chosen by the file's
// extension). Only the rows are drawn; nothing of the world is read.
#pragma once

#include <string>
#include <vector>

#include "sim/Simulator.h"

namespace bh {

struct PlotStall {
    double from = 0;  // simulated seconds
    double to = 0;
};

// Stretches between rows with neither a higher stage nor a higher Power level, `minSeconds` or longer.
std::vector<PlotStall> FindStalls(const std::vector<SimulationRow>& rows, double minSeconds);

// The file name ends in .svg or .png (any case).
bool IsPlotFileName(const std::string& file);

// False with `error` set when the file cannot be written or the extension is neither .svg nor .png.
bool WritePlot(const std::vector<SimulationRow>& rows, const std::string& title, const std::string& file,
               std::string& error, double stallSeconds = 1800);

}  // namespace bh
