// tools/LevelModels.h
// The voxel models of the first level ("data/level/first.xml"): the floor with the bedrock under it and the
// rock footing under its middle, the walls and roof of the house, its door, the notice board before the spawn
// point, the crates of the tower, the rope frame and its weight, the loose props, and the car's chassis and
// wheel. The build writes them as ".vox" files into "data/level/first/" (make_level_models), so no
// generated model is kept in the repository. Each voxel's colour index lies in the palette range of its
// material kind, the ranges the ".vox" reader turns into kinds, and every model has even sizes, so a model
// stands centred on the point the level places it at. The level XML names the models as "LEVEL/<name>.vox".
// Cost: about 180 000 voxels in all. Threads: plain functions of their arguments.
#pragma once
#include "tools/VoxWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// The first colour index of each material kind's palette range; a model uses a few shades from there.
enum LevelPaletteStart : uint8_t {
    LevelGlass = 1,
    LevelRock = 41,
    LevelWood = 57,
    LevelMasonry = 73,
    LevelMetal = 121,
    LevelHeavyMetal = 137,
    LevelPlastic = 153,
    LevelHardMasonry = 177,
};

// One model: its name (the file is name + ".vox"), its size in the file's axes (x right, y depth, z up),
// its voxels, and where its centre stands from the file's origin, in voxels of the same axes. A model
// whose centre is the origin is written without a scene graph; another gets one transform node that moves
// it there (a held tool stands above and ahead of the hand, which is the origin).
struct LevelModel
{
    std::string name;
    int sizeX = 0, sizeY = 0, sizeZ = 0;
    std::vector<VoxWriter::Voxel> voxels;
    int centreX = 0, centreY = 0, centreZ = 0;
};

// Every model of the level, in a fixed order.
std::vector<LevelModel> makeLevelModels();
// The level's 256 palette entries as VoxWriter::rgba takes them (entry k is colour index k + 1): every
// shade a model uses has its colour, the rest are opaque grey.
std::vector<uint32_t> levelPalette();
// The file bytes of one model with the level's palette.
VoxWriter::Bytes levelModelFile(const LevelModel& model);
// Writes every model as folder/<name>.vox, creating the folder when it is missing. False, with a printed
// line, when the folder cannot be made or a file cannot be written whole.
bool writeLevelModels(const std::string& folder);

// The player's tool models, which the game reads from "data/vox/": the held models "tool/<id>" (read at
// half scale, 0.05 m voxels) and the pipe bomb and bomb that are thrown or stuck onto a surface
// ("pipebomb", "bomb", read at full scale). Same palette and rules as the level's models; name is the
// path below the folder without ".vox". The game holds a tool's file origin low at the right of the view,
// 0.35 to 0.75 m below the eye; each held model stands above and ahead of that point, so that most of it
// is seen in a 16:9 frame of the default 90 degree field of view.
std::vector<LevelModel> makeToolModels();
// Writes every tool model as folder/<name>.vox, creating the folders; false with a printed line when a
// folder or file cannot be made.
bool writeToolModels(const std::string& folder);
