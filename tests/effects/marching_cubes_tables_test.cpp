/*
 * Checks the marching cubes edge and triangle tables against a few fixed entries and against rules
 * derived from the corner numbering. An edge's bit must be set exactly when its two corners differ
 * in the cube index. Each triangle row must hold whole triangles, be padded with -1 and use
 * exactly the edges of its mask.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/marching_cubes_tables.h"

// Corner pairs of the twelve edges, for the grid's corner numbering.
static const int edgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

static std::vector<int> TriangleRow(int index)
{
    std::vector<int> row;
    // A row ends at the first -1 or after 16 entries, whichever comes first.
    for (int v = 0; v < 16 && marchingCubesTriangleTable[index][v] != -1; v++)
        row.push_back(marchingCubesTriangleTable[index][v]);
    return row;
}

TEST(MarchingCubesTables, KnownEntries)
{
    struct EdgeEntry {
        int index, mask;
    } edges[] = {{0, 0x000}, {1, 0x109}, {2, 0x203}, {3, 0x30A}, {85, 0x0FF}, {170, 0x0FF}, {255, 0x000}};
    for (const EdgeEntry& e : edges)
        EXPECT_EQ(marchingCubesEdgeTable[e.index], e.mask) << "edge table " << e.index;

    struct TriangleEntry {
        int index;
        std::vector<int> row;
    } rows[] = {{0, {}}, {1, {0, 8, 3}}, {2, {0, 1, 9}}, {3, {1, 8, 3, 9, 8, 1}}, {254, {0, 3, 8}}, {255, {}}};
    for (const TriangleEntry& r : rows)
        EXPECT_EQ(TriangleRow(r.index), r.row) << "triangle row " << r.index;
}

TEST(MarchingCubesTables, EdgeMaskMarksEdgesWhoseCornersDiffer)
{
    for (int index = 0; index < 256; index++) {
        int mask = 0;
        for (int e = 0; e < 12; e++)
            if (((index >> edgeCorners[e][0]) & 1) != ((index >> edgeCorners[e][1]) & 1))
                mask |= 1 << e;
        EXPECT_EQ(marchingCubesEdgeTable[index], mask) << "index " << index;
    }
}

TEST(MarchingCubesTables, EveryRowUsesExactlyTheEdgesOfItsMask)
{
    for (int index = 0; index < 256; index++) {
        std::vector<int> row = TriangleRow(index);
        EXPECT_EQ(row.size() % 3, 0u) << "index " << index;
        EXPECT_LE(row.size(), 15u) << "index " << index;
        // Every entry after the row's end must be -1, not just the first.
        for (size_t v = row.size(); v < 16; v++)
            EXPECT_EQ(marchingCubesTriangleTable[index][v], -1) << "index " << index << " entry " << v;
        int used = 0;
        for (int e : row) {
            ASSERT_GE(e, 0);
            ASSERT_LT(e, 12);
            used |= 1 << e;
        }
        EXPECT_EQ(used, marchingCubesEdgeTable[index]) << "index " << index;
    }
}
