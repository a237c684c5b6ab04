// The classic marching-cubes tables for the metaball grid's corner and edge
// numbering: corner c of a cube is bit c of the index, edge e is bit e of a mask.
#pragma once

// Bit e set when edge e is cut by the surface.
extern const int marchingCubesEdgeTable[256];

// Up to five triangles as triples of edge numbers, ended by -1.
extern const signed char marchingCubesTriangleTable[256][16];
