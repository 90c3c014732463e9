# The picture log of morvik-decode: pictures.db (SQLite) in the output folder, its schema and
# upgrades, the writer thread, start-up reconciliation, retention and thumbnails. The only room
# that includes sqlite3.h.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(Threads REQUIRED)
morvik_subsystem(morvik_log log morvik_picture PkgConfig::SQLITE3 Threads::Threads)
