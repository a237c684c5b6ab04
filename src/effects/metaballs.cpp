// Placeholder until the metaballs are built.
#include "effects/metaballs.h"

MetaballGrid metaballGrid;
Metaball metaballs[metaballCount];

MetaballGrid::~MetaballGrid() {}
bool AllocateMetaballGrid() { return true; }
bool BuildMetaballGrid(int) { return true; }
bool SetUpMetaballs() { return true; }
void UpdateMetaballField(float) {}
void PolygoniseMetaballGrid(float) {}
void DrawMetaballObject(float, TextureId) {}
