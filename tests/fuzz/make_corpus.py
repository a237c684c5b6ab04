#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The seeds are small files made by other tools (ImageMagick, Python's zipfile,
sox + lame, ffmpeg) and a cut of the demo's own music, so that the fuzzer
starts from what real tools write rather than from what our code expects.
Run with Debian's python3 from the source tree; pass the Release build tree
(with the generated music) as the argument for the music seed.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
CONVERT = "/usr/bin/convert"  # ImageMagick's, not whatever comes first on PATH


def out(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def magick(*args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.tga")
        subprocess.run([CONVERT, *args, path], check=True)
        with open(path, "rb") as f:
            return f.read()


def pictures():
    """TGA files as ImageMagick writes them: the accepted subset and its neighbours."""
    gradient = ["-size", "3x3", "gradient:red-blue"]
    return {
        "rgb_3x3.tga": magick(*gradient, "-type", "TrueColor", "-compress", "None"),
        "rgba_2x2.tga": magick("-size", "2x2", "xc:#10203040", "-type", "TrueColorAlpha",
                               "-compress", "None"),
        "rgb_8x4_top_left.tga": magick("-size", "8x4", "gradient:", "-type", "TrueColor",
                                       "-compress", "None", "-orient", "TopLeft"),
        "rgb_4x4_rle.tga": magick("-size", "4x4", "xc:green", "-type", "TrueColor",
                                  "-compress", "RLE"),
        "grey_4x4.tga": magick("-size", "4x4", "gradient:", "-type", "Grayscale",
                               "-compress", "None"),
        "palette_4x4.tga": magick("-size", "4x4", "xc:red", "-type", "Palette",
                                  "-compress", "None"),
    }


def member(name, compression=zipfile.ZIP_STORED):
    """A member entry with a fixed date, so that the seeds do not change from run to run."""
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = compression
    return info


def archives(tgas):
    """data.dat look-alikes written by Python's zipfile."""
    seeds = {}

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(member("flare.tga"), tgas["rgb_3x3.tga"])  # stored
        z.writestr(member("Chrome.tga", zipfile.ZIP_DEFLATED), tgas["rgba_2x2.tga"])
        z.writestr(member("empty.tga"), b"")
    seeds["stored_deflated_empty.zip"] = buffer.getvalue()

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(member("zeros.tga", zipfile.ZIP_DEFLATED), tgas["rgb_8x4_top_left.tga"][:18] + bytes(96))
        z.comment = b"an archive comment"
    seeds["deflated_comment.zip"] = buffer.getvalue()

    # Written to a stream that cannot seek: sizes follow the data in a descriptor.
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.data += b
            return len(b)

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w") as z:
        with z.open(member("logo.tga", zipfile.ZIP_DEFLATED), "w") as entry:
            entry.write(tgas["rgb_3x3.tga"])
    seeds["data_descriptor.zip"] = bytes(stream.data)

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        with z.open(member("big.tga"), "w", force_zip64=True) as entry:
            entry.write(tgas["rgba_2x2.tga"])
    seeds["zip64.zip"] = buffer.getvalue()

    # As large as the demo's own pictures make an archive within the target's
    # 64 KiB: pictures of several sizes, a name in a folder, both methods.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(member("wall2.tga", zipfile.ZIP_DEFLATED),
                   magick("-size", "96x64", "plasma:fractal", "-seed", "4", "-type", "TrueColor",
                          "-compress", "None"))
        z.writestr(member("flare.tga"), magick("-size", "32x32", "radial-gradient:white-black",
                                               "-type", "TrueColorAlpha", "-compress", "None"))
        z.writestr(member("rust.tga"), magick("-size", "64x64", "plasma:fractal", "-seed", "9",
                                              "-type", "TrueColorAlpha", "-compress", "None"))
        z.writestr(member("tiles/logo.tga", zipfile.ZIP_DEFLATED),
                   magick("-size", "64x32", "gradient:red-blue", "-type", "TrueColor",
                          "-compress", "None"))
        z.writestr(member("white.tga", zipfile.ZIP_DEFLATED),
                   magick("-size", "64x64", "xc:white", "-type", "TrueColor", "-compress", "None"))
    seeds["pictures.zip"] = buffer.getvalue()

    # Methods minizip does not decode: each must be refused, not handed out raw.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(member("bzip2.tga", zipfile.ZIP_BZIP2), tgas["rgb_8x4_top_left.tga"])
        z.writestr(member("lzma.tga", zipfile.ZIP_LZMA), tgas["rgb_8x4_top_left.tga"])
        z.writestr(member("stored.tga"), tgas["rgb_3x3.tga"])
    seeds["bzip2_lzma_stored.zip"] = buffer.getvalue()
    return seeds


def atlases():
    """Printer atlases: grey (alpha), RGB and RGBA, of allowed and refused sizes."""
    return {
        "grey_16x16.tga": magick("-size", "16x16", "pattern:checkerboard", "-type", "Grayscale",
                                 "-compress", "None"),
        "rgb_32x32.tga": magick("-size", "32x32", "gradient:white-black", "-type", "TrueColor",
                                "-compress", "None"),
        "rgba_2x2.tga": magick("-size", "2x2", "xc:#ffffff80", "-type", "TrueColorAlpha",
                               "-compress", "None"),
        "rgb_3x3.tga": magick("-size", "3x3", "xc:white", "-type", "TrueColor",
                              "-compress", "None"),
        "palette_16x16.tga": magick("-size", "16x16", "xc:red", "-type", "Palette",
                                    "-compress", "None"),
        # ImageMagick writes the comment as the image ID, before the pixels.
        "grey_16x16_id.tga": magick("-size", "16x16", "pattern:checkerboard", "-type", "Grayscale",
                                    "-compress", "None", "-set", "comment", "font atlas"),
    }


def printer_texts():
    """Layout: byte 0 and 1 the pen position (signed, times 8), then the text."""
    texts = {
        "scene_dot.txt": (0, 12, b"."),
        "codes.txt": (0, 40, b"\\c(255 0 0)red\\b+bold\\b-\\i+slant\\i- \\a(0 255 0 128)alpha"),
        "lines_tabs.txt": (2, 60, b"one\n\ttwo\n\t\tthree\\\\four\\x"),
        "high_bytes.txt": (0, 30, bytes(range(128, 256))),
        "right_edge.txt": (90, 20, b"past the right edge of the viewport\nnot printed"),
        "unclosed.txt": (0, 20, b"\\c(12 34\\a(1 2 3 4\\b\\i"),
    }
    return {name: struct.pack("bb", x, y) + text for name, (x, y, text) in texts.items()}


def captions():
    """Layout: format choice, layers, time in ms (int16), an int, a float, then the text."""
    texts = {
        "title.txt": (0, 6, 3000, 0, 0.0, b"OSTRAVEN-HALLS"),
        "arriving.txt": (0, 6, -500, 0, 0.0, b"Rust and Steam"),
        "leaving.txt": (1, 6, 5600, 7, 2.5, b"Music: Dorvin"),
        "outside.txt": (2, 3, 3000, -1, 1e30, b"\t\x7f\xff\x01caf\xc3\xa9"),
        "long.txt": (3, 1, 3000, 123456, -0.0, b"x" * 200),
        "no_layers.txt": (0, 0, 3000, 0, 0.0, b"code'n Stuff: Kal"),
    }
    return {name: struct.pack("<BbhIf", f, layers, t, n & 0xFFFFFFFF, value) + text
            for name, (f, layers, t, n, value, text) in texts.items()}


def music(build_dir):
    """Short MP3s from sox + lame at several rates and modes, and a cut of the demo's own."""
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "tone.wav")
        for name, rate, channels, lame_args in [
                ("cbr_44k_stereo.mp3", 44100, 2, ["-b", "128"]),
                ("vbr_22k_mono.mp3", 22050, 1, ["-V", "6"]),
                ("cbr_8k_mpeg25.mp3", 8000, 1, ["-b", "8"]),
                ("cbr_48k_id3.mp3", 48000, 2, ["-b", "64", "--tt", "seed", "--add-id3v2"])]:
            subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), wav,
                            "synth", "0.15", "sine", "440"], check=True)
            mp3 = os.path.join(tmp, name)
            subprocess.run(["lame", "--quiet", *lame_args, wav, mp3], check=True)
            with open(mp3, "rb") as f:
                seeds[name] = f.read()
        demo = os.path.join(build_dir, "ostraven-halls", "data", "dorvin_ombrel_clipped.mp3")
        if os.path.exists(demo):
            cut = os.path.join(tmp, "cut.mp3")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "20", "-t", "0.2", "-i", demo,
                            "-c", "copy", cut], check=True)
            with open(cut, "rb") as f:
                seeds["demo_music_cut.mp3"] = f.read()
    return seeds


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
    shutil.rmtree(CORPUS, ignore_errors=True)
    tgas = pictures()
    for name, data in tgas.items():
        out("tga_decode", name, data)
    for name, data in archives(tgas).items():
        out("data_archive", name, data)
    for name, data in atlases().items():
        out("printer_atlas", name, data)
    for name, data in printer_texts().items():
        out("printer_text", name, data)
    for name, data in captions().items():
        out("caption", name, data)
    for name, data in music(build_dir).items():
        out("mp3_stream", name, data)


if __name__ == "__main__":
    main()
