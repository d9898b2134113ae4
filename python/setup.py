"""Builds elg._elg: the glue in src/ (_elg.cpp and its helpers) with libelg's own sources compiled in (static: no
libelg.so to find at run time), on Python's stable ABI from 3.11.

The library's sources are those of the repository around this folder (ELG_SOURCE_DIR overrides
it). CC, CXX, CFLAGS and LDFLAGS work as for any extension; the sanitizer build of the tests sets
them, with ELG_BUILD_BASE naming a build folder of its own.
"""
import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_clib import build_clib
from setuptools.command.build_ext import build_ext

here = Path(__file__).resolve().parent
root = Path(os.environ.get("ELG_SOURCE_DIR", here.parent)).resolve()
if not (root / "include/elg/elg.h").is_file():
    raise SystemExit(f"elg: libelg's sources are not in {root} (set ELG_SOURCE_DIR)")

# One version for the library and the package: the project's, from its CMakeLists.txt.
cmake_lists = (root / "CMakeLists.txt").read_text()
project = re.search(r"project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)", cmake_lists)
version = ".".join(project.groups())


class build_ext_with_version(build_ext):
    """Writes elg/elg_version.h from its template, as the CMake build does, before compiling."""

    def run(self):
        generated = Path(self.build_temp) / "include"
        text = (root / "include/elg/elg_version.h.in").read_text()
        for name, value in zip(("MAJOR", "MINOR", "PATCH"), project.groups()):
            text = text.replace(f"@PROJECT_VERSION_{name}@", value)
        text = text.replace("@PROJECT_VERSION@", version)
        (generated / "elg").mkdir(parents=True, exist_ok=True)
        (generated / "elg/elg_version.h").write_text(text)
        for ext in self.extensions:
            ext.include_dirs.insert(0, str(generated))
        super().run()


class build_clib_in_place(build_clib):
    """Makes the folder for its objects first: the sources lie outside this one (../src), and
    their objects' paths go through it."""

    def run(self):
        Path(self.build_temp).mkdir(parents=True, exist_ok=True)
        super().run()


# The library's sources as the CMake build lists them, so that the list has one home.
objects = re.search(r"add_library\(elg_objects OBJECT\s([^)]*)\)", cmake_lists)
library = [os.path.relpath(root / name, here) for name in objects.group(1).split()]
# The C++ flags of the CMake build's libelg: C++20, the vectoriser of -O3, no exceptions or RTTI;
# and not Python's own -fwrapv, which would hold the optimiser back in the decoders' loops.
flags = ["-std=c++20", "-O3", "-fno-wrapv", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden"]

# The module's own code: the calls, the batches on C++ threads, and what they share.
glue = [f"src/{name}.cpp" for name in
        ("_elg", "batch", "conversions", "elg_file_read", "pixel_buffer", "records", "work_ahead")]
# elgtool's writers of PNG (over libdeflate: apt-get install libdeflate-dev), BMP and PAM headers,
# for image files without Pillow: a static library of its own, since the PNG writer takes its
# memory within try blocks, which the flags above leave out.
glue += ["src/image_files.cpp"]
image_files = {
    "sources": [os.path.relpath(root / "src/imageio" / name, here)
                for name in ("png_writer.cpp", "deflate_runs.cpp", "png_deflate_libdeflate.cpp",
                             "bmp_headers.cpp", "pam_header.cpp")],
    "include_dirs": [str(root / "src")],
    "cflags": ["-std=c++20", "-O3", "-fvisibility=hidden"],
}

jobs = os.cpu_count() or 1  # unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise

setup(
    version=version,
    ext_modules=[
        Extension(
            "elg._elg",
            sources=[*glue, *library],
            include_dirs=[str(root / "include"), str(root / "src")],
            define_macros=[("Py_LIMITED_API", "0x030B0000")],
            extra_compile_args=[*flags, "-pthread"],
            extra_link_args=["-pthread"],  # the batches' std::thread
            libraries=["elg_image_files", "deflate"],
            language="c++",
            py_limited_api=True,
        )
    ],
    libraries=[("elg_image_files", image_files)],
    cmdclass={"build_clib": build_clib_in_place, "build_ext": build_ext_with_version},
    options={
        # ELG_BUILD_BASE keeps builds with other compilers or flags apart: setuptools reuses
        # whatever objects it finds there.
        "build": {"build_base": os.environ.get("ELG_BUILD_BASE", "build")},
        "bdist_wheel": {"py_limited_api": "cp311"},
        # The library's sources compile side by side, as many at once as the CMake build runs.
        "build_ext": {"parallel": int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or jobs)},
    },
)
