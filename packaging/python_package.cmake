# The python3-kvf package: the pure-Python kvf package (python/), for every
# Python 3 of the system, over the shared library of libkvf2.  Included by
# packages.cmake before CPack.
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_NAME python3-kvf)
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_DEPENDS "libkvf2 (>= ${PROJECT_VERSION}), python3")
set(CPACK_DEBIAN_PYTHON3-KVF_PACKAGE_SUGGESTS "python3-pil, python3-numpy")
set(CPACK_DEBIAN_PYTHON3-KVF_DESCRIPTION "Python 3 binding for reading KVF raster image files
The kvf module reads KVF raster image files through libkvf's C interface:
the records of a file, the problems found in it and its verdict, and its
image and postage stamp decoded into 8-bit grey, RGB or RGBA pixels that
NumPy sees without a copy.
.
Importing kvf.pillow adds the format to Pillow, so that PIL.Image.open
reads KVF files with their metadata.
")
