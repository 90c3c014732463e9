# The table of transmission modes (SSTV, radiofax, MORVIK fax) that the decoder and encoder share.
morvik_subsystem(morvik_modes modes)
