// Display lists of the embedded meshes. The tables themselves are generated
// (generated/mesh_tables.cpp) by the asset generator.
#include "assets/embedded_meshes.h"

#include <GL/gl.h>

unsigned int ballMeshList, blobMeshList, knotMeshList;

// Closes the running triangle batch, sets the material and opens the next batch.
void SelectMeshMaterial(const MeshMaterial& material)
{
    glEnd();
    const float* colours[4] = {material.ambient, material.diffuse, material.specular, material.emission};
    const GLenum names[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
    for (int i = 0; i < 4; i++) {
        GLfloat colour[4] = {colours[i][0], colours[i][1], colours[i][2], material.alpha};
        glMaterialfv(GL_FRONT_AND_BACK, names[i], colour);
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    glBegin(GL_TRIANGLES);
}

// The batch opened here is closed empty by the first material selection.
template <typename Index>
unsigned int BuildMeshDisplayList(const EmbeddedMesh<Index>& mesh)
{
    unsigned int list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    int remaining = 0, run = 0;
    for (int f = 0; f < mesh.faceCount; f++) {
        if (remaining == 0) {
            SelectMeshMaterial(mesh.materials[mesh.runs[run].material]);
            remaining = mesh.runs[run].faceCount;
            run++;
        }
        remaining--;
        const MeshFace<Index>& face = mesh.faces[f];
        for (int k = 0; k < 3; k++) {
            const float* normal = mesh.normals[face.normal[k]];
            const float* texCoord = mesh.texCoords[face.texCoord[k]];
            const float* vertex = mesh.vertices[face.vertex[k]];
            glNormal3f(normal[0], normal[1], normal[2]);
            glTexCoord2f(texCoord[0], texCoord[1]);
            glVertex3f(vertex[0], vertex[1], vertex[2]);
        }
    }
    glEnd();
    glEndList();
    return list;
}
template unsigned int BuildMeshDisplayList(const EmbeddedMesh<uint8_t>&);
template unsigned int BuildMeshDisplayList(const EmbeddedMesh<int16_t>&);
