// Three triangle meshes compiled into the program as constant tables, and the
// display lists built from them.
#pragma once

#include <cstdint>

struct MeshMaterial {
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float emission[3];
    float alpha;
    float shininess;
    int32_t texture;  // -1: no texture; not read by the build
};

template <typename Index>
struct MeshFace {
    Index vertex[3];
    Index normal[3];
    Index texCoord[3];
};

struct MaterialRun {
    int32_t material;
    int32_t faceCount;
};

template <typename Index>
struct EmbeddedMesh {
    const MeshMaterial* materials;
    const MeshFace<Index>* faces;
    const float (*vertices)[3];
    const float (*normals)[3];
    const float (*texCoords)[2];
    const MaterialRun* runs;
    int faceCount;
};

extern const EmbeddedMesh<uint8_t> ballMesh;
extern const EmbeddedMesh<int16_t> blobMesh;
extern const EmbeddedMesh<int16_t> knotMesh;

extern unsigned int ballMeshList, blobMeshList, knotMeshList;

void SelectMeshMaterial(const MeshMaterial& material);
template <typename Index>
unsigned int BuildMeshDisplayList(const EmbeddedMesh<Index>& mesh);
