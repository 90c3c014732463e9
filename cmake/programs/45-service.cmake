# The receiving side's input channels: one a source, each with its decoders, PNG writer and
# listeners, and what runs after each picture. Above the decoders and the picture files.
morvik_subsystem(morvik_service service morvik_decode morvik_picture morvik_platform)
