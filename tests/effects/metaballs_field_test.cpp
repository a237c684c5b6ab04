/*
 * Tests metaball grid building and field evaluation. SetUpMetaballs prepares the default grid and
 * resets the balls. BuildMetaballGrid lays points over the cube -10..10 in (i, j, k) storage order
 * and points each cube's eight corners into the point array. UpdateMetaballField moves the balls
 * for a time and accumulates a value and a normal at every point. All of this is global state, so
 * each test calls SetUpMetaballs first, and the refusal test checks that a rejected resolution
 * leaves the grid in use intact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/metaballs.h"

static int PointIndex(int i, int j, int k, int n)
{
    // k varies fastest and i slowest. For example, with n = 26, point (1, 0, 0) is at 676.
    return k + n * (j + n * i);
}

TEST(MetaballGrid, PointsInStorageOrderSpacedOverTheCube)
{
    ASSERT_TRUE(SetUpMetaballs());
    // The default, the smallest and the largest resolutions.
    for (int resolution : {metaballResolution, 1, metaballMaxResolution}) {
        ASSERT_TRUE(BuildMetaballGrid(resolution));
        int n = resolution + 1;
        ASSERT_EQ(metaballGrid.pointCount, n * n * n);
        ASSERT_EQ(metaballGrid.cubeCount, resolution * resolution * resolution);
        // For example, resolution 25 gives a step of 0.8, so points run -10, -9.2, … 10.
        double step = 20.0 / resolution;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < n; k++) {
                    const Vec3& p = metaballGrid.points[PointIndex(i, j, k, n)].position;
                    ASSERT_NEAR(p.x, -10 + i * step, 1e-5);
                    ASSERT_NEAR(p.y, -10 + j * step, 1e-5);
                    ASSERT_NEAR(p.z, -10 + k * step, 1e-5);
                }
    }
}

TEST(MetaballGrid, CubeCornersFollowTheNumbering)
{
    // Steps in (i, j, k) = (x, y, z) from the cube's lowest point; corner 1 steps in z.
    const int steps[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                             {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    ASSERT_TRUE(SetUpMetaballs());
    const int r = metaballResolution, n = r + 1;
    for (int i = 0; i < r; i++)
        for (int j = 0; j < r; j++)
            for (int k = 0; k < r; k++) {
                // Cubes use the same order with r per side. Corners are compared as addresses, so
                // they must point into the point array itself, not at copies.
                const GridCube& cube = metaballGrid.cubes[k + r * (j + r * i)];
                for (int c = 0; c < 8; c++)
                    ASSERT_EQ(cube.corners[c],
                              &metaballGrid.points[PointIndex(i + steps[c][0], j + steps[c][1],
                                                              k + steps[c][2], n)])
                        << "cube " << i << "," << j << "," << k << " corner " << c;
            }
}

TEST(MetaballGrid, RepeatedSetUpReusesTheStorage)
{
    ASSERT_TRUE(SetUpMetaballs());
    GridPoint* points = metaballGrid.points;
    GridCube* cubes = metaballGrid.cubes;
    // A field update first, so that the set-up has something to clear.
    UpdateMetaballField(1234);
    for (int round = 0; round < 20; round++)
        ASSERT_TRUE(SetUpMetaballs());
    EXPECT_EQ(metaballGrid.points, points);
    EXPECT_EQ(metaballGrid.cubes, cubes);
    // 26³ points and 25³ cubes are the default grid's counts.
    EXPECT_EQ(metaballGrid.pointCount, 26 * 26 * 26);
    EXPECT_EQ(metaballGrid.cubeCount, 25 * 25 * 25);
    for (int b = 0; b < metaballCount; b++) {
        // Strengths are reset to b + 5 and positions to the origin.
        EXPECT_EQ(metaballs[b].strength, b + 5);
        EXPECT_EQ(metaballs[b].position.x, 0);
        EXPECT_EQ(metaballs[b].position.y, 0);
    }
    // As fresh: the normals of the earlier field are gone.
    EXPECT_EQ(metaballGrid.points[0].normal.x, 0);
}

TEST(MetaballField, PositionsAtTimeZero)
{
    ASSERT_TRUE(SetUpMetaballs());
    UpdateMetaballField(0);
    // From the formulas in the next test at t 0: k = 2.5 and x0 = -5, y0 = 0. Ball 2 gets -4 - 2.5
    // + 100 = 93.5 and 4 - 2.5 + 100 = 101.5, and ball 3 gets 2.5, 2.5. Balls 4 and 5 stay at the
    // origin.
    const float expected[metaballCount][2] = {{-5, 0}, {-5, 0}, {93.5f, 101.5f}, {2.5f, 2.5f}, {0, 0}, {0, 0}};
    for (int b = 0; b < metaballCount; b++) {
        EXPECT_FLOAT_EQ(metaballs[b].position.x, expected[b][0]) << "metaball " << b;
        EXPECT_FLOAT_EQ(metaballs[b].position.y, expected[b][1]) << "metaball " << b;
        EXPECT_EQ(metaballs[b].position.z, 0) << "metaball " << b;
    }
}

TEST(MetaballField, PositionsFollowTime)
{
    ASSERT_TRUE(SetUpMetaballs());
    for (double t : {500.0, 12345.0, 40000.0}) {
        UpdateMetaballField((float)t);
        double k = 2.5 * std::cos(t / 600);
        double x0 = -5 * std::cos(t / 400) - 0.2 * std::sin(t / 600);
        double y0 = 5 * std::sin(t / 500) - 0.2 * std::sin(t / 400);
        double expected[metaballCount][2] = {{x0, y0}, {x0, y0},
                                             {-4 - t * std::cos(t / 700) - k + 100, t * std::sin(t / 600) + 4 - k + 100},
                                             {5 * std::sin(t / 400) + k, 5 * std::cos(t / 400) - k},
                                             {0, 0}, {0, 0}};
        for (int b = 0; b < metaballCount; b++) {
            // The tolerance grows with the magnitude because ball 2's position scales with t. At t
            // 40000 the terms reach tens of thousands.
            double tolerance = 1e-5 * (1 + std::fabs(expected[b][0]) + std::fabs(expected[b][1]));
            EXPECT_NEAR(metaballs[b].position.x, expected[b][0], tolerance) << "t " << t << " metaball " << b;
            EXPECT_NEAR(metaballs[b].position.y, expected[b][1], tolerance) << "t " << t << " metaball " << b;
        }
    }
}

// Metaball 2 drifts far away during the scene that shows the object (20 s).
TEST(MetaballField, FarMetaballAddsAlmostNothing)
{
    ASSERT_TRUE(SetUpMetaballs());
    for (float sceneTime = 0; sceneTime <= 20; sceneTime += 0.25f) {
        // Scene seconds are scaled by 500 into field time.
        UpdateMetaballField(sceneTime * 500);
        const Vec3& p = metaballs[2].position;
        double nearest2 = 0;
        // This is the distance from the ball to the nearest point of the -10..10 square in x and
        // y. z is left out because the balls stay at z 0, inside the grid.
        for (double c : {p.x, p.y})
            if (std::fabs(c) > 10)
                nearest2 += (std::fabs(c) - 10) * (std::fabs(c) - 10);
        EXPECT_GT(std::sqrt(nearest2), 100) << "scene time " << sceneTime;
        // strength / distance² bounds the ball's contribution at every grid point.
        EXPECT_LT(metaballs[2].strength / nearest2, 0.001) << "scene time " << sceneTime;
    }
}

// The storage holds a grid of resolution 60 at most: anything else is refused
// before a point or cube is written, and the grid in use stays as it was.
TEST(MetaballGrid, ResolutionOutsideTheStorageIsRefusedAndTheGridKept)
{
    ASSERT_TRUE(SetUpMetaballs());
    const int n = metaballResolution + 1;
    const GridPoint* lastPoint = &metaballGrid.points[n * n * n - 1];
    const Vec3 lastPosition = lastPoint->position;
    const GridCube lastCube = metaballGrid.cubes[metaballGrid.cubeCount - 1];
    // Above the maximum, far above it, zero and negative.
    for (int resolution : {metaballMaxResolution + 1, 100, 0, -3}) {
        SCOPED_TRACE(testing::Message() << "resolution " << resolution);
        EXPECT_FALSE(BuildMetaballGrid(resolution));
        EXPECT_EQ(metaballGrid.pointCount, n * n * n);
        EXPECT_EQ(metaballGrid.cubeCount, metaballResolution * metaballResolution * metaballResolution);
        // Byte comparisons of the last point and the last cube show neither was written.
        EXPECT_EQ(memcmp(&lastPoint->position, &lastPosition, sizeof(Vec3)), 0);
        EXPECT_EQ(memcmp(&metaballGrid.cubes[metaballGrid.cubeCount - 1], &lastCube, sizeof(GridCube)), 0);
    }

    // The largest grid fills the storage exactly: its last cube's far corner is the last point.
    const int m = metaballMaxResolution + 1;
    ASSERT_TRUE(BuildMetaballGrid(metaballMaxResolution));
    // Corner 6 is the (1, 1, 1) step, so the last cube's far corner is the last point of the
    // storage.
    EXPECT_EQ(metaballGrid.cubes[metaballGrid.cubeCount - 1].corners[6], &metaballGrid.points[m * m * m - 1]);
}

// Grid 20 puts a point at the origin, where metaballs 4 and 5 sit.
TEST(MetaballField, PointAtAMetaballTakesTenThousandTimesItsStrength)
{
    ASSERT_TRUE(SetUpMetaballs());
    ASSERT_TRUE(BuildMetaballGrid(20));
    UpdateMetaballField(0);
    // Resolution 20 gives a step of 1, so point (10, 10, 10) is the origin.
    const GridPoint& origin = metaballGrid.points[PointIndex(10, 10, 10, 21)];
    ASSERT_EQ(origin.position.x, 0);
    ASSERT_EQ(origin.position.y, 0);
    ASSERT_EQ(origin.position.z, 0);

    // At zero distance r² becomes 0.0001, so each of balls 4 and 5 adds 10000 times its strength:
    // 10000 x (9 + 10). Their d is zero, so they add nothing to the normal.
    double value = 10000.0 * (9 + 10), nx = 0, ny = 0;
    for (int b = 0; b < 4; b++) {
        double dx = -metaballs[b].position.x, dy = -metaballs[b].position.y;
        double r2 = dx * dx + dy * dy;
        value += metaballs[b].strength / r2;
        nx += dx * metaballs[b].strength / (r2 * r2);
        ny += dy * metaballs[b].strength / (r2 * r2);
    }
    EXPECT_NEAR(origin.value, value, value * 1e-6);
    EXPECT_NEAR(origin.normal.x, nx, 1e-6);
    EXPECT_NEAR(origin.normal.y, ny, 1e-6);
    // The point and every ball lie at z 0, so the normal has no z part.
    EXPECT_EQ(origin.normal.z, 0);
}

// The field as a pass per metaball over all points computes it, in that order.
static void ReferenceField(std::vector<GridPoint>& points)
{
    for (GridPoint& p : points) {
        p.value = 0;
        p.normal = Vec3();
    }
    for (int b = 0; b < metaballCount; b++) {
        const Metaball& ball = metaballs[b];
        for (GridPoint& p : points) {
            Vec3 d = p.position - ball.position;
            float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
            // The same zero-distance substitution as the field itself.
            if (r2 == 0)
                r2 = 0.0001f;
            // Accumulating in float, ball by ball, fixes the rounding the code under test must
            // reproduce.
            p.value += ball.strength / r2;
            p.normal += d * (ball.strength / (r2 * r2));
        }
    }
}

TEST(MetaballField, SameFloatsAsAPassPerMetaball)
{
    ASSERT_TRUE(SetUpMetaballs());
    struct Case {
        int resolution;
        float t;
    } cases[] = {{25, 0}, {25, 2500}, {25, 9876.5f}, {20, 0}, {7, 100}, {2, 100}, {60, 3000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(BuildMetaballGrid(c.resolution));
        UpdateMetaballField(c.t);
        // Copying the points keeps their positions; ReferenceField then clears value and normal.
        std::vector<GridPoint> reference(metaballGrid.points, metaballGrid.points + metaballGrid.pointCount);
        ReferenceField(reference);
        int differing = 0;
        for (int i = 0; i < metaballGrid.pointCount; i++) {
            const GridPoint& p = metaballGrid.points[i];
            const GridPoint& q = reference[i];
            // Bitwise equality means the update must sum in float and in the same per-ball order,
            // since any other order changes the rounding.
            if (memcmp(&p.value, &q.value, sizeof(float)) || memcmp(&p.normal, &q.normal, sizeof(Vec3)))
                differing++;
        }
        EXPECT_EQ(differing, 0) << "resolution " << c.resolution << " t " << c.t;
    }
}
