#include "effects/metaballs.h"

#include <GL/gl.h>

#include <cmath>
#include <new>

#include "effects/marching_cubes_tables.h"

MetaballGrid metaballGrid;
Metaball metaballs[metaballCount];

static const int maxPointCount = (metaballMaxResolution + 1) * (metaballMaxResolution + 1) *
                                 (metaballMaxResolution + 1);
static const int maxCubeCount = metaballMaxResolution * metaballMaxResolution * metaballMaxResolution;

// Corner c of a cube sits at its lowest point plus these grid steps in i (x), j (y), k (z).
static const int cornerSteps[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                      {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};

// The two corners that edge e joins.
static const int edgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

MetaballGrid::~MetaballGrid()
{
    delete[] points;
    delete[] cubes;
}

// A repeated set-up keeps the storage of the first one, cleared as if new.
bool AllocateMetaballGrid()
{
    if (metaballGrid.points) {
        for (int i = 0; i < maxPointCount; i++)
            metaballGrid.points[i] = GridPoint();
    } else {
        metaballGrid.points = new (std::nothrow) GridPoint[maxPointCount];
        if (!metaballGrid.points)
            return false;
    }
    if (!metaballGrid.cubes)
        metaballGrid.cubes = new (std::nothrow) GridCube[maxCubeCount];
    return metaballGrid.cubes != nullptr;
}

// A resolution the storage was not sized for, or storage never reserved, leaves
// the grid as it was.
bool BuildMetaballGrid(int resolution)
{
    if (resolution < 1 || resolution > metaballMaxResolution || !metaballGrid.points ||
        !metaballGrid.cubes)
        return false;
    int n = resolution + 1;
    metaballGrid.pointCount = n * n * n;
    GridPoint* point = metaballGrid.points;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                point->position = Vec3(i * 20.0f / resolution - 10, j * 20.0f / resolution - 10,
                                       k * 20.0f / resolution - 10);
                point++;
            }

    metaballGrid.cubeCount = resolution * resolution * resolution;
    GridCube* cube = metaballGrid.cubes;
    for (int i = 0; i < resolution; i++)
        for (int j = 0; j < resolution; j++)
            for (int k = 0; k < resolution; k++) {
                for (int c = 0; c < 8; c++) {
                    int pi = i + cornerSteps[c][0];
                    int pj = j + cornerSteps[c][1];
                    int pk = k + cornerSteps[c][2];
                    cube->corners[c] = &metaballGrid.points[pk + n * (pj + n * pi)];
                }
                cube++;
            }
    return true;
}

bool SetUpMetaballs()
{
    // Building into storage that could not be reserved would write through null.
    if (!AllocateMetaballGrid())
        return false;
    BuildMetaballGrid(metaballResolution);
    for (int b = 0; b < metaballCount; b++) {
        metaballs[b].position = Vec3();
        metaballs[b].strength = (float)(b + 5);
    }
    return true;
}

