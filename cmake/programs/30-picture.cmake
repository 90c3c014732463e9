# Picture files: libvips for reading any common format, scaling and writing PNG and JPEG; the
# streaming PNG row writer the decoder's output goes through (libpng); the station's own
# picture-file layouts (.stv, .480) for morvik-convert.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
morvik_subsystem(morvik_picture picture morvik_core PkgConfig::VIPS PNG::PNG)
