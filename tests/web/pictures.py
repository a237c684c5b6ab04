"""Pictures compared as the web tests compare them: both made grey and
scaled down to 200 x 150 (box filter), then the Pearson correlation of their
pixels."""
import io

import numpy
from PIL import Image


def _open(png_or_path):
    return Image.open(io.BytesIO(png_or_path) if isinstance(png_or_path, bytes) else png_or_path)


def small_grey(png_or_path):
    image = _open(png_or_path)
    return numpy.asarray(image.convert('L').resize((200, 150), Image.BOX), dtype=numpy.float64)


def brightest(png_or_path):
    """The largest channel value of any pixel, full size (0 to 255)."""
    return int(numpy.asarray(_open(png_or_path).convert('RGB')).max())


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    norm = numpy.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / norm) if norm > 0 else 0.0
