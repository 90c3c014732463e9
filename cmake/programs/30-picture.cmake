# Picture files through libvips (reading any common format, scaling, writing PNG and JPEG) and
# the station's own picture-file layouts (.stv, .480) for morvik-convert. GModule opens libvips'
# ImageMagick module when a BMP comes (see picture/vips_setup.cpp).
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp gmodule-2.0)
morvik_subsystem(morvik_picture picture morvik_platform PkgConfig::VIPS)
