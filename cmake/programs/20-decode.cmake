# The streaming picture decoders (SSTV, radiofax, MORVIK fax) behind morvik-decode.
morvik_subsystem(morvik_decode decode morvik_modes morvik_platform)
