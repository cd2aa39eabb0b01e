/*
 * Holds two constant tables of figure pictures, composed of emoji layers and small drawn marks.
 * Each figure has an array of layers and sometimes an array of dots; the rows of MONSTERS and ARMY
 * view those arrays as spans, and the two functions at the end hand out the tables as spans too.
 * The arrays live for the whole program, so the spans stay valid. Callers pick a row by its place
 * in the table, so the order of the rows matters as much as their content.
 */
#include "window/art/Looks.h"

#include <array>

namespace bh::art {
namespace {

using L = GlyphLayer;

// --- monsters: sea creatures, in index order; the font draws most animals facing left ---
constexpr L CRAB[] = {{.glyph = "🦀", .y = 0.55f, .size = 0.86f}};
// Fields left out take the GlyphLayer defaults: centred at 0.5, size 0.8, the font's own colours.
// Those that are named must keep the order of the struct's declaration, or the initializer does
// not compile. The second, smaller copy leans clockwise, since positive angles turn
// counter-clockwise.
constexpr L ANEMONE[] = {{.glyph = "🪸", .y = 0.52f, .size = 0.84f, .recolor = 0xF06AB0, .recolorAmount = 0.85f},
                         {.glyph = "🪸", .x = 0.62f, .y = 0.62f, .size = 0.5f, .angle = -15, .recolor = 0xFFB347, .recolorAmount = 0.8f}};
constexpr L SHRIMP[] = {{.glyph = "🦐", .size = 0.86f, .mirror = true}};
// A tint multiplies each channel, so 0xFF6A48 keeps red whole and scales green by 106 / 255, about
// 0.42: a green of 200 becomes about 83, which pulls a yellow star towards orange-red and keeps
// its shading.
constexpr L STARFISH[] = {{.glyph = "⭐", .size = 0.82f, .angle = 12, .tint = 0xFF6A48}};
// Dots are filled by position: x, y, radius, colour, then alpha and the far end of a stroke. With
// the far end left out it stays negative, which means a round dot.
constexpr Dot STARFISH_DOTS[] = {{0.44f, 0.46f, 0.035f, 0xFFE0C0}, {0.56f, 0.44f, 0.035f, 0xFFE0C0},
                                 {0.5f, 0.58f, 0.03f, 0xFFE0C0}, {0.36f, 0.62f, 0.025f, 0xFFE0C0},
                                 {0.66f, 0.6f, 0.025f, 0xFFE0C0}};
constexpr L CLAM[] = {{.glyph = "🦪", .y = 0.55f, .size = 0.84f, .mirror = true}};
// The stretch factors work on top of size, so this widens the body by 8 percent and flattens it by
// 10 percent.
constexpr L BLOBFISH[] = {{.glyph = "🐡", .size = 0.82f, .mirror = true, .recolor = 0xF5A3B5, .recolorAmount = 0.9f,
                           .stretchX = 1.08f, .stretchY = 0.9f}};
constexpr L MORAY[] = {{.glyph = "🐍", .size = 0.88f, .mirror = true, .recolor = 0x8FA33A, .recolorAmount = 0.75f}};
constexpr L PUFFER[] = {{.glyph = "🐡", .size = 0.84f, .mirror = true}};
constexpr L SQUID[] = {{.glyph = "🦑", .size = 0.86f, .angle = -70}};
// A ray: a wide diamond body, a whip tail trailing away from the army, eyes towards it.
constexpr L STINGRAY[] = {{.glyph = "🔷", .x = 0.56f, .y = 0.48f, .size = 0.6f, .recolor = 0x6A86A8, .recolorAmount = 0.85f,
                           .stretchX = 1.45f, .stretchY = 0.9f}};
constexpr Dot STINGRAY_DOTS[] = {{0.3f, 0.5f, 0.018f, 0x4A5E78, 1, 0.04f, 0.62f},  {0.04f, 0.62f, 0.01f, 0x4A5E78, 1, 0.0f, 0.6f},
                                 {0.66f, 0.42f, 0.026f, 0x101820}, {0.66f, 0.54f, 0.026f, 0x101820},
                                 {0.67f, 0.41f, 0.009f, 0xFFFFFF}, {0.67f, 0.53f, 0.009f, 0xFFFFFF}};
constexpr L SEAL[] = {{.glyph = "🦭", .size = 0.88f, .mirror = true}};
// The lamp is a layer of its own, centred at (0.84, 0.2). With size 0.24 it can reach left to
// 0.72, so the stalk below, which ends at x = 0.8, runs into it.
constexpr L ANGLER[] = {{.glyph = "🐟", .y = 0.58f, .size = 0.8f, .mirror = true, .recolor = 0x4A3A5A, .recolorAmount = 0.9f},
                        {.glyph = "💡", .x = 0.84f, .y = 0.2f, .size = 0.24f, .angle = -20}};
// Two strokes that bend at (0.72, 0.22), the end of the first and the start of the second. If the
// lamp layer moves, the last point (0.8, 0.25) has to move with it.
constexpr Dot ANGLER_DOTS[] = {{0.62f, 0.4f, 0.012f, 0x2A2036, 1, 0.72f, 0.22f}, {0.72f, 0.22f, 0.012f, 0x2A2036, 1, 0.8f, 0.25f}};
constexpr L WALRUS[] = {{.glyph = "🦭", .size = 0.88f, .mirror = true, .recolor = 0x9C6B45, .recolorAmount = 0.85f}};
// Two tusks as strokes that spread downwards: 0.07 apart at the top (0.73 and 0.8), 0.10 at the
// bottom (0.71 and 0.81).
constexpr Dot WALRUS_DOTS[] = {{0.73f, 0.44f, 0.02f, 0xFFF8E8, 1, 0.71f, 0.62f}, {0.8f, 0.44f, 0.02f, 0xFFF8E8, 1, 0.81f, 0.62f}};
constexpr L SWORDFISH[] = {{.glyph = "🐟", .x = 0.42f, .size = 0.7f, .mirror = true, .recolor = 0x2F6FB0, .recolorAmount = 0.8f},
                           {.glyph = "🗡", .x = 0.8f, .y = 0.48f, .size = 0.42f, .angle = -45}};
constexpr L GOBLIN_SHARK[] = {{.glyph = "🦈", .size = 0.9f, .mirror = true, .recolor = 0xE79AA8, .recolorAmount = 0.9f}};
constexpr L WHALE_SHARK[] = {{.glyph = "🦈", .size = 0.92f, .mirror = true, .recolor = 0x2C4A70, .recolorAmount = 0.9f}};
constexpr Dot WHALE_SHARK_DOTS[] = {{0.35f, 0.45f, 0.022f, 0xE8F4FF}, {0.43f, 0.5f, 0.022f, 0xE8F4FF},
                                    {0.5f, 0.44f, 0.022f, 0xE8F4FF}, {0.58f, 0.5f, 0.022f, 0xE8F4FF},
                                    {0.4f, 0.56f, 0.02f, 0xE8F4FF},  {0.52f, 0.56f, 0.02f, 0xE8F4FF},
                                    {0.3f, 0.52f, 0.018f, 0xE8F4FF}, {0.64f, 0.45f, 0.018f, 0xE8F4FF}};
// Two greens of different lightness, so that the dark wings stay distinct from the paler body.
constexpr L CTHULHU[] = {{.glyph = "🦇", .y = 0.36f, .size = 0.92f, .recolor = 0x2E4A2A, .recolorAmount = 0.9f},
                         {.glyph = "🐙", .y = 0.56f, .size = 0.72f, .recolor = 0x4F8A3A, .recolorAmount = 0.9f}};
constexpr L ANOMALOCARIS[] = {{.glyph = "🦞", .size = 0.88f, .angle = -90, .recolor = 0xB04A8A, .recolorAmount = 0.8f}};
constexpr L JELLYFISH[] = {{.glyph = "🪼", .size = 0.86f}};
// A near-black, not 0, because a recolor of 0 stands for the font's own colours and would leave
// the glyph as it is.
constexpr L ORCA[] = {{.glyph = "🐬", .size = 0.9f, .mirror = true, .recolor = 0x1A1E26, .recolorAmount = 0.95f}};
constexpr Dot ORCA_DOTS[] = {{0.68f, 0.44f, 0.045f, 0xFFFFFF}, {0.56f, 0.6f, 0.06f, 0xF0F4F8, 0.9f}};
constexpr L VAMPIRE_SQUID[] = {{.glyph = "🦑", .size = 0.88f, .angle = -70, .recolor = 0x7A1030, .recolorAmount = 0.9f}};
constexpr Dot VAMPIRE_SQUID_DOTS[] = {{0.62f, 0.42f, 0.03f, 0xFF3030}, {0.66f, 0.52f, 0.03f, 0xFF3030}};
// Canvas::DrawSurface mirrors before it rotates, so the angle turns the picture that already faces
// right, and 8 degrees counter-clockwise lift its front.
constexpr L MEGALODON[] = {{.glyph = "🦈", .size = 0.96f, .angle = 8, .mirror = true, .recolor = 0x55606E, .recolorAmount = 0.85f}};
constexpr Dot MEGALODON_DOTS[] = {{0.8f, 0.52f, 0.02f, 0xFFFFFF}, {0.76f, 0.55f, 0.02f, 0xFFFFFF}, {0.72f, 0.57f, 0.02f, 0xFFFFFF}};
constexpr L OCTOPUS[] = {{.glyph = "🐙", .size = 0.86f}};
constexpr L PELICAN_EEL[] = {{.glyph = "🐊", .size = 0.92f, .mirror = true, .recolor = 0x2A2445, .recolorAmount = 0.92f}};
// Monsters face right, so a mark at x = 0.12 sits at the rear end.
constexpr Dot PELICAN_EEL_DOTS[] = {{0.12f, 0.55f, 0.03f, 0xFF4FA0}};
constexpr L LEVIATHAN[] = {{.glyph = "🐉", .size = 0.94f, .mirror = true, .recolor = 0x2458C8, .recolorAmount = 0.85f}};
constexpr L TURTLE[] = {{.glyph = "🐢", .size = 0.88f, .mirror = true}};
// The crown's x and y are set by hand to suit this mirrored glyph; changing the body's position,
// size or mirroring means placing the crown anew.
constexpr L NAGA[] = {{.glyph = "🐍", .y = 0.58f, .size = 0.8f, .mirror = true, .recolor = 0x1F9E8A, .recolorAmount = 0.85f},
                      {.glyph = "👑", .x = 0.7f, .y = 0.2f, .size = 0.3f, .angle = -10}};
constexpr L SIREN[] = {{.glyph = "🧜", .x = 0.46f, .y = 0.55f, .size = 0.82f},
                       {.glyph = "🎶", .x = 0.8f, .y = 0.22f, .size = 0.28f, .angle = -10, .recolor = 0xFF9AD0, .recolorAmount = 0.9f}};
// Both parts share one colour so that they read as one body. For square glyphs the head covers y
// from 0.1 to 0.7 and the curl from 0.61 to 0.95, so they overlap and leave no gap.
constexpr L SEAHORSE[] = {{.glyph = "🐴", .y = 0.4f, .size = 0.6f, .mirror = true, .recolor = 0xF2A93B, .recolorAmount = 0.9f},
                          {.glyph = "🌀", .x = 0.45f, .y = 0.78f, .size = 0.34f, .recolor = 0xF2A93B, .recolorAmount = 0.9f}};
constexpr L HERMIT_CRAB[] = {{.glyph = "🐚", .x = 0.45f, .y = 0.42f, .size = 0.66f},
                             {.glyph = "🦀", .x = 0.56f, .y = 0.72f, .size = 0.48f}};
// The same glyph, size and mirroring as LEVIATHAN; only the shade tells the two apart, so keep the
// two colours far from each other.
constexpr L MANDA[] = {{.glyph = "🐉", .size = 0.94f, .mirror = true, .recolor = 0xD8402A, .recolorAmount = 0.85f}};
constexpr L BLUE_WHALE[] = {{.glyph = "🐋", .size = 0.96f, .mirror = true, .recolor = 0x3F7FD0, .recolorAmount = 0.7f}};
constexpr L DRAGON_KING[] = {{.glyph = "🐲", .y = 0.58f, .size = 0.78f, .mirror = true},
                             {.glyph = "👑", .y = 0.16f, .size = 0.34f}};
constexpr L BARREL_SPONGE[] = {{.glyph = "🏺", .size = 0.86f, .recolor = 0xE0783A, .recolorAmount = 0.85f}};
constexpr Dot BARREL_SPONGE_DOTS[] = {{0.42f, 0.5f, 0.025f, 0xFFD0A0}, {0.58f, 0.55f, 0.025f, 0xFFD0A0},
                                      {0.5f, 0.66f, 0.025f, 0xFFD0A0}, {0.45f, 0.74f, 0.02f, 0xFFD0A0}};
// The outer two lean away from each other, 25 degrees left and 25 degrees right, at equal
// distances from the middle (0.36 and 0.64), so the heads fan out around the third.
constexpr L HYDRA[] = {{.glyph = "🐍", .x = 0.36f, .y = 0.42f, .size = 0.56f, .angle = 25, .mirror = true, .recolor = 0x6A3FA0, .recolorAmount = 0.8f},
                       {.glyph = "🐍", .x = 0.64f, .y = 0.42f, .size = 0.56f, .angle = -25, .mirror = true, .recolor = 0x6A3FA0, .recolorAmount = 0.8f},
                       {.glyph = "🐍", .x = 0.5f, .y = 0.6f, .size = 0.62f, .mirror = true, .recolor = 0x3F8A4A, .recolorAmount = 0.8f}};
// A quarter turn clockwise: what points up in the font's drawing points right here, the way the
// monsters face.
constexpr L SEA_BEETLE[] = {{.glyph = "🪲", .size = 0.84f, .angle = -90, .recolor = 0x1E8FC8, .recolorAmount = 0.85f},
                            {.glyph = "🫧", .x = 0.18f, .y = 0.22f, .size = 0.24f}};

// The row number is the monster index, so inserting or swapping rows gives existing monsters
// another look. Rows without a third entry have an empty dots span.
constexpr FigureLook MONSTERS[] = {
    {"crab", CRAB},
    {"sea anemone", ANEMONE},
    {"shrimp", SHRIMP},
    {"starfish", STARFISH, STARFISH_DOTS},
    {"clam", CLAM},
    {"blobfish", BLOBFISH},
    {"moray eel", MORAY},
    {"pufferfish", PUFFER},
    {"squid", SQUID},
    {"stingray", STINGRAY, STINGRAY_DOTS},
    {"seal", SEAL},
    {"anglerfish", ANGLER, ANGLER_DOTS},
    {"walrus", WALRUS, WALRUS_DOTS},
    {"swordfish", SWORDFISH},
    {"goblin shark", GOBLIN_SHARK},
    {"whale shark", WHALE_SHARK, WHALE_SHARK_DOTS},
    {"cthulhu", CTHULHU},
    {"anomalocaris", ANOMALOCARIS},
    {"jellyfish", JELLYFISH},
    {"orca", ORCA, ORCA_DOTS},
    {"vampire squid", VAMPIRE_SQUID, VAMPIRE_SQUID_DOTS},
    {"megalodon", MEGALODON, MEGALODON_DOTS},
    {"octopus", OCTOPUS},
    {"pelican eel", PELICAN_EEL, PELICAN_EEL_DOTS},
    {"leviathan", LEVIATHAN},
    {"sea turtle", TURTLE},
    {"naga", NAGA},
    {"siren", SIREN},
    {"seahorse", SEAHORSE},
    {"hermit crab", HERMIT_CRAB},
    {"manda, the sea serpent", MANDA},
    {"blue whale", BLUE_WHALE},
    {"dragon king", DRAGON_KING},
    {"barrel sponge", BARREL_SPONGE, BARREL_SPONGE_DOTS},
    {"hydra", HYDRA},
    {"sea longhorn beetle", SEA_BEETLE},
};
// Catches a row added or lost at compile time, but not two rows swapped.
static_assert(std::size(MONSTERS) == 36);

// --- the army: from guards and police to warships, aircraft and secret weapons ---
constexpr uint32_t OLIVE = 0x5F7038, TAN = 0xC2A36B, NAVY = 0x56677E, BLACK_OPS = 0x2A2E35, ARCTIC = 0xDDE6EE;

// Army figures face left, so most layers here need no mirroring.
constexpr L GUARD[] = {{.glyph = "💂", .size = 0.86f}};
constexpr L POLICE[] = {{.glyph = "👮", .size = 0.86f}};
constexpr L POLICE_CAR[] = {{.glyph = "🚓", .size = 0.86f}};
// For square glyphs the face covers y from 0.23 to 0.89 and the helmet from 0.02 to 0.58, so the
// helmet lies over the upper part of the head.
constexpr L SOLDIER[] = {{.glyph = "🧑", .y = 0.56f, .size = 0.66f}, {.glyph = "🪖", .y = 0.3f, .size = 0.56f}};
constexpr L COMMANDO[] = {{.glyph = "🥷", .size = 0.86f}};
constexpr L JEEP[] = {{.glyph = "🚙", .size = 0.88f, .recolor = OLIVE, .recolorAmount = 0.8f}};
// The one mirrored layer in the army. Its weaker recolouring, 0.6, leaves more of the font's own
// colours than the other olive vehicles keep.
constexpr L MOTORCYCLE[] = {{.glyph = "🏍", .size = 0.88f, .mirror = true, .recolor = OLIVE, .recolorAmount = 0.6f}};
constexpr L TRUCK[] = {{.glyph = "🚚", .size = 0.9f, .recolor = OLIVE, .recolorAmount = 0.8f}};
constexpr L TANK[] = {{.glyph = "🚜", .size = 0.9f, .recolor = OLIVE, .recolorAmount = 0.85f}};
constexpr L WATER_CANNON[] = {{.glyph = "🚒", .size = 0.9f}};
constexpr L PATROL_BOAT[] = {{.glyph = "🛥", .size = 0.9f, .recolor = NAVY, .recolorAmount = 0.7f}};
constexpr L SPEEDBOAT[] = {{.glyph = "🚤", .size = 0.9f}};
constexpr L LANDING_SHIP[] = {{.glyph = "⛴", .size = 0.9f, .recolor = NAVY, .recolorAmount = 0.75f}};
constexpr L DESTROYER[] = {{.glyph = "🚢", .size = 0.92f, .recolor = NAVY, .recolorAmount = 0.8f}};
constexpr L CRUISER[] = {{.glyph = "🛳", .size = 0.92f, .recolor = NAVY, .recolorAmount = 0.85f}};
constexpr L HELICOPTER[] = {{.glyph = "🚁", .size = 0.9f, .recolor = OLIVE, .recolorAmount = 0.8f}};
constexpr L PROP_PLANE[] = {{.glyph = "🛩", .size = 0.9f, .recolor = NAVY, .recolorAmount = 0.6f}};
// A glyph that points to the upper right, at 45 degrees, ends up at 45 + 135 = 180 degrees, which
// is left, towards the monsters. The other aircraft and rockets with 135 follow the same sum.
constexpr L JET[] = {{.glyph = "✈", .size = 0.9f, .angle = 135, .recolor = NAVY, .recolorAmount = 0.7f}};
constexpr L ROCKET[] = {{.glyph = "🚀", .size = 0.88f, .angle = 135}};
constexpr L SATELLITE[] = {{.glyph = "🛰", .size = 0.9f}};
// Shares its glyph with TANK, as DESERT_TRUCK does with TRUCK; the tan shade is what tells them
// from the olive ones.
constexpr L DESERT_TANK[] = {{.glyph = "🚜", .size = 0.92f, .recolor = TAN, .recolorAmount = 0.85f}};
constexpr L DESERT_TRUCK[] = {{.glyph = "🚚", .size = 0.92f, .recolor = TAN, .recolorAmount = 0.85f}};
constexpr L BATTLESHIP[] = {{.glyph = "🚢", .y = 0.55f, .size = 0.92f, .recolor = BLACK_OPS, .recolorAmount = 0.8f},
                            {.glyph = "🔥", .x = 0.2f, .y = 0.3f, .size = 0.28f}};
constexpr L GUNSHIP[] = {{.glyph = "🚁", .size = 0.92f, .recolor = BLACK_OPS, .recolorAmount = 0.85f}};
// Uses a darker blue than NAVY, and more of it, to stand apart from PROP_PLANE, which has the same
// glyph.
constexpr L NAVY_PLANE[] = {{.glyph = "🛩", .size = 0.92f, .recolor = 0x2A3F66, .recolorAmount = 0.85f}};
constexpr L STEALTH[] = {{.glyph = "✈", .size = 0.92f, .angle = 135, .recolor = BLACK_OPS, .recolorAmount = 0.9f}};
constexpr L RED_ROCKET[] = {{.glyph = "🚀", .size = 0.9f, .angle = 135, .recolor = 0xC8302A, .recolorAmount = 0.7f}};
constexpr L UFO[] = {{.glyph = "🛸", .size = 0.9f}};
constexpr L ROBOT[] = {{.glyph = "🤖", .size = 0.86f}};
constexpr L ARMORED_TRAIN[] = {{.glyph = "🚂", .size = 0.92f, .recolor = OLIVE, .recolorAmount = 0.8f}};
constexpr L ARCTIC_VAN[] = {{.glyph = "🚐", .size = 0.9f, .recolor = ARCTIC, .recolorAmount = 0.8f}};
// The rocket on top turns by 110 degrees instead of 135: from 45 degrees it reaches 155, pointing
// left and 25 degrees upwards.
constexpr L MISSILE_CARRIER[] = {{.glyph = "🚛", .y = 0.6f, .size = 0.9f, .recolor = OLIVE, .recolorAmount = 0.8f},
                                 {.glyph = "🚀", .x = 0.52f, .y = 0.28f, .size = 0.44f, .angle = 110}};
constexpr L FLAGSHIP[] = {{.glyph = "🛳", .y = 0.56f, .size = 0.92f, .recolor = BLACK_OPS, .recolorAmount = 0.7f},
                          {.glyph = "⚓", .x = 0.24f, .y = 0.24f, .size = 0.26f}};
// The lower helicopter is a little larger, which makes it look nearer. Both stay on the canvas:
// 0.32 - 0.26 = 0.06 on the left and 0.66 + 0.3 = 0.96 on the right.
constexpr L HELI_SQUADRON[] = {{.glyph = "🚁", .x = 0.32f, .y = 0.34f, .size = 0.52f, .recolor = OLIVE, .recolorAmount = 0.8f},
                               {.glyph = "🚁", .x = 0.66f, .y = 0.64f, .size = 0.6f, .recolor = OLIVE, .recolorAmount = 0.8f}};
// A wedge flying left: the leader at x = 0.3 on the middle line, the two others at x = 0.66, each
// 0.24 above or below it.
constexpr L JET_FORMATION[] = {{.glyph = "✈", .x = 0.3f, .y = 0.5f, .size = 0.42f, .angle = 135, .recolor = NAVY, .recolorAmount = 0.7f},
                               {.glyph = "✈", .x = 0.66f, .y = 0.26f, .size = 0.42f, .angle = 135, .recolor = NAVY, .recolorAmount = 0.7f},
                               {.glyph = "✈", .x = 0.66f, .y = 0.74f, .size = 0.42f, .angle = 135, .recolor = NAVY, .recolorAmount = 0.7f}};
// The two centres lie opposite each other around the middle of the canvas, 0.08 to the side and
// 0.18 up or down.
constexpr L ROCKET_BATTERY[] = {{.glyph = "🚀", .x = 0.42f, .y = 0.32f, .size = 0.56f, .angle = 135},
                                {.glyph = "🚀", .x = 0.58f, .y = 0.68f, .size = 0.56f, .angle = 135}};
// The bolt sits at the lower left, on the side the army faces.
constexpr L LASER_SATELLITE[] = {{.glyph = "🛰", .x = 0.56f, .y = 0.44f, .size = 0.74f},
                                 {.glyph = "⚡", .x = 0.22f, .y = 0.74f, .size = 0.32f}};
constexpr L GOLD_MECH[] = {{.glyph = "🤖", .size = 0.8f, .recolor = 0xE8B830, .recolorAmount = 0.7f},
                           {.glyph = "🔥", .x = 0.2f, .y = 0.78f, .size = 0.26f}};
// The bolts are placed evenly around the middle, at 0.3 and 0.7, in the lower part of the canvas.
constexpr L MOTHERSHIP[] = {{.glyph = "🛸", .size = 0.9f, .recolor = 0x8A4FD8, .recolorAmount = 0.6f},
                            {.glyph = "⚡", .x = 0.3f, .y = 0.8f, .size = 0.26f}, {.glyph = "⚡", .x = 0.7f, .y = 0.8f, .size = 0.26f}};

// The row number is the army look, so a new unit belongs at the end unless the callers' numbers
// change too.
constexpr FigureLook ARMY[] = {
    {"royal guard", GUARD},
    {"police officer", POLICE},
    {"police car", POLICE_CAR},
    {"soldier", SOLDIER},
    {"commando", COMMANDO},
    {"jeep", JEEP},
    {"motorcycle scout", MOTORCYCLE},
    {"army truck", TRUCK},
    {"tank", TANK},
    {"water cannon", WATER_CANNON},
    {"patrol boat", PATROL_BOAT},
    {"speedboat", SPEEDBOAT},
    {"landing ship", LANDING_SHIP},
    {"destroyer", DESTROYER},
    {"cruiser", CRUISER},
    {"helicopter", HELICOPTER},
    {"propeller plane", PROP_PLANE},
    {"jet fighter", JET},
    {"rocket", ROCKET},
    {"satellite", SATELLITE},
    {"desert tank", DESERT_TANK},
    {"desert truck", DESERT_TRUCK},
    {"battleship", BATTLESHIP},
    {"gunship", GUNSHIP},
    {"naval plane", NAVY_PLANE},
    {"stealth jet", STEALTH},
    {"red rocket", RED_ROCKET},
    {"captured saucer", UFO},
    {"robot", ROBOT},
    {"armoured train", ARMORED_TRAIN},
    {"arctic van", ARCTIC_VAN},
    {"missile carrier", MISSILE_CARRIER},
    {"flagship", FLAGSHIP},
    {"helicopter squadron", HELI_SQUADRON},
    {"jet formation", JET_FORMATION},
    {"rocket battery", ROCKET_BATTERY},
    {"laser satellite", LASER_SATELLITE},
    {"golden mech", GOLD_MECH},
    {"mothership", MOTHERSHIP},
};
// Guards only the number of rows; their order has to be checked by eye.
static_assert(std::size(ARMY) == 39);

}  // namespace

// The array converts to a span that carries its length; the index is not checked, so callers must
// stay below size().
std::span<const FigureLook> MonsterLooks() { return MONSTERS; }
std::span<const FigureLook> ArmyLooks() { return ARMY; }

}  // namespace bh::art
