// Placeholder until the mesh display lists are built.
#include "assets/embedded_meshes.h"

unsigned int ballMeshList = 0, blobMeshList = 0, knotMeshList = 0;

void SelectMeshMaterial(const MeshMaterial&) {}

template <typename Index>
unsigned int BuildMeshDisplayList(const EmbeddedMesh<Index>&)
{
    return 0;
}
template unsigned int BuildMeshDisplayList(const EmbeddedMesh<uint8_t>&);
template unsigned int BuildMeshDisplayList(const EmbeddedMesh<int16_t>&);
