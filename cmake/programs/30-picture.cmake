# Picture files through libvips (reading any common format, scaling, writing PNG and JPEG) and
# the station's own picture-file layouts (.stv, .480) for morvik-convert.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
morvik_subsystem(morvik_picture picture morvik_core PkgConfig::VIPS)
