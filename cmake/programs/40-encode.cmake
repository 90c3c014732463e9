# The transmission encoders behind morvik-encode: SSTV in every mode of the mode table, MORVIK fax
# and radiofax, through a phase-continuous FM synthesiser, into WAV files through libsndfile.
morvik_subsystem(morvik_encode encode morvik_modes morvik_platform)
