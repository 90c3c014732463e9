# Picture files: the PNG row writer the decoder's output goes through.
morvik_subsystem(morvik_picture picture PNG::PNG)