void UpdateMetaballField(float t)
{
    double td = t;
    double k = 2.5 * cos(td / 600);
    metaballs[0].position.x = -5 * cos(td / 400) - 0.2 * sin(td / 600);
    metaballs[0].position.y = 5 * sin(td / 500) - 0.2 * sin(td / 400);
    metaballs[1].position.x = metaballs[0].position.x;
    metaballs[1].position.y = metaballs[0].position.y;
    metaballs[2].position.x = -4 - td * cos(td / 700) - k + 100;
    metaballs[2].position.y = td * sin(td / 600) + 4 - k + 100;
    metaballs[3].position.x = 5 * sin(td / 400) + k;
    metaballs[3].position.y = 5 * cos(td / 400) - k;

    // Four points at a time, one per vector lane, with the sums held in
    // registers. Lane arithmetic is exactly the scalar arithmetic, and per point
    // the metaballs still add in order 0..5 from zero, so every float is the same
    // as in a pass per metaball over all points; the divisions, which bound the
    // time, run four at once.
    typedef float Lanes __attribute__((vector_size(16)));
    const Lanes nearZero = {0.0001f, 0.0001f, 0.0001f, 0.0001f};
    GridPoint* points = metaballGrid.points;
    int pointCount = metaballGrid.pointCount;
    int i = 0;
    for (; i + 4 <= pointCount; i += 4) {
        GridPoint* p = points + i;
        Lanes px = {p[0].position.x, p[1].position.x, p[2].position.x, p[3].position.x};
        Lanes py = {p[0].position.y, p[1].position.y, p[2].position.y, p[3].position.y};
        Lanes pz = {p[0].position.z, p[1].position.z, p[2].position.z, p[3].position.z};
        Lanes value = {}, nx = {}, ny = {}, nz = {};
        for (int b = 0; b < metaballCount; b++) {
            float s = metaballs[b].strength;
            Lanes dx = px - metaballs[b].position.x;
            Lanes dy = py - metaballs[b].position.y;
            Lanes dz = pz - metaballs[b].position.z;
            Lanes r2 = dx * dx + dy * dy + dz * dz;
            r2 = r2 == 0 ? nearZero : r2;
            value += s / r2;
            Lanes q = s / (r2 * r2);
            nx += dx * q;
            ny += dy * q;
            nz += dz * q;
        }
        for (int l = 0; l < 4; l++) {
            p[l].value = value[l];
            p[l].normal = Vec3(nx[l], ny[l], nz[l]);
        }
    }
    for (; i < pointCount; i++) {
        GridPoint& p = points[i];
        float value = 0;
        Vec3 normal;
        for (int b = 0; b < metaballCount; b++) {
            Vec3 d = p.position - metaballs[b].position;
            float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (r2 == 0)
                r2 = 0.0001f;
            value += metaballs[b].strength / r2;
            normal += d * (metaballs[b].strength / (r2 * r2));
        }
        p.value = value;
        p.normal = normal;
    }
}

void PolygoniseMetaballGrid(float level)
{
    Vec3 edgePosition[12];
    Vec3 edgeNormal[12];

    glBegin(GL_TRIANGLES);
    const GridCube* cube = metaballGrid.cubes;
    for (int c = 0; c < metaballGrid.cubeCount; c++, cube++) {
        int index = 0;
        for (int corner = 0; corner < 8; corner++)
            if (cube->corners[corner]->value < level)
                index |= 1 << corner;
        int mask = marchingCubesEdgeTable[index];
        if (mask == 0)
            continue;

        for (int e = 0; e < 12; e++) {
            if (!(mask & (1 << e)))
                continue;
            const GridPoint* a = cube->corners[edgeCorners[e][0]];
            const GridPoint* b = cube->corners[edgeCorners[e][1]];
            float mu = (level - a->value) / (b->value - a->value);
            edgePosition[e] = a->position + (b->position - a->position) * mu;
            edgeNormal[e] = a->normal + (b->normal - a->normal) * mu;
        }

        // e0, e2, e1: counter-clockwise seen from outside, as back-face culling wants.
        const signed char* row = marchingCubesTriangleTable[index];
        for (int v = 0; row[v] != -1; v += 3) {
            int e0 = row[v], e1 = row[v + 1], e2 = row[v + 2];
            glNormal3f(edgeNormal[e0].x, edgeNormal[e0].y, edgeNormal[e0].z);
            glVertex3f(edgePosition[e0].x, edgePosition[e0].y, edgePosition[e0].z);
            glNormal3f(edgeNormal[e2].x, edgeNormal[e2].y, edgeNormal[e2].z);
            glVertex3f(edgePosition[e2].x, edgePosition[e2].y, edgePosition[e2].z);
            glNormal3f(edgeNormal[e1].x, edgeNormal[e1].y, edgeNormal[e1].z);
            glVertex3f(edgePosition[e1].x, edgePosition[e1].y, edgePosition[e1].z);
        }
    }
    glEnd();
}

// Leaves the translation and rotation on the modelview and lighting enabled.
void DrawMetaballObject(float angleTime, TextureId texture)
{
    glEnable(GL_LIGHTING);
    glTranslatef(0, 0, -12);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, texture);
    glRotatef(angleTime / 10, 1, 0, 1);
    PolygoniseMetaballGrid(isoLevel);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}
