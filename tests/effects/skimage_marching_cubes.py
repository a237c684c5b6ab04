#!/usr/bin/python3
"""The reference polygonisation: scikit-image's classic marching cubes on a
metaball field written by the tests or the bench.

    skimage_marching_cubes.py FIELD N STEP LEVEL [REPEAT]

FIELD holds N^3 little-endian float32 values, index k + N * (j + N * i) with i
along x, j along y, k along z, points STEP apart. Prints one line
"triangles T area A seconds S", S being the mean time of one call over REPEAT
calls (default 1).
"""
import sys
import time

import numpy as np
from skimage import measure


def main():
    path, n, step, level = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    repeat = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    field = np.fromfile(path, dtype="<f4").reshape(n, n, n)
    start = time.perf_counter()
    for _ in range(repeat):
        verts, faces, _, _ = measure.marching_cubes(field, level=level, spacing=(step,) * 3,
                                                    method="lorensen")
    seconds = (time.perf_counter() - start) / repeat
    area = measure.mesh_surface_area(verts, faces)
    print("triangles %d area %.6f seconds %.9f" % (len(faces), area, seconds))


main()
